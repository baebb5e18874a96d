// The non-template core of the formatter. One parser and one set of
// conversions serve both output widths; numbers are built as ASCII with
// std::to_chars, so the process locale never changes them.
#include "comrt/format.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

#include "comrt/codepage.h"

namespace comrt {
namespace {

// Widths and precisions beyond this are clamped: no format of this system
// needs them, and a width taken from an argument must not exhaust memory.
constexpr int kMaxField = 1 << 20;

// One parsed directive. run fills it, with width and precision held to at most kMaxField, and the
// converters take it const: one that must drop a flag or the precision works on a copy.
struct Spec {
  bool left = false;
  bool plus = false;
  bool space = false;
  bool alt = false;
  bool zero = false;
  int width = 0;
  int precision = -1;  // -1: none given
  int short_bits = 0;  // 16 for h, 8 for hh, 0 otherwise
  char conv = 0;
};

template <class C>
using Str = std::basic_string<C>;
template <class C>
using View = std::basic_string_view<C>;

template <class C>
void append_ascii(Str<C>& out, std::string_view s) {
  if constexpr (std::is_same_v<C, char>) {
    out.append(s);
  } else {
    // Going through unsigned char keeps a byte above 0x7F from being sign-extended into a unit
    // such as 0xFFE9.
    for (const char c : s) out.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
  }
}

template <class C>
void pad(Str<C>& out, size_t n, char c) {
  out.append(n, static_cast<C>(c));
}

// A number: sign or 0x prefix, optional zero fill, digits, within the width.
template <class C>
void emit_number(Str<C>& out, const Spec& spec, std::string_view prefix, std::string_view digits,
                 bool zero_fill) {
  const size_t len = prefix.size() + digits.size();
  // Compared before subtracting, because the sizes are unsigned: a number longer than its width
  // would otherwise wrap to a huge fill.
  const size_t fill = size_t(spec.width) > len ? size_t(spec.width) - len : 0;
  // Tested before zero_fill, so '-' wins over '0' and the padding on the right is spaces.
  if (spec.left) {
    append_ascii(out, prefix);
    append_ascii(out, digits);
    pad(out, fill, ' ');
  } else if (zero_fill) {
    // The zeros go between prefix and digits: -42 under %06d has a length of 3 and a fill of 3,
    // giving "-00042", where space fill gives "   -42".
    append_ascii(out, prefix);
    pad(out, fill, '0');
    append_ascii(out, digits);
  } else {
    pad(out, fill, ' ');
    append_ascii(out, prefix);
    append_ascii(out, digits);
  }
}

// Text already in the output's units, cut to the precision and padded.
template <class C>
void emit_text(Str<C>& out, const Spec& spec, View<C> text) {
  // Precision and width count units of the output type, not characters. Cutting comes first, so
  // the fill is worked out from the shortened text.
  if (spec.precision >= 0 && text.size() > size_t(spec.precision)) {
    size_t cut = size_t(spec.precision);
    // A surrogate pair stays whole.
    if constexpr (std::is_same_v<C, char16_t>) {
      // text[cut] can be read because the text is longer than the precision. With precision 1 on a
      // single pair the cut drops to 0 and no text is written, rather than half a pair.
      if (cut > 0 && text[cut - 1] >= 0xD800 && text[cut - 1] <= 0xDBFF && text[cut] >= 0xDC00 &&
          text[cut] <= 0xDFFF) {
        --cut;
      }
    }
    text = text.substr(0, cut);
  }
  const size_t fill = size_t(spec.width) > text.size() ? size_t(spec.width) - text.size() : 0;
  if (!spec.left) pad(out, fill, ' ');
  out.append(text);
  if (spec.left) pad(out, fill, ' ');
}

// The limit is tested before the unit is read, so with max 7 at most s[0] to s[6] are looked at
// and the result is 7 when no terminator is among them.
template <class T>
size_t bounded_length(const T* s, size_t max) {
  size_t n = 0;
  while (n < max && s[n]) ++n;
  return n;
}

// A text argument (or "(null)") in the output's units.
template <class C>
void emit_text_arg(Str<C>& out, const Spec& spec, const FormatArg& a) {
  // Each source unit gives at most one output unit; a pair may give one.
  const size_t max = spec.precision >= 0 ? 2 * size_t(spec.precision) + 1 : SIZE_MAX;
  if (a.kind() == FormatArg::Kind::Text8) {
    // Only a null pointer is "(null)"; an empty view may have no data at all.
    std::string_view s = a.terminated() ? "(null)" : "";
    if (a.text8()) {
      // A terminated argument is measured here, and only as far as the precision can use; one with
      // its own length is taken whole, zero units included. The precision itself is applied by
      // emit_text after conversion, which also shortens "(null)" to "(nu" under %.3s.
      s = std::string_view(a.text8(), a.terminated() ? bounded_length(a.text8(), max) : a.length());
    }
    if constexpr (std::is_same_v<C, char>) {
      emit_text<C>(out, spec, s);
    } else {
      emit_text<C>(out, spec, from_ansi(s));
    }
    return;
  }
  std::u16string_view s = a.terminated() ? u"(null)" : u"";
  if (a.text16()) {
    s = std::u16string_view(a.text16(),
                            a.terminated() ? bounded_length(a.text16(), max) : a.length());
  }
  if constexpr (std::is_same_v<C, char16_t>) {
    emit_text<C>(out, spec, s);
  } else {
    emit_text<C>(out, spec, to_ansi(s));
  }
}

bool is_text(const FormatArg& a) {
  return a.kind() == FormatArg::Kind::Text8 || a.kind() == FormatArg::Kind::Text16;
}

// Converts to int64_t by truncating toward zero. Casting a double outside the target's range is
// undefined, so NaN gives 0 and values too large or too small give the nearest limit.
int64_t saturate(double d) {
  if (std::isnan(d)) return 0;
  // This is 2^63, which a double holds exactly; the largest int64_t, one less, has no double of
  // its own, so the test is >= against 2^63.
  if (d >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
  if (d <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(d);
}

// The argument's integer bits and the width of its type in bytes.
struct IntBits {
  uint64_t bits;
  unsigned bytes;
};

// Brings an argument of any kind to raw bits plus a byte width, leaving signedness to the caller,
// who passes the pair to mask_to or sign_extend. A floating value is first truncated to a 64-bit
// integer, and text gives its address.
IntBits int_bits(const FormatArg& a) {
  switch (a.kind()) {
    case FormatArg::Kind::Signed:
      return {static_cast<uint64_t>(a.as_signed()), a.size()};
    case FormatArg::Kind::Float:
      return {static_cast<uint64_t>(saturate(a.as_double())), 8};
    case FormatArg::Kind::Pointer:
    case FormatArg::Kind::Text8:
    case FormatArg::Kind::Text16:
      return {reinterpret_cast<uintptr_t>(a.pointer()), sizeof(void*)};
    default:
      return {a.as_unsigned(), a.size()};
  }
}

// Keeps the low bytes of v: all ones with 2 bytes gives 0xFFFF. Eight bytes are returned as they
// are, since shifting a 64-bit value by 64 is undefined.
uint64_t mask_to(uint64_t v, unsigned bytes) {
  return bytes >= 8 ? v : v & ((uint64_t(1) << (8 * bytes)) - 1);
}

// Moves the value's top bit to bit 63 and shifts back arithmetically, which copies the sign down.
// For 200 in one byte the shift is 56 and the result is -56.
int64_t sign_extend(uint64_t v, unsigned bytes) {
  if (bytes >= 8) return static_cast<int64_t>(v);
  const unsigned shift = 64 - 8 * bytes;
  return static_cast<int64_t>(v << shift) >> shift;
}

// Lets %f and its relatives take integers and pointers too. A Char8 is read as signed, matching
// what %d does with it. run sends text to emit_text_arg before this could be reached.
double as_double(const FormatArg& a) {
  switch (a.kind()) {
    case FormatArg::Kind::Float:
      return a.as_double();
    case FormatArg::Kind::Signed:
      return static_cast<double>(a.as_signed());
    case FormatArg::Kind::Char8:
      return static_cast<double>(static_cast<signed char>(a.as_unsigned()));
    case FormatArg::Kind::Pointer:
      return static_cast<double>(reinterpret_cast<uintptr_t>(a.pointer()));
    default:
      return static_cast<double>(a.as_unsigned());
  }
}

// '+' takes precedence over the space flag, as in C. The views point at literals, so they stay
// valid after the call.
std::string_view sign_of(bool negative, const Spec& spec) {
  if (negative) return "-";
  if (spec.plus) return "+";
  if (spec.space) return " ";
  return "";
}

template <class C>
void format_integer(Str<C>& out, const Spec& spec, const FormatArg& a) {
  // The conversion decides the signedness, the argument's type the width; a
  // plain char is thus signed for %d, as in C.
  IntBits ib = int_bits(a);
  // h and hh can only narrow: hh on a 4-byte int leaves one byte, while h on a one-byte argument
  // leaves it at one.
  if (spec.short_bits) ib.bytes = std::min(ib.bytes, unsigned(spec.short_bits / 8));
  const bool is_signed_conv = spec.conv == 'd' || spec.conv == 'i';
  bool negative = false;
  uint64_t mag = mask_to(ib.bits, ib.bytes);
  if (is_signed_conv) {
    const int64_t v = sign_extend(ib.bits, ib.bytes);
    negative = v < 0;
    // The negation is done in unsigned arithmetic because the smallest int64_t has no positive
    // counterpart; this way it gives 2^63 without overflow.
    mag = negative ? uint64_t(0) - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  }
  const int base = spec.conv == 'o' ? 8 : (spec.conv == 'x' || spec.conv == 'X') ? 16 : 10;
  char buf[32];
  size_t n = 0;
  // As in C, zero with an explicit precision of 0 has no digits at all, so %.0d of 0 writes just
  // the sign and padding, if there are any.
  if (!(mag == 0 && spec.precision == 0)) {
    n = size_t(std::to_chars(buf, buf + sizeof buf, mag, base).ptr - buf);
    if (spec.conv == 'X')
      std::transform(buf, buf + n, buf, [](char c) { return c >= 'a' ? char(c - 32) : c; });
  }
  std::string digits;
  const size_t min_digits = spec.precision > 0 ? size_t(spec.precision) : 0;
  // Precision is a minimum digit count: 42 under %.5d gets three zeros in front and becomes
  // "00042".
  if (n < min_digits) digits.assign(min_digits - n, '0');
  digits.append(buf, n);
  // For octal, '#' asks for a leading zero rather than a prefix, so none is added when the
  // precision has already supplied one. It also gives "0" for %#.0o of 0, where digits is empty.
  if (spec.conv == 'o' && spec.alt && (digits.empty() || digits[0] != '0')) digits.insert(0, "0");
  std::string_view prefix;
  if (is_signed_conv) {
    prefix = sign_of(negative, spec);
  } else if (spec.alt && mag != 0 && base == 16) {
    prefix = spec.conv == 'X' ? "0X" : "0x";
  }
  // A given precision switches '0' off for integers: 42 under %08.3d becomes "     042".
  emit_number(out, spec, prefix, digits, spec.zero && !spec.left && spec.precision < 0);
}

// printf's %g: the shorter of %e and %f for the precision, trailing zeros
// dropped unless '#'.
std::string format_general(double v, int precision, bool alt) {
  // %g counts significant digits, and C treats a precision of 0 as 1.
  const int p = precision == 0 ? 1 : precision;
  std::string s(size_t(p) + 32, '\0');
  // Written in scientific form first so that the exponent is the one after rounding: 999999.7 with
  // p = 6 becomes 1.00000e+06, so x is 6 and not 5.
  auto r = std::to_chars(s.data(), s.data() + s.size(), v, std::chars_format::scientific, p - 1);
  s.resize(size_t(r.ptr - s.data()));
  const int x = std::atoi(s.c_str() + s.find('e') + 1);
  // Fixed form needs p - 1 - x decimals for p significant digits. With p = 6, 1234.5 has x = 3 and
  // gives "1234.50", then "1234.5"; 1000000 has x = 6, stays scientific and ends as "1e+06".
  if (p > x && x >= -4) {
    // Scientific output was sized for p digits; fixed output may also need zeros after the point,
    // so the buffer is made anew.
    s.assign(size_t(p) + 340, '\0');
    r = std::to_chars(s.data(), s.data() + s.size(), v, std::chars_format::fixed, p - 1 - x);
    s.resize(size_t(r.ptr - s.data()));
  }
  const size_t e = s.find('e');
  std::string mantissa = s.substr(0, e);
  const std::string exponent = e == std::string::npos ? std::string() : s.substr(e);
  if (!alt) {
    // Zeros are dropped only behind a point; without this test 100 under %.3g would shrink to "1".
    if (mantissa.find('.') != std::string::npos) {
      while (mantissa.back() == '0') mantissa.pop_back();
      if (mantissa.back() == '.') mantissa.pop_back();
    }
  } else if (mantissa.find('.') == std::string::npos) {
    mantissa.push_back('.');
  }
  return mantissa + exponent;
}

template <class C>
void format_float(Str<C>& out, const Spec& spec, const FormatArg& a) {
  const double v = as_double(a);
  const bool upper = spec.conv == 'F' || spec.conv == 'E' || spec.conv == 'G';
  // signbit sees the sign of -0.0, which a comparison with 0 would miss. The digits are made from
  // the absolute value, so emit_number can put zero fill after the sign.
  const std::string_view sign = sign_of(std::signbit(v), spec);
  if (!std::isfinite(v)) {
    // printf fills inf and nan with spaces even under '0'.
    const char* word = std::isnan(v) ? (upper ? "NAN" : "nan") : (upper ? "INF" : "inf");
    emit_number(out, spec, sign, word, false);
    return;
  }
  const double m = std::fabs(v);
  const int precision = spec.precision < 0 ? 6 : spec.precision;
  const char conv = static_cast<char>(upper ? spec.conv + 32 : spec.conv);
  // The digits of a number of an invoice's sizes are written on the stack
  // (fixed: at most 32 before the point and 32 after it); any other in a
  // string long enough for the largest double.
  char stack[80];
  std::string heap;
  char* first = stack;
  char* end = stack;
  if (conv == 'g') {
    heap = format_general(m, precision, spec.alt);
    first = heap.data();
    end = first + heap.size();
  } else {
    char* last = stack + sizeof stack;
    // From 1e32 on, fixed form has 33 or more digits before the point. The heap string has room
    // for the 309 of the largest double, the point and the requested decimals.
    if (precision > 32 || !(m < 1e32)) {
      heap.assign(size_t(precision) + 340, '\0');
      first = heap.data();
      last = first + heap.size();
    }
    const auto fmt = conv == 'e' ? std::chars_format::scientific : std::chars_format::fixed;
    end = std::to_chars(first, last, m, fmt, precision).ptr;
    // With precision 0 to_chars writes no point, and '#' demands one: after the first digit in
    // scientific form ("5.e+00"), at the end in fixed form ("5.").
    if (spec.alt && precision == 0) {
      heap.assign(first, end);
      heap.insert(conv == 'e' ? 1 : heap.size(), ".");
      first = heap.data();
      end = first + heap.size();
    }
  }
  if (upper) std::replace(first, end, 'e', 'E');
  emit_number(out, spec, sign, std::string_view(first, size_t(end - first)),
              spec.zero && !spec.left);
}

// As the C library prints it: like %#x of the address, "(nil)" for null.
template <class C>
void format_pointer(Str<C>& out, const Spec& spec, const FormatArg& a) {
  // Not limited to pointers: an integer is printed from the bits of its own width, and a null text
  // pointer comes out as "(nil)".
  const IntBits ib = int_bits(a);
  const uint64_t v = mask_to(ib.bits, ib.bytes);
  if (v == 0) {
    emit_number(out, spec, "", "(nil)", false);
    return;
  }
  char buf[24];
  const size_t n = size_t(std::to_chars(buf, buf + sizeof buf, v, 16).ptr - buf);
  std::string digits;
  if (spec.precision > 0 && n < size_t(spec.precision))
    digits.assign(size_t(spec.precision) - n, '0');
  digits.append(buf, n);
  // The sign flags apply here as well, so %+p starts with "+0x".
  const std::string prefix = std::string(sign_of(false, spec)) + "0x";
  emit_number(out, spec, prefix, digits, spec.zero && !spec.left && spec.precision < 0);
}

// Appends one character given as a number. Narrow output takes values up to 0xFF as the byte
// itself, converts the rest of the 16-bit range through the code page and writes '?' where that
// fails. Wide output replaces surrogates and values above 0x10FFFF with U+FFFD.
template <class C>
void put_code_point(Str<C>& out, uint64_t code) {
  if constexpr (std::is_same_v<C, char>) {
    if (code <= 0xFF) {
      out.push_back(static_cast<char>(code));
    } else {
      const int b = code <= 0xFFFF ? char16_to_ansi(static_cast<char16_t>(code)) : -1;
      out.push_back(b < 0 ? '?' : static_cast<char>(b));
    }
  } else {
    if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) code = 0xFFFD;
    if (code < 0x10000) {
      out.push_back(static_cast<char16_t>(code));
    } else {
      // Splits the 20 bits left after the subtraction into two halves: 0x1F600 becomes 0xF600,
      // giving 0xD83D and 0xDE00.
      code -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
    }
  }
}

// Builds the character as a string of one or two units and lets emit_text pad it. Character
// arguments are converted between the code page and UTF-16 as the output needs; other numbers are
// taken as code points.
template <class C>
void format_char(Str<C>& out, const Spec& spec, const FormatArg& a) {
  Str<C> one;
  switch (a.kind()) {
    case FormatArg::Kind::Char8:
      if constexpr (std::is_same_v<C, char>) {
        one.push_back(static_cast<char>(a.as_unsigned()));
      } else {
        one.push_back(ansi_to_char16(static_cast<unsigned char>(a.as_unsigned())));
      }
      break;
    case FormatArg::Kind::Char16:
      if constexpr (std::is_same_v<C, char>) {
        const int b = char16_to_ansi(static_cast<char16_t>(a.as_unsigned()));
        one.push_back(b < 0 ? '?' : static_cast<char>(b));
      } else {
        one.push_back(static_cast<char16_t>(a.as_unsigned()));
      }
      break;
    case FormatArg::Kind::Pointer:
      format_pointer(out, spec, a);
      return;
    default: {
      const IntBits ib = int_bits(a);
      // An unsigned value of 2^63 or more turns negative in this cast and so ends up as 0xFFFD
      // below, like a negative argument.
      const int64_t v = a.kind() == FormatArg::Kind::Unsigned ? int64_t(mask_to(ib.bits, ib.bytes))
                                                              : sign_extend(ib.bits, ib.bytes);
      put_code_point(one, v < 0 ? 0xFFFD : uint64_t(v));
    }
  }
  Spec s = spec;
  // Precision has no meaning for a character; left in place, %.0c would write nothing.
  s.precision = -1;
  emit_text<C>(out, s, one);
}

// %s of something that is not text: its natural form.
template <class C>
void format_as_text(Str<C>& out, const Spec& spec, const FormatArg& a) {
  Spec s = spec;
  s.zero = false;
  switch (a.kind()) {
    case FormatArg::Kind::Char8:
    case FormatArg::Kind::Char16:
      format_char(out, s, a);
      return;
    case FormatArg::Kind::Pointer:
      format_pointer(out, s, a);
      return;
    case FormatArg::Kind::Float: {
      char buf[32];
      // Without a format or precision to_chars gives the shortest text that reads back as the same
      // double, such as "0.1". The precision then cuts that text like any string instead of
      // rounding it.
      const auto r = std::to_chars(buf, buf + sizeof buf, a.as_double());
      Str<C> text;
      append_ascii(text, std::string_view(buf, size_t(r.ptr - buf)));
      emit_text<C>(out, s, text);
      return;
    }
    default:
      // For an integer the precision would mean a minimum digit count, so it is dropped and %.5s
      // of 42 stays "42".
      s.precision = -1;
      s.conv = a.kind() == FormatArg::Kind::Signed ? 'd' : 'u';
      format_integer(out, s, a);
  }
}

template <class C>
bool is_digit(C c) {
  return c >= '0' && c <= '9';
}

// Reads digits from i on and leaves i at the first other unit. No digits give 0, which is why
// "%.f" means precision 0.
template <class C>
int parse_number(View<C> fmt, size_t& i) {
  int v = 0;
  while (i < fmt.size() && is_digit(fmt[i])) {
    // Clamped at each step, not at the end: v * 10 + 9 then stays near ten million and a long run
    // of digits cannot overflow the int.
    v = std::min(kMaxField, v * 10 + int(fmt[i] - '0'));
    ++i;
  }
  return v;
}

// The value of a '*' argument. A missing or text argument counts as 0; others are clamped to
// kMaxField on both sides, so run can negate the result without overflow.
int int_of(const FormatArg* a) {
  if (!a || is_text(*a)) return 0;
  int64_t v = 0;
  if (a->kind() == FormatArg::Kind::Float) {
    v = saturate(a->as_double());
  } else if (a->kind() == FormatArg::Kind::Unsigned) {
    // Limited while still unsigned, since a value of 2^63 or more would become negative as int64_t
    // and be read as a request for left alignment.
    v = int64_t(std::min<uint64_t>(a->as_unsigned(), uint64_t(kMaxField)));
  } else {
    const IntBits ib = int_bits(*a);
    v = sign_extend(ib.bits, ib.bytes);
  }
  return static_cast<int>(std::clamp<int64_t>(v, -kMaxField, kMaxField));
}

// Copies plain text up to each '%', parses flags, width, precision, length and conversion in that
// order, then hands the next argument to a converter. Output is appended to out. Arguments are
// used strictly in order, a '*' taking its own before the value, so "%*d" uses two.
template <class C>
void run(Str<C>& out, View<C> fmt, std::span<const FormatArg> args) {
  size_t next = 0;
  // Gives null once the arguments run out, and does not move next any further.
  auto take = [&]() -> const FormatArg* { return next < args.size() ? &args[next++] : nullptr; };
  size_t i = 0;
  while (i < fmt.size()) {
    const size_t pct = fmt.find(C('%'), i);
    if (pct == View<C>::npos) {
      out.append(fmt.substr(i));
      return;
    }
    out.append(fmt.substr(i, pct - i));
    i = pct + 1;
    Spec spec;
    // Flags may come in any order and repeat. '0' is consumed here, so the width that follows
    // starts with another digit: in "%05d" the width is 5.
    for (; i < fmt.size(); ++i) {
      const C c = fmt[i];
      if (c == '-') {
        spec.left = true;
      } else if (c == '+') {
        spec.plus = true;
      } else if (c == ' ') {
        spec.space = true;
      } else if (c == '#') {
        spec.alt = true;
      } else if (c == '0') {
        spec.zero = true;
      } else {
        break;
      }
    }
    if (i < fmt.size() && fmt[i] == '*') {
      ++i;
      const int w = int_of(take());
      // As in C, a negative width from an argument means left alignment within its absolute value.
      if (w < 0) spec.left = true;
      spec.width = w < 0 ? -w : w;
    } else {
      spec.width = parse_number(fmt, i);
    }
    if (i < fmt.size() && fmt[i] == '.') {
      ++i;
      if (i < fmt.size() && fmt[i] == '*') {
        ++i;
        const int p = int_of(take());
        // A negative precision from an argument counts as none given, so %f goes back to 6
        // decimals.
        spec.precision = p < 0 ? -1 : p;
      } else {
        spec.precision = parse_number(fmt, i);
      }
    }
    // Length modifiers: only h and hh change what is printed.
    while (i < fmt.size()) {
      const C c = fmt[i];
      if (c == 'h') {
        // The first h gives 16 and a second one 8.
        spec.short_bits = spec.short_bits == 16 ? 8 : 16;
      } else if (c != 'l' && c != 'L' && c != 'z' && c != 'j' && c != 't') {
        break;
      }
      ++i;
    }
    if (i >= fmt.size()) {
      // An unfinished directive stays as written.
      out.append(fmt.substr(pct));
      return;
    }
    const C conv = fmt[i++];
    // Only ASCII may select a conversion. A wide unit such as 0x0164 would otherwise lose its high
    // byte and pass for 'd' (0x64).
    spec.conv = conv < 0x80 ? static_cast<char>(conv) : '\0';
    switch (spec.conv) {
      case '%':
        out.push_back(C('%'));
        continue;
      case 'd':
      case 'i':
      case 'u':
      case 'o':
      case 'x':
      case 'X':
      case 'c':
      case 's':
      case 'S':
      case 'f':
      case 'F':
      case 'e':
      case 'E':
      case 'g':
      case 'G':
      case 'p':
        break;
      case 'n':
        // Writing through an argument is never done; the argument is skipped.
        take();
        continue;
      default:
        // An unknown conversion is copied from its '%' on and takes no value argument, so later
        // directives keep theirs.
        out.append(fmt.substr(pct, i - pct));
        continue;
    }
    const FormatArg* a = take();
    // A directive without an argument writes nothing, not even its padding.
    if (!a) continue;
    // The argument's kind outranks the conversion: text under %d is still written as text, and
    // only %p shows its address.
    if (is_text(*a) && spec.conv != 'p') {
      Spec s = spec;
      s.zero = false;
      emit_text_arg(out, s, *a);
      continue;
    }
    switch (spec.conv) {
      case 'c':
        format_char(out, spec, *a);
        break;
      case 's':
      case 'S':
        format_as_text(out, spec, *a);
        break;
      case 'p':
        format_pointer(out, spec, *a);
        break;
      case 'f':
      case 'F':
      case 'e':
      case 'E':
      case 'g':
      case 'G':
        format_float(out, spec, *a);
        break;
      default:
        format_integer(out, spec, *a);
    }
  }
}

}  // namespace

void vformat_to(std::string& out, std::string_view fmt, std::span<const FormatArg> args) {
  run<char>(out, fmt, args);
}

// Writes a double as %G does with the given number of significant digits, but with fixed words for
// NaN and the infinities and no sign on zero. With 15 digits, 1234.5 gives "1234.5" and 1e20 gives
// "1E+20".
std::string number_text(double value, int digits) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  if (value == 0) return "0";  // -0 too
  const int p = digits < 1 ? 1 : digits;
  const double m = std::fabs(value);
  // %G in a buffer on the stack, as format_general writes it: an invoice
  // document writes hundreds of thousands of numbers.
  constexpr int kStackDigits = 40;
  if (p > kStackDigits) {
    std::string text = format_general(m, p, false);
    for (char& c : text) {
      if (c == 'e') c = 'E';
    }
    return value < 0 ? "-" + text : text;
  }
  // Scientific: a sign, p digits, a point and an exponent of at most four
  // characters and its sign; fixed (only from 1E-04 up to below 10^p): at
  // most p digits before the point and p + 3 after it.
  char buf[2 * kStackDigits + 16];
  char* const first = buf + 1;  // room for the sign
  char* const last = buf + sizeof buf;
  auto r = std::to_chars(first, last, m, std::chars_format::scientific, p - 1);
  const char* e = std::find(first, r.ptr, 'e');
  int x = 0;
  // from_chars accepts a minus sign but not a plus, so the '+' of "e+03" is stepped over.
  std::from_chars(e + 1 + (e[1] == '+' ? 1 : 0), r.ptr, x);
  if (p > x && x >= -4) {
    r = std::to_chars(first, last, m, std::chars_format::fixed, p - 1 - x);
    // Fixed form has no exponent; e at the end of the text makes the whole of it the mantissa and
    // skips the exponent copy below.
    e = r.ptr;
  }
  // Trailing zeros of the mantissa and a point left alone go; the exponent
  // is kept, with a capital E.
  char* mantissaEnd = const_cast<char*>(e);
  // The search for a point protects whole numbers: 100 with 3 digits is written "100" and must
  // keep its zeros.
  if (std::find(first, mantissaEnd, '.') != mantissaEnd) {
    while (mantissaEnd[-1] == '0') --mantissaEnd;
    if (mantissaEnd[-1] == '.') --mantissaEnd;
  }
  char* end = mantissaEnd;
  if (e != r.ptr) {
    *end++ = 'E';
    // Moves the exponent left over the dropped zeros within the same buffer. Copying forward is
    // sound because end never passes c, even when nothing was dropped.
    for (const char* c = e + 1; c != r.ptr; ++c) *end++ = *c;
  }
  char* start = first;
  if (value < 0) *--start = '-';
  return std::string(start, end);
}

void vformat_to(std::u16string& out, std::u16string_view fmt, std::span<const FormatArg> args) {
  run<char16_t>(out, fmt, args);
}

// Turns UTF-16 text arguments into UTF-8 and then runs the narrow formatter, so their text
// bypasses to_ansi. Width and precision consequently count UTF-8 bytes. Narrow text is passed on
// as it is.
void vformat_utf8_to(std::string& out, std::string_view fmt, std::span<const FormatArg> args) {
  std::vector<std::string> texts;
  // The arguments in utf8 view the strings held here. Without the reservation a growing vector
  // would move them, and views of short strings stored inside the string objects would dangle.
  texts.reserve(args.size());
  std::vector<FormatArg> utf8;
  utf8.reserve(args.size());
  for (const FormatArg& a : args) {
    // A null text pointer is passed on unconverted, so the formatter can still write "(null)" for
    // a terminated one.
    if (a.kind() != FormatArg::Kind::Text16 || a.text16() == nullptr) {
      utf8.push_back(a);
      continue;
    }
    const std::u16string_view s(
        a.text16(), a.terminated() ? std::char_traits<char16_t>::length(a.text16()) : a.length());
    texts.push_back(to_utf8(s));
    utf8.emplace_back(std::string_view(texts.back()));
  }
  vformat_to(out, fmt, utf8);
}

}  // namespace comrt
