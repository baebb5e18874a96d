/*
 * Copies BSTR arguments into CBstrEx and back out, and checks that a document can carry their
 * characters. RefuseUnwritableText runs FindUnwritableChar over the named texts in turn and makes
 * the first hit an abort code. Allowed judges a single 16-bit unit and lets surrogates through, so
 * the scan judges those itself. The check leaves the texts alone, so a setter has to call it
 * before storing them.
 */
#include "model/TextArgument.h"

#include <new>
#include <string>

#include "common/AbortInfo.h"
#include "common/InvoiceBase.h"
#include "common/MessageTable.h"
#include "comrt/format.hpp"
#include "comrt/oleauto.h"

namespace {

constexpr LONG kMsgUnwritableChar = 135;

// The C0 controls but TAB, LF and CR, DEL and the C1 controls
// (U+0080-U+009F, which XML 1.0 admits only to discourage them), U+FFFE
// and U+FFFF (no characters at all) are refused.
bool Allowed(char32_t c) {
  if (c < 0x20) return c == u'\t' || c == u'\n' || c == u'\r';
  if (c >= 0x7F && c <= 0x9F) return false;
  return c != 0xFFFE && c != 0xFFFF;
}

}  // namespace

CBstrEx TextArgument(BSTR text) {
  if (text == nullptr) return CBstrEx(std::u16string_view(u""));
  return CBstrEx(text, true);
}

CBstrEx GivenArgument(BSTR text) { return CBstrEx(text, true); }

BSTR CopyOut(const CBstrEx& text) {
  const std::u16string_view view = text.View();
  // The explicit length keeps a NUL inside the text from cutting the copy short; the caller frees
  // the result with SysFreeString.
  BSTR copy = SysAllocStringLen(view.data(), static_cast<UINT>(view.size()));
  if (copy == nullptr) throw std::bad_alloc();
  return copy;
}

int TextLength(const CBstrEx& text) noexcept {
  int length = 0;
  // A pair counts through its high half alone: one letter plus one pair is three units but length
  // 2.
  for (const char16_t c : text.View())
    if (c < 0xDC00 || c > 0xDFFF) ++length;
  return length;
}

std::size_t FindUnwritableChar(std::u16string_view text, char32_t* character) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    const bool high = c >= 0xD800 && c <= 0xDBFF;
    // The bound keeps a high surrogate in last place from reading past the text; it is refused
    // below as unpaired.
    if (high && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      ++i;
      continue;
    }
    if (Allowed(c) && !high && !(c >= 0xDC00 && c <= 0xDFFF)) continue;
    if (character) *character = c;
    return i;
  }
  return std::u16string_view::npos;
}

LONG RefuseUnwritableText(InvoiceBase* log, std::string_view method,
                          std::initializer_list<NamedText> texts) {
  for (const NamedText& named : texts) {
    if (named.text == nullptr) continue;
    char32_t character = 0;
    // SysStringLen gives the stored length, so a NUL inside the text is found and refused instead
    // of ending the scan.
    const std::size_t at =
        FindUnwritableChar(std::u16string_view(named.text, SysStringLen(named.text)), &character);
    if (at == std::u16string_view::npos) continue;
    const std::string field = comrt::format("%s %s", method, named.field);
    const std::string code = comrt::format("U+%04X", static_cast<unsigned>(character));
    const std::string position = comrt::format("%zu", at + 1);
    if (log) return log->SetAbortInfo(0, kMsgUnwritableChar, field, code, position);
    ClearAbortInfo();
    // 135 + 0x201 gives 648, distinct from the 0 that means every text passed.
    AbortInfo::lastCode = kMsgUnwritableChar + 0x201;
    // No log object knows the caller's language: the user interface's.
    AddAbortLine(LoadLanguageString(enEnglish, kMsgUnwritableChar, field, code, position).ToUtf8());
    return AbortInfo::lastCode;
  }
  return 0;
}
