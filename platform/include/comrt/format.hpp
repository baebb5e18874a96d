// A type-safe printf-style formatter for 8-bit and UTF-16 output.
//
// The format string is a runtime value (formats come from message tables);
// the arguments are typed, so a conversion never reads what was not passed:
//   comrt::format("0x%08lx", hr)            -> "0x80004005" for an int32 HRESULT
//   comrt::format16(u"%ls: %d", bstr, n)    -> UTF-16 text
//
// Supported: flags - + space # 0; width and precision, also as *; length
// modifiers hh h l ll z j t L; conversions d i u o x X c s S f F e E g G p %.
// Rules that differ from the C library on this platform:
// - An integer's width is its argument's own type; l, ll, z, j, t and L change
//   nothing (LONG is 32-bit). h and hh truncate to 16 and 8 bits. u, o, x and
//   X of a negative value print its two's complement in the argument's width.
// - %s, %ls and %S all take 8-bit text (char*, std::string, std::string_view)
//   and UTF-16 text (char16_t*, BSTR, std::u16string, std::u16string_view).
//   8-bit output converts UTF-16 text to Windows-1252 (format_utf8: to
//   UTF-8), UTF-16 output converts 8-bit text from Windows-1252. A null text pointer prints
//   "(null)".
// - %c takes char, char16_t or an integer code.
// - Numbers never depend on the process locale.
// - A mismatch never crashes: an integer for %f prints as a double, a double
//   for %d prints truncated toward zero (saturating), a text for a numeric
//   conversion prints the text, a number for %s prints the number, and a
//   conversion without an argument prints nothing. %n prints nothing.
// - long double is formatted at double precision.
#ifndef COMRT_FORMAT_HPP
#define COMRT_FORMAT_HPP

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "comrt/types.h"

namespace comrt {

namespace format_detail {
template <class T>
concept NonTextPointee =
    !(std::is_same_v<std::remove_cv_t<T>, char> || std::is_same_v<std::remove_cv_t<T>, char16_t> ||
      std::is_same_v<std::remove_cv_t<T>, char8_t> ||
      std::is_same_v<std::remove_cv_t<T>, char32_t> ||
      std::is_same_v<std::remove_cv_t<T>, wchar_t>);
template <class T>
concept Enum = std::is_enum_v<T>;
}  // namespace format_detail

// One argument of a formatting call, as the non-template core sees it.
class FormatArg {
 public:
  enum class Kind : uint8_t { Signed, Unsigned, Float, Char8, Char16, Text8, Text16, Pointer };

  FormatArg(bool v) : FormatArg(Kind::Signed, 4) { i_ = v ? 1 : 0; }
  FormatArg(char v) : FormatArg(Kind::Char8, 1) { u_ = static_cast<unsigned char>(v); }
  FormatArg(char16_t v) : FormatArg(Kind::Char16, 2) { u_ = v; }
  FormatArg(signed char v) : FormatArg(Kind::Signed, 1) { i_ = v; }
  FormatArg(unsigned char v) : FormatArg(Kind::Unsigned, 1) { u_ = v; }
  FormatArg(short v) : FormatArg(Kind::Signed, sizeof v) { i_ = v; }
  FormatArg(unsigned short v) : FormatArg(Kind::Unsigned, sizeof v) { u_ = v; }
  FormatArg(int v) : FormatArg(Kind::Signed, sizeof v) { i_ = v; }
  FormatArg(unsigned int v) : FormatArg(Kind::Unsigned, sizeof v) { u_ = v; }
  FormatArg(long v) : FormatArg(Kind::Signed, sizeof v) { i_ = v; }
  FormatArg(unsigned long v) : FormatArg(Kind::Unsigned, sizeof v) { u_ = v; }
  FormatArg(long long v) : FormatArg(Kind::Signed, sizeof v) { i_ = v; }
  FormatArg(unsigned long long v) : FormatArg(Kind::Unsigned, sizeof v) { u_ = v; }
  FormatArg(float v) : FormatArg(Kind::Float, sizeof v) { f_ = v; }
  FormatArg(double v) : FormatArg(Kind::Float, sizeof v) { f_ = v; }
  FormatArg(long double v) : FormatArg(Kind::Float, sizeof(double)) { f_ = static_cast<double>(v); }

  // Zero-terminated texts; the length is found only as far as needed.
  FormatArg(const char* s) : FormatArg(Kind::Text8, 0) { set_terminated(s); }
  FormatArg(const char16_t* s) : FormatArg(Kind::Text16, 0) { set_terminated(s); }
  FormatArg(std::string_view s) : FormatArg(Kind::Text8, 0) { set_text(s.data(), s.size()); }
  FormatArg(std::u16string_view s) : FormatArg(Kind::Text16, 0) { set_text(s.data(), s.size()); }
  FormatArg(const std::string& s) : FormatArg(std::string_view(s)) {}
  FormatArg(const std::u16string& s) : FormatArg(std::u16string_view(s)) {}

  FormatArg(std::nullptr_t) : FormatArg(Kind::Pointer, sizeof(void*)) { p_ = nullptr; }
  // Any other pointer prints as an address. Text of other character types
  // (char8_t, char32_t, wchar_t) does not compile rather than print an address.
  FormatArg(const char8_t*) = delete;
  FormatArg(const char32_t*) = delete;
  FormatArg(const wchar_t*) = delete;
  template <format_detail::NonTextPointee T>
  FormatArg(T* p) : FormatArg(Kind::Pointer, sizeof(void*)) {
    p_ = const_cast<const void*>(static_cast<const volatile void*>(p));
  }
  template <format_detail::Enum E>
  FormatArg(E e) : FormatArg(static_cast<std::underlying_type_t<E>>(e)) {}

  Kind kind() const { return kind_; }
  // Bytes of the argument's integer type (1, 2, 4 or 8).
  unsigned size() const { return size_; }
  int64_t as_signed() const { return i_; }
  uint64_t as_unsigned() const { return u_; }
  double as_double() const { return f_; }
  const void* pointer() const { return p_; }
  const char* text8() const { return static_cast<const char*>(p_); }
  const char16_t* text16() const { return static_cast<const char16_t*>(p_); }
  // True when the text is zero-terminated and its length not yet known.
  bool terminated() const { return terminated_; }
  size_t length() const { return len_; }

 private:
  FormatArg(Kind k, unsigned size) : kind_(k), size_(static_cast<uint8_t>(size)) {}
  void set_terminated(const void* s) {
    p_ = s;
    terminated_ = true;
  }
  void set_text(const void* s, size_t n) {
    p_ = s;
    len_ = n;
  }

  Kind kind_;
  uint8_t size_;
  bool terminated_ = false;
  union {
    int64_t i_;
    uint64_t u_ = 0;
    double f_;
    const void* p_;
  };
  size_t len_ = 0;
};

// The non-template core: appends the formatted text to out.
COMRT_CXX_API void vformat_to(std::string& out, std::string_view fmt,
                              std::span<const FormatArg> args);
COMRT_CXX_API void vformat_to(std::u16string& out, std::u16string_view fmt,
                              std::span<const FormatArg> args);

// 8-bit output in UTF-8 (the log lines and abort texts): UTF-16 text
// arguments are written as UTF-8, 8-bit text arguments as they stand.
// Precision and width of a text count bytes.
COMRT_CXX_API void vformat_utf8_to(std::string& out, std::string_view fmt,
                                   std::span<const FormatArg> args);

inline std::string vformat(std::string_view fmt, std::span<const FormatArg> args) {
  std::string out;
  vformat_to(out, fmt, args);
  return out;
}

inline std::u16string vformat16(std::u16string_view fmt, std::span<const FormatArg> args) {
  std::u16string out;
  vformat_to(out, fmt, args);
  return out;
}

// A number as OLE Automation writes it as text (printf's %.15G for a
// Double, %.7G for a Single): at most `digits` significant digits, trailing
// zeros dropped, no exponent from 1E-04 up to below 10^digits (16.3392,
// 7601000000000, 0.0001), else one of two or more digits (1E+15, 1.5E-05).
// -0 gives 0; the non-finite values give INF, -INF and NaN. Independent of
// the process locale.
COMRT_CXX_API std::string number_text(double value, int digits = 15);

// n in decimal, zero-padded to `width` digits (as printf's "%0*u"), for the
// fixed fields of a date or a time stamp written without a format.
inline void append_zero_padded(std::string& out, unsigned n, int width) {
  char digits[10];
  int count = 0;
  do {
    digits[count++] = char('0' + n % 10);
    n /= 10;
  } while (n != 0);
  if (count < width) out.append(std::size_t(width - count), '0');
  while (count > 0) out += digits[--count];
}

template <class... Args>
void format_to(std::string& out, std::string_view fmt, const Args&... args) {
  const std::array<FormatArg, sizeof...(Args)> packed{FormatArg(args)...};
  vformat_to(out, fmt, packed);
}

template <class... Args>
void format_to(std::u16string& out, std::u16string_view fmt, const Args&... args) {
  const std::array<FormatArg, sizeof...(Args)> packed{FormatArg(args)...};
  vformat_to(out, fmt, packed);
}

template <class... Args>
std::string format(std::string_view fmt, const Args&... args) {
  std::string out;
  format_to(out, fmt, args...);
  return out;
}

template <class... Args>
std::string format_utf8(std::string_view fmt, const Args&... args) {
  const std::array<FormatArg, sizeof...(Args)> packed{FormatArg(args)...};
  std::string out;
  vformat_utf8_to(out, fmt, packed);
  return out;
}

template <class... Args>
std::u16string format16(std::u16string_view fmt, const Args&... args) {
  std::u16string out;
  format_to(out, fmt, args...);
  return out;
}

}  // namespace comrt

#endif
