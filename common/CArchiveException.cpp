/*
 * Turns an archive error's cause number into a name and a message text. Both come from one table
 * through Find, and GetErrorMessage puts the file name in front when one is set.
 */
#include "common/CArchiveException.h"

#include <iterator>

#include "comrt/format.hpp"

namespace {
struct Cause {
  const char* name;
  const char* text;
};
// Indexed by the cause values of the class's enum, so the order here must match them: badIndex, 5,
// finds "Invalid file format."
constexpr Cause kCauses[] = {
    {"None", "No error occurred."},
    {"Generic", "Unspecified error."},
    {"ReadOnly", "Tried to write into an archive opened for loading."},
    {"EndOfFile", "Reached end of file while reading an object."},
    {"WriteOnly", "Tried to read from an archive opened for storing."},
    {"BadIndex", "Invalid file format."},
    {"BadClass", "Tried to read an object into an object of the wrong type."},
    {"BadSchema", "Tried to read an object with a different version of the class."},
};
constexpr Cause kUnknown = {"Unrecognized Cause", "Unknown."};

const Cause& Find(int cause) {
  // With eight entries, -1 and 8 both get kUnknown, so no cause reads outside the table.
  if (cause < 0 || cause >= static_cast<int>(std::size(kCauses))) return kUnknown;
  return kCauses[cause];
}
}  // namespace

const char* CArchiveException::CauseName(int cause) { return Find(cause).name; }
const char* CArchiveException::CauseText(int cause) { return Find(cause).text; }

BOOL CArchiveException::GetErrorMessage(char* lpszError, UINT nMaxError,
                                        UINT* pnHelpContext) const {
  if (pnHelpContext) *pnHelpContext = 0;
  if (m_strFileName.empty()) return CopyMessage(lpszError, nMaxError, CauseText(m_cause));
  return CopyMessage(lpszError, nMaxError,
                     comrt::format("%s: %s", m_strFileName, CauseText(m_cause)));
}
