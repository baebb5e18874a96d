// What a hostile stored document carries, for the tests of its refusal:
// document type declarations with entities that expand without bound, and
// more attributes, namespace declarations or elements than a document of
// the standard holds.
#ifndef CORVANTA_TESTS_HOSTILEDOCUMENTS_H
#define CORVANTA_TESTS_HOSTILEDOCUMENTS_H

#include <cstddef>
#include <string>

namespace hostile {

// The billion laughs: each entity twice the one before, 2^levels times "ha"
// in the last (l<levels>).
inline std::string LaughsDeclaration(const std::string& root, int levels = 30) {
  std::string text = "<!DOCTYPE " + root + " [<!ENTITY l0 'ha'>";
  for (int i = 1; i <= levels; ++i) {
    const std::string before = "&l" + std::to_string(i - 1) + ";";
    text += "<!ENTITY l" + std::to_string(i) + " '" + before + before + "'>";
  }
  return text + "]>";
}

// One large internal entity e of size characters.
inline std::string LargeEntityDeclaration(const std::string& root, std::size_t size) {
  return "<!DOCTYPE " + root + " [<!ENTITY e '" + std::string(size, 'x') + "'>]>";
}

// count references to the entity e.
inline std::string EntityReferences(int count) {
  std::string text;
  text.reserve(static_cast<std::size_t>(count) * 3);
  for (int i = 0; i < count; ++i) text += "&e;";
  return text;
}

// The text with the declaration put in front of the element that begins
// at root (the document's root element).
inline std::string WithDeclaration(const std::string& text, const std::string& declaration,
                                   const std::string& root = "<invoice:request ") {
  const std::size_t at = text.find(root);
  if (at == std::string::npos) return text;
  return text.substr(0, at) + declaration + text.substr(at);
}

// count attributes " a0=''", " a1=''", ... (names of the given prefix), to
// stand in a start tag.
inline std::string ManyAttributes(std::size_t count, const std::string& prefix = "a") {
  std::string text;
  text.reserve(count * (prefix.size() + 12));
  for (std::size_t i = 0; i < count; ++i) text += " " + prefix + std::to_string(i) + "=''";
  return text;
}

// count namespace declarations " xmlns:n0='urn:n0'", ... for a start tag.
inline std::string ManyNamespaceDeclarations(std::size_t count) {
  std::string text;
  text.reserve(count * 24);
  for (std::size_t i = 0; i < count; ++i) {
    const std::string n = std::to_string(i);
    text += " xmlns:n" + n + "='urn:n" + n + "'";
  }
  return text;
}

// The text with more put at the end of the start tag that begins at root,
// before its ">".
inline std::string InStartTag(const std::string& text, const std::string& more,
                              const std::string& root = "<invoice:request ") {
  const std::size_t at = text.find(root);
  if (at == std::string::npos) return text;
  const std::size_t close = text.find('>', at);
  return text.substr(0, close) + more + text.substr(close);
}

// The text with the element repeated as the first children of root, as
// many times as the text stays within size bytes.
inline std::string FilledWith(const std::string& text, const std::string& element, std::size_t size,
                              const std::string& root = "<invoice:request ") {
  const std::size_t at = text.find(root);
  if (at == std::string::npos || text.size() >= size) return text;
  const std::size_t close = text.find('>', at) + 1;
  const std::size_t count = (size - text.size()) / element.size();
  std::string filled;
  filled.reserve(text.size() + count * element.size());
  filled.append(text, 0, close);
  for (std::size_t i = 0; i < count; ++i) filled += element;
  filled.append(text, close, std::string::npos);
  return filled;
}

// count times piece one after another: one text of many pieces ("&#65;",
// "&amp;", "<![CDATA[a]]>", "a<!---->").
inline std::string Pieces(const std::string& piece, std::size_t count) {
  std::string text;
  text.reserve(count * piece.size());
  for (std::size_t i = 0; i < count; ++i) text += piece;
  return text;
}

// The text with more put at the start of the content of the first element
// that begins at open, before its own text.
inline std::string InText(const std::string& text, const std::string& more,
                          const std::string& open = "<invoice:zip ") {
  const std::size_t at = text.find(open);
  if (at == std::string::npos) return text;
  const std::size_t close = text.find('>', at) + 1;
  return text.substr(0, close) + more + text.substr(close);
}

}  // namespace hostile

#endif
