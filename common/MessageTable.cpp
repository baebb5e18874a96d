#include "common/MessageTable.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <span>

#include "comrt/codepage.h"
#include "comrt/format.hpp"

namespace {

struct Message {
  UINT id;
  const char16_t* text;
};

constexpr Message kGerman[] = {
#include "de_CH.inc"
};
constexpr Message kFrench[] = {
#include "fr_CH.inc"
};
constexpr Message kItalian[] = {
#include "it_CH.inc"
};

// The lookup is a binary search, so every table must stay in id order.
template <size_t N>
constexpr bool Ascending(const Message (&table)[N]) {
  for (size_t i = 1; i < N; ++i)
    if (table[i - 1].id >= table[i].id) return false;
  return true;
}
static_assert(Ascending(kGerman), "the German messages must be in ascending id order");
static_assert(Ascending(kFrench), "the French messages must be in ascending id order");
static_assert(Ascending(kItalian), "the Italian messages must be in ascending id order");

std::span<const Message> TableOf(LANGID langId) {
  switch (langId) {
    case kLangIdGermanSwiss:
      return kGerman;
    case kLangIdFrenchSwiss:
      return kFrench;
    case kLangIdItalianSwiss:
      return kItalian;
    default:
      return {};
  }
}

LANGID LangIdFromEnvironment() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') continue;
    const std::string_view v(value);
    if (v.starts_with("fr")) return kLangIdFrenchSwiss;
    if (v.starts_with("it")) return kLangIdItalianSwiss;
    return kLangIdGermanSwiss;
  }
  return kLangIdGermanSwiss;
}

// 0 until first asked for.
std::atomic<LANGID> g_uiLanguage{0};

std::u16string_view CutToLimit(std::u16string_view text) {
  return text.substr(0, kMaxMessageChars);
}

}  // namespace

LANGID LanguageToLangId(LanguageType language) noexcept {
  switch (static_cast<int>(language)) {
    case enFrench:
      return kLangIdFrenchSwiss;
    case enItalian:
      return kLangIdItalianSwiss;
    case enEnglish:
      return kLangIdEnglishUs;
    default:
      return kLangIdGermanSwiss;
  }
}

LANGID GetUiLanguage() noexcept {
  LANGID current = g_uiLanguage.load();
  if (current == 0) {
    current = LangIdFromEnvironment();
    LANGID expected = 0;
    if (!g_uiLanguage.compare_exchange_strong(expected, current)) current = expected;
  }
  return current;
}

void SetUiLanguage(LANGID langId) noexcept { g_uiLanguage.store(langId); }

std::u16string_view FindMessage(LANGID langId, UINT id) noexcept {
  const std::span<const Message> table = TableOf(langId);
  const auto it = std::lower_bound(table.begin(), table.end(), id,
                                   [](const Message& m, UINT key) { return m.id < key; });
  if (it == table.end() || it->id != id) return {};
  return it->text;
}

std::u16string FormatMessageInserts(std::u16string_view text, std::u16string_view insert1,
                                    std::u16string_view insert2, std::u16string_view insert3) {
  const std::u16string_view inserts[] = {insert1, insert2, insert3};
  std::u16string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size() && out.size() < kMaxMessageChars; ++i) {
    const char16_t c = text[i];
    if (c != u'%' || i + 1 == text.size()) {
      out += c;
      continue;
    }
    const char16_t next = text[i + 1];
    if (next >= u'1' && next <= u'3') {
      out += inserts[next - u'1'];
      ++i;
    } else if (next == u'%') {
      out += u'%';
      ++i;
    } else {
      out += c;
    }
  }
  if (out.size() > kMaxMessageChars) out.resize(kMaxMessageChars);
  return out;
}

CBstrEx LoadLanguageString(LanguageType language, UINT id, std::string_view insert1,
                           std::string_view insert2, std::string_view insert3) {
  const std::u16string i1 = comrt::from_utf8_or_ansi(insert1);
  const std::u16string i2 = comrt::from_utf8_or_ansi(insert2);
  const std::u16string i3 = comrt::from_utf8_or_ansi(insert3);

  // The plain load reads the table of the UI language.
  std::u16string text;
  const std::u16string_view plain = CutToLimit(FindMessage(GetUiLanguage(), id));
  if (!plain.empty()) {
    text = FormatMessageInserts(plain, i1, i2, i3);
  } else {
    text = comrt::format16(
        u"Error description not found in the string table!\n\n(resourceID = '%d')", id);
  }

  // The table of the asked-for language wins where it has the message.
  const std::u16string_view own = CutToLimit(FindMessage(LanguageToLangId(language), id));
  if (!own.empty()) text = FormatMessageInserts(own, i1, i2, i3);
  return CBstrEx(std::u16string_view(text));
}
