/*
 * Tests identifier checks and code tables. A normaliser strips raw text to a canonical form,
 * answers whether it passed, and writes that form or, on failure, its input. Four checks can be
 * switched off; a call then passes without writing, so its output says nothing. The code tests map
 * numbers to texts and back, turn tariff texts into numbers, and sort such numbers into a family
 * and a group.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "common/CodeTables.h"
#include "common/Identifiers.h"

namespace {

std::u16string Text(const CBstrEx& s) { return std::u16string(s.View()); }

// The tests rely on a newly made set having its checks on.
const IdentifierCheckSwitches kAllOn{};

IdentifierCheckSwitches AllOff() {
  IdentifierCheckSwitches s;
  s.checkEan = s.checkZsr = s.checkSsn = s.checkNif = false;
  return s;
}

TEST(Ident, CheckEanParty) {
  struct Case {
    const char16_t* ean;
    bool allowUnknown;
    bool ok;
  };
  // The text must be 13 digits with an accepted opening: 76 and 20 pass, 40 does not, and 12 alone
  // is not enough, as 1212345678901 shows. The check digit plays no part: 2012345678901 passes,
  // though EAN-13 arithmetic gives 3 for its last place. The word unknown counts only in this
  // exact spelling and with allowUnknown set.
  const Case cases[] = {
      {u"7601234567890", false, true},   {u"2012345678901", false, true},
      {u"1234567890123", false, true},   {u"4012345678901", false, false},
      {u"1212345678901", false, false},  {u"760123456789", false, false},
      {u"76012345678901", false, false}, {u"76012345678a0", false, false},
      {u"7601234567 90", false, false},  {u"+760123456789", false, false},
      {u" 760123456789", false, false},  {u"", false, false},
      {u"unknown", true, true},          {u"unknown", false, false},
      {u"Unknown", true, false},         {u"unknown ", true, false},
      {u"7601234567890", true, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CheckEanParty(CBstrEx(c.ean), c.allowUnknown, kAllOn), c.ok)
        << CBstrEx(c.ean).GetAnsi() << " allowUnknown=" << c.allowUnknown;
  }
  // allowUnknown admits the word, not a string that is absent.
  EXPECT_FALSE(CheckEanParty(CBstrEx(), true, kAllOn));

  IdentifierCheckSwitches off;
  off.checkEan = false;
  EXPECT_TRUE(CheckEanParty(CBstrEx(u"garbage"), false, off));
  // With the check off even a null string passes.
  EXPECT_TRUE(CheckEanParty(CBstrEx(), false, off));
}

struct NormCase {
  const char16_t* in;
  bool ok;
  const char16_t* out;
};

// Takes a plain function pointer, which a lambda converts to only while it captures nothing;
// kAllOn needs no capture because it lives at namespace scope. The output starts as "previous", so
// a failing normaliser must really copy its input there.
void ExpectNormalised(bool (*normalise)(const CBstrEx&, CBstrEx&), const NormCase& c) {
  SCOPED_TRACE(testing::Message() << "'" << CBstrEx(c.in).GetAnsi() << "'");
  CBstrEx out(u"previous");
  EXPECT_EQ(normalise(CBstrEx(c.in), out), c.ok);
  EXPECT_EQ(Text(out), std::u16string(c.out));
}

TEST(Ident, NormalizeZsr) {
  // Blanks, dots and hyphens are removed and the letter is raised to upper case; what remains must
  // be one letter from A to Z and six digits. On failure the raw text comes back.
  const NormCase cases[] = {
      {u"a 123.456", true, u"A123456"},  {u"A123456", true, u"A123456"},
      {u"B-12.34.56", true, u"B123456"}, {u" z 123 456 ", true, u"Z123456"},
      {u"1234567", false, u"1234567"},   {u"A1234567", false, u"A1234567"},
      {u"AB123456", false, u"AB123456"}, {u"A12345B6", false, u"A12345B6"},
      {u"A12345", false, u"A12345"},     {u"1A123456", false, u"1A123456"},
      {u"ä123456", false, u"ä123456"},   {u"", false, u""},
  };
  for (const NormCase& c : cases) {
    ExpectNormalised([](const CBstrEx& in, CBstrEx& out) { return NormalizeZsr(in, out, kAllOn); },
                     c);
  }
}

TEST(Ident, NormalizeNif) {
  // Only digits are kept, at most the first seven, so 20 digits shrink to 1234567. A text without
  // a digit fails.
  const NormCase cases[] = {
      {u"12345678901234567890", true, u"1234567"},
      {u"12-34", true, u"1234"},
      {u"NIF 7", true, u"7"},
      {u"abc", false, u"abc"},
      {u"", false, u""},
  };
  for (const NormCase& c : cases) {
    ExpectNormalised([](const CBstrEx& in, CBstrEx& out) { return NormalizeNif(in, out, kAllOn); },
                     c);
  }
}

TEST(Ident, NormalizeSsn) {
  struct Case {
    const char16_t* in;
    bool strict;
    bool ok;
    const char16_t* out;
  };
  // Thirteen digits pass when they begin with 756, eleven only when strict is off; dots do not
  // count. The 12 and 14 digit rows fail, so nothing is cut to length here.
  const Case cases[] = {
      {u"7561234567897", false, true, u"7561234567897"},
      {u"7561234567897", true, true, u"7561234567897"},
      {u"756.1234.5678.97", true, true, u"7561234567897"},
      {u"0561234567897", false, false, u"0561234567897"},
      {u"0561234567897", true, false, u"0561234567897"},
      {u"12345678901", false, true, u"12345678901"},
      {u"123.45.678.901", false, true, u"12345678901"},
      {u"12345678901", true, false, u"12345678901"},
      {u"123456789012", false, false, u"123456789012"},
      {u"75612345678971", false, false, u"75612345678971"},
      {u"1234567890", false, false, u"1234567890"},
      {u"", false, false, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << CBstrEx(c.in).GetAnsi() << " strict=" << c.strict);
    CBstrEx out(u"previous");
    EXPECT_EQ(NormalizeSsn(CBstrEx(c.in), out, c.strict, kAllOn), c.ok);
    EXPECT_EQ(Text(out), std::u16string(c.out));
  }
}

TEST(Ident, NormalizeIvgCaseId) {
  // The digits left must number 6, 9, 10 or 14, and a longer run is cut to 14, as the 16 digit row
  // shows. 7 and 11 digits fail.
  const NormCase cases[] = {
      {u"1234567890123456", true, u"12345678901234"},
      {u"12345678901234", true, u"12345678901234"},
      {u"123.456.789.0", true, u"1234567890"},
      {u"123456789", true, u"123456789"},
      {u"123-456", true, u"123456"},
      {u"1234567", false, u"1234567"},
      {u"12345678901", false, u"12345678901"},
      {u"case", false, u"case"},
  };
  // This function has no switch parameter, so it fits the pointer type without a lambda.
  for (const NormCase& c : cases) ExpectNormalised(NormalizeIvgCaseId, c);
}

TEST(Ident, SwitchedOffChecksPassAndLeaveTheOutputAlone) {
  const IdentifierCheckSwitches off = AllOff();
  CBstrEx out(u"untouched");
  EXPECT_TRUE(NormalizeZsr(CBstrEx(u"1234567"), out, off));
  EXPECT_TRUE(NormalizeNif(CBstrEx(u"abc"), out, off));
  EXPECT_TRUE(NormalizeSsn(CBstrEx(u"0"), out, true, off));
  // A failing check would have copied its input here; one that is off must not write at all.
  EXPECT_EQ(Text(out), u"untouched");
  // Each switch governs its own check only.
  IdentifierCheckSwitches onlyZsrOff;
  onlyZsrOff.checkZsr = false;
  EXPECT_FALSE(NormalizeNif(CBstrEx(u"abc"), out, onlyZsrOff));
  EXPECT_FALSE(NormalizeSsn(CBstrEx(u"0"), out, false, onlyZsrOff));
  EXPECT_FALSE(CheckEanParty(CBstrEx(u"x"), false, onlyZsrOff));
  // The IVG case id has no switch.
  EXPECT_FALSE(NormalizeIvgCaseId(CBstrEx(u"1"), out));
}

TEST(Ident, NormalisersMayWriteIntoTheirInput) {
  CBstrEx zsr(u"a 123.456");
  // Input and output are one object, so the input must not be cleared before it is read.
  EXPECT_TRUE(NormalizeZsr(zsr, zsr, kAllOn));
  EXPECT_EQ(Text(zsr), u"A123456");
  CBstrEx bad(u"x");
  EXPECT_FALSE(NormalizeNif(bad, bad, kAllOn));
  EXPECT_EQ(Text(bad), u"x");
}

TEST(Codes, FormatThreeDigits) {
  // Three is a minimum width that counts the minus sign: -1 becomes -01, and 1005 is not cut.
  const std::pair<LONG, const char16_t*> cases[] = {
      {1, u"001"},     {311, u"311"}, {0, u"000"},     {42, u"042"},
      {1005, u"1005"}, {-1, u"-01"},  {-123, u"-123"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(Text(FormatThreeDigits(value)), text) << value;
}

TEST(Codes, CantonsBothWays) {
  const std::map<LONG, std::u16string> table = {
      {1, u"AG"},  {2, u"AI"},  {3, u"AR"},  {4, u"BE"},  {5, u"BL"},  {6, u"BS"},  {7, u"FR"},
      {8, u"GE"},  {9, u"GL"},  {10, u"GR"}, {11, u"JU"}, {12, u"LU"}, {13, u"NE"}, {14, u"NW"},
      {15, u"OW"}, {16, u"SG"}, {17, u"SH"}, {18, u"SO"}, {19, u"SZ"}, {20, u"TG"}, {21, u"TI"},
      {22, u"UR"}, {23, u"VD"}, {24, u"VS"}, {25, u"ZG"}, {26, u"ZH"}, {30, u"LI"},
  };
  // The loop runs past both ends and over the gap from 27 to 29, where the answer must be empty.
  for (LONG value = -2; value <= 32; ++value) {
    const auto it = table.find(value);
    const std::u16string expected = it == table.end() ? u"" : it->second;
    EXPECT_EQ(Text(CantonToAbbreviation(value)), expected) << value;
    // The way back is tried only for known numbers, since an empty text gives 0 and not the number
    // asked for.
    if (it != table.end()) {
      EXPECT_EQ(AbbreviationToCanton(CBstrEx(std::u16string_view(expected))), value);
    }
  }
  EXPECT_EQ(AbbreviationToCanton(CBstrEx(u"zh")), 26);
  // Case is ignored, but a trailing blank is not.
  EXPECT_EQ(AbbreviationToCanton(CBstrEx(u"Li")), 30);
  EXPECT_EQ(AbbreviationToCanton(CBstrEx(u"XX")), 0);
  EXPECT_EQ(AbbreviationToCanton(CBstrEx(u"ZH ")), 0);
  EXPECT_EQ(AbbreviationToCanton(CBstrEx(u"")), 0);
  EXPECT_EQ(AbbreviationToCanton(CBstrEx()), 0);
}

TEST(Codes, ParseBoolText) {
  for (const char16_t* yes : {u"1", u"TRUE", u"true", u"True"}) {
    EXPECT_TRUE(ParseBoolText(CBstrEx(yes))) << CBstrEx(yes).GetAnsi();
  }
  // Whatever is not 1 or the word true is false, yes and 2 included, and blanks are not trimmed.
  for (const char16_t* no : {u"0", u"FALSE", u"false", u"yes", u"", u" 1", u"2", u"TRUE "}) {
    EXPECT_FALSE(ParseBoolText(CBstrEx(no))) << CBstrEx(no).GetAnsi();
  }
  EXPECT_FALSE(ParseBoolText(CBstrEx()));
}

TEST(Codes, TariffTextToNumber) {
  constexpr LONG kMax = std::numeric_limits<LONG>::max();
  // A leading positive number wins, so 12abc gives 12. Otherwise the bytes are packed with the
  // first one highest: ABC gives 0x414243, and 0 gives its character code 0x30. Values too large
  // for a LONG, and texts with a byte beyond ASCII, end at the maximum; C4 alone would fit but
  // still does.
  const std::pair<const char*, LONG> cases[] = {
      {"001", 1},
      {"311", 311},
      {"12abc", 12},
      {" 7", 7},
      {"ABC", 0x414243},
      {"", 0},
      {"0", 0x30},
      {"000", 0x303030},
      {"-5", 0x2D35},
      {"~~~~", 0x7E7E7E7E},
      {"\x7F\x7F\x7F\x7F\x7F", kMax},
      {"\xC4", kMax},
      {"A\xC4", kMax},
      {"99999999999", kMax},
  };
  for (const auto& [text, number] : cases) {
    EXPECT_EQ(TariffTextToNumber(text), number) << "'" << text << "'";
  }
  EXPECT_EQ(TariffTypeToNumber(CBstrEx(u"402")), 402);
  EXPECT_EQ(TariffTypeToNumber(CBstrEx(u"Ä")), kMax);
  EXPECT_EQ(TariffTypeToNumber(CBstrEx(u"AB")), 0x4142);
  EXPECT_EQ(TariffTypeToNumber(CBstrEx()), 0);
}

TEST(Codes, ClassifyTariffTypeFollowsTheWholeTable) {
  // family is the return value expected for the numbers and group the one written through the
  // second argument; 999 in either means no specific entry.
  struct Row {
    std::vector<LONG> numbers;
    LONG family;
    LONG group;
  };
  auto range = [](LONG from, LONG to) {
    std::vector<LONG> v;
    for (LONG n = from; n <= to; ++n) v.push_back(n);
    return v;
  };
  // The first list is taken by value, so calls can be nested without changing their sources.
  auto join = [](std::vector<LONG> a, const std::vector<LONG>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const std::vector<Row> rows = {
      {{1}, 1000, 1000},
      {{10}, 1007, 1008},
      {{11,  21,  22,  26,  30,  43,  52,  62,  80,  91,  101, 110, 121, 133, 134,
        142, 150, 174, 185, 193, 204, 213, 220, 230, 242, 251, 263, 272, 302},
       1001,
       1001},
      {{27}, 1001, 999},
      {{311}, 1005, 1005},
      {{316, 317}, 1003, 1003},
      {range(320, 323), 1006, 1007},
      {{324, 325, 328, 330}, 999, 1006},
      {{400, 402, 403}, 1002, 1002},
      {{410, 451}, 999, 1002},
      {{452}, 1004, 1004},
      {join(range(510, 516), {530}), 999, 1006},
      {{540}, 999, 1004},
      {join(range(550, 552), range(554, 556)), 999, 1006},
      {{553}, 999, 1005},
      {{570}, 999, 1002},
      {join(join(range(601, 608), range(610, 612)), join(range(620, 624), {699})), 999, 1003},
      {join({800}, range(804, 806)), 1007, 1008},
      {range(951, 959), 999, 1006},
  };
  std::map<LONG, std::pair<LONG, LONG>> expected;
  for (const Row& row : rows) {
    for (const LONG n : row.numbers) {
      // A number listed in two rows would make the expectation ambiguous, so a repeated insert
      // stops the test.
      ASSERT_TRUE(expected.emplace(n, std::make_pair(row.family, row.group)).second) << n;
    }
  }
  // Walking the whole range also probes the gaps between rows, where both answers must be 999. The
  // extra 0x414243 is what TariffTextToNumber makes of ABC.
  std::vector<LONG> probes = range(-5, 1100);
  probes.insert(probes.end(),
                {std::numeric_limits<LONG>::min(), std::numeric_limits<LONG>::max(), 0x414243});
  for (const LONG n : probes) {
    const auto it = expected.find(n);
    const auto want = it == expected.end() ? std::make_pair(999, 999) : it->second;
    // -7 is no valid group, so a call that leaves the argument unwritten is noticed.
    LONG group = -7;
    EXPECT_EQ(ClassifyTariffType(n, group), want.first) << n;
    EXPECT_EQ(group, want.second) << n;
  }
}

}  // namespace
