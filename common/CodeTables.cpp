/*
 * Converts the code values of an invoice between numbers and text, using searches over two
 * constant tables and a small number parser. Canton lookups run over one table in both directions,
 * so a new row serves both. Tariff text becomes a number by its leading decimal digits or, failing
 * that, by its byte codes in hexadecimal; ClassifyTariffType can then map such a number to a
 * family and a group. Unlisted input is not an error: it gives an empty text, 0 or 999.
 */
#include "common/CodeTables.h"

#include <cstdint>
#include <limits>
#include <string>

#include "common/AsciiText.h"

namespace {

struct CantonEntry {
  LONG value;
  const char16_t* abbreviation;
};

// The abbreviations must be in capitals, because AbbreviationToCanton raises its input before
// comparing. Values 27 to 29 have no row, so they give the empty text.
constexpr CantonEntry kCantons[] = {
    {1, u"AG"},  {2, u"AI"},  {3, u"AR"},  {4, u"BE"},  {5, u"BL"},  {6, u"BS"},  {7, u"FR"},
    {8, u"GE"},  {9, u"GL"},  {10, u"GR"}, {11, u"JU"}, {12, u"LU"}, {13, u"NE"}, {14, u"NW"},
    {15, u"OW"}, {16, u"SG"}, {17, u"SH"}, {18, u"SO"}, {19, u"SZ"}, {20, u"TG"}, {21, u"TI"},
    {22, u"UR"}, {23, u"VD"}, {24, u"VS"}, {25, u"ZG"}, {26, u"ZH"}, {30, u"LI"},
};

constexpr int64_t kLongMax = std::numeric_limits<LONG>::max();

// The leading decimal number as the C library's conversion reads it (blanks,
// an optional sign, digits), held to the 32-bit range.
int64_t LeadingDecimal(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && ascii::IsSpace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int64_t value = 0;
  for (; i < text.size() && ascii::IsDigit(static_cast<unsigned char>(text[i])); ++i) {
    value = value * 10 + (text[i] - '0');
    // Holding the value at 2147483648 keeps the next multiplication by ten far inside 64 bits,
    // however many digits follow. It is one above the largest LONG so that a minus sign can still
    // reach the smallest one.
    if (value > kLongMax + 1) value = kLongMax + 1;
  }
  if (negative) return -value;
  return value > kLongMax ? kLongMax : value;
}

void AppendHex(std::string& out, uint32_t value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  char buffer[8];
  int n = 0;
  // The digits come out lowest first and are pushed back in reverse; testing at the end lets 0
  // give one "0".
  do {
    buffer[n++] = kDigits[value & 0xF];
    value >>= 4;
  } while (value);
  while (n) out.push_back(buffer[--n]);
}

// Both bounds belong to the range, so a single number has the same value in both.
struct TariffRange {
  LONG from;
  LONG to;
  LONG family;
  LONG group;
};

// The tariff-type classification, one row per run of numbers.
constexpr TariffRange kTariffs[] = {
    {1, 1, 1000, 1000},     {10, 10, 1007, 1008},   {11, 11, 1001, 1001},   {21, 22, 1001, 1001},
    {26, 26, 1001, 1001},   {27, 27, 1001, 999},    {30, 30, 1001, 1001},   {43, 43, 1001, 1001},
    {52, 52, 1001, 1001},   {62, 62, 1001, 1001},   {80, 80, 1001, 1001},   {91, 91, 1001, 1001},
    {101, 101, 1001, 1001}, {110, 110, 1001, 1001}, {121, 121, 1001, 1001}, {133, 134, 1001, 1001},
    {142, 142, 1001, 1001}, {150, 150, 1001, 1001}, {174, 174, 1001, 1001}, {185, 185, 1001, 1001},
    {193, 193, 1001, 1001}, {204, 204, 1001, 1001}, {213, 213, 1001, 1001}, {220, 220, 1001, 1001},
    {230, 230, 1001, 1001}, {242, 242, 1001, 1001}, {251, 251, 1001, 1001}, {263, 263, 1001, 1001},
    {272, 272, 1001, 1001}, {302, 302, 1001, 1001}, {311, 311, 1005, 1005}, {316, 317, 1003, 1003},
    {320, 323, 1006, 1007}, {324, 325, 999, 1006},  {328, 328, 999, 1006},  {330, 330, 999, 1006},
    {400, 400, 1002, 1002}, {402, 403, 1002, 1002}, {410, 410, 999, 1002},  {451, 451, 999, 1002},
    {452, 452, 1004, 1004}, {510, 516, 999, 1006},  {530, 530, 999, 1006},  {540, 540, 999, 1004},
    {550, 552, 999, 1006},  {553, 553, 999, 1005},  {554, 556, 999, 1006},  {570, 570, 999, 1002},
    {601, 608, 999, 1003},  {610, 612, 999, 1003},  {620, 624, 999, 1003},  {699, 699, 999, 1003},
    {800, 800, 1007, 1008}, {804, 806, 1007, 1008}, {951, 959, 999, 1006},
};

}  // namespace

CBstrEx FormatThreeDigits(LONG value) {
  const int64_t wide = value;
  std::string digits = std::to_string(wide < 0 ? -wide : wide);
  // A minus sign takes one of the three places: -5 gives "-05". Longer numbers are not cut.
  const std::size_t width = wide < 0 ? 2 : 3;
  if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
  if (wide < 0) digits.insert(0, 1, '-');
  return CBstrEx(std::string_view(digits));
}

CBstrEx CantonToAbbreviation(LONG canton) {
  for (const CantonEntry& entry : kCantons) {
    if (entry.value == canton) return CBstrEx(entry.abbreviation);
  }
  return CBstrEx(u"");
}

LONG AbbreviationToCanton(const CBstrEx& abbreviation) {
  CBstrEx upper(abbreviation);
  upper.MakeUpper();
  for (const CantonEntry& entry : kCantons) {
    if (upper == entry.abbreviation) return entry.value;
  }
  return 0;
}

bool ParseBoolText(const CBstrEx& text) {
  CBstrEx upper(text);
  upper.MakeUpper();
  return upper == u"1" || upper == u"TRUE";
}

LONG TariffTypeToNumber(const CBstrEx& tariffType) {
  return TariffTextToNumber(tariffType.GetAnsi());
}

LONG TariffTextToNumber(std::string_view text) {
  const int64_t decimal = LeadingDecimal(text);
  // A text such as "12A" ends here with 12, while "-5" goes on to its byte codes 2D and 35, which
  // give 0x2D35, or 11573.
  if (decimal > 0) return static_cast<LONG>(decimal);
  std::string hex;
  for (const char c : text)
    AppendHex(hex, static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c))));
  int64_t value = 0;
  for (const char h : hex) {
    value = value * 16 + (h <= '9' ? h - '0' : h - 'A' + 10);
    // Checking after every digit keeps the value small enough for the next multiplication by 16.
    if (value > kLongMax) return static_cast<LONG>(kLongMax);
  }
  return static_cast<LONG>(value);
}

LONG ClassifyTariffType(LONG tariffType, LONG& group) {
  for (const TariffRange& row : kTariffs) {
    if (tariffType >= row.from && tariffType <= row.to) {
      group = row.group;
      return row.family;
    }
  }
  group = kTariffFamilyUnknown;
  return kTariffFamilyUnknown;
}
