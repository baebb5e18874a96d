// What the system said when a file, a folder or the print server failed
// the print road, in the component's own words and the caller's language:
// the cause of an errno, of a file-error HRESULT (the PDF component hands
// its errno back as one, comrt::HresultOfFileError) and of a Win32 code
// that the platform's profile functions set. No text of the system's own
// (English) and no Windows text reaches a practice user.
#ifndef CORVANTA_PRINT_SYSTEMCAUSE_H
#define CORVANTA_PRINT_SYSTEMCAUSE_H

#include <string>

#include "common/CBstrEx.h"
#include "common/LanguageType.h"
#include "comrt/printers.hpp"
#include "comrt/types.h"

class SystemCause {
 public:
  // The cause of an errno: no permission, a read-only file system, a full
  // disk, a file too large, a name too long, a missing file or folder, a
  // path through a file, a file that exists, an input or output error; any other errno is a
  // system error by its number and name ("Systemfehler 71 (EPROTO)").
  static CBstrEx OfErrno(LanguageType language, int error);
  // The same from the HRESULT of comrt::HresultOfFileError; an HRESULT
  // that carries no errno is a system error by its hexadecimal number.
  static CBstrEx OfHresult(LanguageType language, HRESULT hr);
  // The same from a Win32 error code of the platform (the profile
  // functions' GetLastError); 0 when the code tells no cause.
  static CBstrEx OfWin32(LanguageType language, DWORD code);
  // Why a folder of this user's own cannot be used: a folder on its way
  // (named, UTF-8) that other users may write into. The cause of every
  // such refusal: the user's print folder, the temporary base of the
  // page files.
  static CBstrEx OfOthersMayWrite(LanguageType language, const std::string& folder);
  // A folder on the way that belongs to another user (UTF-8).
  static CBstrEx OfOtherUsersFolder(LanguageType language, const std::string& folder);
  // Why a print server does not answer: its library is not installed, none
  // is named, its computer's name is unknown, it refuses the connection,
  // it cannot be reached, it does not answer, or the errno's cause.
  static CBstrEx OfServer(LanguageType language, const comrt::ServerFault& fault);
  // A failed print run's error text, as the abort info and the preview's
  // status line give it: "ERR: <code> - <what>" or, with the print
  // control's error event, "ERR: <code>/(<event>) - <what the event says>",
  // and the place that recorded it (" ( #<location>)") for the codes that
  // name one; in the language, never the system's Windows text.
  static std::u16string ErrorText(LanguageType language, DWORD code, int location,
                                  SHORT controlError);
};

#endif
