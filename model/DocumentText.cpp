#include "model/DocumentText.h"

#include <cstdint>
#include <cstring>

#include "comrt/codepage.h"

std::string_view DocumentText::ToUtf8(std::string& storage) const {
  if (!wide_) return utf8_;
  storage = comrt::to_utf8(utf16_);
  return storage;
}

std::size_t DocumentText::Utf8Length(std::u16string_view text) {
  std::size_t bytes = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Runs of ASCII, the bulk of a document, four units at a time.
    for (; i + 4 <= text.size(); i += 4, bytes += 4) {
      std::uint64_t units;
      std::memcpy(&units, text.data() + i, sizeof units);
      if (units & 0xFF80FF80FF80FF80ull) break;
    }
    if (i == text.size()) break;
    const char16_t c = text[i];
    if (c < 0x80) {
      ++bytes;
    } else if (c < 0x800) {
      bytes += 2;
    } else if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
               text[i + 1] <= 0xDFFF) {
      bytes += 4;
      ++i;
    } else {
      bytes += 3;
    }
  }
  return bytes;
}
