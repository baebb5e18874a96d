// Document type declarations that a hostile stored document carries, for
// the tests of their refusal: entities that expand without bound.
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

}  // namespace hostile

#endif
