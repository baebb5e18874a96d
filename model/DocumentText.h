// The text of a stored document as the manager hands it to the loader: the
// UTF-8 bytes of a file, or the caller's own UTF-16 text, read where the
// caller holds it (the parser takes it in pieces converted as it reads
// them, so a large text is never held twice).
#ifndef CORVANTA_MODEL_DOCUMENTTEXT_H
#define CORVANTA_MODEL_DOCUMENTTEXT_H

#include <cstddef>
#include <string>
#include <string_view>

class DocumentText {
 public:
  DocumentText(std::string_view utf8) : utf8_(utf8) {}
  DocumentText(const std::string& utf8) : utf8_(utf8) {}
  DocumentText(const char* utf8) : utf8_(utf8) {}
  DocumentText(std::u16string_view utf16) : utf16_(utf16), wide_(true) {}
  DocumentText(const std::u16string& utf16) : utf16_(utf16), wide_(true) {}

  // Whether the text is UTF-16 (else UTF-8 bytes).
  bool IsWide() const { return wide_; }
  std::string_view Utf8() const { return utf8_; }
  std::u16string_view Utf16() const { return utf16_; }
  bool IsEmpty() const { return wide_ ? utf16_.empty() : utf8_.empty(); }
  // The bytes of its UTF-8 form: what the parser reads and what the limit
  // of a stored document counts.
  std::size_t Utf8Length() const { return wide_ ? Utf8Length(utf16_) : utf8_.size(); }
  // Its UTF-8 form: the bytes themselves, or the text converted into
  // storage, which then holds them.
  std::string_view ToUtf8(std::string& storage) const;

  // The bytes comrt::to_utf8 writes of a UTF-16 text: a surrogate pair takes
  // four, a lone surrogate three (as U+FFFD).
  static std::size_t Utf8Length(std::u16string_view utf16);

 private:
  std::string_view utf8_;
  std::u16string_view utf16_;
  bool wide_ = false;
};

#endif
