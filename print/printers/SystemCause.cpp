/*
 * Turns error numbers from several sources into one localized sentence. File errnos are the common
 * ground: OfHresult unpacks an errno, OfWin32 picks the errno that stands for a Win32 code, and
 * OfServer falls back on one, all ending in OfErrno. ErrorText builds the full report line on top,
 * asking the print codes' own table before OfWin32. The helper tables return 0 for a number they
 * do not word, which moves the caller on to its next source. Nothing is kept between calls.
 */
#include "print/printers/SystemCause.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "common/MessageTable.h"
#include "comrt/codepage.h"
#include "comrt/format.hpp"
#include "comrt/private_files.hpp"
#include "print/jobs/PrintMessages.h"

namespace {

// The message of an errno's cause; 0 for one the table does not word.
UINT MessageOfErrno(int error) {
  using namespace print_message;
  switch (error) {
    case EACCES:
    case EPERM:
      return kCauseNoPermission;
    case EROFS:
      return kCauseReadOnly;
    case ENOSPC:
    case EDQUOT:
      return kCauseDiskFull;
    case EFBIG:
      return kCauseFileTooLarge;
    case ENAMETOOLONG:
      return kCauseNameTooLong;
    case ENOENT:
      return kCauseNotFound;
    case ENOTDIR:
      return kCauseNotAFolder;
    case EEXIST:
      return kCauseExists;
    case EIO:
      return kCauseIoError;
    default:
      return 0;
  }
}

// The print road's own error codes in words.
UINT MessageOfPrintError(DWORD code) {
  using namespace print_message;
  // ErrorText asks this table first, so a code listed here never reaches OfWin32.
  switch (code) {
    case ERROR_INVALID_HANDLE:
    case 1411:  // the control's class does not exist
      return kErrNoControl;
    case ERROR_INVALID_DATA:
      return kErrLayout;
    case ERROR_INVALID_PARAMETER:
    case ERROR_BUFFER_OVERFLOW:
    case ERROR_INSUFFICIENT_BUFFER:
    case 123:  // a name of the wrong syntax
      return kErrBadPath;
    case ERROR_INVALID_FUNCTION:
    case 1003:  // the function cannot complete
      return kErrNotCompleted;
    case 1801:  // an invalid printer name
      return kErrNoValidPrinter;
    case 21:  // the device is not ready
      return kErrPrinterNotReady;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return kErrNoMemory;
    default:
      return 0;
  }
}

// The print control's error events in words: the script, the page limit,
// a page file; any other the failed print.
UINT MessageOfControlError(SHORT event) {
  using namespace print_message;
  // Called only for a nonzero event, so the default stands for an event other than 1 to 3, not for
  // the absence of one.
  switch (event) {
    case 1:
      return kErrScript;
    case 2:
      return kErrPageLimit;
    case 3:
      return kErrPageFile;
    default:
      return kErrControlPrint;
  }
}

// Codes whose report names the place that recorded them.
bool ReportsLocation(DWORD code) {
  // Narrower than MessageOfPrintError: 21, 123 and 1801, for example, are worded there but
  // reported without a location.
  switch (code) {
    case 1:
    case 6:
    case 13:
    case 14:
    case 87:
    case 111:
    case 122:
    case 1003:
    case 1411:
      return true;
    default:
      return false;
  }
}

}  // namespace

CBstrEx SystemCause::OfErrno(LanguageType language, int error) {
  if (const UINT message = MessageOfErrno(error)) return LoadLanguageString(language, message);
  // Yields the symbolic name, not the system's English description, and null for a number the C
  // library does not know; the insert is then the bare number.
  const char* name = ::strerrorname_np(error);
  const std::string number =
      name ? comrt::format("%d (%s)", error, name) : comrt::format("%d", error);
  return LoadLanguageString(language, print_message::kCauseSystem, number);
}

CBstrEx SystemCause::OfHresult(LanguageType language, HRESULT hr) {
  // 0 means the HRESULT carries no errno. The cast below prints a failure code, negative as a
  // signed value, as its eight hex digits.
  if (const int error = comrt::ErrnoOfFileHresult(hr)) return OfErrno(language, error);
  return LoadLanguageString(language, print_message::kCauseSystem,
                            comrt::format("0x%08X", unsigned(hr)));
}

CBstrEx SystemCause::OfWin32(LanguageType language, DWORD code) {
  switch (code) {
    case ERROR_ACCESS_DENIED:
      return OfErrno(language, EACCES);
    case ERROR_WRITE_PROTECT:
      return OfErrno(language, EROFS);
    case ERROR_DISK_FULL:
      return OfErrno(language, ENOSPC);
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return OfErrno(language, ENOENT);
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return OfErrno(language, EEXIST);
    case ERROR_READ_FAULT:
    case ERROR_WRITE_FAULT:
      return OfErrno(language, EIO);
    default:
      // Empty rather than a generic system error: ErrorText tests for it and leaves out the " - "
      // part.
      return CBstrEx(u"");
  }
}

CBstrEx SystemCause::OfOthersMayWrite(LanguageType language, const std::string& folder) {
  return LoadLanguageString(language, print_message::kCauseOthersMayWrite, folder);
}

CBstrEx SystemCause::OfOtherUsersFolder(LanguageType language, const std::string& folder) {
  return LoadLanguageString(language, print_message::kCauseOtherUsersFolder, folder);
}

CBstrEx SystemCause::OfServer(LanguageType language, const comrt::ServerFault& fault) {
  using namespace print_message;
  using Kind = comrt::ServerFault::Kind;
  const std::string& server = fault.server;
  // Only a failed connection goes on to the errno below; the other kinds are fully told by the
  // kind itself.
  switch (fault.kind) {
    case Kind::kNone:
      return CBstrEx(u"");
    case Kind::kNoLibrary:
      return LoadLanguageString(language, kCauseNoServerLibrary, server);
    case Kind::kNoServerNamed:
      return LoadLanguageString(language, kCauseNoServerNamed);
    case Kind::kUnknownHost:
      return LoadLanguageString(language, kCauseUnknownHost, server);
    case Kind::kConnect:
      break;
  }
  // These errnos mean something else for a connection than for a file. ENOENT is a missing server
  // socket here, while OfErrno would word it as a missing file or folder, so they have to be
  // caught before the fallback.
  switch (fault.error) {
    case ECONNREFUSED:
      return LoadLanguageString(language, kCauseConnectionRefused, server);
    case EHOSTUNREACH:
    case ENETUNREACH:
    case EHOSTDOWN:
    case ENETDOWN:
      return LoadLanguageString(language, kCauseHostUnreachable, server);
    case ETIMEDOUT:
      return LoadLanguageString(language, kCauseNoAnswer, server);
    case ENOENT:
      return LoadLanguageString(language, kCauseNoServerSocket, server);
    default: {
      // OfErrno's wording does not name the server, so its name is put in front: EACCES on
      // "print1" gives "print1: " and the no-permission text.
      const std::u16string text =
          comrt::from_utf8(server) + u": " + std::u16string(OfErrno(language, fault.error).View());
      return CBstrEx(std::u16string_view(text));
    }
  }
}

std::u16string SystemCause::ErrorText(LanguageType language, DWORD code, int location,
                                      SHORT controlError) {
  std::u16string text;
  CBstrEx what;
  // A control event decides the wording alone; the code then appears only as a number, though it
  // still decides whether the location is added.
  if (controlError != 0) {
    text = comrt::format16(u"ERR: %d/(%d)", LONG(code), LONG(controlError));
    what = LoadLanguageString(language, MessageOfControlError(controlError));
  } else {
    text = comrt::format16(u"ERR: %d", LONG(code));
    if (const UINT message = MessageOfPrintError(code))
      what = LoadLanguageString(language, message);
    else
      what = OfWin32(language, code);
  }
  if (!what.IsEmpty()) text += u" - " + std::u16string(what.View());
  // Code 1003 at location 5557 without an event ends in " ( #5557)"; code 1801 ends after its
  // message.
  if (ReportsLocation(code)) text += comrt::format16(u" ( #%d)", location);
  return text;
}
