// Windows-1252 and UTF-8 conversions.
#include "comrt/codepage.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "comrt/win32.h"

namespace {

// 0x80..0x9F of Windows-1252. The five bytes the code page leaves undefined
// keep their own value, as Windows maps them, so every byte round-trips.
constexpr char16_t kHigh1252[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

constexpr char32_t kReplacement = 0xFFFD;
// Lies above U+10FFFF, so it cannot be mistaken for a decoded character. Callers that emit UTF-8
// or UTF-16 swap it for kReplacement first; ansi_of may take it as it is and answers -1.
constexpr char32_t kMalformed = 0xFFFFFFFF;

// Decodes one UTF-8 sequence starting at s[i] and moves i past it. A malformed
// sequence gives kMalformed and consumes its maximal valid prefix (at least
// one byte), so each bad spot yields one replacement character.
char32_t decode_utf8(const unsigned char* s, size_t n, size_t& i) {
  // Reads without a bounds check: the caller must make sure that i < n.
  const unsigned b = s[i++];
  if (b < 0x80) return b;
  int need = 0;
  char32_t cp = 0;
  // The range allowed for the next continuation byte. Some lead bytes narrow it for the first one;
  // the loop then widens it again for the rest.
  unsigned lo = 0x80, hi = 0xBF;
  // C0 and C1 are left out because they could only spell characters below 0x80 in two bytes. They
  // end as malformed, like a stray 80..BF or a lead byte above F4.
  if (b >= 0xC2 && b <= 0xDF) {
    need = 1;
    cp = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    need = 2;
    cp = b & 0x0F;
    if (b == 0xE0) lo = 0xA0;  // overlong
    if (b == 0xED) hi = 0x9F;  // surrogates
  } else if (b >= 0xF0 && b <= 0xF4) {
    need = 3;
    cp = b & 0x07;
    if (b == 0xF0) lo = 0x90;  // overlong
    if (b == 0xF4) hi = 0x8F;  // above U+10FFFF
  } else {
    return kMalformed;
  }
  for (int k = 0; k < need; ++k) {
    if (i >= n) return kMalformed;
    const unsigned c = s[i];
    // The offending byte is not consumed, so it starts the next sequence: E2 82 41 gives
    // kMalformed for E2 82, and then 'A' is decoded on its own.
    if (c < lo || c > hi) return kMalformed;
    lo = 0x80;
    hi = 0xBF;
    // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
    cp = (cp << 6) | (c & 0x3F);
    ++i;
  }
  return cp;
}

// Decodes one UTF-16 character at s[i]; a lone surrogate gives kMalformed.
char32_t decode_utf16(const char16_t* s, size_t n, size_t& i) {
  const char16_t u = s[i++];
  if (u < 0xD800 || u > 0xDFFF) return u;
  if (u <= 0xDBFF && i < n && s[i] >= 0xDC00 && s[i] <= 0xDFFF) {
    // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    const char32_t cp = 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(s[i]) - 0xDC00);
    ++i;
    return cp;
  }
  // Only the lone unit has been consumed; whatever follows it is decoded by the next call.
  return kMalformed;
}

// Hands the one or two UTF-16 units of cp to out, in order. cp must be a real character:
// kMalformed would come out as meaningless units.
template <class Out>
void put_utf16(char32_t cp, Out& out) {
  if (cp < 0x10000) {
    out(static_cast<char16_t>(cp));
  } else {
    // The 20 bits left after the subtraction are split in halves: 0x1F600 becomes 0xF600, giving
    // D800 + 0x3D and DC00 + 0x200.
    cp -= 0x10000;
    out(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  }
}

// Hands the one to four UTF-8 bytes of cp to out, lead byte first; U+20AC gives E2 82 AC. It does
// not check for surrogates or kMalformed, so callers must have replaced them.
template <class Out>
void put_utf8(char32_t cp, Out& out) {
  if (cp < 0x80) {
    out(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out(static_cast<char>(0xC0 | (cp >> 6)));
    out(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out(static_cast<char>(0xE0 | (cp >> 12)));
    out(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out(static_cast<char>(0xF0 | (cp >> 18)));
    out(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// The Windows-1252 byte of a character, or -1 when it has none. U+0080..U+009F are not passed
// straight through but looked up: U+0081 is in the table and gives 0x81, while U+0080 gives -1
// because byte 0x80 means U+20AC.
int ansi_of(char32_t cp) {
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<int>(cp);
  if (cp > 0xFFFF) return -1;
  for (int k = 0; k < 32; ++k) {
    if (kHigh1252[k] == cp) return 0x80 + k;
  }
  return -1;
}

bool is_ansi_page(UINT cp) { return cp == CP_ACP || cp == 1252; }

// Counts or stores units into a caller's buffer; capacity 0 means count only.
template <class T>
struct BoundedSink {
  // Not touched while cap is 0, so it may be null for a counting call.
  T* buf;
  size_t cap;
  size_t n = 0;
  // Set by the first unit that finds no room. The units before it stay in the buffer, possibly
  // ending in half a character, and the conversion loops stop on this flag.
  bool overflow = false;
  void operator()(T c) {
    if (cap) {
      if (n >= cap) {
        overflow = true;
        return;
      }
      buf[n] = c;
    }
    ++n;
  }
};

// Returns 0 so that callers can pass the failure straight on. A success cannot be 0, since empty
// input is refused and any input yields at least one unit.
INT fail(DWORD err) {
  SetLastError(err);
  return 0;
}

// Shared end of both conversions: the count, or the failure of a full buffer.
template <class T>
INT finish(const BoundedSink<T>& sink) {
  if (sink.overflow) return fail(ERROR_INSUFFICIENT_BUFFER);
  // Reachable when only counting: UTF-8 output can take three bytes per unit, so the total may
  // exceed what an INT holds.
  if (sink.n > 0x7FFFFFFF) return fail(ERROR_INVALID_PARAMETER);
  return static_cast<INT>(sink.n);
}

}  // namespace

INT MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, INT cbMultiByte,
                        LPWSTR lpWideCharStr, INT cchWideChar) {
  if (!lpMultiByteStr || cbMultiByte == 0 || cbMultiByte < -1 || cchWideChar < 0 ||
      (cchWideChar > 0 && !lpWideCharStr) ||
      (cchWideChar > 0 &&
       static_cast<const void*>(lpMultiByteStr) == static_cast<const void*>(lpWideCharStr))) {
    return fail(ERROR_INVALID_PARAMETER);
  }
  if (!is_ansi_page(CodePage) && CodePage != CP_UTF8) return fail(ERROR_INVALID_PARAMETER);
  // MB_PRECOMPOSED is accepted without effect. MB_ERR_INVALID_CHARS matters for UTF-8 alone,
  // because each Windows-1252 byte has a mapping.
  if (dwFlags & ~static_cast<DWORD>(MB_PRECOMPOSED | MB_ERR_INVALID_CHARS)) {
    return fail(ERROR_INVALID_FLAGS);
  }
  const auto* s = reinterpret_cast<const unsigned char*>(lpMultiByteStr);
  // With -1 the terminating null is converted and counted too. With an explicit length the output
  // gets a null only if the input holds one.
  const size_t n = cbMultiByte == -1 ? std::strlen(lpMultiByteStr) + 1 : size_t(cbMultiByte);
  BoundedSink<char16_t> out{lpWideCharStr, size_t(cchWideChar)};
  if (is_ansi_page(CodePage)) {
    // One unit per byte: with room for all of them, write straight through.
    if (out.cap >= n) {
      for (size_t i = 0; i < n; ++i) lpWideCharStr[i] = comrt::ansi_to_char16(s[i]);
      // The loop went past the sink, so its count has to be set by hand for finish.
      out.n = n;
      return finish(out);
    }
    // Reached when only counting, or when the buffer is too short; then it is filled up before the
    // call fails.
    for (size_t i = 0; i < n && !out.overflow; ++i) out(comrt::ansi_to_char16(s[i]));
    return finish(out);
  }
  const bool strict = (dwFlags & MB_ERR_INVALID_CHARS) != 0;
  for (size_t i = 0; i < n && !out.overflow;) {
    char32_t cp = decode_utf8(s, n, i);
    if (cp == kMalformed) {
      if (strict) return fail(ERROR_NO_UNICODE_TRANSLATION);
      cp = kReplacement;
    }
    put_utf16(cp, out);
  }
  return finish(out);
}

INT WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr, INT cchWideChar,
                        LPSTR lpMultiByteStr, INT cbMultiByte, LPCSTR lpDefaultChar,
                        BOOL* lpUsedDefaultChar) {
  if (!lpWideCharStr || cchWideChar == 0 || cchWideChar < -1 || cbMultiByte < 0 ||
      (cbMultiByte > 0 && !lpMultiByteStr) ||
      (cbMultiByte > 0 &&
       static_cast<const void*>(lpMultiByteStr) == static_cast<const void*>(lpWideCharStr))) {
    return fail(ERROR_INVALID_PARAMETER);
  }
  if (!is_ansi_page(CodePage) && CodePage != CP_UTF8) return fail(ERROR_INVALID_PARAMETER);
  // WC_NO_BEST_FIT_CHARS changes nothing, as ansi_of takes exact matches only.
  // WC_ERR_INVALID_CHARS is looked at in the UTF-8 branch alone.
  if (dwFlags & ~static_cast<DWORD>(WC_NO_BEST_FIT_CHARS | WC_ERR_INVALID_CHARS)) {
    return fail(ERROR_INVALID_FLAGS);
  }
  size_t n = 0;
  if (cchWideChar == -1) {
    while (lpWideCharStr[n]) ++n;
    // The terminating null belongs to the converted text when the length is -1.
    ++n;
  } else {
    n = size_t(cchWideChar);
  }
  BoundedSink<char> out{lpMultiByteStr, size_t(cbMultiByte)};
  if (CodePage == CP_UTF8) {
    // UTF-8 has every character, so a default character makes no sense.
    if (lpDefaultChar || lpUsedDefaultChar) return fail(ERROR_INVALID_PARAMETER);
    const bool strict = (dwFlags & WC_ERR_INVALID_CHARS) != 0;
    for (size_t i = 0; i < n && !out.overflow;) {
      char32_t cp = decode_utf16(lpWideCharStr, n, i);
      if (cp == kMalformed) {
        if (strict) return fail(ERROR_NO_UNICODE_TRANSLATION);
        cp = kReplacement;
      }
      put_utf8(cp, out);
    }
    return finish(out);
  }
  const char def = lpDefaultChar ? *lpDefaultChar : '?';
  bool used = false;
  for (size_t i = 0; i < n && !out.overflow;) {
    // Decoding whole characters first makes a surrogate pair give one default character, not two.
    // A lone surrogate gives one as well.
    const int b = ansi_of(decode_utf16(lpWideCharStr, n, i));
    if (b < 0) used = true;
    out(b < 0 ? def : static_cast<char>(b));
  }
  // Written even if the buffer overflowed; it then covers just the characters reached so far.
  if (lpUsedDefaultChar) *lpUsedDefaultChar = used ? TRUE : FALSE;
  return finish(out);
}

namespace comrt {

char16_t ansi_to_char16(unsigned char byte) {
  return byte >= 0x80 && byte < 0xA0 ? kHigh1252[byte - 0x80] : char16_t(byte);
}

// Takes a single unit, so either half of a surrogate pair gives -1.
int char16_to_ansi(char16_t ch) { return ansi_of(ch); }

std::u16string from_ansi(std::string_view text) {
  std::u16string out(text.size(), u'\0');
  for (size_t i = 0; i < text.size(); ++i) {
    out[i] = ansi_to_char16(static_cast<unsigned char>(text[i]));
  }
  return out;
}

// Characters without a Windows-1252 byte become '?', one for a whole surrogate pair, and
// used_default, if given, tells whether that happened.
std::string to_ansi(std::u16string_view text, bool* used_default) {
  std::string out;
  out.reserve(text.size());
  bool used = false;
  for (size_t i = 0; i < text.size();) {
    if (text[i] < 0x80) {  // ASCII: the same byte
      out.push_back(static_cast<char>(text[i++]));
      continue;
    }
    const int b = ansi_of(decode_utf16(text.data(), text.size(), i));
    if (b < 0) used = true;
    out.push_back(b < 0 ? '?' : static_cast<char>(b));
  }
  if (used_default) *used_default = used;
  return out;
}

std::u16string from_utf8(std::string_view text, bool* valid) {
  std::u16string out(text.size(), u'\0');
  // One unit per byte is room enough: sequences of one to three bytes give one unit, four bytes
  // give two, and a malformed spot takes at least one byte for its one replacement.
  out.resize(from_utf8(text, out.data(), valid));
  return out;
}

// out needs room for text.size() units and gets no terminating null. Malformed input does not stop
// the conversion; it is replaced and reported through valid.
size_t from_utf8(std::string_view text, char16_t* out, bool* valid) {
  char16_t* p = out;
  auto push = [&p](char16_t c) { *p++ = c; };
  bool ok = true;
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  for (size_t i = 0; i < n;) {
    // Runs of ASCII, the bulk of a document, go eight bytes at a time.
    for (; i + 8 <= n; i += 8, p += 8) {
      uint64_t bytes;
      std::memcpy(&bytes, s + i, sizeof bytes);
      // A set top bit in any of the eight bytes means the block is not all ASCII. Nothing of it
      // has been written yet, so decoding resumes at its first byte.
      if (bytes & 0x8080808080808080ull) break;
      for (int k = 0; k < 8; ++k) p[k] = s[i + k];
    }
    // The run may have ended the text exactly, and decode_utf8 must not be called there.
    if (i == n) break;
    char32_t cp = decode_utf8(s, n, i);
    if (cp == kMalformed) {
      ok = false;
      cp = kReplacement;
    }
    put_utf16(cp, push);
  }
  if (valid) *valid = ok;
  return static_cast<size_t>(p - out);
}

// out needs room for three bytes per unit and gets no terminating null. Lone surrogates become
// U+FFFD, which takes three bytes and so keeps to that bound.
size_t to_utf8(std::u16string_view text, char* out) {
  char* p = out;
  auto push = [&p](char c) { *p++ = c; };
  const char16_t* s = text.data();
  const size_t n = text.size();
#if defined(__SSE2__)
  // Selects the bits that are set only in units above 0x7F.
  const __m128i above7F = _mm_set1_epi16(static_cast<short>(0xFF80));
#endif
  for (size_t i = 0; i < n;) {
    // Runs of ASCII, the bulk of a document, go sixteen units a step where
    // the machine has SSE2 (packed to bytes at once), four otherwise.
#if defined(__SSE2__)
    for (; i + 16 <= n; i += 16, p += 16) {
      const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
      const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 8));
      const __m128i wide = _mm_and_si128(_mm_or_si128(low, high), above7F);
      // All sixteen bytes must compare equal to zero, which sets all sixteen mask bits; otherwise
      // some unit is not ASCII.
      if (_mm_movemask_epi8(_mm_cmpeq_epi8(wide, _mm_setzero_si128())) != 0xFFFF) break;
      // Packing saturates, but units up to 0x7F pass unchanged.
      _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(low, high));
    }
#endif
    for (; i + 4 <= n; i += 4, p += 4) {
      uint64_t units;
      std::memcpy(&units, s + i, sizeof units);
      if (units & 0xFF80FF80FF80FF80ull) break;
      p[0] = static_cast<char>(s[i]);
      p[1] = static_cast<char>(s[i + 1]);
      p[2] = static_cast<char>(s[i + 2]);
      p[3] = static_cast<char>(s[i + 3]);
    }
    if (i == n) break;
    // Takes ASCII that the block loops left: a tail under four units, or units sharing a block
    // with a wider one.
    if (s[i] < 0x80) {
      *p++ = static_cast<char>(s[i++]);
      continue;
    }
    const char32_t cp = decode_utf16(s, n, i);
    put_utf8(cp == kMalformed ? kReplacement : cp, push);
  }
  return static_cast<size_t>(p - out);
}

std::string to_utf8(std::u16string_view text) {
  // At most three bytes per UTF-16 unit (a surrogate pair gives four bytes
  // for two units); the buffer is cut to what was written.
  std::string out(text.size() * 3, '\0');
  out.resize(to_utf8(text, out.data()));
  return out;
}

// The result can outgrow the reserved size: byte 0x80 becomes the three bytes of U+20AC.
std::string ansi_to_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  auto push = [&out](char c) { out.push_back(c); };
  for (const char c : text) put_utf8(ansi_to_char16(static_cast<unsigned char>(c)), push);
  return out;
}

std::string utf8_to_ansi(std::string_view text, bool* used_default) {
  std::string out;
  out.reserve(text.size());
  bool used = false;
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  for (size_t i = 0; i < text.size();) {
    const char32_t cp = decode_utf8(s, text.size(), i);
    // A malformed sequence gives one '?' however many bytes it took, and counts as a use of the
    // default.
    const int b = cp == kMalformed ? -1 : ansi_of(cp);
    if (b < 0) used = true;
    out.push_back(b < 0 ? '?' : static_cast<char>(b));
  }
  if (used_default) *used_default = used;
  return out;
}

std::u16string from_utf8_or_ansi(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  auto push = [&out](char16_t c) { out.push_back(c); };
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  for (size_t i = 0; i < text.size();) {
    const size_t start = i;
    const char32_t cp = decode_utf8(s, text.size(), i);
    if (cp == kMalformed) {
      // Steps back so that only the first byte is read as Windows-1252 and the rest gets a new try
      // as UTF-8: E2 82 41 gives U+00E2, U+201A and 'A'.
      i = start + 1;
      out.push_back(ansi_to_char16(s[start]));
    } else {
      put_utf16(cp, push);
    }
  }
  return out;
}

std::string utf8_or_ansi_to_utf8(std::string_view text) {
  if (is_valid_utf8(text)) return std::string(text);
  return to_utf8(from_utf8_or_ansi(text));
}

// The length of the longest prefix of at most max bytes that splits no character. It steps as
// from_utf8_or_ansi does, a malformed spot counting as a single byte. For 61 E2 82 AC and max 3
// the answer is 1.
size_t utf8_or_ansi_cut(std::string_view text, size_t max) {
  if (text.size() <= max) return text.size();
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  size_t end = 0;
  for (size_t i = 0; i < text.size();) {
    const size_t start = i;
    if (decode_utf8(s, text.size(), i) == kMalformed) i = start + 1;
    if (i > max) break;
    end = i;
  }
  return end;
}

bool is_valid_utf8(std::string_view text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  for (size_t i = 0; i < n;) {
    // Runs of ASCII, the bulk of a document, go sixty-four bytes a test
    // where the machine has SSE2, then eight bytes at a time.
#if defined(__SSE2__)
    for (; i + 64 <= n; i += 64) {
      const auto* at = reinterpret_cast<const __m128i*>(s + i);
      const __m128i any =
          _mm_or_si128(_mm_or_si128(_mm_loadu_si128(at), _mm_loadu_si128(at + 1)),
                       _mm_or_si128(_mm_loadu_si128(at + 2), _mm_loadu_si128(at + 3)));
      // The OR of the 64 bytes has a top bit set if any of them does; the smaller steps below then
      // close in on that byte.
      if (_mm_movemask_epi8(any) != 0) break;
    }
#endif
    for (; i + 8 <= n; i += 8) {
      uint64_t bytes;
      std::memcpy(&bytes, s + i, sizeof bytes);
      if (bytes & 0x8080808080808080ull) break;
    }
    if (i == n) break;
    if (decode_utf8(s, n, i) == kMalformed) return false;
  }
  return true;
}

}  // namespace comrt
