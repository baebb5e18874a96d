#include "xml/base/XmlDom.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

#include "comrt/comdef.hpp"
#include "comrt/format.hpp"

namespace xmldom {
namespace {

const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }

[[noreturn]] void Fail() { _com_issue_error(E_OUTOFMEMORY); }

thread_local std::size_t t_removed = 0;

// Tab, line feed and carriage return are the only C0 characters XML 1.0
// admits; U+FFFE and U+FFFF are no characters at all.
bool XmlChar(char16_t c) {
  if (c < 0x20) return c == u'\t' || c == u'\n' || c == u'\r';
  return c != 0xFFFE && c != 0xFFFF;
}

// A text node. A short text (most attribute values: numbers, flags, codes)
// is kept inside the node, in the two pointer fields a text node does not
// use, as the library's own parser keeps it in its compact mode and as the
// library knows to read, copy and free it: that is one allocation less for
// most of the hundreds of thousands of values of a large invoice.
xmlNodePtr NewText(xmlDocPtr doc, std::string_view utf8) {
  constexpr std::size_t kInside = 2 * sizeof(void*);
  if (utf8.size() >= kInside || utf8.find('\0') != std::string_view::npos)
    return xmlNewDocTextLen(doc, X(utf8.data()), static_cast<int>(utf8.size()));
  xmlNodePtr text = xmlNewDocTextLen(doc, nullptr, 0);
  if (text == nullptr) return nullptr;
  auto* inside = reinterpret_cast<xmlChar*>(&text->properties);
  std::memcpy(inside, utf8.data(), utf8.size());
  inside[utf8.size()] = '\0';
  text->content = inside;
  return text;
}

StreamHooks* Hooks(xmlDocPtr doc) {
  return doc != nullptr ? static_cast<StreamHooks*>(doc->_private) : nullptr;
}

}  // namespace

void BindPrefix(xmlDocPtr doc, const char* prefix, const char* uri) {
  // Namespaces kept in the document's own list belong to no element, so the
  // saved text declares none of them; the document frees them.
  xmlNsPtr ns = xmlNewNs(nullptr, X(uri), X(prefix));
  if (ns == nullptr) Fail();
  ns->next = doc->oldNs;
  doc->oldNs = ns;
}

xmlNsPtr BoundNamespace(xmlDocPtr doc, const char*& name) {
  const char* colon = std::strchr(name, ':');
  if (colon == nullptr || doc == nullptr) return nullptr;
  const std::size_t length = static_cast<std::size_t>(colon - name);
  for (xmlNsPtr ns = doc->oldNs; ns != nullptr; ns = ns->next) {
    const char* prefix = reinterpret_cast<const char*>(ns->prefix);
    if (prefix != nullptr && std::strncmp(prefix, name, length) == 0 && prefix[length] == '\0') {
      name = colon + 1;
      return ns;
    }
  }
  return nullptr;
}

std::size_t TakeRemovedCount() { return std::exchange(t_removed, 0); }

std::string XmlSafeUtf8(const CBstrEx& text) {
  const std::u16string_view chars = text.View();
  std::size_t bad = 0;
  for (char16_t c : chars) bad += XmlChar(c) ? 0 : 1;
  if (bad == 0) return text.ToUtf8();
  t_removed += bad;
  std::u16string kept;
  kept.reserve(chars.size() - bad);
  for (char16_t c : chars)
    if (XmlChar(c)) kept.push_back(c);
  return CBstrEx(std::u16string_view(kept)).ToUtf8();
}

xmlNodePtr AppendElement(xmlDocPtr doc, xmlNodePtr parent, const char* qname) {
  if (StreamHooks* hooks = Hooks(doc)) return hooks->Element(parent, qname);
  const char* name = qname;
  xmlNsPtr ns = BoundNamespace(doc, name);
  xmlNodePtr node = xmlNewDocNode(doc, ns, X(name), nullptr);
  if (node == nullptr) Fail();
  if (parent == nullptr) {
    xmlDocSetRootElement(doc, node);
  } else if (xmlAddChild(parent, node) == nullptr) {
    xmlFreeNode(node);
    Fail();
  }
  return node;
}

void SetText(xmlNodePtr node, std::string_view utf8) {
  // xmlNodeSetContent would parse entity references; the content here is
  // plain text, so it goes in as one text node.
  if (StreamHooks* hooks = Hooks(node->doc)) {
    hooks->Text(node, utf8);
    return;
  }
  xmlNodeSetContent(node, nullptr);
  xmlNodePtr text = NewText(node->doc, utf8);
  if (text == nullptr) Fail();
  if (xmlAddChild(node, text) == nullptr) {
    xmlFreeNode(text);
    Fail();
  }
}

void SetText(xmlNodePtr node, const CBstrEx& text) { SetText(node, XmlSafeUtf8(text)); }

void SetAttr(xmlNodePtr node, const char* name, std::string_view utf8) {
  if (StreamHooks* hooks = Hooks(node->doc)) {
    hooks->Attribute(node, name, utf8);
    return;
  }
  xmlAttrPtr existing = xmlHasProp(node, X(name));
  if (existing != nullptr) {
    const std::string copy(utf8);
    if (xmlSetProp(node, X(name), X(copy.c_str())) == nullptr) Fail();
    return;
  }
  // A new attribute is appended with its value as one text node, as
  // xmlNewProp makes it; only the text is made here.
  xmlAttrPtr attr = xmlNewProp(node, X(name), nullptr);
  if (attr == nullptr) Fail();
  xmlNodePtr text = NewText(node->doc, utf8);
  if (text == nullptr) Fail();
  text->parent = reinterpret_cast<xmlNodePtr>(attr);
  attr->children = attr->last = text;
}

void SetAttr(xmlNodePtr node, const char* name, const CBstrEx& text) {
  SetAttr(node, name, XmlSafeUtf8(text));
}

void SetAttrIfAny(xmlNodePtr node, const char* name, const CBstrEx& text) {
  if (!text.IsEmpty()) SetAttr(node, name, text);
}

void SetAttrInt(xmlNodePtr node, const char* name, LONG value) {
  char buf[16];
  auto res = std::to_chars(buf, buf + sizeof buf, static_cast<int32_t>(value));
  SetAttr(node, name, std::string_view(buf, static_cast<std::size_t>(res.ptr - buf)));
}

void SetAttrDouble(xmlNodePtr node, const char* name, double value) {
  SetAttr(node, name, FormatDouble(value));
}

void AppendComment(xmlDocPtr doc, xmlNodePtr parent, std::string_view utf8) {
  if (StreamHooks* hooks = Hooks(doc)) {
    hooks->Comment(parent, utf8);
    return;
  }
  std::string copy(utf8);
  xmlNodePtr comment = xmlNewDocComment(doc, X(copy.c_str()));
  if (comment == nullptr) Fail();
  if (xmlAddChild(parent, comment) == nullptr) {
    xmlFreeNode(comment);
    Fail();
  }
}

std::string ElementText(xmlNodePtr node) {
  if (node == nullptr) return {};
  if (StreamHooks* hooks = Hooks(node->doc)) return hooks->TextOf(node);
  return GetText(node);
}

namespace {
// What a byte becomes: nothing special (null), its escaped form, or, for
// NUL, the end of the text (kEnd).
using EscapeTable = std::array<const char*, 256>;
constexpr const char* kEnd = "";

constexpr EscapeTable TextEscapes() {
  EscapeTable t{};
  t['\0'] = kEnd;
  t['<'] = "&lt;";
  t['>'] = "&gt;";
  t['&'] = "&amp;";
  t['\r'] = "&#13;";
  return t;
}
constexpr EscapeTable AttributeEscapes() {
  EscapeTable t = TextEscapes();
  t['"'] = "&quot;";
  t['\n'] = "&#10;";
  t['\t'] = "&#9;";
  return t;
}
constexpr EscapeTable kTextEscapes = TextEscapes();
constexpr EscapeTable kAttributeEscapes = AttributeEscapes();

void AppendEscaped(std::string& out, std::string_view utf8, const EscapeTable& escapes) {
  const char* run = utf8.data();
  const char* end = run + utf8.size();
  for (const char* p = run; p != end; ++p) {
    const char* escaped = escapes[static_cast<unsigned char>(*p)];
    if (escaped == nullptr) continue;
    out.append(run, static_cast<std::size_t>(p - run));
    run = p + 1;
    if (escaped == kEnd) {
      end = p;
      break;
    }
    out.append(escaped);
  }
  if (run <= end) out.append(run, static_cast<std::size_t>(end - run));
}
}  // namespace

void AppendEscapedText(std::string& out, std::string_view utf8) {
  AppendEscaped(out, utf8, kTextEscapes);
}

void AppendEscapedAttribute(std::string& out, std::string_view utf8) {
  AppendEscaped(out, utf8, kAttributeEscapes);
}

namespace {
// The text of a value that is the double nearest to a decimal of at most 15
// significant digits and 4 places, at least 1E-04: that decimal, which is
// what the rounding to 15 significant digits gives too (the value is within
// half a unit of its last binary place of the decimal, far less than half
// a unit of the 15th digit). False for any other value.
bool ShortDecimal(double value, std::string& text) {
  constexpr double kPowers[] = {1.0, 10.0, 100.0, 1000.0, 10000.0};
  constexpr std::uint64_t kLimit = 1000000000000000ull;  // 10^15: 16 digits
  const double m = std::fabs(value);
  if (!(m >= 1e-4 && m < 1e15)) return false;
  for (int places = 0; places < 5; ++places) {
    const double scaled = std::nearbyint(m * kPowers[places]);
    if (!(scaled < static_cast<double>(kLimit))) return false;
    if (scaled / kPowers[places] != m) continue;
    auto digits = static_cast<std::uint64_t>(scaled);
    char buf[24];
    char* end = buf + sizeof buf;
    char* at = end;
    for (int i = 0; i < places; ++i) {
      *--at = static_cast<char>('0' + digits % 10);
      digits /= 10;
    }
    if (places > 0) *--at = '.';
    do {
      *--at = static_cast<char>('0' + digits % 10);
      digits /= 10;
    } while (digits != 0);
    if (value < 0) *--at = '-';
    text.assign(at, end);
    return true;
  }
  return false;
}
}  // namespace

std::string FormatDouble(double value) {
  // Invoices hold mostly amounts, units and factors of a few places: their
  // text is made at once, the rest as Automation's.
  std::string text;
  if (ShortDecimal(value, text)) return text;
  return comrt::number_text(value);
}

xmlNodePtr FindChild(xmlNodePtr parent, const char* nsUri, const char* localName) {
  if (parent == nullptr) return nullptr;
  for (xmlNodePtr n = parent->children; n != nullptr; n = n->next) {
    if (IsElement(n, nsUri, localName)) return n;
  }
  return nullptr;
}

xmlNodePtr FindNext(xmlNodePtr node, const char* nsUri, const char* localName) {
  if (node == nullptr) return nullptr;
  for (xmlNodePtr n = node->next; n != nullptr; n = n->next) {
    if (IsElement(n, nsUri, localName)) return n;
  }
  return nullptr;
}

xmlNodePtr FirstElementChild(xmlNodePtr parent) {
  if (parent == nullptr) return nullptr;
  for (xmlNodePtr n = parent->children; n != nullptr; n = n->next) {
    if (n->type == XML_ELEMENT_NODE) return n;
  }
  return nullptr;
}

bool IsElement(xmlNodePtr node, const char* nsUri, const char* localName) {
  if (node == nullptr || node->type != XML_ELEMENT_NODE) return false;
  if (std::strcmp(reinterpret_cast<const char*>(node->name), localName) != 0) return false;
  const char* uri = node->ns != nullptr && node->ns->href != nullptr
                        ? reinterpret_cast<const char*>(node->ns->href)
                        : "";
  return std::strcmp(uri, nsUri != nullptr ? nsUri : "") == 0;
}

bool GetAttr(xmlNodePtr node, const char* name, std::string& value) {
  value.clear();
  if (node == nullptr || node->type != XML_ELEMENT_NODE) return false;
  for (xmlAttrPtr a = node->properties; a != nullptr; a = a->next) {
    if (a->ns != nullptr) continue;
    if (std::strcmp(reinterpret_cast<const char*>(a->name), name) != 0) continue;
    xmlChar* v = xmlNodeListGetString(node->doc, a->children, 1);
    if (v != nullptr) {
      value = reinterpret_cast<const char*>(v);
      xmlFree(v);
    }
    return true;
  }
  return false;
}

std::string GetText(xmlNodePtr node) {
  if (node == nullptr) return {};
  xmlChar* v = xmlNodeGetContent(node);
  if (v == nullptr) return {};
  std::string text(reinterpret_cast<const char*>(v));
  xmlFree(v);
  return text;
}

}  // namespace xmldom
