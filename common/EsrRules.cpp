/*
 * Computes and checks the digits of Swiss payment slip numbers and assembles the slip's coding
 * line. One Modulo 10 routine serves the reference checks and the head of the coding line; the
 * Modulo 11 number serves only the type 2 line. The predicates on participant, reference and
 * transaction code answer separately and are not called by BuildEsrCodingLine, so callers run them
 * beforehand if they need valid parts. Nothing here keeps state between calls; results go back
 * through return values and output parameters.
 */
#include "common/EsrRules.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>

#include "common/AsciiText.h"

namespace {

constexpr LONG kEsr9to16or27 = 0;
constexpr LONG kEsr5to15 = 2;
constexpr LONG kEsr5to15plus = 3;
// Not an EsrType, but a rule of its own: always the 27-digit long form.
constexpr LONG kEsrLongFormOnly = 4;

// Each digit is added to the carry, and the last decimal of that sum picks the next carry from the
// table; the result is what brings the final carry up to ten. For "12": 1 gives carry 9, then 2 +
// 9 = 11 picks entry 1, again 9, so the check digit is 1.
template <class CharT>
int Mod10Recursive(int first, int last, std::basic_string_view<CharT> text) {
  static constexpr int kTable[10] = {0, 9, 4, 6, 8, 2, 7, 1, 3, 5};
  // This test comes before the bounds check, so an empty range gives 0 even for an empty text.
  if (first > last) return 0;
  if (first < 0 || static_cast<std::size_t>(last) >= text.size()) return -1;
  int carry = 0;
  for (int i = first; i <= last; ++i) {
    const CharT c = text[static_cast<std::size_t>(i)];
    // Going through the unsigned type keeps a negative char from being sign-extended into a huge
    // code point.
    if (!ascii::IsDigit(static_cast<char32_t>(static_cast<std::make_unsigned_t<CharT>>(c)))) {
      return -1;
    }
    carry = kTable[(c - '0' + carry) % 10];
  }
  // The outer remainder turns a final carry of 0 into digit 0 instead of 10.
  return (10 - carry) % 10;
}

// The test for a negative digit matters: with -1, the "no check digit" result, the sum would be
// the character '/', and a text ending in it would match.
bool IsDigitChar(char16_t c, int digit) { return digit >= 0 && c == u'0' + digit; }

// "%0<width>.2f" of a finite, non-negative amount, without the locale.
std::string FixedTwoDecimals(double amount, std::size_t width) {
  // The largest double has 309 integer digits, so with the point and two decimals it fits and
  // to_chars does not run out of room.
  char buffer[400];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, amount, std::chars_format::fixed, 2);
  std::string text(buffer, result.ptr);
  if (text.size() < width) text.insert(0, width - text.size(), '0');
  return text;
}

// The amount field: "0", the integer part and the Rappen, without the point;
// false when the amount needs more than the field's width.
bool AmountDigits(double amount, std::size_t width, std::u16string& out) {
  // The length is tested after rounding, so for type 0 an amount of 9999999.996 becomes
  // "10000000.00", 11 characters against 10, and fails. An amount of 12.5 becomes "0000012.50" and
  // is appended as "0000001250": the leading "0" takes the place of the dropped point, so the
  // field keeps its width.
  const std::string formatted = FixedTwoDecimals(amount, width);
  if (formatted.size() > width) return false;
  const std::string digits =
      "0" + formatted.substr(0, formatted.size() - 3) + formatted.substr(formatted.size() - 2);
  out.append(digits.begin(), digits.end());
  return true;
}

// The widths of the "%0<width>.2f" amounts of types 0 and 2.
constexpr std::size_t kAmountWidth9to16or27 = 10;
constexpr std::size_t kAmountWidth5to15 = 9;

// True for an empty text; callers that need at least one digit test for that themselves.
bool AllDigits(std::u16string_view text) {
  return std::all_of(text.begin(), text.end(), [](char16_t c) { return ascii::IsDigit(c); });
}

std::u16string Widen(std::string_view ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// Pads the Modulo 11 number, which can be 10, to a fixed two places: 7 becomes "07".
std::string TwoDigits(int value) {
  std::string text = std::to_string(value);
  if (text.size() < 2) text.insert(0, 1, '0');
  return text;
}

}  // namespace

int CalcMod10Recursive(int first, int last, std::string_view text) {
  return Mod10Recursive(first, last, text);
}

// For "123" the sum is 3x2 + 2x3 + 1x4 = 16, the remainder 5 and the result 6. A remainder of 1
// gives 10, so the result may need two places.
int CalcMod11(int first, int last, std::string_view text) {
  if (first < 0) first = 0;
  if (last >= static_cast<int>(text.size())) last = static_cast<int>(text.size()) - 1;
  int sum = 0;
  int weight = 2;
  for (int i = last; i >= first; --i) {
    const char c = text[static_cast<std::size_t>(i)];
    // A skipped character does not advance the weight, so separators in the text leave the result
    // unchanged.
    if (!ascii::IsDigit(static_cast<unsigned char>(c))) continue;
    sum += (c - '0') * weight;
    weight = weight == 7 ? 2 : weight + 1;
  }
  const int r = sum % 11;
  return r == 0 ? 0 : 11 - r;
}

bool CheckMod10Digit(const CBstrEx& text) {
  const std::u16string_view t = text.View();
  if (t.empty()) return false;
  const int n = static_cast<int>(t.size());
  return IsDigitChar(t.back(), Mod10Recursive(0, n - 2, t));
}

// The length decides which form is meant: below 17 characters the 16-digit one, otherwise the
// 27-digit one. Types other than 2, 3 and 4, even unknown ones, follow this rule. The reference is
// changed only when it arrives one digit short and its digits are valid.
bool CheckEsrReference(LONG esrType, CBstrEx& reference) {
  if (esrType == kEsr5to15 || esrType == kEsr5to15plus) return true;
  const std::u16string_view text = reference.View();
  const int n = static_cast<int>(text.size());
  int full;
  if (esrType == kEsrLongFormOnly) {
    full = 27;
  } else {
    full = n < 17 ? 16 : 27;
  }
  if (n != full && n != full - 1) return false;
  // The range covers the digits before the check digit in both cases: all but the last character
  // of a full reference, or the whole of a short one.
  const int digit = Mod10Recursive(0, full - 2, text);
  if (digit < 0) return false;
  if (n == full) return IsDigitChar(text.back(), digit);
  std::u16string completed(text);
  completed.push_back(static_cast<char16_t>(u'0' + digit));
  reference = CBstrEx(std::u16string_view(completed));
  return true;
}

bool EsrTypeKnown(LONG esrType) { return esrType >= 0 && esrType <= kEsr5to15plus; }

int EsrParticipantDigits(LONG esrType) {
  // The 0 for an unknown type makes EsrParticipantFitsType fail, even for an empty number.
  if (!EsrTypeKnown(esrType)) return 0;
  return esrType >= kEsr5to15 ? 5 : 9;
}

const char* EsrReferenceDigitsText(LONG esrType) { return esrType >= kEsr5to15 ? "15" : "16/27"; }

bool EsrParticipantFitsType(LONG esrType, const CBstrEx& participant) {
  const std::u16string_view text = participant.View();
  const int digits = EsrParticipantDigits(esrType);
  return digits != 0 && text.size() == std::size_t(digits) && AllDigits(text);
}

bool EsrReferenceFitsType(LONG esrType, const CBstrEx& reference) {
  if (!EsrTypeKnown(esrType)) return false;
  const std::u16string_view text = reference.View();
  if (text.empty() || !AllDigits(text)) return false;
  const std::size_t n = text.size();
  if (esrType >= kEsr5to15) return n == 15;
  return n == 15 || n == 16 || n == 26 || n == 27;
}

CBstrEx EsrParticipantDocumentForm(LONG esrType, const CBstrEx& participant) {
  if (!EsrParticipantFitsType(esrType, participant)) return CBstrEx();
  const std::u16string_view text = participant.View();
  if (esrType >= kEsr5to15) return CBstrEx(text);
  // The loop below stops at one character, so a middle of all zeros keeps a single one:
  // "010000008" becomes "01-0-8".
  std::u16string_view middle = text.substr(2, 6);
  while (middle.size() > 1 && middle.front() == u'0') middle.remove_prefix(1);
  std::u16string form(text.substr(0, 2));
  form += u'-';
  form += middle;
  form += u'-';
  form += text.back();
  return CBstrEx(std::u16string_view(form));
}

// An empty code passes because AllDigits holds for it; BuildEsrCodingLine then puts in the
// default.
bool EsrTransactionCodeFits(LONG esrType, const CBstrEx& code) {
  return esrType == kEsr5to15plus || AllDigits(code.View());
}

double EsrLargestAmount(LONG esrType) {
  // The integer part has the field's width less the "0", the point and the
  // two Rappen.
  const auto largest = [](std::size_t width) { return std::pow(10.0, double(width - 3)) - 0.01; };
  switch (esrType) {
    case kEsr9to16or27:
      return largest(kAmountWidth9to16or27);
    case kEsr5to15:
      return largest(kAmountWidth5to15);
    default:
      return std::numeric_limits<double>::infinity();
  }
}

// Types 0 and 2 carry the amount, type 3 only reference and participant, and all remaining values,
// type 1 included, a head without amount. The reference is copied out even when the result is
// false.
bool BuildEsrCodingLine(LONG esrType, double amount, const CBstrEx& reference,
                        const CBstrEx& participant, const CBstrEx& prefix, CBstrEx& line,
                        CBstrEx& referenceOut) {
  // Copies first: the outputs may be the very objects that came in.
  const CBstrEx ref(reference);
  const CBstrEx part(participant);
  const CBstrEx code(prefix);
  line = CBstrEx();
  referenceOut = ref;
  // A negative zero would print its sign into the amount field.
  if (amount == 0.0) amount = 0.0;
  // Written as a negated comparison so that NaN, which fails every comparison, is caught too. It
  // applies to all types, also those whose line shows no amount.
  if (!(amount >= 0.0) || std::isinf(amount)) return true;

  std::u16string out;
  // The head so far gets its check digit, then come reference and participant.
  const auto checkedHeadThenReference = [&] {
    const std::u16string_view head(out);
    // The digit is computed before anything is appended, since growing the string may invalidate
    // the view. With the default code and amount 12.5 the head "010000001250" gets digit 5, so the
    // line starts "0100000012505>".
    const int digit = Mod10Recursive(0, static_cast<int>(head.size()) - 1, head);
    if (digit < 0) return false;
    out += static_cast<char16_t>(u'0' + digit);
    out += u'>';
    out += ref.View();
    out += u"+ ";
    out += part.View();
    out += u'>';
    return true;
  };
  switch (esrType) {
    case kEsr9to16or27:
      out = code.IsEmpty() ? std::u16string(u"01") : std::u16string(code.View());
      if (!AmountDigits(amount, kAmountWidth9to16or27, out)) return false;
      if (!checkedHeadThenReference()) return false;
      break;
    case kEsr5to15: {
      // The check number skips non-digits: a code that holds one would
      // stand in the line unchecked.
      if (!AllDigits(code.View())) return false;
      std::u16string body = code.IsEmpty() ? std::u16string(u"00") : std::u16string(code.View());
      body += u"01";
      if (!AmountDigits(amount, kAmountWidth5to15, body)) return false;
      body += u"> ";
      body += ref.View();
      body += u"+ ";
      body += part.View();
      const CBstrEx bodyText{std::u16string_view(body)};
      const std::string narrow = bodyText.GetAnsi();
      // The check number covers the whole body, reference and participant included, and is then
      // placed in front of it, after the "<".
      const int check = CalcMod11(0, static_cast<int>(narrow.size()) - 1, narrow);
      out = u"<" + Widen(TwoDigits(check)) + body + u">";
      break;
    }
    case kEsr5to15plus:
      out = ref.View();
      out += u"+ ";
      out += part.View();
      out += u'>';
      break;
    default:
      // Without an amount the head is the code alone; the default gives "042>".
      out = code.IsEmpty() ? std::u16string(u"04") : std::u16string(code.View());
      if (!checkedHeadThenReference()) return false;
      break;
  }
  line = CBstrEx(std::u16string_view(out));
  return true;
}

CBstrEx FormatEsrReference(const CBstrEx& reference) {
  const std::u16string_view text = reference.View();
  if (text.empty()) return reference;
  std::u16string out;
  std::size_t head = text.size() % 5;
  // A length divisible by five would leave an empty first block and a leading blank. With 27
  // characters the first block has 2, with 15 it has 5.
  if (head == 0) head = 5;
  out.append(text.substr(0, head));
  for (std::size_t pos = head; pos < text.size(); pos += 5) {
    out += u' ';
    out.append(text.substr(pos, 5));
  }
  return CBstrEx(std::u16string_view(out));
}

void SplitEsrReference(const CBstrEx& text, CBstrEx& first, CBstrEx& second) {
  // The copy lets a caller pass the same object as text and as an output, which are cleared next.
  const CBstrEx whole(text);
  first = CBstrEx();
  second = CBstrEx();
  if (whole.Length() > 20) {
    first = whole.Mid(0, 14);
    // The count 0 asks for everything from the 16th character on.
    second = whole.Mid(15, 0);
  } else {
    first = whole;
  }
}
