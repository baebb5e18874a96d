// The component's message tables (German, French and Italian, all for
// Switzerland; there is no English table) and the loader that formats a
// message with its inserts. While the component is loaded, the tables also
// give the runtime its words for a server library that is not registered
// (comrt_SetNotRegisteredWords; English is the runtime's own).
#ifndef CORVANTA_COMMON_MESSAGETABLE_H
#define CORVANTA_COMMON_MESSAGETABLE_H

#include <string>
#include <string_view>

#include "common/CBstrEx.h"
#include "common/LanguageType.h"
#include "comrt/types.h"

inline constexpr LANGID kLangIdGermanSwiss = 0x0807;
inline constexpr LANGID kLangIdFrenchSwiss = 0x100C;
inline constexpr LANGID kLangIdItalianSwiss = 0x0810;
inline constexpr LANGID kLangIdEnglishUs = 0x0409;

// Longest loaded or formatted message, in characters.
inline constexpr size_t kMaxMessageChars = 511;

// The LANGID a LanguageType picks: French and Italian their Swiss tables,
// English 0x0409 (no table), every other value the German one.
LANGID LanguageToLangId(LanguageType language) noexcept;

// The language whose table the plain string load reads (the "thread's
// language"): taken once from LC_ALL, LC_MESSAGES or LANG ("fr..." French,
// "it..." Italian, anything else German); SetUiLanguage replaces it.
LANGID GetUiLanguage() noexcept;
void SetUiLanguage(LANGID langId) noexcept;

// The text of a message in exactly that table; empty when the table or the
// entry does not exist.
std::u16string_view FindMessage(LANGID langId, UINT id) noexcept;

// %1, %2 and %3 replaced by the inserts in one pass (an insert is never read
// as a format), "%%" becomes "%"; the result is cut to 511 characters.
std::u16string FormatMessageInserts(std::u16string_view text, std::u16string_view insert1,
                                    std::u16string_view insert2, std::u16string_view insert3);

// Message id in the language with %1 to %3 replaced by the inserts (8-bit
// texts in UTF-8; a byte that is no part of a UTF-8 character is read as
// Windows-1252). A language without a table (English) gets the text
// of the UI language; an id that no table holds gives the not-found text.
CBstrEx LoadLanguageString(LanguageType language, UINT id, std::string_view insert1 = {},
                           std::string_view insert2 = {}, std::string_view insert3 = {});

#endif
