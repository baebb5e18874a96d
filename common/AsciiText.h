// Character tests and case mapping that never consult the process locale.
//
// The component runs inside hosts that set their own locale (a Swiss one
// would change what the C library calls a letter or a blank), while the
// identifiers, keywords and class names these helpers are used on are plain
// ASCII. So only A-Z and a-z change case, and white space is the six ASCII
// blanks (TAB, LF, VT, FF, CR and SPACE).
#ifndef CORVANTA_COMMON_ASCIITEXT_H
#define CORVANTA_COMMON_ASCIITEXT_H

#include <string_view>

namespace ascii {

constexpr bool IsDigit(char32_t c) noexcept { return c >= U'0' && c <= U'9'; }

constexpr bool IsUpper(char32_t c) noexcept { return c >= U'A' && c <= U'Z'; }

constexpr bool IsLower(char32_t c) noexcept { return c >= U'a' && c <= U'z'; }

constexpr bool IsSpace(char32_t c) noexcept { return c == U' ' || (c >= U'\t' && c <= U'\r'); }

constexpr char16_t ToUpper(char16_t c) noexcept {
  return IsLower(c) ? static_cast<char16_t>(c - u'a' + u'A') : c;
}

constexpr char16_t ToLower(char16_t c) noexcept {
  return IsUpper(c) ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

// Equal when the texts differ at most in the case of ASCII letters.
constexpr bool EqualNoCase(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (ToLower(static_cast<unsigned char>(a[i])) != ToLower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

}  // namespace ascii

#endif
