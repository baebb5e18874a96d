/* INI profile files. Plain C and C++.
 *
 * Sections and keys match without regard to case; spaces and tabs around
 * names and values are dropped, and a value wrapped in a matching pair of
 * double or single quotes loses them. Lines starting with ';' are comments.
 * A line without '=' is a key with an empty value. The first of several
 * equal sections or keys counts. Values of any length are read whole.
 *
 * File names are UTF-8 paths (A) or UTF-16 (W); '\' and '/' both separate
 * folders, and a name without a folder is relative to the current
 * directory. File content: the A functions pass its bytes through unchanged
 * (8-bit texts are Windows-1252 here). The W functions read a file as UTF-8
 * when it is valid UTF-8 (a byte order mark is skipped), else as
 * Windows-1252, and write in the encoding the file has (a new file: UTF-8).
 *
 * Settings are read only from a file the user can trust (a regular file
 * of the user or root that group and others may not write, in a folder of
 * the user or root; comrt::OpenTrustedFile): any other file, a link, a FIFO
 * or a device reads as empty with ERROR_ACCESS_DENIED, and is never waited
 * on. A change reads the file it replaces as it stands.
 *
 * Reading: the result is the number of characters copied without the
 * terminating zero. A value that does not fit is cut and gives nSize - 1.
 * A missing file, section or key gives lpDefault (null: the empty text)
 * without its trailing blanks. A list (section names with lpAppName null,
 * key names with lpKeyName null, a section's lines) holds zero-terminated
 * texts followed by one more zero; a list that does not fit is cut, ends
 * with two zeros and gives nSize - 2.
 *
 * Writing replaces the file at once (a temporary file in the same folder,
 * flushed, then renamed over it) and keeps the mode of an existing file;
 * lines it does not change stay as they were. A section, key or value
 * holding a line break is refused (FALSE, ERROR_INVALID_PARAMETER), as it
 * would add lines. Failures give FALSE with the reason in GetLastError(). */
#ifndef COMRT_PROFILE_H
#define COMRT_PROFILE_H

#include "comrt/types.h"

COMRT_BEGIN_C

COMRT_API DWORD GetPrivateProfileStringW(LPCWSTR lpAppName, LPCWSTR lpKeyName, LPCWSTR lpDefault,
                                         LPWSTR lpReturnedString, DWORD nSize, LPCWSTR lpFileName);
COMRT_API DWORD GetPrivateProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpDefault,
                                         LPSTR lpReturnedString, DWORD nSize, LPCSTR lpFileName);

/* The leading decimal number of the value (an optional sign, then digits),
 * clamped to the 32-bit range; 0 when the value does not start with one;
 * nDefault when the key is missing or its value empty. */
COMRT_API UINT GetPrivateProfileIntW(LPCWSTR lpAppName, LPCWSTR lpKeyName, INT nDefault,
                                     LPCWSTR lpFileName);
COMRT_API UINT GetPrivateProfileIntA(LPCSTR lpAppName, LPCSTR lpKeyName, INT nDefault,
                                     LPCSTR lpFileName);

/* The lines "key=value" of a section (value as it stands in the file) as a
 * list. */
COMRT_API DWORD GetPrivateProfileSectionW(LPCWSTR lpAppName, LPWSTR lpReturnedString, DWORD nSize,
                                          LPCWSTR lpFileName);
COMRT_API DWORD GetPrivateProfileSectionA(LPCSTR lpAppName, LPSTR lpReturnedString, DWORD nSize,
                                          LPCSTR lpFileName);

/* The section names as a list. */
COMRT_API DWORD GetPrivateProfileSectionNamesW(LPWSTR lpszReturnBuffer, DWORD nSize,
                                               LPCWSTR lpFileName);
COMRT_API DWORD GetPrivateProfileSectionNamesA(LPSTR lpszReturnBuffer, DWORD nSize,
                                               LPCSTR lpFileName);

/* Sets a key, creating the file and the section as needed. A null lpString
 * deletes the key; a null lpKeyName deletes the section. */
COMRT_API BOOL WritePrivateProfileStringW(LPCWSTR lpAppName, LPCWSTR lpKeyName, LPCWSTR lpString,
                                          LPCWSTR lpFileName);
COMRT_API BOOL WritePrivateProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpString,
                                          LPCSTR lpFileName);

/* Replaces the lines of a section with lpString, a list of "key=value"
 * texts each ending in a zero, with one more zero at the end; creates the
 * section as needed. A null lpString deletes the section. */
COMRT_API BOOL WritePrivateProfileSectionW(LPCWSTR lpAppName, LPCWSTR lpString, LPCWSTR lpFileName);
COMRT_API BOOL WritePrivateProfileSectionA(LPCSTR lpAppName, LPCSTR lpString, LPCSTR lpFileName);

COMRT_END_C

#ifdef __cplusplus
namespace comrt {

// While one lives on a thread, that thread's lookups read each file once:
// the first lookup of a path opens, checks and reads it, and the later ones
// take what it found (the settings, or that the file is missing or not to
// be trusted). A change that this process writes to any profile file makes
// the next lookup read the file again. For one run that reads the same
// settings many times; what another process writes meanwhile is seen by
// the next run. Scopes nest; the files are let go when the outer one ends.
class COMRT_CXX_API ProfileReadScope {
 public:
  ProfileReadScope();
  ~ProfileReadScope();
  ProfileReadScope(const ProfileReadScope&) = delete;
  ProfileReadScope& operator=(const ProfileReadScope&) = delete;
};

}  // namespace comrt
#endif

#ifdef UNICODE
#define GetPrivateProfileString GetPrivateProfileStringW
#define GetPrivateProfileInt GetPrivateProfileIntW
#define GetPrivateProfileSection GetPrivateProfileSectionW
#define GetPrivateProfileSectionNames GetPrivateProfileSectionNamesW
#define WritePrivateProfileString WritePrivateProfileStringW
#define WritePrivateProfileSection WritePrivateProfileSectionW
#else
#define GetPrivateProfileString GetPrivateProfileStringA
#define GetPrivateProfileInt GetPrivateProfileIntA
#define GetPrivateProfileSection GetPrivateProfileSectionA
#define GetPrivateProfileSectionNames GetPrivateProfileSectionNamesA
#define WritePrivateProfileString WritePrivateProfileStringA
#define WritePrivateProfileSection WritePrivateProfileSectionA
#endif

#endif
