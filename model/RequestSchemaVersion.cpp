#include "model/RequestSchemaVersion.h"

#include <string_view>

namespace {

constexpr std::u16string_view kPattern = u"MDInvoiceRequest";
// The name, one separator, then the version.
constexpr size_t kVersionOffset = kPattern.size() + 1;
constexpr size_t kVersionDigits = 3;

char16_t ToLowerAscii(char16_t c) { return c >= u'A' && c <= u'Z' ? c + (u'a' - u'A') : c; }

bool FindNoCase(std::u16string_view segment, std::u16string_view pattern, size_t& at) {
  if (pattern.size() > segment.size()) return false;
  for (size_t i = 0; i + pattern.size() <= segment.size(); ++i) {
    size_t k = 0;
    while (k < pattern.size() && ToLowerAscii(segment[i + k]) == ToLowerAscii(pattern[k])) ++k;
    if (k == pattern.size()) {
      at = i;
      return true;
    }
  }
  return false;
}

// The value atol gives for these characters: blanks, an optional sign, then
// decimal digits; no digits give 0.
LONG ParseLeadingLong(std::u16string_view digits) {
  size_t i = 0;
  while (i < digits.size() && (digits[i] == u' ' || (digits[i] >= u'\t' && digits[i] <= u'\r')))
    ++i;
  bool negative = false;
  if (i < digits.size() && (digits[i] == u'+' || digits[i] == u'-')) negative = digits[i++] == u'-';
  LONG value = 0;
  for (; i < digits.size() && digits[i] >= u'0' && digits[i] <= u'9'; ++i)
    value = value * 10 + (digits[i] - u'0');  // at most three digits: no overflow
  return negative ? -value : value;
}

}  // namespace

bool FindRequestSchemaVersion(const CBstrEx& text, LONG& version, CBstrEx& foundTag) {
  version = 0;
  foundTag = CBstrEx();
  const std::u16string_view all = text.View();
  size_t p = all.find(u'>');
  if (p == std::u16string_view::npos) return true;
  for (;;) {
    const size_t q = all.find(u'>', p + 1);
    if (q == std::u16string_view::npos) {
      foundTag = CBstrEx();
      return true;
    }
    const std::u16string_view segment = all.substr(p + 1, q - p);
    foundTag = CBstrEx(kPattern);
    size_t at = 0;
    if (FindNoCase(segment, kPattern, at)) {
      // The tag may end right after the name; the digits must not be read
      // beyond it.
      const size_t start = at + kVersionOffset;
      if (start + kVersionDigits <= segment.size())
        version = ParseLeadingLong(segment.substr(start, kVersionDigits));
      return version < 100;
    }
    p = q;
  }
}
