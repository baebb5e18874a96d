// Equality and the search for one character in 16-bit texts, made as
// bytes and words: the library compares and searches such texts one
// character at a time (its comparison orders them, which an equality need
// not), and the print road does both for every text it passes on.
#ifndef CORVANTA_COMRT_TEXT16_HPP
#define CORVANTA_COMRT_TEXT16_HPP

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace comrt {

// Whether the two texts are the same.
inline bool same16(std::u16string_view a, std::u16string_view b) noexcept {
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(char16_t)) == 0);
}

// The place of the first `c` in `text` at or after `from`, or npos: four
// characters a step, each step one test of the whole word.
inline std::size_t find16(std::u16string_view text, char16_t c, std::size_t from = 0) noexcept {
  static_assert(std::endian::native == std::endian::little, "the first character is the low one");
  const char16_t* s = text.data();
  const std::size_t n = text.size();
  if (from >= n) return std::u16string_view::npos;
  std::size_t i = from;
  constexpr uint64_t kOnes = 0x0001000100010001ull;
  constexpr uint64_t kHighs = 0x8000800080008000ull;
  const uint64_t pattern = kOnes * c;
  for (; i + 4 <= n; i += 4) {
    uint64_t w;
    std::memcpy(&w, s + i, sizeof w);
    const uint64_t x = w ^ pattern;  // a zero character where `c` is
    // The lowest marked character is the first zero one; a borrow from it
    // may mark those after it, never one before.
    const uint64_t zero = (x - kOnes) & ~x & kHighs;
    if (zero != 0) return i + std::size_t(std::countr_zero(zero) / 16);
  }
  for (; i < n; ++i) {
    if (s[i] == c) return i;
  }
  return std::u16string_view::npos;
}

}  // namespace comrt

#endif
