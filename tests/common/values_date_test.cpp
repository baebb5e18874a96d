/*
 * Checks the conversions between calendar fields, OLE dates (days since 1899-12-30 as a double),
 * FILETIME and time_t, and then the file existence test. Tables hold hand-picked limits and
 * rounding cases, and the round trips feed the output of one direction into the other. Local time
 * tests depend on the TZ variable of the whole process, so they set it for the length of a block.
 * The file tests work in a folder created before and deleted after each test.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>

#include "common/DateHelpers.h"
#include "common/FileHelpers.h"

namespace {

// Does not check its arguments, so impossible dates reach the code under test. The day of the week
// stays 0 whatever the date, and ExpectFields leaves it out for the callers to compare.
SYSTEMTIME Make(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
  SYSTEMTIME st{};
  st.wYear = static_cast<WORD>(y);
  st.wMonth = static_cast<WORD>(mo);
  st.wDay = static_cast<WORD>(d);
  st.wHour = static_cast<WORD>(h);
  st.wMinute = static_cast<WORD>(mi);
  st.wSecond = static_cast<WORD>(s);
  st.wMilliseconds = static_cast<WORD>(ms);
  return st;
}

void ExpectFields(const SYSTEMTIME& st, int y, int mo, int d, int h, int mi, int s, int ms) {
  EXPECT_EQ(st.wYear, y);
  EXPECT_EQ(st.wMonth, mo);
  EXPECT_EQ(st.wDay, d);
  EXPECT_EQ(st.wHour, h);
  EXPECT_EQ(st.wMinute, mi);
  EXPECT_EQ(st.wSecond, s);
  EXPECT_EQ(st.wMilliseconds, ms);
}

// Gives the double nearest to the decimal text, independent of the locale, so that results rounded
// to ten decimals can be compared exactly. Text that is no number gives 0.
double Parse(const char* text) {
  double v = 0;
  std::from_chars(text, text + std::char_traits<char>::length(text), v);
  return v;
}

struct DateCase {
  SYSTEMTIME st;
  double date;
};

TEST(Date, SystemTimeToOleDate) {
  // 1900-01-01 12:00 is two days and a half after the start, hence 2.5. Before the start the time
  // is added to the size of the number: 1899-12-29 06:00 is day -1 with a quarter day, written
  // -1.25. One millisecond is about 0.0000000116 days.
  const DateCase cases[] = {
      {Make(1899, 12, 30), 0.0},
      {Make(1900, 1, 1, 12), 2.5},
      {Make(1899, 12, 29, 6), -1.25},
      {Make(2008, 2, 29), 39507.0},
      {Make(2009, 7, 1), 39995.0},
      {Make(2000, 2, 29, 18), 36585.75},
      {Make(1850, 6, 15, 12), -18095.5},
      {Make(100, 1, 1), -657434.0},
      {Make(9999, 12, 31), 2958465.0},
      // Rounded to 10 decimals, as printed and read back.
      {Make(2000, 1, 1, 12, 0, 0, 1), Parse("36526.5000000116")},
      {Make(2000, 1, 1, 0, 0, 1), Parse("36526.0000115741")},
      // 1000 milliseconds pass and count as the next second.
      {Make(2000, 1, 1, 0, 0, 0, 1000), Parse("36526.0000115741")},
  };
  for (const DateCase& c : cases) {
    // No case expects -99, so a conversion that reports success without writing its result is
    // noticed.
    DATE date = -99;
    ASSERT_TRUE(SystemTimeToOleDate(c.st, date)) << c.date;
    EXPECT_EQ(date, c.date);
  }
}

TEST(Date, SystemTimeToOleDateRejectsInvalidFields) {
  // Each row breaks one limit. 1900 is no leap year, as a century not divisible by 400, and 1001
  // milliseconds is the first value past the accepted 1000.
  const SYSTEMTIME invalid[] = {
      Make(2009, 2, 29),       Make(1900, 2, 29),          Make(10000, 1, 1),
      Make(2000, 0, 1),        Make(2000, 13, 1),          Make(2000, 1, 0),
      Make(2000, 4, 31),       Make(2000, 1, 32),          Make(2000, 1, 1, 24),
      Make(2000, 1, 1, 0, 60), Make(2000, 1, 1, 0, 0, 60), Make(2000, 1, 1, 0, 0, 0, 1001),
  };
  for (const SYSTEMTIME& st : invalid) {
    DATE date = 0;
    EXPECT_FALSE(SystemTimeToOleDate(st, date))
        << st.wYear << "-" << st.wMonth << "-" << st.wDay << " " << st.wHour << ":" << st.wMinute
        << ":" << st.wSecond << "." << st.wMilliseconds;
  }
}

TEST(Date, OleDateToSystemTime) {
  struct Case {
    double date;
    int y, mo, d, h, mi, s, ms;
    int dayOfWeek;
  };
  // 0.9999999999 of a day is 86399999.99 milliseconds, which rounds to a full day and moves to the
  // 31st; 0.99999999 gives 86399999.14 and stays at 23:59:59.999. Day 0 can be written with either
  // sign: 0.99999999 and -0.99999999 are the same moment.
  const Case cases[] = {
      {0.0, 1899, 12, 30, 0, 0, 0, 0, 6},
      {2.5, 1900, 1, 1, 12, 0, 0, 0, 1},
      {-1.25, 1899, 12, 29, 6, 0, 0, 0, 5},
      {-0.5, 1899, 12, 30, 12, 0, 0, 0, 6},
      {39995.0, 2009, 7, 1, 0, 0, 0, 0, 3},
      {2958465.0, 9999, 12, 31, 0, 0, 0, 0, 5},
      {-657434.0, 100, 1, 1, 0, 0, 0, 0, 5},
      {Parse("36526.5000000116"), 2000, 1, 1, 12, 0, 0, 1, 6},
      // Half a millisecond rounds to the nearest one, across midnight too.
      {0.9999999999, 1899, 12, 31, 0, 0, 0, 0, 0},
      {0.99999999, 1899, 12, 30, 23, 59, 59, 999, 6},
      {-18095.75, 1850, 6, 15, 18, 0, 0, 0, 6},
      // Before 1899-12-30 the day is the whole part and the time counts
      // forward within it: rounding up to midnight gives the day after.
      {-1.99999999999, 1899, 12, 30, 0, 0, 0, 0, 6},
      {-2.9999999999, 1899, 12, 29, 0, 0, 0, 0, 5},
      {-0.99999999, 1899, 12, 30, 23, 59, 59, 999, 6},
      {-2.00000000001, 1899, 12, 28, 0, 0, 0, 0, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.date);
    SYSTEMTIME st{};
    ASSERT_TRUE(OleDateToSystemTime(c.date, st));
    ExpectFields(st, c.y, c.mo, c.d, c.h, c.mi, c.s, c.ms);
    EXPECT_EQ(st.wDayOfWeek, c.dayOfWeek);
  }
  SYSTEMTIME st{};
  // The upper limit is the start of 9999-12-31 itself, so noon on that day is already refused, and
  // -657434.5 is refused at the lower end.
  EXPECT_FALSE(OleDateToSystemTime(2958465.5, st));
  EXPECT_FALSE(OleDateToSystemTime(2958466.0, st));
  EXPECT_FALSE(OleDateToSystemTime(-657434.5, st));
  EXPECT_FALSE(OleDateToSystemTime(std::nan(""), st));
  EXPECT_FALSE(OleDateToSystemTime(std::numeric_limits<double>::infinity(), st));
}

TEST(Date, EveryDayOfTheRangeRoundTrips) {
  for (int64_t day = -657434; day <= 2958465; ++day) {
    SYSTEMTIME st{};
    ASSERT_TRUE(OleDateToSystemTime(static_cast<double>(day), st)) << day;
    DATE back = 0;
    ASSERT_TRUE(SystemTimeToOleDate(st, back)) << day;
    ASSERT_EQ(back, static_cast<double>(day));
  }
}

TEST(Date, TimesOfDayRoundTrip) {
  // Ten decimals of a day resolve about 9 microseconds, fine enough to get every millisecond back.
  // The 1600, 1850 and 1899 rows are negative dates, and the year 9999 row uses the 30th because
  // the last day takes no time of day.
  const SYSTEMTIME times[] = {
      Make(2009, 7, 1, 23, 59, 59, 999),   Make(1850, 6, 15, 18, 30, 15, 250),
      Make(1899, 12, 29, 0, 0, 0, 1),      Make(1600, 3, 1, 7, 8, 9, 10),
      Make(9999, 12, 30, 23, 59, 59, 999), Make(2024, 2, 29, 12, 34, 56, 789),
  };
  for (const SYSTEMTIME& st : times) {
    DATE date = 0;
    ASSERT_TRUE(SystemTimeToOleDate(st, date));
    SYSTEMTIME back{};
    ASSERT_TRUE(OleDateToSystemTime(date, back)) << date;
    ExpectFields(back, st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond,
                 st.wMilliseconds);
  }
}

uint64_t Units(const FILETIME& ft) {
  // The high half is widened before the shift, as shifting a 32-bit value by 32 is undefined.
  return (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

TEST(Date, TimeToFileTime) {
  FILETIME ft{};
  EXPECT_TRUE(TimeToFileTime(0, ft));
  // 11644473600 seconds lie between 1601-01-01, where FILETIME starts, and 1970-01-01, and each
  // second has 10000000 units.
  EXPECT_EQ(Units(ft), 11644473600ull * 10000000ull);
  // -1 is reported, but the FILETIME is still written.
  EXPECT_FALSE(TimeToFileTime(-1, ft));
  EXPECT_EQ(Units(ft), 11644473599ull * 10000000ull);
  // After January 2038 the seconds no longer fit 32 bits; the FILETIME keeps them.
  EXPECT_TRUE(TimeToFileTime(static_cast<time_t>(2147483648LL), ft));
  EXPECT_EQ(Units(ft), 137919572480000000ull);
  EXPECT_TRUE(TimeToFileTime(static_cast<time_t>(-11644473600LL), ft));
  EXPECT_EQ(Units(ft), 0u);
  // Outside what a FILETIME can count.
  ft.dwLowDateTime = ft.dwHighDateTime = 7;
  // The fields were set to 7 just before, so reading 0 shows that a refused time clears the
  // output.
  EXPECT_FALSE(TimeToFileTime(static_cast<time_t>(-11644473601LL), ft));
  EXPECT_EQ(Units(ft), 0u);
  EXPECT_FALSE(TimeToFileTime(std::numeric_limits<time_t>::max(), ft));
}

// Runs a test body under the given time zone and restores the old one.
class LocalTimeZone {
 public:
  explicit LocalTimeZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) {
      had_ = true;
      // Copied into a string because the pointer from getenv may no longer be valid after setenv.
      // had_ keeps an unset variable apart from an empty one, so the destructor can restore
      // either.
      old_ = old;
    }
    setenv("TZ", zone, 1);
    tzset();
  }
  ~LocalTimeZone() {
    if (had_) {
      setenv("TZ", old_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  bool had_ = false;
  std::string old_;
};

TEST(Date, LocalTimeConversions) {
  {
    LocalTimeZone utc("UTC0");
    SYSTEMTIME st{};
    TimeToLocalSystemTime(0, st);
    ExpectFields(st, 1970, 1, 1, 0, 0, 0, 0);
    EXPECT_EQ(st.wDayOfWeek, 4);
    time_t t = 0;
    // The 999 milliseconds are dropped, not rounded up to the next second.
    EXPECT_TRUE(SystemTimeToTime(Make(2009, 7, 1, 12, 0, 0, 999), t));
    EXPECT_EQ(t, 1246449600);
  }
  {
    // Central European time with its summer rule: each date gets the offset
    // in force on that date, not today's.
    LocalTimeZone cet("CET-1CEST,M3.5.0,M10.5.0/3");
    // The sign in a POSIX zone is reversed: CET-1 is one hour ahead of UTC. Noon UTC is therefore
    // 13:00 in January and 14:00 in July, under summer time.
    SYSTEMTIME summer{}, winter{};
    TimeToLocalSystemTime(1246449600, summer);  // 2009-07-01 12:00 UTC
    ExpectFields(summer, 2009, 7, 1, 14, 0, 0, 0);
    TimeToLocalSystemTime(1230811200, winter);  // 2009-01-01 12:00 UTC
    ExpectFields(winter, 2009, 1, 1, 13, 0, 0, 0);
    time_t t = 0;
    EXPECT_TRUE(SystemTimeToTime(Make(2009, 7, 1, 14), t));
    EXPECT_EQ(t, 1246449600);
    EXPECT_TRUE(SystemTimeToTime(Make(2009, 1, 1, 13), t));
    EXPECT_EQ(t, 1230811200);
  }
}

class File : public testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test programs running at the same time out of each other's folder, and
    // the accented letters put non-ASCII characters into every path built from it.
    folder_ = std::filesystem::path(CORVANTA_TEST_DIR) /
              ("values_file_" + std::to_string(getpid()) + "_ünï");
    std::filesystem::create_directories(folder_);
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // test body starts.
    std::ofstream(folder_ / "Grüße.txt") << "x";
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  // The tail is appended as it stands and must bring its own separator; an empty one names the
  // folder itself.
  CBstrEx Path(const std::string& tail) const { return CBstrEx::FromUtf8(folder_.string() + tail); }

  std::filesystem::path folder_;
};

TEST_F(File, ExistsTakesUtf8PathsAndBothSeparators) {
  EXPECT_TRUE(FileExists(Path("/Grüße.txt")));
  EXPECT_TRUE(FileExists(Path("\\Grüße.txt")));
  EXPECT_TRUE(FileExists(Path("")));
  // Folders count as existing, with or without a trailing separator, but a separator after a file
  // name makes the path fail.
  EXPECT_TRUE(FileExists(Path("/")));
  EXPECT_TRUE(FileExists(Path("\\")));
  EXPECT_FALSE(FileExists(Path("/Grusse.txt")));
  EXPECT_FALSE(FileExists(Path("/Grüße.txt/")));
  EXPECT_FALSE(FileExists(CBstrEx()));
  EXPECT_FALSE(FileExists(CBstrEx(u"")));
  // A name with an embedded zero is not the shorter name before it.
  const std::u16string withZero = std::u16string(Path("/Grüße.txt").View()) + u'\0' + u"x";
  // Passed as a view to keep the full length. Read as a C string it would end at the zero and name
  // the file that does exist.
  EXPECT_FALSE(FileExists(CBstrEx(std::u16string_view(withZero))));
}

}  // namespace
