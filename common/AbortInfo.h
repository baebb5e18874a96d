// The abort info: the last abort code and the lines of the abort text that
// GetAbortInfo hands to the caller.
//
// Kept per thread: the component is registered for the apartment model, so
// several single-threaded apartments may use it in one process, each calling
// only on its own thread. Every apartment then sees the abort info of its own
// calls, and no lock is needed.
#ifndef CORVANTA_COMMON_ABORTINFO_H
#define CORVANTA_COMMON_ABORTINFO_H

#include <string>
#include <string_view>
#include <vector>

#include "comrt/format.hpp"
#include "comrt/types.h"

namespace AbortInfo {

// 0 = no abort; otherwise an abort code, an exception's code or an HRESULT.
extern constinit thread_local LONG lastCode;
// The abort text, one UTF-8 line per entry (a byte that is no part of a
// UTF-8 character is read as Windows-1252).
extern thread_local std::vector<std::string> messages;
// While 1 the exception detail loggers also show the abort text in a message
// box. 1 in every new thread; InstallSeTranslator sets it for its thread.
extern constinit thread_local int showMessageBox;

// How many lines could not be made for want of memory, each one left as
// the fallback line (or left out when even that could not be appended):
// whoever must hand over a whole text compares it before and after.
extern constinit thread_local unsigned long linesLost;

// Longest line that is kept; longer lines are cut.
inline constexpr size_t kMaxLine = 1023;

}  // namespace AbortInfo

// lastCode = 0 and no lines.
void ClearAbortInfo();

// Appends one line as it stands (no formatting), cut to at most 1023 bytes
// between two characters.
// A failure appends the fixed fallback line instead.
void AddAbortLine(std::string_view line) noexcept;

// Appends "\t\t\t <<Unable to process error message info.>>" in place of a
// line that could not be made, counted in linesLost.
void AddAbortFallbackLine() noexcept;

// Formats printf-style into UTF-8 (comrt::format_utf8) and appends the
// result as one line (at most 1023 bytes). A failure while formatting or appending appends the
// fixed fallback line instead.
template <class... Args>
void AddAbortText(std::string_view format, const Args&... args) noexcept {
  std::string line;
  try {
    line = comrt::format_utf8(format, args...);
  } catch (...) {
    AddAbortFallbackLine();
    return;
  }
  AddAbortLine(line);
}

// Every line followed by "\n"; empty when there is none.
std::string GetAbortText();

// lastCode as an HRESULT: 0 stays 0, a code of magnitude up to 0xFFFF
// becomes 0x8007xxxx, anything else is returned unchanged.
HRESULT GetAbortHResult();

#endif
