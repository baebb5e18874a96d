// The millimetre fields of the object adjustment: shifts are kept in twips
// and shown and typed in millimetres with one decimal. Texts are read and
// written in the C form ("." as decimal point) whatever the locale.
#ifndef CORVANTA_PRINT_MILLIMETREFIELD_H
#define CORVANTA_PRINT_MILLIMETREFIELD_H

#include <string>
#include <string_view>

#include "comrt/types.h"

class MillimetreField {
 public:
  static constexpr double kTwipsPerMm = 1440.0 / 25.4;

  // One decimal number: blanks before it, a sign, digits with "." and an
  // exponent allowed, nothing after it; 1 to 998 characters; no overflow
  // or underflow.
  static bool Read(std::string_view text, double& millimetres);
  // Rounded half away from zero, within 32 bits.
  static LONG ToTwips(double millimetres);
  // "%.1f" of the millimetres.
  static std::string Show(LONG twips);
  // A field's new value: an untouched field (its text still the one shown)
  // keeps `twips` as it is, so that showing a value never rounds it; a
  // changed one must read as millimetres. False when it does not.
  static bool Store(std::string_view text, std::string_view shown, LONG& twips);
};

#endif
