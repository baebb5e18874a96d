// VARIANT lifetime, copying and type conversion.
//
// Conversions follow the Automation rules, except that numbers and dates are
// read and written in one fixed, locale-independent form: the process locale
// (which Qt sets) must never turn 1.5 into "1,5".
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "comrt/com.h"
#include "comrt/format.hpp"
#include "comrt/oleauto.h"

namespace {

// The value types a VARIANT may hold directly.
bool is_value_type(VARTYPE t) {
  // The whole type word is compared, so a type that still carries the array or by-reference flag
  // falls to the default and is refused.
  switch (t) {
    case VT_EMPTY:
    case VT_NULL:
    case VT_I2:
    case VT_I4:
    case VT_R4:
    case VT_R8:
    case VT_CY:
    case VT_DATE:
    case VT_BSTR:
    case VT_DISPATCH:
    case VT_ERROR:
    case VT_BOOL:
    case VT_UNKNOWN:
    case VT_DECIMAL:  // no resources to free, copied bitwise
    case VT_I1:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_I8:
    case VT_UI8:
    case VT_INT:
    case VT_UINT:
      return true;
    default:
      return false;
  }
}

// Gate used before a VARIANT is cleared, copied or converted. VT_VARIANT passes only with
// VT_BYREF, while EMPTY and NULL pass only without it, since a reference needs a value to point
// to.
bool is_valid_vt(VARTYPE vt) {
  if (vt & VT_BYREF) {
    const VARTYPE base = vt & ~VT_BYREF;
    return base != VT_EMPTY && base != VT_NULL && (is_value_type(base) || base == VT_VARIANT);
  }
  return is_value_type(vt);
}

// The types VariantChangeType converts between.
bool is_convertible_type(VARTYPE t) { return is_value_type(t); }

// Nulling both record pointers wipes the value area as well as the type, so a narrow value written
// later leaves zeros beside it. Nothing is released here; an owner must free its contents first.
void set_empty(VARIANT& v) {
  v.vt = VT_EMPTY;
  v.wReserved1 = v.wReserved2 = v.wReserved3 = 0;
  v.brecVal.pvRecord = nullptr;
  v.brecVal.pRecInfo = nullptr;
}

// out becomes an owning copy of src; on failure out is empty.
HRESULT deep_copy(const VARIANT& src, VARIANT& out) {
  // The bitwise copy is complete for plain values and for references, whose type word includes
  // VT_BYREF and so matches neither branch below. A copied reference still points at the caller's
  // storage.
  out = src;
  if (src.vt == VT_BSTR && src.bstrVal) {
    // Copying by byte length keeps embedded nulls and an odd trailing byte. A null BSTR skips this
    // and stays null in the copy.
    out.bstrVal = SysAllocStringByteLen(reinterpret_cast<const char*>(src.bstrVal),
                                        SysStringByteLen(src.bstrVal));
    if (!out.bstrVal) {
      set_empty(out);
      return E_OUTOFMEMORY;
    }
  } else if ((src.vt == VT_DISPATCH || src.vt == VT_UNKNOWN) && src.punkVal) {
    // Both variants now hold the same pointer, and this reference is the one that out will later
    // release.
    src.punkVal->AddRef();
  }
  return S_OK;
}

// A non-owning view of the value a BYREF variant points to.
HRESULT dereference(const VARIANT& src, VARIANT& view) {
  // Starting from zeros matters because the copy at the end may fill only one, two or four bytes
  // of the value area.
  set_empty(view);
  if (!src.byref) return E_INVALIDARG;
  const VARTYPE base = src.vt & ~VT_BYREF;
  if (base == VT_VARIANT) {
    // One level only: a reference to a reference is not a value.
    if (src.pvarVal->vt & VT_BYREF) return E_INVALIDARG;
    // The inner variant is checked before its contents are used. The view then shares its string
    // or interface pointer without owning it, so a view must be deep-copied and never passed to
    // VariantClear.
    if (!is_valid_vt(src.pvarVal->vt)) return DISP_E_BADVARTYPE;
    view = *src.pvarVal;
    return S_OK;
  }
  if (base == VT_DECIMAL) {
    // The decimal's first word is the type: copied whole, then typed.
    std::memcpy(&view.decVal, src.byref, sizeof(DECIMAL));
    view.vt = VT_DECIMAL;
    return S_OK;
  }
  size_t size = 0;
  switch (base) {
    case VT_I1:
    case VT_UI1:
      size = 1;
      break;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL:
      size = 2;
      break;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_R4:
    case VT_ERROR:
      size = 4;
      break;
    case VT_I8:
    case VT_UI8:
    case VT_R8:
    case VT_DATE:
    case VT_CY:
      size = 8;
      break;
    case VT_BSTR:
    case VT_DISPATCH:
    case VT_UNKNOWN:
      size = sizeof(void*);
      break;
    default:
      return DISP_E_BADVARTYPE;
  }
  // All these union members start at the same address as llVal, so copying the right number of
  // bytes fills the matching member, and memcpy needs no alignment from the source.
  std::memcpy(&view.llVal, src.byref, size);
  view.vt = base;
  return S_OK;
}

// Stores a finished value in dest, releasing what dest held before.
HRESULT replace(VARIANTARG* dest, VARIANT& value) {
  // Takes over value: after success dest owns its string or reference and the caller must not
  // clear value too. Callers finish building value before this call, because the old contents of
  // dest are gone afterwards.
  const HRESULT hr = VariantClear(dest);
  if (FAILED(hr)) {
    // VariantClear refuses an unknown type without touching dest, so the finished value has no
    // owner and must be freed here.
    VariantClear(&value);
    return hr;
  }
  *dest = value;
  return S_OK;
}

// ---- numbers ------------------------------------------------------------

// A number on its way between two types. Dec is an exact decimal (Currency
// and Decimal, and text read for them): mag / 10^scale.
struct Num {
  // Selects the fields that count: i for Int, u for UInt, d and digits for Real, and negative, mag
  // and scale for Dec. The other fields are to be ignored.
  enum Kind { Int, UInt, Real, Dec } kind = Int;
  int64_t i = 0;
  uint64_t u = 0;
  double d = 0;
  int digits = 15;  // Real: the significant digits its type carries
  bool negative = false;
  // Wider than the 96 bits a Decimal stores, which leaves room to multiply by ten before a limit
  // is checked.
  unsigned __int128 mag = 0;
  int scale = 0;
};

Num int_num(int64_t v) {
  Num n;
  n.i = v;
  return n;
}

Num real_num(double v, int digits = 15) {
  Num n;
  n.kind = Num::Real;
  n.d = v;
  n.digits = digits;
  return n;
}

Num dec_num(bool negative, unsigned __int128 mag, int scale) {
  Num n;
  n.kind = Num::Dec;
  // Zero never carries a sign, so dec_text cannot produce "-0" and a stored Decimal zero is
  // positive.
  n.negative = negative && mag != 0;
  n.mag = mag;
  n.scale = scale;
  return n;
}

// Exclusive bound: the magnitude has to fit the 32 bits of Hi32 plus the 64 bits of Lo64.
constexpr unsigned __int128 kDecLimit = static_cast<unsigned __int128>(1) << 96;
constexpr int kDecMaxDigits = 29;  // 10^29 > 2^96 > 10^28

// Callers pass at most a Decimal scale, so the result stays far below the 128-bit limit. Zero
// gives 1.
unsigned __int128 pow10(int n) {
  unsigned __int128 p = 1;
  while (n-- > 0) p *= 10;
  return p;
}

// Digits come out lowest first and are put in front. The loop body runs once even for zero, which
// gives "0" and not an empty string.
std::string mag_digits(unsigned __int128 mag) {
  std::string s;
  do {
    s.insert(s.begin(), static_cast<char>('0' + static_cast<int>(mag % 10)));
    mag /= 10;
  } while (mag != 0);
  return s;
}

// The exact decimal text: no exponent, trailing zeros of the fraction
// dropped (12.5, 0.0001, -3).
std::string dec_text(const Num& n) {
  // A magnitude of 1 with scale 4 is padded to "00001", then the point goes in four places from
  // the end: "0.0001". The padding guarantees at least one digit before the point.
  std::string digits = mag_digits(n.mag);
  if (n.scale > 0) {
    if (digits.size() <= static_cast<size_t>(n.scale))
      digits.insert(0, static_cast<size_t>(n.scale) + 1 - digits.size(), '0');
    // The point also stops the trimming of zeros: "100.0000" shrinks to "100." and then "100",
    // never to "1". With scale 0 nothing is trimmed, so 10 stays "10".
    digits.insert(digits.size() - static_cast<size_t>(n.scale), ".");
    while (digits.back() == '0') digits.pop_back();
    if (digits.back() == '.') digits.pop_back();
  }
  return n.negative ? "-" + digits : digits;
}

// Drops the last k digits, rounding half to even.
void drop_digits(std::string& digits, size_t k) {
  if (k == 0) return;
  // With more places dropped than there are digits, the value is below a tenth of the last kept
  // unit and rounds to zero. When k equals the length the normal rounding still applies, so "7"
  // with k of 1 becomes "1".
  if (k > digits.size()) {
    digits = "0";
    return;
  }
  const std::string dropped = digits.substr(digits.size() - k);
  digits.resize(digits.size() - k);
  // A first dropped digit of 5 is a tie only if nothing but zeros follows. Dropping one digit
  // turns "125" into "12" and "135" into "14", while dropping two from "1251" gives "13".
  const bool beyond_half = dropped.find_first_not_of('0', 1) != std::string::npos;
  const bool odd = !digits.empty() && (digits.back() - '0') % 2 == 1;
  const bool up = dropped[0] > '5' || (dropped[0] == '5' && (beyond_half || odd));
  if (digits.empty()) digits = "0";
  if (!up) return;
  // Carries through trailing nines: "1996" without its last digit is "199", which becomes "200".
  // If all digits were nines a leading 1 is added, so the text can grow by one digit.
  size_t i = digits.size();
  while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
  if (i == 0) {
    digits.insert(digits.begin(), '1');
  } else {
    ++digits[i - 1];
  }
}

// digits x 10^exponent as a Decimal: at most 28 decimals and 96 bits,
// rounded half to even where it has more; DISP_E_OVERFLOW beyond.
HRESULT make_dec(bool negative, std::string digits, int exponent, Num& out) {
  // Text of zeros only gives a plain zero, dropping sign and exponent. Past this point the first
  // digit is not zero, so the digit count measures the size of the number.
  const size_t lead = digits.find_first_not_of('0');
  if (lead == std::string::npos) {
    out = dec_num(false, 0, 0);
    return S_OK;
  }
  digits.erase(0, lead);
  // Moving trailing zeros into the exponent keeps the scale minimal and saves digits: "1250" with
  // exponent -2 becomes "125" with exponent -1, stored as magnitude 125 and scale 1.
  while (digits.size() > 1 && digits.back() == '0') {
    digits.pop_back();
    ++exponent;
  }
  if (exponent > 0) {
    // Tested before the zeros are appended, so an exponent such as 100000 fails at once without
    // building a huge string. More than 29 digits can never fit in 96 bits.
    if (digits.size() + static_cast<size_t>(exponent) > kDecMaxDigits) return DISP_E_OVERFLOW;
    digits.append(static_cast<size_t>(exponent), '0');
    exponent = 0;
  }
  int scale = -exponent;
  if (scale > DEC_MAX_SCALE) {
    // Places beyond the largest scale are rounded away in one step. A tiny value such as 1e-100000
    // ends as zero here and is not an error.
    drop_digits(digits, static_cast<size_t>(scale - DEC_MAX_SCALE));
    scale = DEC_MAX_SCALE;
  }
  for (;;) {
    // The digit count is checked first so that the sum below cannot overflow 128 bits. A 29-digit
    // number may still exceed 96 bits, hence the second test against kDecLimit.
    if (digits.size() <= kDecMaxDigits) {
      unsigned __int128 mag = 0;
      for (const char c : digits) mag = mag * 10 + static_cast<unsigned>(c - '0');
      if (mag < kDecLimit) {
        out = dec_num(negative, mag, scale);
        return S_OK;
      }
    }
    // Only decimals may be given up to make the number fit. Once none are left, dropping a digit
    // would change the value tenfold, so it is an overflow.
    if (scale == 0) return DISP_E_OVERFLOW;
    drop_digits(digits, 1);
    --scale;
  }
}

// A double as Automation makes a Decimal of it: its digits as written as
// text (15 significant for a Double, 7 for a Single), so 0.1 is 0.1.
HRESULT dec_from_real(double d, int significant, Num& out) {
  // Infinity and NaN have no decimal digits, and the parsing below relies on finding an exponent.
  if (!std::isfinite(d)) return DISP_E_OVERFLOW;
  if (d == 0) {
    out = dec_num(false, 0, 0);
    return S_OK;
  }
  char buf[64];
  // The precision counts digits after the point, so one less gives exactly the wanted number. For
  // 0.1 and 15 digits the text is "1.00000000000000e-01".
  const auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(d), std::chars_format::scientific,
                               significant - 1);
  const std::string_view text(buf, static_cast<size_t>(r.ptr - buf));
  const size_t e = text.find('e');
  std::string digits;
  for (const char c : text.substr(0, e)) {
    if (c != '.') digits.push_back(c);
  }
  const int exponent = std::atoi(std::string(text.substr(e + 1)).c_str());
  // The point was removed, so the exponent shifts by the digits that followed it. For 0.1 that is
  // -1 - 14 = -15 applied to 100000000000000, which make_dec reduces to 1 with scale 1.
  return make_dec(d < 0, digits, exponent - (significant - 1), out);
}

Num dec_from_cy(const CY& cy) {
  // Negating as unsigned also works for the lowest int64 value, whose magnitude does not fit in
  // int64. Currency counts ten-thousandths, hence the fixed scale of 4.
  const uint64_t mag = cy.int64 < 0 ? uint64_t(0) - static_cast<uint64_t>(cy.int64)
                                    : static_cast<uint64_t>(cy.int64);
  return dec_num(cy.int64 < 0, mag, 4);
}

HRESULT dec_from_decimal(const DECIMAL& dec, Num& out) {
  // This check keeps every Dec at a scale that pow10 can handle, which the rounding code depends
  // on.
  if (dec.scale > DEC_MAX_SCALE) return E_INVALIDARG;
  const unsigned __int128 mag = (static_cast<unsigned __int128>(dec.Hi32) << 64) | dec.Lo64;
  out = dec_num((dec.sign & DECIMAL_NEG) != 0, mag, dec.scale);
  return S_OK;
}

// An exact decimal in [-2^63, 2^63) units of 10^-scale, rounded half to even.
HRESULT dec_to_scaled(const Num& n, int scale, int64_t& out) {
  unsigned __int128 mag = n.mag;
  if (n.scale < scale) {
    for (int k = n.scale; k < scale; ++k) {
      // Below 2^100 a multiplication by ten cannot overflow 128 bits, and anything above it is far
      // beyond the int64 result anyway.
      if (mag > (static_cast<unsigned __int128>(1) << 100)) return DISP_E_OVERFLOW;
      mag *= 10;
    }
  } else if (n.scale > scale) {
    const unsigned __int128 div = pow10(n.scale - scale);
    const unsigned __int128 rest = mag % div;
    mag /= div;
    // Doubling the remainder compares it with one half without fractions. For 2.5 at scale 0, mag
    // is 2 and the remainder 5 of 10, a tie that stays at the even 2; 3.5 becomes 4.
    if (rest * 2 > div || (rest * 2 == div && (mag & 1) != 0)) ++mag;
  }
  // The negative side reaches one further, to 2^63. Negating as unsigned then yields the lowest
  // int64 without signed overflow.
  const unsigned __int128 limit = static_cast<unsigned __int128>(INT64_MAX) + (n.negative ? 1 : 0);
  if (mag > limit) return DISP_E_OVERFLOW;
  out = n.negative ? static_cast<int64_t>(uint64_t(0) - static_cast<uint64_t>(mag))
                   : static_cast<int64_t>(mag);
  return S_OK;
}

// Whole numbers as exact decimals; the others as they are.
Num as_exact(const Num& n) {
  // A Real comes back unchanged, so a caller that needs decimal digits must treat that kind
  // itself, as store_number does.
  if (n.kind == Num::Int) {
    const bool negative = n.i < 0;
    return dec_num(negative,
                   negative ? uint64_t(0) - static_cast<uint64_t>(n.i) : static_cast<uint64_t>(n.i),
                   0);
  }
  if (n.kind == Num::UInt) return dec_num(false, n.u, 0);
  return n;
}

// Whole numbers beyond 2^53 may be rounded here, since a double cannot hold all of them.
double as_double(const Num& n) {
  switch (n.kind) {
    case Num::Int:
      return static_cast<double>(n.i);
    case Num::UInt:
      return static_cast<double>(n.u);
    case Num::Dec: {
      // Through the text, so the double is the one nearest to the decimal.
      const std::string text = dec_text(n);
      double d = 0;
      std::from_chars(text.data(), text.data() + text.size(), d);
      return d;
    }
    default:
      return n.d;
  }
}

// The difference from the floor is never negative for finite input, so negative ties work too:
// -2.5 has floor -3, which is odd, and gives -2. NaN and infinity come out as themselves or NaN,
// and callers reject them by range.
double round_half_even(double x) {
  const double f = std::floor(x);
  const double diff = x - f;
  if (diff > 0.5) return f + 1;
  if (diff < 0.5) return f;
  return std::fmod(f, 2.0) == 0 ? f : f + 1;
}

// The value as a whole number in [lo, hi]; fractions round half to even.
HRESULT to_integer(const Num& n, int64_t lo, int64_t hi, int64_t& out) {
  // out may already be written when the range test fails, so its value counts only on success.
  if (n.kind == Num::Dec) {
    const HRESULT hr = dec_to_scaled(n, 0, out);
    if (FAILED(hr)) return hr;
    return out < lo || out > hi ? DISP_E_OVERFLOW : S_OK;
  }
  if (n.kind == Num::UInt) {
    // Every caller passes a hi of zero or more and a lo of zero or less, so the cast is exact and
    // the lower bound needs no test.
    if (n.u > static_cast<uint64_t>(hi)) return DISP_E_OVERFLOW;
    out = static_cast<int64_t>(n.u);
    return S_OK;
  }
  if (n.kind == Num::Real) {
    const double r = round_half_even(n.d);
    // Written as a negated range so that NaN, which fails every comparison, is refused. The upper
    // bound is exclusive because 2^63 is exact as a double but does not fit in int64, and the cast
    // must not see it.
    if (!(r >= -9223372036854775808.0 && r < 9223372036854775808.0)) return DISP_E_OVERFLOW;
    out = static_cast<int64_t>(r);
  } else {
    out = n.i;
  }
  return out < lo || out > hi ? DISP_E_OVERFLOW : S_OK;
}

// Kept apart from to_integer because values from 2^63 upwards do not fit its int64 result.
HRESULT to_uint64(const Num& n, uint64_t& out) {
  if (n.kind == Num::Dec) {
    if (n.negative) return DISP_E_OVERFLOW;
    const unsigned __int128 div = pow10(n.scale);
    // The quotient is the whole part and the remainder decides the rounding: 2.5 is 25 / 10,
    // giving 2 with a remainder of 5, and the tie keeps the even 2.
    unsigned __int128 mag = n.mag / div;
    const unsigned __int128 rest = n.mag % div;
    if (rest * 2 > div || (rest * 2 == div && (mag & 1) != 0)) ++mag;
    if (mag > UINT64_MAX) return DISP_E_OVERFLOW;
    out = static_cast<uint64_t>(mag);
    return S_OK;
  }
  if (n.kind == Num::UInt) {
    out = n.u;
    return S_OK;
  }
  if (n.kind == Num::Real) {
    const double r = round_half_even(n.d);
    // The bound is 2^64, exclusive, and the negated form again refuses NaN before the cast.
    if (!(r >= 0 && r < 18446744073709551616.0)) return DISP_E_OVERFLOW;
    out = static_cast<uint64_t>(r);
    return S_OK;
  }
  if (n.i < 0) return DISP_E_OVERFLOW;
  out = static_cast<uint64_t>(n.i);
  return S_OK;
}

// DATE values Automation supports: 0100-01-01 to 9999-12-31.
bool is_valid_date(double d) { return d > -657435.0 && d < 2958466.0; }

// Writes the member for vt and sets the type last. On failure a truncated value may already be in
// the member, but out keeps the empty type that convert gave it, so it owns nothing.
HRESULT store_number(const Num& n, VARTYPE vt, VARIANT& out) {
  int64_t v = 0;
  HRESULT hr = S_OK;
  switch (vt) {
    case VT_I1:
      hr = to_integer(n, INT8_MIN, INT8_MAX, v);
      out.cVal = static_cast<CHAR>(v);
      break;
    case VT_UI1:
      hr = to_integer(n, 0, UINT8_MAX, v);
      out.bVal = static_cast<BYTE>(v);
      break;
    case VT_I2:
      hr = to_integer(n, INT16_MIN, INT16_MAX, v);
      out.iVal = static_cast<SHORT>(v);
      break;
    case VT_UI2:
      hr = to_integer(n, 0, UINT16_MAX, v);
      out.uiVal = static_cast<USHORT>(v);
      break;
    case VT_I4:
    case VT_INT:
      hr = to_integer(n, INT32_MIN, INT32_MAX, v);
      out.lVal = static_cast<LONG>(v);
      break;
    case VT_UI4:
    case VT_UINT:
      hr = to_integer(n, 0, UINT32_MAX, v);
      out.ulVal = static_cast<ULONG>(v);
      break;
    case VT_I8:
      hr = to_integer(n, INT64_MIN, INT64_MAX, v);
      out.llVal = v;
      break;
    case VT_UI8:
      hr = to_uint64(n, out.ullVal);
      break;
    case VT_R4: {
      const double d = as_double(n);
      // Checked as a double, since narrowing a larger value would be out of range for float.
      // Infinity is refused; NaN compares false and is stored as NaN.
      if (std::fabs(d) > std::numeric_limits<float>::max()) return DISP_E_OVERFLOW;
      out.fltVal = static_cast<float>(d);
      break;
    }
    case VT_R8:
      out.dblVal = as_double(n);
      break;
    case VT_DATE:
      out.date = as_double(n);
      // The range test also fails for NaN, so a stored date is always a number.
      if (!is_valid_date(out.date)) return DISP_E_OVERFLOW;
      break;
    case VT_BOOL:
      // Tests the unrounded value, so 0.4 is true although it would round to the integer 0.
      out.boolVal = (n.kind == Num::Int    ? n.i != 0
                     : n.kind == Num::UInt ? n.u != 0
                     : n.kind == Num::Dec  ? n.mag != 0
                                           : n.d != 0)
                        ? VARIANT_TRUE
                        : VARIANT_FALSE;
      break;
    case VT_CY: {
      // Whole numbers and decimals exactly; a double as Automation rounds
      // it, half to even in the fourth decimal.
      if (n.kind == Num::Real) {
        // The scaling is done in double: 12.5 becomes 125000. The range test must come before the
        // cast, and it catches infinity and NaN.
        const double r = round_half_even(n.d * 10000.0);
        if (!(r >= -9223372036854775808.0 && r < 9223372036854775808.0)) return DISP_E_OVERFLOW;
        out.cyVal.int64 = static_cast<int64_t>(r);
        break;
      }
      // Only kinds with an exact decimal form get here. The whole number 7 is scaled up to 70000
      // with no floating point involved.
      hr = dec_to_scaled(as_exact(n), 4, v);
      out.cyVal.int64 = v;
      break;
    }
    case VT_DECIMAL: {
      Num exact = as_exact(n);
      // as_exact left a Real as it was, so its digits are produced here, using the precision of
      // its source type.
      if (n.kind == Num::Real) hr = dec_from_real(n.d, n.digits, exact);
      if (FAILED(hr)) return hr;
      // These fields overlay the reserved words and the value area of the variant but not vt,
      // which is set at the end as for the other types.
      out.decVal.scale = static_cast<BYTE>(exact.scale);
      out.decVal.sign = exact.negative ? DECIMAL_NEG : 0;
      out.decVal.Hi32 = static_cast<ULONG>(exact.mag >> 64);
      out.decVal.Lo64 = static_cast<ULONGLONG>(exact.mag);
      break;
    }
    default:
      return DISP_E_TYPEMISMATCH;
  }
  if (FAILED(hr)) return hr;
  out.vt = vt;
  return S_OK;
}

// ---- text ---------------------------------------------------------------

bool is_space(char16_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::u16string_view trim(std::u16string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

// Only s is lowered, and only for ASCII letters, so word must be given in lower case.
bool equals_ignore_case(std::u16string_view s, std::string_view word) {
  if (s.size() != word.size()) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    char16_t c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char16_t>(c + 32);
    if (c != static_cast<unsigned char>(word[i])) return false;
  }
  return true;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A decimal number: sign, digits with an optional point, optional exponent,
// surrounded by optional blanks. Whole numbers are read exactly, and so is
// every number for an exact target (Currency, Decimal).
HRESULT parse_number(std::u16string_view text, bool exact, Num& out) {
  text = trim(text);
  std::string s;
  for (const char16_t c : text) {
    // Must come before the narrowing cast: U+0131 would otherwise lose its high byte and be read
    // as the digit 1.
    if (c >= 0x80) return DISP_E_TYPEMISMATCH;
    s.push_back(static_cast<char>(c));
  }
  size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  std::string digits;
  long exponent = 0;
  while (i < s.size() && is_digit(s[i])) digits.push_back(s[i++]);
  bool whole = true;
  // The digits go on in the same string and each decimal lowers the exponent, so "12.50" gives
  // "1250" with exponent -2. Both ".5" and "5." are accepted; a lone point has no digits and fails
  // below.
  if (i < s.size() && s[i] == '.') {
    whole = false;
    ++i;
    while (i < s.size() && is_digit(s[i])) {
      digits.push_back(s[i++]);
      --exponent;
    }
  }
  if (digits.empty()) return DISP_E_TYPEMISMATCH;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    whole = false;
    ++i;
    bool below = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) below = s[i++] == '-';
    if (i >= s.size() || !is_digit(s[i])) return DISP_E_TYPEMISMATCH;
    long e = 0;
    // The cap keeps a long exponent from overflowing the variable, yet is large enough that
    // ordinary text still ends in overflow or underflow.
    for (; i < s.size() && is_digit(s[i]); ++i) e = std::min(e * 10 + (s[i] - '0'), 100000L);
    exponent += below ? -e : e;
  }
  if (i != s.size()) return DISP_E_TYPEMISMATCH;
  // Taken before any double is involved, so every digit of the text reaches the decimal rounding
  // in make_dec.
  if (exact) return make_dec(negative, digits, static_cast<int>(exponent), out);
  if (whole) {
    uint64_t mag = 0;
    const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), mag);
    // A whole number too large for uint64 is not an error: it falls through and is read as a
    // double.
    if (r.ec == std::errc()) {
      // From 2^63 to 2^64 - 1 only the unsigned kind can hold the value exactly.
      if (!negative && mag > uint64_t(INT64_MAX)) {
        out.kind = Num::UInt;
        out.u = mag;
        return S_OK;
      }
      // A negative magnitude may be as large as 2^63, the lowest int64. Larger negative ones go on
      // to the double below.
      if (mag <= uint64_t(INT64_MAX) + (negative ? 1 : 0)) {
        out =
            int_num(negative ? static_cast<int64_t>(uint64_t(0) - mag) : static_cast<int64_t>(mag));
        return S_OK;
      }
    }
  }
  // Rebuilt without a point: "12.5e3" has digits 125 and exponent 2, giving "125e2". from_chars
  // ignores the locale, unlike strtod.
  const std::string scientific = digits + "e" + std::to_string(exponent);
  double d = 0;
  const auto r = std::from_chars(scientific.data(), scientific.data() + scientific.size(), d);
  if (r.ec == std::errc::result_out_of_range) return DISP_E_OVERFLOW;
  if (r.ec != std::errc()) return DISP_E_TYPEMISMATCH;
  out = real_num(negative ? -d : d);
  return S_OK;
}

// Reads up to max_digits digits (at least one) as a number.
bool read_field(std::u16string_view s, size_t& i, size_t max_digits, int& out) {
  // Stops after max_digits and leaves further digits for the caller, whose next test then fails on
  // them. At most four digits are requested, so out cannot overflow.
  size_t n = 0;
  out = 0;
  while (i < s.size() && n < max_digits && s[i] >= '0' && s[i] <= '9') {
    out = out * 10 + (s[i] - '0');
    ++i;
    ++n;
  }
  return n > 0;
}

// Moves past the character only when it matches, so i still marks the place after a failure.
bool expect(std::u16string_view s, size_t& i, char16_t c) {
  if (i >= s.size() || s[i] != c) return false;
  ++i;
  return true;
}

// "YYYY-MM-DD" or "DD.MM.YYYY", optionally followed by "HH:MM" or
// "HH:MM:SS" (after a blank, or a 'T' for the first form).
HRESULT parse_date(std::u16string_view text, double& out) {
  text = trim(text);
  // Fields not found in the text stay zero, so a date without a time means midnight.
  SYSTEMTIME st{};
  int a = 0, b = 0, c = 0;
  size_t i = 0;
  const size_t lead = i;
  // The length of the first field picks the form: exactly four digits mean the year comes first,
  // fewer mean a day.
  if (!read_field(text, i, 4, a)) return DISP_E_TYPEMISMATCH;
  const bool iso = i - lead == 4;
  if (iso) {
    if (!expect(text, i, '-') || !read_field(text, i, 2, b) || !expect(text, i, '-') ||
        !read_field(text, i, 2, c)) {
      return DISP_E_TYPEMISMATCH;
    }
    st.wYear = static_cast<WORD>(a);
    st.wMonth = static_cast<WORD>(b);
    st.wDay = static_cast<WORD>(c);
  } else {
    // The conditions run left to right and advance i, so after the second point it marks the start
    // of the year. The year must have exactly four digits: "05.03.24" is refused, not guessed.
    const size_t year_start =
        (expect(text, i, '.') && read_field(text, i, 2, b) && expect(text, i, '.'))
            ? i
            : std::u16string_view::npos;
    if (year_start == std::u16string_view::npos || !read_field(text, i, 4, c) ||
        i - year_start != 4) {
      return DISP_E_TYPEMISMATCH;
    }
    st.wDay = static_cast<WORD>(a);
    st.wMonth = static_cast<WORD>(b);
    st.wYear = static_cast<WORD>(c);
  }
  if (i < text.size()) {
    if (!(text[i] == ' ' || (iso && text[i] == 'T'))) return DISP_E_TYPEMISMATCH;
    ++i;
    while (i < text.size() && text[i] == ' ') ++i;
    int h = 0, m = 0, sec = 0;
    if (!read_field(text, i, 2, h) || !expect(text, i, ':') || !read_field(text, i, 2, m)) {
      return DISP_E_TYPEMISMATCH;
    }
    // Seconds may be missing, but anything after the minutes has to be a colon and digits.
    if (i < text.size() && (!expect(text, i, ':') || !read_field(text, i, 2, sec))) {
      return DISP_E_TYPEMISMATCH;
    }
    if (i != text.size()) return DISP_E_TYPEMISMATCH;
    st.wHour = static_cast<WORD>(h);
    st.wMinute = static_cast<WORD>(m);
    st.wSecond = static_cast<WORD>(sec);
  }
  // No range check was made on month, day or time above. That is left to SystemTimeToVariantTime,
  // whose refusal means the text is not a date.
  return SystemTimeToVariantTime(&st, &out) ? S_OK : DISP_E_TYPEMISMATCH;
}

HRESULT date_text(double date, std::u16string& out) {
  SYSTEMTIME st{};
  if (!is_valid_date(date) || !VariantTimeToSystemTime(date, &st)) return DISP_E_OVERFLOW;
  out = comrt::format16(u"%04u-%02u-%02u", st.wYear, st.wMonth, st.wDay);
  // The time is written only when it is not midnight. Both forms can be read back by parse_date.
  if (st.wHour || st.wMinute || st.wSecond) {
    comrt::format_to(out, u" %02u:%02u:%02u", st.wHour, st.wMinute, st.wSecond);
  }
  return S_OK;
}

template <class T>
std::u16string integer_text(T value) {
  char buf[40];
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  std::u16string s;
  for (const char* p = buf; p != r.ptr; ++p) s.push_back(static_cast<char16_t>(*p));
  return s;
}

// As Automation writes a Double (15 significant digits) or a Single (7):
// 7601000000000 and 100000000 without an exponent, 0.1f as 0.1.
std::u16string real_text(double value, int digits) {
  const std::string text = comrt::number_text(value, digits);
  return std::u16string(text.begin(), text.end());
}

HRESULT to_text(const VARIANT& v, USHORT flags, std::u16string& out) {
  switch (v.vt) {
    case VT_EMPTY:
      out.clear();
      return S_OK;
    case VT_BSTR:
      // The stored length is used, so embedded nulls are kept, and a null BSTR reads as empty
      // text.
      out.assign(v.bstrVal ? v.bstrVal : u"", SysStringLen(v.bstrVal));
      return S_OK;
    case VT_BOOL:
      // The flag asks for words, which numeric_value can read back for a Boolean target. Without
      // it the text is the numeric value, where true is -1.
      if (flags & VARIANT_ALPHABOOL) {
        out = v.boolVal ? u"True" : u"False";
      } else {
        out = v.boolVal ? u"-1" : u"0";
      }
      return S_OK;
    case VT_I1:
      out = integer_text(static_cast<int>(v.cVal));
      return S_OK;
    case VT_UI1:
      out = integer_text(static_cast<unsigned>(v.bVal));
      return S_OK;
    case VT_I2:
      out = integer_text(v.iVal);
      return S_OK;
    case VT_UI2:
      out = integer_text(v.uiVal);
      return S_OK;
    case VT_I4:
    case VT_INT:
      out = integer_text(v.lVal);
      return S_OK;
    case VT_UI4:
    case VT_UINT:
      out = integer_text(v.ulVal);
      return S_OK;
    case VT_I8:
      out = integer_text(v.llVal);
      return S_OK;
    case VT_UI8:
      out = integer_text(v.ullVal);
      return S_OK;
    case VT_R4:
      out = real_text(v.fltVal, 7);
      return S_OK;
    case VT_R8:
      out = real_text(v.dblVal, 15);
      return S_OK;
    case VT_DATE:
      return date_text(v.date, out);
    case VT_CY:
    case VT_DECIMAL: {
      // For a Decimal this first value is meaningless and is replaced before use, or the function
      // returns with the error.
      Num n = dec_from_cy(v.cyVal);
      if (v.vt == VT_DECIMAL) {
        const HRESULT hr = dec_from_decimal(v.decVal, n);
        if (FAILED(hr)) return hr;
      }
      const std::string text = dec_text(n);
      out.assign(text.begin(), text.end());
      return S_OK;
    }
    default:
      return DISP_E_TYPEMISMATCH;
  }
}

// The numeric value of a source; ERROR counts as a number only for I4.
HRESULT numeric_value(const VARIANT& v, VARTYPE target, Num& n) {
  // Together with store_number this avoids a routine per pair of types: each source becomes one
  // Num, which is then stored in the target type. Interfaces and errors, apart from the I4 case,
  // have no numeric value.
  switch (v.vt) {
    case VT_EMPTY:
      n = int_num(0);
      return S_OK;
    case VT_BOOL:
      n = int_num(v.boolVal ? -1 : 0);
      return S_OK;
    case VT_ERROR:
      if (target != VT_I4) return DISP_E_TYPEMISMATCH;
      n = int_num(v.scode);
      return S_OK;
    case VT_I1:
      n = int_num(v.cVal);
      return S_OK;
    case VT_UI1:
      n = int_num(v.bVal);
      return S_OK;
    case VT_I2:
      n = int_num(v.iVal);
      return S_OK;
    case VT_UI2:
      n = int_num(v.uiVal);
      return S_OK;
    case VT_I4:
    case VT_INT:
      n = int_num(v.lVal);
      return S_OK;
    case VT_UI4:
    case VT_UINT:
      n = int_num(v.ulVal);
      return S_OK;
    case VT_I8:
      n = int_num(v.llVal);
      return S_OK;
    case VT_UI8:
      // An unsigned 64-bit source keeps its own kind because its upper half does not fit in int64;
      // narrower unsigned types do.
      n.kind = Num::UInt;
      n.u = v.ullVal;
      return S_OK;
    case VT_R4:
      // Widening a Single adds noise digits, so the precision of 7 travels with it. A Decimal made
      // from 0.1f is then 0.1.
      n = real_num(v.fltVal, 7);
      return S_OK;
    case VT_CY:
      n = dec_from_cy(v.cyVal);
      return S_OK;
    case VT_DECIMAL:
      return dec_from_decimal(v.decVal, n);
    case VT_R8:
      n = real_num(v.dblVal);
      return S_OK;
    case VT_DATE:
      n = real_num(v.date);
      return S_OK;
    case VT_BSTR: {
      const std::u16string_view text(v.bstrVal ? v.bstrVal : u"", SysStringLen(v.bstrVal));
      // The words are known only for a Boolean target. Other text goes on to parse_number, so "2"
      // is true and "yes" is a type mismatch.
      if (target == VT_BOOL) {
        if (equals_ignore_case(trim(text), "true")) {
          n = int_num(-1);
          return S_OK;
        }
        if (equals_ignore_case(trim(text), "false")) {
          n = int_num(0);
          return S_OK;
        }
      }
      if (target == VT_DATE) {
        double d = 0;
        const HRESULT hr = parse_date(text, d);
        // n is set even after a failure, when it is a meaningless zero the caller drops. Plain
        // numbers are not dates: "45000" fails because a hyphen is expected after its first four
        // digits.
        n = real_num(d);
        return hr;
      }
      return parse_number(text, target == VT_CY || target == VT_DECIMAL, n);
    }
    default:
      return DISP_E_TYPEMISMATCH;
  }
}

// src must not be a reference. The order of the early tests matters: any source can become EMPTY,
// equal types are copied before NULL is considered, and after that NULL converts to nothing else.
HRESULT convert(const VARIANT& src, USHORT flags, VARTYPE vt, VARIANT& out) {
  set_empty(out);
  if (vt == VT_EMPTY) return S_OK;
  if (src.vt == vt) return deep_copy(src, out);
  if (vt == VT_NULL) {
    if (src.vt != VT_EMPTY) return DISP_E_TYPEMISMATCH;
    out.vt = VT_NULL;
    return S_OK;
  }
  if (src.vt == VT_NULL) return DISP_E_TYPEMISMATCH;
  switch (vt) {
    case VT_BSTR: {
      std::u16string text;
      const HRESULT hr = to_text(src, flags, text);
      if (FAILED(hr)) return hr;
      // The explicit length keeps embedded nulls. The type is set only once the string exists, so
      // a failed allocation leaves out empty.
      out.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
      if (!out.bstrVal) return E_OUTOFMEMORY;
      out.vt = VT_BSTR;
      return S_OK;
    }
    case VT_DISPATCH:
    case VT_UNKNOWN: {
      if (src.vt != VT_DISPATCH && src.vt != VT_UNKNOWN) return DISP_E_TYPEMISMATCH;
      void* p = nullptr;
      // A null interface converts to a null of the other type without a query. Otherwise the
      // reference that QueryInterface returns passes straight to out, so no AddRef is needed.
      if (src.punkVal) {
        const HRESULT hr =
            src.punkVal->QueryInterface(vt == VT_DISPATCH ? IID_IDispatch : IID_IUnknown, &p);
        if (FAILED(hr)) return hr;
      }
      out.punkVal = static_cast<IUnknown*>(p);
      out.vt = vt;
      return S_OK;
    }
    case VT_ERROR:
      // Mirrors numeric_value, which lets an ERROR become only an I4.
      if (src.vt != VT_I4) return DISP_E_TYPEMISMATCH;
      out.scode = src.lVal;
      out.vt = VT_ERROR;
      return S_OK;
    default: {
      Num n;
      const HRESULT hr = numeric_value(src, vt, n);
      if (FAILED(hr)) return hr;
      return store_number(n, vt, out);
    }
  }
}

}  // namespace

// Meant for raw memory: it ignores and does not release what was there, so calling it on a variant
// that owns a string or interface leaks it. Only the type and reserved words are set.
void VariantInit(VARIANTARG* pvarg) {
  if (!pvarg) return;
  pvarg->vt = VT_EMPTY;
  pvarg->wReserved1 = pvarg->wReserved2 = pvarg->wReserved3 = 0;
}

HRESULT VariantClear(VARIANTARG* pvarg) {
  if (!pvarg) return E_INVALIDARG;
  // Raw memory usually fails here. Nothing is freed and the variant is left as it was, which
  // replace relies on to report the error.
  if (!is_valid_vt(pvarg->vt)) return DISP_E_BADVARTYPE;
  switch (pvarg->vt) {
    case VT_BSTR:
      SysFreeString(pvarg->bstrVal);
      break;
    case VT_DISPATCH:
    case VT_UNKNOWN:
      if (pvarg->punkVal) pvarg->punkVal->Release();
      break;
    default:
      break;  // a reference owns nothing
  }
  // Emptying it removes the stale pointer, so a second clear does nothing.
  set_empty(*pvarg);
  return S_OK;
}

HRESULT VariantCopy(VARIANTARG* pvargDest, const VARIANTARG* pvargSrc) {
  if (!pvargDest || !pvargSrc) return E_INVALIDARG;
  // Copying onto itself changes nothing and returns before the type is even checked.
  if (pvargDest == pvargSrc) return S_OK;
  if (!is_valid_vt(pvargSrc->vt)) return DISP_E_BADVARTYPE;
  VARIANT copy;
  // The copy is complete before dest is cleared, so running out of memory leaves dest unchanged.
  const HRESULT hr = deep_copy(*pvargSrc, copy);
  if (FAILED(hr)) return hr;
  return replace(pvargDest, copy);
}

HRESULT VariantCopyInd(VARIANT* pvarDest, const VARIANTARG* pvargSrc) {
  if (!pvarDest || !pvargSrc) return E_INVALIDARG;
  if (!is_valid_vt(pvargSrc->vt)) return DISP_E_BADVARTYPE;
  if (!(pvargSrc->vt & VT_BYREF)) return VariantCopy(pvarDest, pvargSrc);
  VARIANT view;
  HRESULT hr = dereference(*pvargSrc, view);
  if (FAILED(hr)) return hr;
  VARIANT copy;
  // The view only borrows its pointers, possibly from dest itself when the source refers to it.
  // Taking an owning copy first keeps the data alive when replace clears dest.
  hr = deep_copy(view, copy);
  if (FAILED(hr)) return hr;
  return replace(pvarDest, copy);
}

HRESULT VariantChangeTypeEx(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, LCID lcid,
                            USHORT wFlags, VARTYPE vt) {
  (void)lcid;  // numbers and dates have one fixed form, whatever the locale
  if (!pvargDest || !pvarSrc) return E_INVALIDARG;
  if (!is_valid_vt(pvarSrc->vt) || !is_convertible_type(vt)) return DISP_E_BADVARTYPE;
  // A borrowed bitwise copy that is never cleared; the source keeps ownership throughout.
  VARIANT view = *pvarSrc;
  if (pvarSrc->vt & VT_BYREF) {
    const HRESULT hr = dereference(*pvarSrc, view);
    if (FAILED(hr)) return hr;
  }
  if (!is_convertible_type(view.vt)) return DISP_E_BADVARTYPE;
  VARIANT result;
  // The result owns its data before dest is touched, so source and destination may be the same
  // variant, and a failed conversion leaves dest unchanged.
  const HRESULT hr = convert(view, wFlags, vt, result);
  if (FAILED(hr)) return hr;
  return replace(pvargDest, result);
}

HRESULT VariantChangeType(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, USHORT wFlags,
                          VARTYPE vt) {
  return VariantChangeTypeEx(pvargDest, pvarSrc, LOCALE_USER_DEFAULT, wFlags, vt);
}
