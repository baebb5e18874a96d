/*
 * Tests the printf-style formatter in two ways. Where C defines the result, directives() builds
 * many format strings and c_printf() supplies the expected text from snprintf. Where the formatter
 * departs from C, as with argument widths, text encodings and mismatched arguments, the tests
 * compare with fixed strings. The locale is shared by the whole process, so code here that changes
 * it also puts it back.
 */
#include "comrt/format.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "comrt/oleauto.h"

namespace {

// The C library's answer in the "C" locale, for comparison.
template <class T>
std::string c_printf(const std::string& fmt, T value) {
  // A null locale only asks for the current setting. The returned pointer may be invalid after the
  // next setlocale call, so the name is copied into saved first.
  const char* old = std::setlocale(LC_NUMERIC, nullptr);
  const std::string saved = old ? old : "C";
  std::setlocale(LC_NUMERIC, "C");
  // Large enough for the longest result used here: the largest double under "%.33f" has 309
  // digits, a point and 33 decimals. A longer result would be cut off and the comparison would
  // fail.
  char buf[1024];
  std::snprintf(buf, sizeof buf, fmt.c_str(), value);
  std::setlocale(LC_NUMERIC, saved.c_str());
  return buf;
}

// Returns every combination of flag, width and precision for each conversion letter: 9 * 3 * 8 =
// 216 formats per letter. The flags "+0", width "12", precision ".3" and letter 'f' give
// "%+012.3f". A precision of "." alone means zero.
std::vector<std::string> directives(const std::string& conversions) {
  static const char* const kFlags[] = {"", "-", "+", " ", "#", "0", "+0", "-#", " 0"};
  static const char* const kWidths[] = {"", "1", "12"};
  static const char* const kPrecisions[] = {"", ".", ".0", ".1", ".3", ".17", ".32", ".33"};
  std::vector<std::string> out;
  for (const char* f : kFlags) {
    for (const char* w : kWidths) {
      for (const char* p : kPrecisions) {
        for (const char c : conversions) out.push_back(std::string("%") + f + w + p + c);
      }
    }
  }
  return out;
}

TEST(Format, FloatingPointMatchesCPrintf) {
  // Chosen for the edges: signed zero, the smallest and largest doubles, infinities and NaN. 2.5
  // is a tie under "%.0f", 9.9999999 gains a digit when rounded to three decimals, and the values
  // around 1e32 go from 32 to 33 digits.
  const double values[] = {0.0,       -0.0,
                           1.0,       -1.5,
                           0.1,       1234.5,
                           2.5,       0.125,
                           1e-5,      1e-300,
                           5e-324,    123456789.0,
                           1e21,      1e100,
                           9.9999999, 100000,
                           0.0001234, 1.7976931348623157e308,
                           INFINITY,  -INFINITY,
                           NAN,       9.999999999999999e31,
                           1e32,      -1e32};
  for (const std::string& fmt : directives("fFeEgG")) {
    for (const double v : values) {
      // Six letters give 1296 formats, each tried with 24 values, so the test stops at the first
      // mismatch instead of reporting thousands.
      ASSERT_EQ(comrt::format(fmt, v), c_printf(fmt, v)) << fmt << " of " << v;
    }
  }
}

TEST(Format, IntegersMatchCPrintfForMatchingTypes) {
  const int ints[] = {0, 1, -1, 42, -42, 255, 65535, INT32_MAX, INT32_MIN};
  const long long longs[] = {0, -1, INT64_MAX, INT64_MIN, 4294967296LL};
  for (const std::string& fmt : directives("diuoxX")) {
    for (const int v : ints) ASSERT_EQ(comrt::format(fmt, v), c_printf(fmt, v)) << fmt << v;
    // The length modifier goes just before the conversion letter, so "%+12d" becomes "%+12lld".
    const std::string ll = fmt.substr(0, fmt.size() - 1) + "ll" + fmt.back();
    for (const long long v : longs) ASSERT_EQ(comrt::format(ll, v), c_printf(ll, v)) << ll << v;
    const std::string h = fmt.substr(0, fmt.size() - 1) + "h" + fmt.back();
    const std::string hh = fmt.substr(0, fmt.size() - 1) + "hh" + fmt.back();
    // The arguments stay int, and both sides must narrow them to the modifier's width: 65535 under
    // "%hd" prints as -1.
    for (const int v : ints) {
      ASSERT_EQ(comrt::format(h, v), c_printf(h, v)) << h << v;
      ASSERT_EQ(comrt::format(hh, v), c_printf(hh, v)) << hh << v;
    }
  }
}

TEST(Format, TextCharAndPointerMatchCPrintf) {
  for (const std::string& fmt : directives("s")) {
    ASSERT_EQ(comrt::format(fmt, "hello"), c_printf(fmt, "hello")) << fmt;
  }
  for (const std::string fmt : {"%c", "%-3c", "%3c"}) {
    EXPECT_EQ(comrt::format(fmt, 'x'), c_printf(fmt, 'x')) << fmt;
  }
  int object = 0;
  // C leaves some of these flags and precisions undefined for a pointer, so the expected text is
  // whatever this platform's C library prints.
  for (const std::string fmt : {"%p", "%20p", "%-20p", "%+p", "%.20p", "%020p"}) {
    EXPECT_EQ(comrt::format(fmt, &object), c_printf(fmt, static_cast<void*>(&object))) << fmt;
  }
  // "%5%" prints a plain percent sign, without padding, and uses up no argument: the 3 still goes
  // to "%d".
  EXPECT_EQ(comrt::format("%5%|%d%%", 3), "%|3%");
}

// The argument's type sets the width, not the 'l' in the format. A 32-bit HRESULT under "%08lx"
// therefore prints eight digits even where long has 64 bits, and an int16_t of -1 under "%X"
// prints FFFF, where C would promote it to int.
TEST(Format, LongIsTheArgumentsOwnWidth) {
  const HRESULT hr = static_cast<HRESULT>(0x80004005);
  EXPECT_EQ(comrt::format("0x%08lx", hr), "0x80004005");
  EXPECT_EQ(comrt::format("%lx", static_cast<int32_t>(-1)), "ffffffff");
  EXPECT_EQ(comrt::format("%X", static_cast<int16_t>(-1)), "FFFF");
  EXPECT_EQ(comrt::format("%x", static_cast<int64_t>(-1)), "ffffffffffffffff");
  EXPECT_EQ(comrt::format("%u", static_cast<LONG>(-1)), "4294967295");
  EXPECT_EQ(comrt::format("%ld", static_cast<LONG>(-5)), "-5");
  EXPECT_EQ(comrt::format("%d", 0xFFFFFFFFu), "-1");  // as C reads it
  EXPECT_EQ(comrt::format("%lu %zu", static_cast<DWORD>(7), sizeof(int64_t)), "7 8");
  // 'h' and 'hh' do narrow the value: 70000 - 65536 = 4464, and 0x1FF keeps its low byte, ff.
  EXPECT_EQ(comrt::format("%hd %hhx", 70000, 0x1FF), "4464 ff");
  EXPECT_EQ(comrt::format("%d %d", true, static_cast<VARIANT_BOOL>(-1)), "1 -1");
}

TEST(Format, TextArgumentsOfEveryKind) {
  const char16_t wide[] = u"Zürich";
  BSTR bstr = SysAllocString(u"B\u00e9");
  const char* null8 = nullptr;
  const char16_t* null16 = nullptr;
  char buffer[] = "buf";
  EXPECT_EQ(comrt::format("[%ls]", wide), "[Z\xFCrich]");
  EXPECT_EQ(comrt::format("[%s|%S|%ls]", bstr, std::u16string(u"u"), std::u16string_view(u"v")),
            "[B\xE9|u|v]");
  EXPECT_EQ(comrt::format("[%s|%s|%s|%s]", "lit", buffer, std::string("str"),
                          std::string_view("view-cut", 4)),
            "[lit|buf|str|view]");
  EXPECT_EQ(comrt::format("[%s|%ls]", null8, null16), "[(null)|(null)]");
  // A view without data is empty text, unlike a null pointer, which prints as "(null)".
  EXPECT_EQ(comrt::format("[%s|%ls]", std::string_view(), std::u16string_view()), "[|]");
  // 8-bit output: UTF-16 text through Windows-1252, '?' where it has no byte.
  EXPECT_EQ(comrt::format("%ls", u"\u20ac\u6f22\U0001F600"), "\x80??");
  // UTF-16 output: 8-bit text from Windows-1252.
  EXPECT_EQ(comrt::format16(u"%s/%ls", "\x80\xE9", wide), u"\u20ac\u00e9/Z\u00fcrich");
  // Width and precision count UTF-16 units: the six of the name get two spaces to fill eight, and
  // two units get four spaces to fill six.
  EXPECT_EQ(comrt::format16(u"[%-8ls][%.3s][%6.2ls]", wide, "abcdef", wide),
            u"[Z\u00fcrich  ][abc][    Z\u00fc]");
  // Precision never splits a surrogate pair.
  EXPECT_EQ(comrt::format16(u"%.2ls", u"a\U0001F600"), u"a");
  SysFreeString(bstr);
}

// The log lines' form: UTF-16 text as UTF-8, 8-bit text as it stands.
TEST(Format, Utf8OutputKeepsEveryCharacter) {
  BSTR bstr = SysAllocString(u"Petrović");
  // Width counts bytes of the UTF-8 output here. The last argument takes two bytes, so "%-4ls"
  // adds only two spaces.
  EXPECT_EQ(comrt::format_utf8("%d\t%ls\t%s\t%ls\t%ls|%-4ls|", 7, bstr, "Z\u00fcrich",
                               std::u16string(u"\u03a0\u6f22\U0001F600"),
                               static_cast<BSTR>(nullptr), u"\u00e9"),
            "7\tPetrovi\u0107\tZ\u00fcrich\t\u03a0\u6f22\U0001F600\t(null)|\u00e9  |");
  SysFreeString(bstr);
}

TEST(Format, CharacterConversions) {
  // An int is taken as a character code, so 66 gives 'B'. The expected text is split in two
  // because "\x80B" would be read as a single escape.
  EXPECT_EQ(comrt::format("%c%c%c", 'a', u'\u20ac', 66),
            "a\x80"
            "B");
  EXPECT_EQ(comrt::format("%c", u'\u6f22'), "?");
  // The narrow 0x80 goes through Windows-1252 to the euro sign, and the code 0x1F600 becomes a
  // surrogate pair.
  EXPECT_EQ(comrt::format16(u"%c%c%c", '\x80', u'\u6f22', 0x1F600), u"\u20ac\u6f22\U0001F600");
  EXPECT_EQ(comrt::format("%d", 'A'), "65");
}

// A number is converted to what the directive needs: "%d" cuts off decimals, clamps to the 64-bit
// range and turns NaN into 0. Text under a numeric directive prints as text and keeps the width. A
// directive without an argument prints nothing, surplus arguments are ignored, and unknown
// directives are copied as they stand. "%n" uses up its argument but writes nothing.
TEST(Format, MismatchedArgumentsNeverCrash) {
  struct Case {
    std::string got;
    std::string want;
  };
  const Case cases[] = {
      {comrt::format("%f", 3), "3.000000"},
      {comrt::format("%.1f", static_cast<DWORD>(4000000000u)), "4000000000.0"},
      {comrt::format("%d", 2.9), "2"},
      {comrt::format("%d", -2.9), "-2"},
      {comrt::format("%d", 1e300), "9223372036854775807"},
      {comrt::format("%d", -1e300), "-9223372036854775808"},
      {comrt::format("%d", NAN), "0"},
      {comrt::format("%5d|%x", "abc", u"wide"), "  abc|wide"},
      {comrt::format("%s|%s|%s", 42, -7, 1.5), "42|-7|1.5"},
      {comrt::format("%s", static_cast<void*>(nullptr)), "(nil)"},
      {comrt::format("a%db%sc%f"), "abc"},
      {comrt::format("%d %n%d", 1, nullptr, 2), "1 2"},
      {comrt::format("%M %1V %", 1), "%M %1V %"},
      {comrt::format("100%"), "100%"},
      {comrt::format("%d", 1, 2, 3), "1"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

// Each star takes an argument ahead of the value, width before precision. A negative width means
// left alignment, so -5 pads on the right to five; a negative precision counts as none, which
// gives the default six decimals.
TEST(Format, StarWidthAndPrecision) {
  EXPECT_EQ(comrt::format("[%*d]", 5, 42), "[   42]");
  EXPECT_EQ(comrt::format("[%*d]", -5, 42), "[42   ]");
  EXPECT_EQ(comrt::format("[%.*f]", 2, 3.14159), "[3.14]");
  EXPECT_EQ(comrt::format("[%.*f]", -1, 3.14159), "[3.141590]");
  EXPECT_EQ(comrt::format("[%*.*s]", 6, 2, "abcdef"), "[    ab]");
  // An absurd width from an argument is clamped instead of exhausting memory.
  EXPECT_LE(comrt::format("%*d", INT32_MAX, 1).size(), size_t(1) << 20);
}

TEST(Format, UnicodeOutputMatchesNarrowOutput) {
  const char* const formats[] = {"%08.3f|%-6d|%+e|%#x|%g", "%010.2f|%04d|% i|%.10f|%G"};
  for (const char* f : formats) {
    const std::string narrow = comrt::format(f, 1234.5678, -42, 0.001, 255, 1e-10);
    // The formats are plain ASCII, so widening them character by character is enough; the same
    // holds for the narrow result compared below.
    const std::u16string fmt16(f, f + std::char_traits<char>::length(f));
    const std::u16string wide = comrt::format16(fmt16, 1234.5678, -42, 0.001, 255, 1e-10);
    EXPECT_EQ(wide, std::u16string(narrow.begin(), narrow.end()));
  }
}

// The target string keeps what it holds, and its character type decides between 8-bit and UTF-16
// output.
TEST(Format, FormatToAppends) {
  std::string s = "x=";
  comrt::format_to(s, "%d", 5);
  comrt::format_to(s, ", y=%s", "b");
  EXPECT_EQ(s, "x=5, y=b");
  std::u16string w = u"a";
  comrt::format_to(w, u"%c", u'b');
  EXPECT_EQ(w, u"ab");
}

TEST(Format, IgnoresTheProcessLocale) {
  const char* old = std::setlocale(LC_ALL, nullptr);
  const std::string saved = old ? old : "C";
  // German writes a decimal comma, so a formatter that followed the locale would give "1234,50". A
  // failed setlocale changes nothing, so the skip has nothing to restore.
  if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "de_DE.UTF-8 is not installed";
  const std::string fixed = comrt::format("%.2f|%010.2f|%g|%e", 1234.5, 1234.5, 0.5, 2.5);
  const std::u16string wide = comrt::format16(u"%.2f", 1234.5);
  // Both results are taken before this line, so the old locale is back before the checks run.
  std::setlocale(LC_ALL, saved.c_str());
  EXPECT_EQ(fixed, "1234.50|0001234.50|0.5|2.500000e+00");
  EXPECT_EQ(wide, u"1234.50");
}

}  // namespace
