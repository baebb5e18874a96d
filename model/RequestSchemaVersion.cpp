#include "model/RequestSchemaVersion.h"

#include <algorithm>
#include <string>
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

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; }

// Skips what may stand before the root element: a byte-order mark, white
// space, the declaration, processing instructions, comments and a document
// type declaration. npos when the text ends first.
size_t RootTagStart(std::u16string_view all) {
  size_t i = 0;
  while (i < all.size()) {
    if (all[i] == 0xFEFF || IsBlank(all[i])) {
      ++i;
    } else if (all.substr(i, 2) == u"<?") {
      const size_t end = all.find(u"?>", i + 2);
      if (end == std::u16string_view::npos) return end;
      i = end + 2;
    } else if (all.substr(i, 4) == u"<!--") {
      const size_t end = all.find(u"-->", i + 4);
      if (end == std::u16string_view::npos) return end;
      i = end + 3;
    } else if (all.substr(i, 2) == u"<!") {
      // A document type declaration, with its internal subset if any.
      const size_t subset = all.find(u'[', i);
      const size_t close = all.find(u'>', i);
      if (close == std::u16string_view::npos) return close;
      if (subset != std::u16string_view::npos && subset < close) {
        const size_t end = all.find(u"]", subset);
        if (end == std::u16string_view::npos) return end;
        i = all.find(u'>', end);
        if (i == std::u16string_view::npos) return i;
        ++i;
      } else {
        i = close + 1;
      }
    } else if (all[i] == u'<') {
      return i;
    } else {
      return std::u16string_view::npos;
    }
  }
  return std::u16string_view::npos;
}

// Whether the root element is "request" in the 4.00 namespace.
bool RootIsRequest400(std::u16string_view all) {
  size_t i = RootTagStart(all);
  if (i == std::u16string_view::npos) return false;
  const auto nameEnd = [&](size_t from) {
    while (from < all.size() && !IsBlank(all[from]) && all[from] != u'>' && all[from] != u'/' &&
           all[from] != u'=')
      ++from;
    return from;
  };
  const size_t qnameEnd = nameEnd(i + 1);
  const std::u16string_view qname = all.substr(i + 1, qnameEnd - i - 1);
  const size_t colon = qname.find(u':');
  const std::u16string_view prefix =
      colon == std::u16string_view::npos ? std::u16string_view() : qname.substr(0, colon);
  const std::u16string_view local =
      colon == std::u16string_view::npos ? qname : qname.substr(colon + 1);
  if (local != u"request") return false;
  const std::u16string wanted = prefix.empty() ? u"xmlns" : u"xmlns:" + std::u16string(prefix);
  // The attributes of the start tag: name = quoted value.
  i = qnameEnd;
  for (;;) {
    while (i < all.size() && IsBlank(all[i])) ++i;
    if (i >= all.size() || all[i] == u'>' || all[i] == u'/') return false;
    const size_t attrEnd = nameEnd(i);
    const std::u16string_view attr = all.substr(i, attrEnd - i);
    i = attrEnd;
    while (i < all.size() && IsBlank(all[i])) ++i;
    if (i >= all.size() || all[i] != u'=') return false;
    ++i;
    while (i < all.size() && IsBlank(all[i])) ++i;
    if (i >= all.size() || (all[i] != u'"' && all[i] != u'\'')) return false;
    const size_t close = all.find(all[i], i + 1);
    if (close == std::u16string_view::npos) return false;
    const std::u16string_view value = all.substr(i + 1, close - i - 1);
    i = close + 1;
    if (attr != wanted) continue;
    const std::string_view uri = kRequestNamespace400;
    return value.size() == uri.size() && std::equal(value.begin(), value.end(), uri.begin());
  }
}

// The version a tag after the first '>' names, as "MDInvoiceRequest_400.xsd";
// true on failure.
bool FindNamedVersion(std::u16string_view all, LONG& version, CBstrEx& foundTag) {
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

}  // namespace

bool FindRequestSchemaVersion(const CBstrEx& text, LONG& version, CBstrEx& foundTag) {
  version = 0;
  foundTag = CBstrEx();
  const std::u16string_view all = text.View();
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
