#include "model/DocumentText.h"

#include <bit>

#include "comrt/codepage.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

std::string_view DocumentText::ToUtf8(std::string& storage) const {
  if (!wide_) return utf8_;
  storage = comrt::to_utf8(utf16_);
  return storage;
}

std::size_t DocumentText::Utf8Length(std::u16string_view text) {
  // Each unit takes one byte, one more from U+0080 and another from U+0800
  // (a surrogate counts three, as a lone one is written); a high surrogate
  // followed by a low one is a pair of four bytes, two fewer than its units
  // count.
  const char16_t* const units = text.data();
  const std::size_t n = text.size();
  std::size_t bytes = n;
  bool surrogates = false;
  std::size_t i = 0;
#if defined(__SSE2__)
  // Eight units a step; a run of ASCII, the bulk of a document, costs one
  // test for sixty-four units.
  const __m128i zero = _mm_setzero_si128();
  const __m128i above7F = _mm_set1_epi16(static_cast<short>(0xFF80));
  const __m128i above7FF = _mm_set1_epi16(static_cast<short>(0xF800));
  const __m128i surrogate = _mm_set1_epi16(static_cast<short>(0xD800));
  const auto load = [&](std::size_t at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + at));
  };
  const auto count8 = [&](const __m128i v) {
    const auto ascii =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(v, above7F), zero)));
    if (ascii == 0xFFFF) return;
    const __m128i high = _mm_and_si128(v, above7FF);
    const auto narrow = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(high, zero)));
    bytes += static_cast<std::size_t>(std::popcount(~ascii & 0xFFFFu) / 2 +
                                      std::popcount(~narrow & 0xFFFFu) / 2);
    surrogates = surrogates || _mm_movemask_epi8(_mm_cmpeq_epi16(high, surrogate)) != 0;
  };
  const auto count32 = [&](std::size_t at) {
    const __m128i a = load(at), b = load(at + 8), c = load(at + 16), d = load(at + 24);
    const __m128i any = _mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d));
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(any, above7F), zero)) == 0xFFFF) return;
    count8(a);
    count8(b);
    count8(c);
    count8(d);
  };
  for (; i + 64 <= n; i += 64) {
    const __m128i any = _mm_or_si128(
        _mm_or_si128(_mm_or_si128(load(i), load(i + 8)), _mm_or_si128(load(i + 16), load(i + 24))),
        _mm_or_si128(_mm_or_si128(load(i + 32), load(i + 40)),
                     _mm_or_si128(load(i + 48), load(i + 56))));
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(any, above7F), zero)) == 0xFFFF) continue;
    count32(i);
    count32(i + 32);
  }
  for (; i + 32 <= n; i += 32) count32(i);
  for (; i + 8 <= n; i += 8) count8(load(i));
#endif
  for (; i < n; ++i) {
    const char16_t c = units[i];
    bytes += static_cast<std::size_t>(c >= 0x80) + static_cast<std::size_t>(c >= 0x800);
    surrogates = surrogates || (c & 0xF800) == 0xD800;
  }
  if (!surrogates) return bytes;
  for (std::size_t k = 0; k + 1 < n; ++k)
    if ((units[k] & 0xFC00) == 0xD800 && (units[k + 1] & 0xFC00) == 0xDC00) bytes -= 2;
  return bytes;
}
