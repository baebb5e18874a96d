#include "model/RequestSchemaVersion.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <type_traits>

namespace {

constexpr std::u16string_view kPattern = u"MDInvoiceRequest";
constexpr std::string_view kPatternAscii = "MDInvoiceRequest";
// The name, one separator, then the version.
constexpr size_t kVersionOffset = kPattern.size() + 1;
constexpr size_t kVersionDigits = 3;

// The text as UTF-16 units (a caller's text) or as UTF-8 bytes (a file's).
template <class Char>
using View = std::basic_string_view<Char>;

// An ASCII literal in the text's units.
template <class Char, size_t N>
std::basic_string<Char> Ascii(const char (&literal)[N]) {
  return std::basic_string<Char>(literal, literal + N - 1);
}

char32_t ToLowerAscii(char32_t c) { return c >= U'A' && c <= U'Z' ? c + (U'a' - U'A') : c; }

// A unit as a character value (a UTF-8 byte above 0x7F stays above it).
template <class Char>
char32_t Unit(Char c) {
  return static_cast<std::make_unsigned_t<Char>>(c);
}

template <class Char>
bool FindNoCase(View<Char> segment, std::string_view pattern, size_t& at) {
  if (pattern.size() > segment.size()) return false;
  for (size_t i = 0; i + pattern.size() <= segment.size(); ++i) {
    size_t k = 0;
    while (k < pattern.size() &&
           ToLowerAscii(Unit(segment[i + k])) == ToLowerAscii(Unit(pattern[k])))
      ++k;
    if (k == pattern.size()) {
      at = i;
      return true;
    }
  }
  return false;
}

// The value atol gives for these characters: blanks, an optional sign, then
// decimal digits; no digits give 0.
template <class Char>
LONG ParseLeadingLong(View<Char> digits) {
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

template <class Char>
bool IsBlank(Char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The length of a byte-order mark at i, 0 when none stands there.
size_t MarkAt(std::u16string_view all, size_t i) { return all[i] == 0xFEFF ? 1 : 0; }
size_t MarkAt(std::string_view all, size_t i) { return all.substr(i, 3) == "\xEF\xBB\xBF" ? 3 : 0; }

// Skips what may stand before the root element: a byte-order mark, white
// space, the declaration, processing instructions, comments and a document
// type declaration. npos when the text ends first.
template <class Char>
size_t RootTagStart(View<Char> all) {
  constexpr size_t npos = View<Char>::npos;
  size_t i = 0;
  while (i < all.size()) {
    if (const size_t mark = MarkAt(all, i)) {
      i += mark;
    } else if (IsBlank(all[i])) {
      ++i;
    } else if (all.substr(i, 2) == Ascii<Char>("<?")) {
      const size_t end = all.find(Ascii<Char>("?>"), i + 2);
      if (end == npos) return end;
      i = end + 2;
    } else if (all.substr(i, 4) == Ascii<Char>("<!--")) {
      const size_t end = all.find(Ascii<Char>("-->"), i + 4);
      if (end == npos) return end;
      i = end + 3;
    } else if (all.substr(i, 2) == Ascii<Char>("<!")) {
      // A document type declaration, with its internal subset if any.
      const size_t subset = all.find(Char('['), i);
      const size_t close = all.find(Char('>'), i);
      if (close == npos) return close;
      if (subset != npos && subset < close) {
        const size_t end = all.find(Char(']'), subset);
        if (end == npos) return end;
        i = all.find(Char('>'), end);
        if (i == npos) return i;
        ++i;
      } else {
        i = close + 1;
      }
    } else if (all[i] == '<') {
      return i;
    } else {
      return npos;
    }
  }
  return npos;
}

// Whether the root element is "request" in the 4.00 namespace.
template <class Char>
bool RootIsRequest400(View<Char> all) {
  constexpr size_t npos = View<Char>::npos;
  size_t i = RootTagStart(all);
  if (i == npos) return false;
  const auto nameEnd = [&](size_t from) {
    while (from < all.size() && !IsBlank(all[from]) && all[from] != '>' && all[from] != '/' &&
           all[from] != '=')
      ++from;
    return from;
  };
  const size_t qnameEnd = nameEnd(i + 1);
  const View<Char> qname = all.substr(i + 1, qnameEnd - i - 1);
  const size_t colon = qname.find(Char(':'));
  const View<Char> prefix = colon == npos ? View<Char>() : qname.substr(0, colon);
  const View<Char> local = colon == npos ? qname : qname.substr(colon + 1);
  if (local != Ascii<Char>("request")) return false;
  const std::basic_string<Char> wanted =
      prefix.empty() ? Ascii<Char>("xmlns")
                     : Ascii<Char>("xmlns:") + std::basic_string<Char>(prefix);
  // The attributes of the start tag: name = quoted value.
  i = qnameEnd;
  for (;;) {
    while (i < all.size() && IsBlank(all[i])) ++i;
    if (i >= all.size() || all[i] == '>' || all[i] == '/') return false;
    const size_t attrEnd = nameEnd(i);
    const View<Char> attr = all.substr(i, attrEnd - i);
    i = attrEnd;
    while (i < all.size() && IsBlank(all[i])) ++i;
    if (i >= all.size() || all[i] != '=') return false;
    ++i;
    while (i < all.size() && IsBlank(all[i])) ++i;
    if (i >= all.size() || (all[i] != '"' && all[i] != '\'')) return false;
    const size_t close = all.find(all[i], i + 1);
    if (close == npos) return false;
    const View<Char> value = all.substr(i + 1, close - i - 1);
    i = close + 1;
    if (attr != wanted) continue;
    const std::string_view uri = kRequestNamespace400;
    return value.size() == uri.size() && std::equal(value.begin(), value.end(), uri.begin());
  }
}

// The version a tag after the first '>' names, as "MDInvoiceRequest_400.xsd";
// true on failure.
template <class Char>
bool FindNamedVersion(View<Char> all, LONG& version, CBstrEx& foundTag) {
  size_t p = all.find(Char('>'));
  if (p == View<Char>::npos) return true;
  for (;;) {
    const size_t q = all.find(Char('>'), p + 1);
    if (q == View<Char>::npos) {
      foundTag = CBstrEx();
      return true;
    }
    const View<Char> segment = all.substr(p + 1, q - p);
    foundTag = CBstrEx(kPattern);
    size_t at = 0;
    if (FindNoCase(segment, kPatternAscii, at)) {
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

template <class Char>
bool FindVersion(View<Char> all, LONG& version, CBstrEx& foundTag) {
  version = 0;
  foundTag = CBstrEx();
  if (!FindNamedVersion(all, version, foundTag)) return false;
  // Nothing names a version: the document says what it is through its root
  // element, with or without declaration and schema location.
  if (RootIsRequest400(all)) {
    version = 400;
    foundTag = CBstrEx(kPattern);
    return false;
  }
  return true;
}

}  // namespace

bool FindRequestSchemaVersion(const CBstrEx& text, LONG& version, CBstrEx& foundTag) {
  return FindVersion(text.View(), version, foundTag);
}

bool FindRequestSchemaVersion(std::string_view utf8, LONG& version, CBstrEx& foundTag) {
  return FindVersion(utf8, version, foundTag);
}

bool FindRequestSchemaVersion(std::u16string_view text, LONG& version, CBstrEx& foundTag) {
  return FindVersion(text, version, foundTag);
}
