/*
 * Maps a numeric file-error cause to a short name and an English sentence, and builds the
 * exception's message from them. CauseName, CauseText and GetErrorMessage all reach the one table
 * through Find, so the bounds check there covers them all. GetErrorMessage puts the file name
 * before the sentence when there is one, and leaves truncation and termination to CopyMessage in
 * the base class.
 */
#include "common/CFileException.h"

#include <iterator>

#include "comrt/format.hpp"

namespace {
struct Cause {
  const char* name;
  const char* text;
};
// Indexed directly by cause, so the rows must stay in the order of the enum in CFileException,
// without gaps: diskFull is 13 and finds the row "DiskFull".
constexpr Cause kCauses[] = {
    {"None", "No error occurred."},
    {"Generic", "An unspecified error occurred."},
    {"FileNotFound", "The file could not be located."},
    {"BadPath", "All or part of the path is invalid."},
    {"TooManyOpenFiles", "The permitted number of open files was exceeded."},
    {"AccessDenied", "The file could not be accessed."},
    {"InvalidFile", "There was an attempt to use an invalid file handle."},
    {"RemoveCurrentDir", "The current working directory cannot be removed."},
    {"DirectoryFull", "There are no more directory entries."},
    {"BadSeek", "There was an error trying to set the file pointer."},
    {"HardIO", "There was a hardware error."},
    {"SharingViolation", "SHARE.EXE was not loaded, or a shared region was locked."},
    {"LockingViolation", "There was an attempt to lock a region that was already locked."},
    {"DiskFull", "The disk is full."},
    {"EndOfFile", "The end of file was reached."},
};
constexpr Cause kUnknown = {"Unrecognized Cause", "Unknown."};

// The rows cover 0 to 14; -1 or 15 gives kUnknown. The result refers to static data, so the
// pointers taken from it stay valid.
const Cause& Find(int cause) {
  if (cause < 0 || cause >= static_cast<int>(std::size(kCauses))) return kUnknown;
  return kCauses[cause];
}
}  // namespace

const char* CFileException::CauseName(int cause) { return Find(cause).name; }
const char* CFileException::CauseText(int cause) { return Find(cause).text; }

BOOL CFileException::GetErrorMessage(char* lpszError, UINT nMaxError, UINT* pnHelpContext) const {
  if (pnHelpContext) *pnHelpContext = 0;
  if (m_strFileName.empty()) return CopyMessage(lpszError, nMaxError, CauseText(m_cause));
  return CopyMessage(lpszError, nMaxError,
                     comrt::format("%s: %s", m_strFileName, CauseText(m_cause)));
}
