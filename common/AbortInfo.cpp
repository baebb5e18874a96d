/*
 * Keeps each thread's abort code and text lines, and turns them into one text and one HRESULT. The
 * functions that add lines never throw: when memory runs out they fall back to a fixed line.
 */
#include "common/AbortInfo.h"

#include <cstdint>

#include "comrt/codepage.h"

namespace AbortInfo {
constinit thread_local LONG lastCode = 0;
thread_local std::vector<std::string> messages;
constinit thread_local int showMessageBox = 1;
constinit thread_local unsigned long linesLost = 0;
}  // namespace AbortInfo

namespace {
constexpr std::string_view kFallbackLine = "\t\t\t <<Unable to process error message info.>>";
}

// linesLost keeps its count here, so a comparison of before and after still holds across a clear.
void ClearAbortInfo() {
  AbortInfo::lastCode = 0;
  AbortInfo::messages.clear();
}

void AddAbortFallbackLine() noexcept {
  ++AbortInfo::linesLost;
  try {
    AbortInfo::messages.emplace_back(kFallbackLine);
  } catch (...) {
    // Out of memory even for the fallback line: the abort text stays as it is.
  }
}

void AddAbortLine(std::string_view line) noexcept {
  try {
    AbortInfo::messages.emplace_back(
        line.substr(0, comrt::utf8_or_ansi_cut(line, AbortInfo::kMaxLine)));
  } catch (...) {
    AddAbortFallbackLine();
  }
}

std::string GetAbortText() {
  std::string text;
  for (const std::string& line : AbortInfo::messages) {
    text += line;
    text += '\n';
  }
  return text;
}

HRESULT GetAbortHResult() {
  // Widened to 64 bits because negating the smallest LONG would overflow in 32.
  const int64_t code = AbortInfo::lastCode;
  if (code == 0) return 0;
  const int64_t magnitude = code < 0 ? -code : code;
  // 5 gives 0x80070005, and -5 gives 0x8007FFFB from its low 16 bits.
  if (magnitude <= 0xFFFF)
    return static_cast<HRESULT>(0x80070000u | (static_cast<uint32_t>(code) & 0xFFFFu));
  return static_cast<HRESULT>(code);
}
