/*
 * Turns typed millimetre text into whole twips and back; Store ties the steps together and calls
 * Read and then ToTwips only when the text differs from the one shown.
 */
#include "print/preview/MillimetreField.h"

#include <charconv>
#include <cmath>
#include <system_error>

#include "comrt/format.hpp"

namespace {

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool MillimetreField::Read(std::string_view text, double& millimetres) {
  if (text.empty() || text.size() > 998) return false;
  while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // Digits or a point must follow: no "inf", "nan" or a second sign.
  if (text.empty() || !(IsDigit(text.front()) || text.front() == '.')) return false;
  double value = 0;
  // from_chars takes no leading blanks and no plus sign, so both are stripped above. The test of
  // end refuses a tail such as "mm".
  const auto [end, ec] =
      std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  if (ec != std::errc() || end != text.data() + text.size()) return false;
  millimetres = negative ? -value : value;
  return true;
}

LONG MillimetreField::ToTwips(double millimetres) {
  double v = millimetres * kTwipsPerMm;
  // 10 mm make 566.93 twips; adding 0.5 and cutting the fraction gives 567, and -10 mm give -567
  // the same way.
  v += v > 0 ? 0.5 : -0.5;
  if (v >= 2147483647.0) return 2147483647;
  if (v <= -2147483648.0) return LONG(-2147483647 - 1);
  return LONG(std::trunc(v));
}

std::string MillimetreField::Show(LONG twips) {
  return comrt::format("%.1f", double(twips) / kTwipsPerMm);
}

bool MillimetreField::Store(std::string_view text, std::string_view shown, LONG& twips) {
  // 100 twips show as 1.8; reading that text back would give 102, so an equal text must not be
  // converted.
  if (text == shown) return true;
  double mm = 0;
  if (!Read(text, mm)) return false;
  twips = ToTwips(mm);
  return true;
}
