// Code tables of the invoice: the three-digit tariff-type text, canton
// abbreviations, yes/no texts and the classification of tariff types into
// service families.
//
// Cantons are taken and given as plain numbers of CantonType (1 "AG" to
// 26 "ZH", 30 "LI"; 0 undefined, 27 to 29 the neighbouring countries).
#ifndef CORVANTA_COMMON_CODETABLES_H
#define CORVANTA_COMMON_CODETABLES_H

#include <string_view>

#include "common/CBstrEx.h"
#include "comrt/types.h"

// Service families and list groups of ClassifyTariffType.
constexpr LONG kTariffFamilyUnknown = 999;

// "%03d": 1 gives "001", 311 gives "311".
CBstrEx FormatThreeDigits(LONG value);

// The two-letter abbreviation, or the empty text for a value without one.
CBstrEx CantonToAbbreviation(LONG canton);

// The canton of an abbreviation in any letter case, or 0.
LONG AbbreviationToCanton(const CBstrEx& abbreviation);

// "1" and "TRUE" in any letter case are true; every other text is false.
bool ParseBoolText(const CBstrEx& text);

// TariffTextToNumber of the text in the ANSI code page.
LONG TariffTypeToNumber(const CBstrEx& tariffType);

// The leading decimal number of text when it is greater than 0; otherwise the
// hexadecimal number made of every byte's code ("%X" of the byte as a signed
// 8-bit value, so bytes from 0x80 give FFFFFFxx), which saturates at the
// largest 32-bit value: "001" gives 1, "ABC" 0x414243, "" 0 and "0" 0x30.
LONG TariffTextToNumber(std::string_view text);

// The service family of a tariff type number, with its list group written to
// group; both are 999 for numbers the table does not list.
LONG ClassifyTariffType(LONG tariffType, LONG& group);

#endif
