/*
 * Pins down the payment-slip rules in layers: check digits over a character range, validation and
 * completion of a reference, assembly of the coding line, and grouping and splitting of a
 * reference for display. The later layers rest on the first, since references and amount blocks
 * end in the digit CalcMod10Recursive gives, and the line of type 2 opens with a CalcMod11 number.
 * Larger sets of inputs are tables walked by a loop. Output strings often start with a dummy text,
 * so a result that is never written fails the comparison.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "common/EsrRules.h"

namespace {

// These numbers are the type argument of the functions under test, so their values must not
// change. 0 and 1 demand a checked reference, 2 and 3 accept it as it stands; 1 and 3 leave the
// amount out of the line.
constexpr LONG k9to16or27 = 0;
constexpr LONG k9to16or27plus = 1;
constexpr LONG k5to15 = 2;
constexpr LONG k5to15plus = 3;

// A reference and participant number of the published sample slip.
constexpr char16_t kReference[] = u"120000000000234478943216899";
// The last digit is a modulo 10 check digit: 01000162 gives the carries 0, 9, 5, 2, 4, 2, 3, 2,
// and 10 - 2 = 8.
constexpr char16_t kParticipant[] = u"010001628";

// Copies the characters, so the result stays valid when the argument is a temporary.
std::u16string Text(const CBstrEx& s) { return std::u16string(s.View()); }

TEST(Esr, Mod10Recursive) {
  // A final carry of 0 must give 0, not 10, so the difference from ten is itself taken modulo ten.
  EXPECT_EQ(CalcMod10Recursive(0, 0, "0"), 0);
  EXPECT_EQ(CalcMod10Recursive(0, 0, "1"), 1);
  // Both indexes are inclusive. With the table 0, 9, 4, 6, 8, 2, 7, 1, 3, 5 the carry is 0, then 8
  // for the digit 4, and 10 - 8 = 2.
  EXPECT_EQ(CalcMod10Recursive(0, 1, "04"), 2);
  EXPECT_EQ(CalcMod10Recursive(0, 1, "01"), 1);
  // Index 25 stops one short of the end, and the digit left out is the 9 expected here.
  EXPECT_EQ(CalcMod10Recursive(0, 25, "120000000000234478943216899"), 9);
  EXPECT_EQ(CalcMod10Recursive(0, 25, "21000000000313947143000901"), 7);
  EXPECT_EQ(CalcMod10Recursive(0, 11, "010000394975"), 3);
  // A sub-range of a longer text.
  EXPECT_EQ(CalcMod10Recursive(2, 3, "xx04yy"), 2);
  // A last index before the first is an empty range with digit 0, not an error.
  EXPECT_EQ(CalcMod10Recursive(3, 2, "anything"), 0);
  // No check digit exists for a non-digit or a range that leaves the text.
  EXPECT_EQ(CalcMod10Recursive(0, 2, "1a2"), -1);
  EXPECT_EQ(CalcMod10Recursive(0, 1, "1 "), -1);
  // A byte beyond ASCII is negative where char is signed, so the digit test must hold at both
  // ends.
  EXPECT_EQ(CalcMod10Recursive(0, 0, "\xB9"), -1);
  EXPECT_EQ(CalcMod10Recursive(0, 5, "123"), -1);
  EXPECT_EQ(CalcMod10Recursive(-1, 1, "123"), -1);
}

TEST(Esr, Mod11) {
  // Weights run from 2 to 7, starting at the right, then begin again at 2. Here 1 x 2 = 2 and 11 -
  // 2 = 9.
  EXPECT_EQ(CalcMod11(0, 0, "1"), 9);
  // 2 x 2 + 1 x 3 = 7 and 11 - 7 = 4; weighting from the left would give 3.
  EXPECT_EQ(CalcMod11(0, 1, "12"), 4);
  // The sum is 77, a multiple of 11, and the result is then 0 rather than 11.
  EXPECT_EQ(CalcMod11(0, 5, "123456"), 0);
  // The seventh digit from the right takes weight 2 again: 104 + 2 = 106 leaves 7, and 11 - 7 = 4.
  EXPECT_EQ(CalcMod11(0, 6, "1234567"), 4);
  // Other characters are skipped without moving the weight.
  EXPECT_EQ(CalcMod11(0, 10, "1.2-3 4_5/6"), 0);
  // Without a digit the sum is 0 and so is the result, where the modulo 10 function answers -1.
  EXPECT_EQ(CalcMod11(0, 2, "abc"), 0);
  // 10 is a possible result: 6 x 2 = 12 leaves 1, and 11 - 1 = 10.
  EXPECT_EQ(CalcMod11(0, 0, "5"), 1);
  EXPECT_EQ(CalcMod11(0, 0, "6"), 10);
  // The range is held to the text.
  EXPECT_EQ(CalcMod11(-3, 40, "6"), 10);
}

TEST(Esr, CheckMod10Digit) {
  // The last character is compared with the digit over those before it, at no fixed length: 04
  // gives 2, so 042 passes. A lone 0 passes because nothing before it gives 0, and a lone 5 fails
  // for the same reason.
  const std::pair<const char16_t*, bool> cases[] = {
      {kParticipant, true},  {u"010001627", false},  {u"0", true},
      {u"5", false},         {u"", false},           {u"01000162x", false},
      {u"0a0001628", false}, {u"01 0001628", false}, {u"042", true},
  };
  for (const auto& [text, ok] : cases) {
    EXPECT_EQ(CheckMod10Digit(CBstrEx(text)), ok) << CBstrEx(text).GetAnsi();
  }
  EXPECT_FALSE(CheckMod10Digit(CBstrEx()));
}

// The reference is input and output at once: 27 or 16 digits are verified, 26 or 15 get their
// missing digit appended, and other lengths fail.
TEST(Esr, CheckEsrReferenceByTypeAndLength) {
  const std::u16string r27 = kReference;
  const std::u16string r26 = r27.substr(0, 26);
  const std::u16string r16 = u"1234567890123456";  // check digit of the first 15 is 6
  const std::u16string r15 = r16.substr(0, 15);
  struct Case {
    LONG type;
    std::u16string in;
    bool ok;
    std::u16string out;
  };
  // Type numbers outside the named four are still checked: -1 completes 26 digits and 9 verifies
  // 16.
  const Case cases[] = {
      {k9to16or27, r27, true, r27},
      {k9to16or27, r26, true, r27},
      {k9to16or27, r26.substr(0, 25), false, r26.substr(0, 25)},
      {k9to16or27, r27.substr(0, 17), false, r27.substr(0, 17)},
      {k9to16or27, r27.substr(0, 26) + u"8", false, r27.substr(0, 26) + u"8"},
      {k9to16or27, r16, true, r16},
      {k9to16or27, r15, true, r16},
      {k9to16or27, r15.substr(0, 14), false, r15.substr(0, 14)},
      {k9to16or27, u"1234567890123457", false, u"1234567890123457"},
      {k9to16or27, u"", false, u""},
      {k9to16or27plus, r26, true, r27},
      {k9to16or27plus, r15, true, r16},
      {-1, r26, true, r27},
      {9, r16, true, r16},
      // Type 4 knows only the long form.
      {4, r26, true, r27},
      {4, r27, true, r27},
      {4, r16, false, r16},
      {4, r15, false, r15},
      // The 5/15 types take any reference as it stands.
      {k5to15, u"abc", true, u"abc"},
      {k5to15plus, u"", true, u""},
      // A non-digit in the checked part can have no check digit.
      {k9to16or27, u"12000000000023447894321a899", false, u"12000000000023447894321a899"},
      {k9to16or27, u"12000000000023447894321 89", false, u"12000000000023447894321 89"},
      {k9to16or27, u"12345678901234x", false, u"12345678901234x"},
  };
  for (const Case& c : cases) {
    // Each row gets its own copy, since the call may append a digit to it.
    CBstrEx reference{std::u16string_view(c.in)};
    SCOPED_TRACE(testing::Message() << "type " << c.type << " '" << reference.GetAnsi() << "'");
    EXPECT_EQ(CheckEsrReference(c.type, reference), c.ok);
    // Compared after a refusal too, which must leave the text unchanged.
    EXPECT_EQ(Text(reference), c.out);
  }
}

// An empty prefix asks for the default transaction code, 01 in type 0 and 04 in type 1.
struct LineCase {
  LONG type;
  double amount;
  const char16_t* prefix;
  const char16_t* reference;
  const char16_t* participant;
  const char16_t* expected;
};

TEST(Esr, CodingLinesOfAllTypes) {
  // The type 2 number covers the digits after it: 0001, nine of amount, the reference and the
  // participant. In the zero row only the 1 counts; 28 digits stand to its right, which puts it at
  // weight 6, and 11 - 6 = 5 gives 05. Types 7 and -2 yield the line of type 1.
  const LineCase cases[] = {
      // The published sample slip.
      {k9to16or27, 3949.75, u"", kReference, kParticipant,
       u"0100003949753>120000000000234478943216899+ 010001628>"},
      // 01, 0000012345, the check digit over those twelve characters (8).
      {k9to16or27, 123.45, u"", kReference, kParticipant,
       u"0100000123458>120000000000234478943216899+ 010001628>"},
      {k9to16or27, 0.0, u"", u"1234567890123456", u"01234567",
       u"0100000000005>1234567890123456+ 01234567>"},
      // A given transaction code replaces the default and enters the digit.
      {k9to16or27, 123.45, u"21", kReference, kParticipant,
       u"2100000123456>120000000000234478943216899+ 010001628>"},
      {k9to16or27plus, 123.45, u"", kReference, kParticipant,
       u"042>120000000000234478943216899+ 010001628>"},
      {k9to16or27plus, 0.0, u"01", u"5", u"6", u"011>5+ 6>"},
      {7, 1.0, u"", u"5", u"6", u"042>5+ 6>"},
      {-2, 1.0, u"", u"5", u"6", u"042>5+ 6>"},
      {k5to15, 123.45, u"", u"12345678901234", u"12345",
       u"<040001000012345> 12345678901234+ 12345>"},
      {k5to15, 0.0, u"", u"00000000000000", u"00000", u"<050001000000000> 00000000000000+ 00000>"},
      {k5to15plus, 123.45, u"01", u"12345678901234", u"12345", u"12345678901234+ 12345>"},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " amount " << c.amount);
    CBstrEx line(u"old");
    CBstrEx referenceOut;
    // Reference and participant go in as given, even 5 and 6 without a check digit, so validating
    // them is left to the caller.
    EXPECT_TRUE(BuildEsrCodingLine(c.type, c.amount, CBstrEx(c.reference), CBstrEx(c.participant),
                                   CBstrEx(c.prefix), line, referenceOut));
    EXPECT_EQ(Text(line), std::u16string(c.expected));
    EXPECT_EQ(Text(referenceOut), std::u16string(c.reference));
  }
}

TEST(Esr, CodingLineIsEmptyForNegativeAndNonFiniteAmounts) {
  // These amounts succeed with an empty line, while one too large fails, so a caller must look at
  // the length as well as the answer. This holds for types 1 and 3 too, although their lines show
  // no amount.
  const double amounts[] = {-0.01, -1000.0, std::nan(""), std::numeric_limits<double>::infinity()};
  for (const LONG type : {k9to16or27, k9to16or27plus, k5to15, k5to15plus}) {
    for (const double amount : amounts) {
      SCOPED_TRACE(testing::Message() << "type " << type << " amount " << amount);
      CBstrEx line(u"old");
      CBstrEx referenceOut;
      EXPECT_TRUE(BuildEsrCodingLine(type, amount, CBstrEx(kReference), CBstrEx(kParticipant),
                                     CBstrEx(u""), line, referenceOut));
      EXPECT_EQ(line.Length(), 0);
      EXPECT_EQ(Text(referenceOut), kReference);
    }
  }
  // A negative zero is zero and prints without its sign.
  CBstrEx line, referenceOut;
  // Minus zero is not less than zero, so it is no negative amount; the closing 5 is the digit over
  // 010000000000.
  EXPECT_TRUE(BuildEsrCodingLine(k9to16or27, -0.0, CBstrEx(u"1"), CBstrEx(u"2"), CBstrEx(), line,
                                 referenceOut));
  EXPECT_EQ(Text(line), u"0100000000005>1+ 2>");
}

TEST(Esr, CodingLineFailsWhenThePrefixHoldsANonDigit) {
  // Types 0 and 1 carry a check digit over the prefix; the Modulo 11 number
  // of type 2 would skip the letter and leave it in the line unchecked.
  for (const LONG type : {k9to16or27, k9to16or27plus, k5to15}) {
    for (const char16_t* prefix : {u"A1", u" 1", u"AB"}) {
      CBstrEx line(u"old");
      CBstrEx referenceOut;
      EXPECT_FALSE(BuildEsrCodingLine(type, 10.0, CBstrEx(kReference), CBstrEx(kParticipant),
                                      CBstrEx(prefix), line, referenceOut))
          << type;
      EXPECT_EQ(line.Length(), 0);
      // The separate check must agree with the builder, so a code can be tested before a line is
      // built.
      EXPECT_FALSE(EsrTransactionCodeFits(type, CBstrEx(prefix))) << type;
    }
    // Length is not limited: one or three digits fit as well as two.
    for (const char16_t* prefix : {u"", u"1", u"04", u"123"})
      EXPECT_TRUE(EsrTransactionCodeFits(type, CBstrEx(prefix))) << type;
  }
  // The line of type 3 carries no code, so any code fits it.
  EXPECT_TRUE(EsrTransactionCodeFits(k5to15plus, CBstrEx(u"AB")));
  CBstrEx line, referenceOut;
  EXPECT_TRUE(BuildEsrCodingLine(k5to15plus, 0.0, CBstrEx(u"000000000000000"), CBstrEx(u"00000"),
                                 CBstrEx(u"AB"), line, referenceOut));
  EXPECT_EQ(Text(line), u"000000000000000+ 00000>");
}

// The amount field of types 0 and 2 holds ten and nine digits: the largest
// amount fits, a Rappen more does not; types 1 and 3 carry no amount.
TEST(Esr, CodingLineFailsForAnAmountItsFieldCannotHold) {
  struct Case {
    LONG type;
    double amount;
    const char16_t* line;  // null: refused
  };
  // 9999999.99 is written as 0999999999 and 999999.99 as 099999999, so either limit leaves the
  // first place at zero.
  const Case kCases[] = {
      {k9to16or27, 9999999.99, u"0109999999992>120000000000234478943216899+ 010001628>"},
      {k9to16or27, 9999999.95, u"0109999999950>120000000000234478943216899+ 010001628>"},
      // Ten million and more would take an eleventh digit.
      {k9to16or27, 10000000.00, nullptr},
      {k9to16or27, 12345678.90, nullptr},
      {k9to16or27, 21474836.45, nullptr},
      {k5to15, 999999.99, u"<060001099999999> 120000000000234478943216899+ 01000>"},
      {k5to15, 1000000.00, nullptr},
      {k9to16or27plus, 21474836.45, u"042>120000000000234478943216899+ 01000>"},
      {k5to15plus, 21474836.45, u"120000000000234478943216899+ 01000>"},
  };
  for (const Case& c : kCases) {
    const char16_t* participant = c.type == k9to16or27 ? kParticipant : u"01000";
    CBstrEx line(u"old");
    CBstrEx referenceOut;
    EXPECT_EQ(BuildEsrCodingLine(c.type, c.amount, CBstrEx(kReference), CBstrEx(participant),
                                 CBstrEx(), line, referenceOut),
              c.line != nullptr)
        << c.type << " " << c.amount;
    // A refusal must also clear the old text.
    EXPECT_EQ(Text(line), c.line ? c.line : u"") << c.type << " " << c.amount;
  }
  EXPECT_DOUBLE_EQ(EsrLargestAmount(k9to16or27), 9999999.99);
  EXPECT_DOUBLE_EQ(EsrLargestAmount(k5to15), 999999.99);
  // Infinity stands for no limit, so comparing an amount with the limit works for these types too.
  EXPECT_TRUE(std::isinf(EsrLargestAmount(k9to16or27plus)));
  EXPECT_TRUE(std::isinf(EsrLargestAmount(k5to15plus)));
}

TEST(Esr, CodingLineMayBeBuiltIntoItsOwnInputs) {
  // One object is both reference and line, so its digits must be read before the line replaces
  // them.
  CBstrEx text(kReference);
  CBstrEx copy;
  EXPECT_TRUE(
      BuildEsrCodingLine(k9to16or27plus, 1.0, text, CBstrEx(kParticipant), CBstrEx(), text, copy));
  EXPECT_EQ(Text(text), u"042>120000000000234478943216899+ 010001628>");
  EXPECT_EQ(Text(copy), kReference);

  // Long participant numbers are kept whole.
  const std::u16string longParticipant(300, u'7');
  CBstrEx line, referenceOut;
  EXPECT_TRUE(BuildEsrCodingLine(k5to15plus, 1.0, CBstrEx(u"1"),
                                 CBstrEx(std::u16string_view(longParticipant)), CBstrEx(), line,
                                 referenceOut));
  // One digit, a plus and a blank, 300 digits and the closing sign.
  EXPECT_EQ(line.Length(), 1 + 2 + 300 + 1);
}

TEST(Esr, FormatAndSplitReference) {
  // Groups of five are counted from the right, so a short group comes first: 27 digits make a 2
  // and five fives. A length divisible by five gets no leading blank.
  const std::pair<const char16_t*, const char16_t*> formats[] = {
      {kReference, u"12 00000 00000 23447 89432 16899"},
      {u"1234567890123456", u"1 23456 78901 23456"},
      {u"12345", u"12345"},
      {u"1234567890", u"12345 67890"},
      {u"123", u"123"},
      {u"", u""},
  };
  for (const auto& [in, out] : formats) {
    EXPECT_EQ(Text(FormatEsrReference(CBstrEx(in))), std::u16string(out));
  }
  // No fixed buffer: a reference far beyond 66 characters is grouped whole.
  const std::u16string digits(101, u'1');
  // 101 digits are one single and twenty fives, with twenty blanks between them.
  EXPECT_EQ(FormatEsrReference(CBstrEx(std::u16string_view(digits))).Length(), 101 + 20);

  struct Split {
    const char16_t* in;
    const char16_t* first;
    const char16_t* second;
  };
  // Only a text longer than 20 characters is split. The first 14 go to the first part, the
  // character at index 14 is dropped whatever it is (a blank in the reference, the o in the
  // alphabet), and the rest is the second part.
  const Split splits[] = {
      {u"12 00000 00000 23447 89432 16899", u"12 00000 00000", u"23447 89432 16899"},
      {u"abcdefghijklmnopqrstu", u"abcdefghijklmn", u"pqrstu"},
      {u"abcdefghijklmnopqrst", u"abcdefghijklmnopqrst", u""},
      {u"", u"", u""},
  };
  for (const Split& s : splits) {
    CBstrEx first(u"x"), second(u"y");
    SplitEsrReference(CBstrEx(s.in), first, second);
    EXPECT_EQ(Text(first), std::u16string(s.first));
    EXPECT_EQ(Text(second), std::u16string(s.second));
  }
  CBstrEx same(u"abcdefghijklmnopqrstu"), second;
  // The second part must be taken before the shared string is shortened.
  SplitEsrReference(same, same, second);
  EXPECT_EQ(Text(same), u"abcdefghijklmn");
  EXPECT_EQ(Text(second), u"pqrstu");
}

}  // namespace
