/*
 * Turns caught exceptions into lines of the abort text and keeps their numeric code in
 * AbortInfo::lastCode. For a known kind, the Log function writes a heading and the place, then
 * hands over to its Details function, which resets the code to -1, writes what that kind offers
 * and finally shows the message box if it is switched on. The Get...Code functions read the same
 * code without logging. All of them are noexcept and meant for catch blocks, so failures during
 * logging are caught rather than passed on. Class-library exceptions arrive as pointers and are
 * deleted by the logging, the other kinds are only read.
 */
#include "common/ExceptionLog.h"

#include <cstring>
#include <string>

#include "common/AbortInfo.h"
#include "common/CArchiveException.h"
#include "common/CFileException.h"
#include "common/COleDispatchException.h"
#include "common/COleException.h"
#include "common/CWMException.h"
#include "common/CWin32Error.h"
#include "common/SEH_Exception.h"
#include "comrt/codepage.h"
#include "comrt/comdef.hpp"
#include "comrt/module.h"
#include "comrt/ui.h"

namespace {

// One row of the table below. Both texts are string literals, so pointers to them stay valid for
// the whole run and nobody frees them.
struct SehCode {
  unsigned int code;
  const char* name;
  const char* description;
};

// Shared by the guard page and invalid handle entries.
constexpr const char* kMemoryManagementText =
    "A very deep and not well documented Windows Memory Management error has occured.";

// Searched by code only, so the order of the rows does not matter, but a code must appear once:
// the first match wins. The names and descriptions go into the abort text as they stand.
constexpr SehCode kSehCodes[] = {
    {0xC0000005u, "EXCEPTION_ACCESS_VIOLATION",
     "The thread attempted to read from or write to a virtual address for which it does not have "
     "the appropriate access."},
    {0x80000004u, "EXCEPTION_SINGLE_STEP",
     "A trace trap or other single-instruction mechanism signaled that one instruction has been "
     "executed."},
    {0x80000003u, "EXCEPTION_BREAKPOINT", "A breakpoint was encountered."},
    {0x80000002u, "EXCEPTION_DATATYPE_MISALIGNMENT",
     "The thread attempted to read or write data that is misaligned on hardware that does not "
     "provide alignment. For example, 16-bit values must be aligned on 2-byte boundaries, 32-bit "
     "values on 4-byte boundaries, and so on."},
    {0x80000001u, "EXCEPTION_GUARD_PAGE", kMemoryManagementText},
    {0xC0000006u, "EXCEPTION_IN_PAGE_ERROR",
     "The thread tried to access a page that was not present, and the system was unable to load "
     "the page. For example, this exception might occur if a network connection is lost while "
     "running a program over the network."},
    {0xC0000008u, "EXCEPTION_INVALID_HANDLE", kMemoryManagementText},
    {0xC000001Du, "EXCEPTION_ILLEGAL_INSTRUCTION",
     "The thread tried to execute an invalid instruction."},
    {0xC0000025u, "EXCEPTION_NONCONTINUABLE_EXCEPTION",
     "The thread attempted to continue execution after a noncontinuable exception occurred."},
    {0xC0000026u, "EXCEPTION_INVALID_DISPOSITION",
     "An exception handler returned an invalid disposition to the exception dispatcher. "
     "Programmers using a high-level language such as C should never encounter this exception."},
    {0xC000008Cu, "EXCEPTION_ARRAY_BOUNDS_EXCEEDED",
     "The thread attempted to access an array element that is out of bounds, and the underlying "
     "hardware supports bounds checking."},
    {0xC000008Du, "EXCEPTION_FLT_DENORMAL_OPERAND",
     "One of the operands in a floating-point operation is denormal. A denormal value is one that "
     "is too small to represent as a standard floating-point value."},
    {0xC000008Eu, "EXCEPTION_FLT_DIVIDE_BY_ZERO",
     "The thread attempted to divide a floating-point value by a floating-point divisor of zero."},
    {0xC000008Fu, "EXCEPTION_FLT_INEXACT_RESULT",
     "The result of a floating-point operation cannot be represented exactly as a decimal "
     "fraction."},
    {0xC0000090u, "EXCEPTION_FLT_INVALID_OPERATION",
     "This exception represents any floating-point exception not included in this list."},
    {0xC0000091u, "EXCEPTION_FLT_OVERFLOW",
     "The exponent of a floating-point operation is greater than the magnitude allowed by the "
     "corresponding type."},
    {0xC0000092u, "EXCEPTION_FLT_STACK_CHECK",
     "The stack overflowed or underflowed as the result of a floating-point operation."},
    {0xC0000093u, "EXCEPTION_FLT_UNDERFLOW",
     "The exponent of a floating-point operation is less than the magnitude allowed by the "
     "corresponding type."},
    {0xC0000094u, "EXCEPTION_INT_DIVIDE_BY_ZERO",
     "The thread attempted to divide an integer value by an integer divisor of zero."},
    {0xC0000095u, "EXCEPTION_INT_OVERFLOW",
     "The result of an integer operation caused a carry out of the most significant bit of the "
     "result."},
    {0xC0000096u, "EXCEPTION_PRIV_INSTRUCTION",
     "The thread attempted to execute an instruction whose operation is not allowed in the "
     "current machine mode."},
    {0xC00000FDu, "EXCEPTION_STACK_OVERFLOW", "The thread used up its stack."},
};

// Returns null for a code that is not listed; each caller has to handle that.
const SehCode* FindSehCode(unsigned int code) {
  for (const SehCode& entry : kSehCodes)
    if (entry.code == code) return &entry;
  return nullptr;
}

// What the guard clauses of a detail logger name as the logged kind.
constexpr const char* kOfMfc = "MFC Exception";
// These names complete the sentence "... was generated during logging of ...". COM, Win32 and
// unknown exceptions share the last one.
constexpr const char* kOfSeh = "Win32 Structured Exception";
constexpr const char* kOfOther = "Unidentified Exception";

// Runs a detail logger's own work; an exception it raises becomes one line
// and the logging goes on.
template <class Work>
void Guarded(const char* loggedKind, Work&& work) noexcept {
  // Lines the work added before it failed stay in the abort text. The function is noexcept, so an
  // exception not caught here would end the program in the middle of error handling.
  try {
    work();
  } catch (CException* e) {
    AddAbortText("MFC Exception was generated during logging of %s", loggedKind);
    // Class-library exceptions are thrown as pointers, and whoever catches one has to release it.
    // This is the exception raised by the logging, not the one being logged.
    e->Delete();
  } catch (SEH_Exception&) {
    AddAbortText("Win32 Exception was generated during logging of %s", loggedKind);
  } catch (...) {
    AddAbortText("Unidentified Exception was generated during logging of %s", loggedKind);
  }
}

// Writes the file name without its folders, as the path may be a full one from the build. A null
// file or timestamp gives an empty field instead of a null passed to %s.
void AddLocationLines(const char* timestamp, const char* file, int line) noexcept {
  AddAbortText("\tFile: %s", file ? file + FileNameOffset(file) : "");
  AddAbortText("\tLine: #%d", line);
  AddAbortText("\tTime: %s", timestamp ? timestamp : "");
}

// The plain message box (OK button, no help) with the abort text, while the
// switch is on. The caption is the file name of the program or library that
// holds this code.
void ShowAbortTextBox() noexcept {
  // Only the value 1 switches the box on; any other value leaves the function at once.
  if (AbortInfo::showMessageBox != 1) return;
  try {
    const std::string path = comrt::module_path(comrt::this_module());
    // The offset is at most the length of the path, so substr cannot be out of range; a path
    // without separators is used whole.
    const std::string caption = path.substr(FileNameOffset(path.c_str()));
    // The box shows what GetAbortText returns, not just the lines of the latest exception, so the
    // details must be added before this runs.
    const std::string text = comrt::utf8_or_ansi_to_utf8(GetAbortText());
    MessageBoxA(0, text.c_str(), caption.c_str(), MB_OK);
  } catch (...) {
    // A box that cannot be shown changes nothing of the abort info.
  }
}

}  // namespace

// Gives the position just after the last separator, of either kind. For "C:\src/a.cpp" the
// backslash is at 2 and the slash at 6, so the result is 7, the start of "a.cpp". Null or a path
// without separator gives 0, and a path ending in a separator gives its length, an empty name.
size_t FileNameOffset(const char* path) noexcept {
  if (path == nullptr) return 0;
  const char* back = std::strrchr(path, '\\');
  const char* slash = std::strrchr(path, '/');
  const char* last = back > slash ? back : slash;
  return last ? static_cast<size_t>(last - path) + 1 : 0;
}

// Null for a code outside the table, so test the result before printing it.
const char* SehExceptionName(unsigned int code) noexcept {
  const SehCode* entry = FindSehCode(code);
  return entry ? entry->name : nullptr;
}

// Null under the same condition as SehExceptionName, as both use the same row.
const char* SehExceptionDescription(unsigned int code) noexcept {
  const SehCode* entry = FindSehCode(code);
  return entry ? entry->description : nullptr;
}

// ---- Class-library exceptions -----------------------------------------------

void LogMfcException(CException* e, const char* timestamp, const char* file, int line) noexcept {
  // A failure while writing the heading is swallowed here so that control still reaches the
  // details call, which also has the duty of deleting the exception.
  try {
    AddAbortText("MFC Exception(%s) thrown:", e ? e->GetRuntimeClassName() : "");
    AddLocationLines(timestamp, file, line);
  } catch (CException* inner) {
    inner->Delete();
  } catch (...) {
  }
  // After this call the exception no longer exists. A caller that needs its code reads it before
  // with GetMfcExceptionCode, or afterwards from AbortInfo::lastCode.
  LogMfcExceptionDetails(e);
}

// Takes over the exception and deletes it. The kind is found by dynamic casts, and each matching
// block writes its own lines; an exception of no known kind adds none and leaves the code at -1.
void LogMfcExceptionDetails(CException* e) noexcept {
  // Reset first, so that a code from an earlier exception is not taken for this one if no block
  // matches or the logging fails.
  AbortInfo::lastCode = -1;
  Guarded(kOfMfc, [e] {
    // Leaves only the lambda: for a null pointer the code stays -1 and the box is still shown.
    if (e == nullptr) return;
    const auto* archive = dynamic_cast<const CArchiveException*>(e);
    const auto* fileError = dynamic_cast<const CFileException*>(e);
    const auto* ole = dynamic_cast<const COleException*>(e);
    const auto* dispatch = dynamic_cast<const COleDispatchException*>(e);
    // Only these four kinds are asked for their message text; CWMException brings its own further
    // down.
    if (archive || fileError || ole || dispatch) {
      // Filled with zeros, so the text counts as empty if GetErrorMessage writes nothing, and the
      // line is then left out.
      char message[256] = {};
      e->GetErrorMessage(message, sizeof message, nullptr);
      if (message[0] != '\0') AddAbortText("\tMessage: %s", message);
    }
    if (archive) {
      // In each block the code is stored before any text is added, so it survives even if
      // formatting a line fails.
      AbortInfo::lastCode = archive->m_cause;
      AddAbortText("\tMessage: %s", CArchiveException::CauseName(archive->m_cause));
      AddAbortText("\tDescription: %s", CArchiveException::CauseText(archive->m_cause));
    }
    if (fileError) {
      AbortInfo::lastCode = fileError->m_cause;
      AddAbortText("\tMessage: %s", CFileException::CauseName(fileError->m_cause));
      AddAbortText("\tDescription: %s", CFileException::CauseText(fileError->m_cause));
    }
    if (ole) {
      // For an exception matching several blocks the last one sets the code. GetMfcExceptionCode
      // tests the kinds in the same order; keep the two in step.
      AbortInfo::lastCode = ole->m_sc;
      AddAbortText("\tCode: %ld", ole->m_sc);
    }
    if (dispatch) {
      AbortInfo::lastCode = dispatch->m_wCode;
      // The cast makes the argument a LONG, as %ld expects.
      AddAbortText("\tCode: %ld", static_cast<LONG>(dispatch->m_wCode));
      AddAbortText("\tMessage: %s", dispatch->m_strDescription);
      AddAbortText("\tHlpFile: %s", dispatch->m_strHelpFile);
      AddAbortText("\tHlpContext: %ld", dispatch->m_dwHelpContext);
      AddAbortText("\tSource: %s", dispatch->m_strSource);
    }
    if (const auto* own = dynamic_cast<const CWMException*>(e)) {
      AbortInfo::lastCode = own->m_code;
      AddAbortText("\tCode: %ld", own->m_code);
      AddAbortText("\tMessage: %s", own->m_message);
      AddAbortText("\tSource: %s", own->m_source);
    }
  });
  // Stands outside the guarded part, so the exception is released even when the logging broke off.
  // Nothing may use the pointer after this.
  if (e) e->Delete();
  // The box needs only the collected text, so it can follow the deletion.
  ShowAbortTextBox();
}

// Reads the code without logging or deleting, so the exception stays with the caller. A null
// pointer fails every cast and gives -1, as does a kind without a code.
LONG GetMfcExceptionCode(CException* e) noexcept {
  LONG code = -1;
  try {
    if (const auto* archive = dynamic_cast<const CArchiveException*>(e)) code = archive->m_cause;
    if (const auto* fileError = dynamic_cast<const CFileException*>(e)) code = fileError->m_cause;
    if (const auto* ole = dynamic_cast<const COleException*>(e)) code = ole->m_sc;
    if (const auto* dispatch = dynamic_cast<const COleDispatchException*>(e))
      code = dispatch->m_wCode;
    // Tested last, so it overrides the codes above, as in LogMfcExceptionDetails.
    if (const auto* own = dynamic_cast<const CWMException*>(e)) code = own->m_code;
  } catch (...) {
  }
  return code;
}

// ---- Structured exceptions ----------------------------------------------------

void LogSehException(const SEH_Exception& e, const char* timestamp, const char* file,
                     int line) noexcept {
  // Heading and place come first, as the details function adds only indented lines and then shows
  // the box, which would otherwise appear without them.
  AddAbortText("Win32 Structured Exception thrown:");
  AddLocationLines(timestamp, file, line);
  LogSehExceptionDetails(e);
}

// May also be called alone, when the caller has written its own heading; the box is shown either
// way.
void LogSehExceptionDetails(const SEH_Exception& e) noexcept {
  AbortInfo::lastCode = -1;
  Guarded(kOfSeh, [&e] {
    // The unsigned code becomes a signed LONG, so the usual codes are negative here: 0xC0000005 is
    // stored as -1073741819. Stored before the lookup, it is kept for unlisted codes too.
    AbortInfo::lastCode = static_cast<LONG>(e.GetSeCode());
    if (const SehCode* entry = FindSehCode(e.GetSeCode())) {
      AddAbortText("\tMessage: %s", entry->name);
      AddAbortText("\tDescription: %s", entry->description);
    } else {
      AddAbortText("\tMessage: %s", "Unknown Win32 Exception Code");
    }
  });
  ShowAbortTextBox();
}

// Gives the same signed value that the logging stores in AbortInfo::lastCode.
LONG GetSehExceptionCode(const SEH_Exception& e) noexcept {
  return static_cast<LONG>(e.GetSeCode());
}

// ---- COM errors ------------------------------------------------------------------

void LogComError(const _com_error& e, const char* timestamp, const char* file, int line) noexcept {
  AddAbortText("_com_error Exception thrown for classes generated by #import");
  AddLocationLines(timestamp, file, line);
  LogComErrorDetails(e);
}

// Source, description and message may each be null and are then written as empty text, so the four
// lines appear in the same order for every COM error.
void LogComErrorDetails(const _com_error& e) noexcept {
  AbortInfo::lastCode = -1;
  Guarded(kOfOther, [&e] {
    const BSTR description = e.Description();
    const BSTR source = e.Source();
    AbortInfo::lastCode = e.Error();
    const char16_t* message = e.ErrorMessage();
    // Written in hexadecimal, the usual form of an HRESULT, while lastCode holds the same bits as
    // a signed number: 0x80004005 is -2147467259.
    AddAbortText("\tCode: 0x%08lx", e.Error());
    AddAbortText("\tMessage: %s", message ? message : u"");
    AddAbortText("\tSource: %s", source ? source : u"");
    AddAbortText("\tDescription: %s", description ? description : u"");
  });
  ShowAbortTextBox();
}

LONG GetComErrorCode(const _com_error& e) noexcept { return e.Error(); }

// ---- Win32 errors ----------------------------------------------------------------

void LogWin32Error(const CWin32Error& e, const char* timestamp, const char* file,
                   int line) noexcept {
  AddAbortText("Win32 Error thrown:");
  AddLocationLines(timestamp, file, line);
  LogWin32ErrorDetails(e);
}

// Writes the description only; the number goes to AbortInfo::lastCode and is not a line of its
// own.
void LogWin32ErrorDetails(const CWin32Error& e) noexcept {
  AbortInfo::lastCode = -1;
  Guarded(kOfOther, [&e] {
    // Taken through GetWin32ErrorCode so that the stored code and the one a caller asks for follow
    // the same rule.
    AbortInfo::lastCode = GetWin32ErrorCode(e);
    AddAbortText("\tDescription: %s", e.GetDescription());
  });
  ShowAbortTextBox();
}

// An error object without a block has no code to read; HasBlock is asked first and -1 stands for
// "none".
LONG GetWin32ErrorCode(const CWin32Error& e) noexcept {
  return e.HasBlock() ? static_cast<LONG>(e.GetErrorCode()) : -1;
}

// ---- Anything else ----------------------------------------------------------------

void LogUnknownException(const char* timestamp, const char* file, int line) noexcept {
  // There is no exception object to read here, so only the heading and the place are written, and
  // AbortInfo::lastCode is not touched.
  Guarded(kOfOther, [&] {
    AddAbortText("Unidentified Exception thrown");
    AddLocationLines(timestamp, file, line);
  });
  ShowAbortTextBox();
}
