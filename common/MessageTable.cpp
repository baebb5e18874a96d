#include "common/MessageTable.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <span>

#include "comrt/codepage.h"
#include "comrt/com.h"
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

// What a person is told when a server library the component needs is not
// registered in the process's registry store, or is registered with a
// library that does not load (comrt_ServerNotRegisteredText fills in the
// library, the store, the loader's reason and the command, each %s in
// turn); English is the runtime's own.
struct NotRegisteredTexts {
  const char* notRegistered;
  const char* doesNotLoad;
};
constexpr NotRegisteredTexts kNotRegisteredGerman = {
    "Die Komponente '%s' ist im Registry-Speicher '%s' nicht registriert. Registrieren mit: %s",
    "Die Komponente '%s' ist im Registry-Speicher '%s' mit einer Bibliothek registriert, die "
    "nicht geladen werden kann (%s). Neu registrieren mit: %s",
};
constexpr NotRegisteredTexts kNotRegisteredFrench = {
    "Le composant '%s' n'est pas enregistré dans le registre '%s'. Pour l'enregistrer : %s",
    "Le composant '%s' est enregistré dans le registre '%s' avec une bibliothèque qui ne peut pas "
    "être chargée (%s). Pour l'enregistrer à nouveau : %s",
};
constexpr NotRegisteredTexts kNotRegisteredItalian = {
    "Il componente '%s' non è registrato nel registro '%s'. Per registrarlo: %s",
    "Il componente '%s' è registrato nel registro '%s' con una libreria che non può essere "
    "caricata (%s). Per registrarlo di nuovo: %s",
};

// The texts by the LANGID's primary language, so that every German, French
// or Italian LANGID reads them.
const char* NotRegisteredWords(LANGID langId, int loads) {
  const NotRegisteredTexts* texts = nullptr;
  switch (langId & 0x3FF) {
    case kLangIdGermanSwiss & 0x3FF:
      texts = &kNotRegisteredGerman;
      break;
    case kLangIdFrenchSwiss & 0x3FF:
      texts = &kNotRegisteredFrench;
      break;
    case kLangIdItalianSwiss & 0x3FF:
      texts = &kNotRegisteredItalian;
      break;
    default:
      return nullptr;
  }
  return loads ? texts->doesNotLoad : texts->notRegistered;
}

// The runtime words a missing server in the component's languages for as
// long as this code is loaded.
struct NotRegisteredWordsGiven {
  NotRegisteredWordsGiven() { comrt_SetNotRegisteredWords(&NotRegisteredWords); }
  ~NotRegisteredWordsGiven() {
    if (comrt_NotRegisteredWordsSet() == &NotRegisteredWords) comrt_SetNotRegisteredWords(nullptr);
  }
};
const NotRegisteredWordsGiven g_notRegisteredWords;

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
