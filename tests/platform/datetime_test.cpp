/*
 * Checks the conversions between SYSTEMTIME and two scalar forms of time, the Automation DATE
 * (days as a double, 0 being 30 December 1899) and FILETIME (100 ns ticks since 1601), and then
 * the task memory allocator. The tables pair a calendar time with its number and run it in both
 * directions, so an error in one conversion cannot hide behind its inverse. The tests share no
 * state.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "comrt/oleauto.h"

namespace {

// Leaves wDayOfWeek at 0, so a weekday read back in a test was worked out by the conversion and
// not copied from its input.
SYSTEMTIME make(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
  SYSTEMTIME st{};
  st.wYear = WORD(y);
  st.wMonth = WORD(mo);
  st.wDay = WORD(d);
  st.wHour = WORD(h);
  st.wMinute = WORD(mi);
  st.wSecond = WORD(s);
  st.wMilliseconds = WORD(ms);
  return st;
}

// Leaves out milliseconds and the weekday; tests that care about those compare them separately.
bool same_time(const SYSTEMTIME& a, const SYSTEMTIME& b) {
  return a.wYear == b.wYear && a.wMonth == b.wMonth && a.wDay == b.wDay && a.wHour == b.wHour &&
         a.wMinute == b.wMinute && a.wSecond == b.wSecond;
}

TEST(DateTime, KnownDates) {
  struct Case {
    SYSTEMTIME st;
    double date;
    WORD day_of_week;
  };
  // The whole part picks the day and the size of the fraction the time: -1.25 is day -1 at 0.25 *
  // 24 = 6 hours, so 29 December 06:00 and not 28 December 18:00. The last two rows are the first
  // and last days a DATE can hold.
  const Case cases[] = {
      {make(1899, 12, 30), 0.0, 6},       {make(1900, 1, 1), 2.0, 1},
      {make(2000, 1, 1, 12), 36526.5, 6}, {make(2024, 2, 29, 18), 45351.75, 4},
      {make(1899, 12, 29, 6), -1.25, 5},  // negative day, time still counts forward
      {make(1899, 12, 29, 18), -1.75, 5}, {make(1800, 1, 1), -36522.0, 3},
      {make(100, 1, 1), -657434.0, 5},    {make(9999, 12, 31), 2958465.0, 5},
  };
  for (const Case& c : cases) {
    // No row expects 99, so a conversion that succeeds without writing its result is noticed.
    double date = 99;
    ASSERT_TRUE(SystemTimeToVariantTime(&c.st, &date)) << c.date;
    EXPECT_DOUBLE_EQ(date, c.date);
    SYSTEMTIME back{};
    ASSERT_TRUE(VariantTimeToSystemTime(c.date, &back)) << c.date;
    EXPECT_TRUE(same_time(back, c.st)) << c.date;
    EXPECT_EQ(back.wDayOfWeek, c.day_of_week) << c.date;
    EXPECT_EQ(back.wMilliseconds, 0);
  }
}

TEST(DateTime, InvalidFieldsAreRejected) {
  const SYSTEMTIME bad[] = {
      make(2023, 0, 1),           make(2023, 13, 1), make(2023, 1, 0),     make(2023, 4, 31),
      make(1900, 2, 29),          make(2023, 2, 29), make(2023, 1, 1, 24), make(2023, 1, 1, 0, 60),
      make(2023, 1, 1, 0, 0, 60), make(99, 12, 31),  make(10000, 1, 1)};
  for (const SYSTEMTIME& st : bad) {
    double date = 0;
    EXPECT_FALSE(SystemTimeToVariantTime(&st, &date))
        << st.wYear << "-" << st.wMonth << "-" << st.wDay;
  }
  double date = 0;
  // 2000 is a leap year because 400 divides it, while 1900 in the list above is not.
  const SYSTEMTIME leap = make(2000, 2, 29);
  EXPECT_TRUE(SystemTimeToVariantTime(&leap, &date));
  // Milliseconds are ignored, not rounded.
  const SYSTEMTIME ms = make(2000, 1, 1, 0, 0, 0, 999);
  ASSERT_TRUE(SystemTimeToVariantTime(&ms, &date));
  EXPECT_EQ(date, 36526.0);
  EXPECT_FALSE(SystemTimeToVariantTime(nullptr, &date));

  SYSTEMTIME st{};
  // The two finite values lie one whole day outside the range; NaN compares false with every
  // bound, so it needs a check of its own.
  for (const double d : {-657435.0, 2958466.0, double(NAN), double(INFINITY)}) {
    EXPECT_FALSE(VariantTimeToSystemTime(d, &st)) << d;
  }
}

TEST(DateTime, EveryYearRoundTrips) {
  for (int y = 100; y <= 9999; ++y) {
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    // These times of day are mostly not exact binary fractions, so the round trip holds only if
    // the way back rounds to the nearest second.
    const SYSTEMTIME days[] = {make(y, 1, 1, 13, 45, 30), make(y, 2, leap ? 29 : 28, 23, 59, 59),
                               make(y, 12, 31, 0, 0, 1)};
    for (const SYSTEMTIME& st : days) {
      double date = 0;
      ASSERT_TRUE(SystemTimeToVariantTime(&st, &date)) << y;
      SYSTEMTIME back{};
      ASSERT_TRUE(VariantTimeToSystemTime(date, &back)) << y;
      ASSERT_TRUE(same_time(st, back)) << y << "-" << st.wMonth << "-" << st.wDay;
    }
    SYSTEMTIME feb29 = make(y, 2, 29);
    double date = 0;
    ASSERT_EQ(SystemTimeToVariantTime(&feb29, &date) != 0, leap) << y;
  }
}

TEST(DateTime, RoundsToTheNearestSecond) {
  SYSTEMTIME st{};
  const double second = 1.0 / 86400;
  ASSERT_TRUE(VariantTimeToSystemTime(36526 + 10 * second + 0.4 * second, &st));
  EXPECT_TRUE(same_time(st, make(2000, 1, 1, 0, 0, 10)));
  ASSERT_TRUE(VariantTimeToSystemTime(36526 + 10 * second + 0.6 * second, &st));
  EXPECT_TRUE(same_time(st, make(2000, 1, 1, 0, 0, 11)));
  // Half a second before midnight rounds into the next day, on both sides of 0.
  ASSERT_TRUE(VariantTimeToSystemTime(36526 - 0.4 * second, &st));
  EXPECT_TRUE(same_time(st, make(2000, 1, 1)));
  // This is -(2 - 0.4 s): day -1 at 0.4 s before its midnight, which rounds up into day 0.
  ASSERT_TRUE(VariantTimeToSystemTime(-1 - (1 - 0.4 * second), &st));
  EXPECT_TRUE(same_time(st, make(1899, 12, 30)));
  // ... except on the last day there is.
  ASSERT_TRUE(VariantTimeToSystemTime(2958466 - 0.4 * second, &st));
  // Rounding up would give 1 January 10000, which is out of range, so the time stays at the last
  // second.
  EXPECT_TRUE(same_time(st, make(9999, 12, 31, 23, 59, 59)));
}

TEST(DateTime, FileTimes) {
  struct Case {
    SYSTEMTIME st;
    uint64_t ticks;
    WORD day_of_week;
  };
  // Unlike DATE, a FILETIME keeps milliseconds: the 250 ms of the third row are the 2500000 ticks
  // at the end of its number.
  const Case cases[] = {
      {make(1601, 1, 1), 0, 1},
      {make(1970, 1, 1), 116444736000000000ull, 4},
      {make(2024, 2, 29, 12, 30, 15, 250), 133536834152500000ull, 4},
      {make(30827, 12, 31, 23, 59, 59, 999), 0x7FFF35F4F06C58F0ull, 5},
  };
  for (const Case& c : cases) {
    FILETIME ft{};
    ASSERT_TRUE(SystemTimeToFileTime(&c.st, &ft)) << c.ticks;
    EXPECT_EQ((uint64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime, c.ticks);
    SYSTEMTIME back{};
    ASSERT_TRUE(FileTimeToSystemTime(&ft, &back));
    EXPECT_TRUE(same_time(back, c.st));
    EXPECT_EQ(back.wMilliseconds, c.st.wMilliseconds);
    EXPECT_EQ(back.wDayOfWeek, c.day_of_week);
  }
  FILETIME ft{};
  // 1600 lies before tick 0, and 1000 ms is refused here although the DATE conversion ignores that
  // field.
  for (const SYSTEMTIME& bad :
       {make(1600, 12, 31), make(2023, 2, 30), make(2023, 1, 1, 0, 0, 0, 1000)}) {
    EXPECT_FALSE(SystemTimeToFileTime(&bad, &ft));
  }
  // The high half sets bit 63, one tick past the largest signed 64-bit count.
  const FILETIME too_big{0, 0x80000000u};
  SYSTEMTIME st{};
  EXPECT_FALSE(FileTimeToSystemTime(&too_big, &st));
}

TEST(TaskMemory, AllocReallocFree) {
  auto* p = static_cast<char*>(CoTaskMemAlloc(4));
  ASSERT_NE(p, nullptr);
  std::memcpy(p, "abc", 4);
  // The block may move, so only the returned pointer is used from here on; the bytes must have
  // moved with it.
  p = static_cast<char*>(CoTaskMemRealloc(p, 1 << 16));
  ASSERT_NE(p, nullptr);
  EXPECT_STREQ(p, "abc");
  CoTaskMemFree(p);
  CoTaskMemFree(nullptr);
  void* fresh = CoTaskMemRealloc(nullptr, 8);
  EXPECT_NE(fresh, nullptr);
  EXPECT_EQ(CoTaskMemRealloc(fresh, 0), nullptr);  // frees
}

}  // namespace
