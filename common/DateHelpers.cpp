/*
 * Converts points in time between time_t, FILETIME, SYSTEMTIME and the OLE DATE, a count of days
 * whose fraction is the time of day. SYSTEMTIME is the middle form: a time_t can reach a DATE by
 * way of local time, and come back the same way. Only the steps between time_t and SYSTEMTIME
 * apply the time zone; the DATE steps are plain calendar arithmetic. Failure is reported by a
 * false result, except in TimeToLocalSystemTime, which leaves all fields zero.
 */
#include "common/DateHelpers.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

#include "comrt/calendar.hpp"

namespace {

// Seconds from 1601-01-01 to 1970-01-01, and FILETIME units per second.
constexpr int64_t kFileTimeEpochSeconds = 11644473600;
constexpr int64_t kFileTimeUnitsPerSecond = 10000000;
// Days from 1899-12-30 (DATE 0) to 1970-01-01.
constexpr int64_t kOleDaysBeforeUnixEpoch = 25569;
constexpr double kMillisecondsPerDay = 86400000.0;
constexpr DATE kFirstOleDate = -657434.0;  // 0100-01-01
constexpr DATE kLastOleDate = 2958465.0;   // 9999-12-31

constexpr int kDaysBeforeMonth[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
constexpr int kDaysInMonth[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

bool IsLeapYear(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The value printed with "%.10f" and read back, without the locale.
double RoundToTenDecimals(double value) {
  // Ten decimals of a day are 8.64 microseconds, so the rounding drops floating-point noise and
  // keeps the milliseconds.
  char buffer[64];
  const auto printed =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 10);
  if (printed.ec != std::errc()) return value;
  double rounded = value;
  std::from_chars(buffer, printed.ptr, rounded, std::chars_format::fixed);
  return rounded;
}

void FillFromTm(const std::tm& tm, SYSTEMTIME& st) {
  st.wYear = static_cast<WORD>(tm.tm_year + 1900);
  st.wMonth = static_cast<WORD>(tm.tm_mon + 1);
  st.wDayOfWeek = static_cast<WORD>(tm.tm_wday);
  st.wDay = static_cast<WORD>(tm.tm_mday);
  st.wHour = static_cast<WORD>(tm.tm_hour);
  st.wMinute = static_cast<WORD>(tm.tm_min);
  // SYSTEMTIME cannot hold a leap second.
  st.wSecond = static_cast<WORD>(tm.tm_sec > 59 ? 59 : tm.tm_sec);
  st.wMilliseconds = 0;
}

}  // namespace

bool TimeToFileTime(time_t t, FILETIME& fileTime) {
  const int64_t seconds = static_cast<int64_t>(t);
  // The last second whose count of units since 1601 still fits a signed 64-bit number.
  constexpr int64_t kLastSeconds =
      std::numeric_limits<int64_t>::max() / kFileTimeUnitsPerSecond - kFileTimeEpochSeconds;
  if (seconds < -kFileTimeEpochSeconds || seconds > kLastSeconds) {
    fileTime.dwLowDateTime = 0;
    fileTime.dwHighDateTime = 0;
    return false;
  }
  const uint64_t units =
      static_cast<uint64_t>(seconds + kFileTimeEpochSeconds) * kFileTimeUnitsPerSecond;
  fileTime.dwLowDateTime = static_cast<DWORD>(units & 0xFFFFFFFFu);
  fileTime.dwHighDateTime = static_cast<DWORD>(units >> 32);
  // -1 is the C library's mark for a failed time, so it gives false although fileTime is filled.
  return seconds != -1;
}

void TimeToLocalSystemTime(time_t t, SYSTEMTIME& localTime) {
  FILETIME ignored;
  TimeToFileTime(t, ignored);
  localTime = SYSTEMTIME{};
  std::tm tm{};
  if (!localtime_r(&t, &tm)) return;
  FillFromTm(tm, localTime);
}

bool SystemTimeToTime(const SYSTEMTIME& localTime, time_t& t) {
  std::tm tm{};
  tm.tm_sec = localTime.wSecond;
  tm.tm_min = localTime.wMinute;
  tm.tm_hour = localTime.wHour;
  tm.tm_mday = localTime.wDay;
  tm.tm_mon = localTime.wMonth - 1;
  tm.tm_year = localTime.wYear - 1900;
  // A negative value lets mktime find out itself whether daylight saving time holds on that date.
  tm.tm_isdst = -1;
  t = std::mktime(&tm);
  return t != static_cast<time_t>(-1);
}

bool SystemTimeToOleDate(const SYSTEMTIME& st, DATE& date) {
  const int64_t year = st.wYear;
  // The month is checked first because it indexes the day tables below.
  if (year > 9999 || st.wMonth == 0 || st.wMonth > 12) return false;
  const bool leap = IsLeapYear(year);
  const int month = st.wMonth - 1;
  const int daysInMonth = kDaysInMonth[month] + (leap && month == 1 ? 1 : 0);
  if (st.wDay == 0 || st.wDay > daysInMonth) return false;
  if (st.wHour > 23 || st.wMinute > 59 || st.wSecond > 59 || st.wMilliseconds > 1000) return false;

  int64_t days =
      year * 365 + year / 4 - year / 100 + year / 400 + kDaysBeforeMonth[month] + st.wDay;
  // The term year / 4 has already counted this year's leap day, which January and February have
  // not reached. 2000-01-01 gives 730486, less 1 and less 693959: 36526.
  if (leap && month < 2) --days;
  // This offset makes 1899-12-30 day 0: 693595 for the year, 334 for the months and 30 for the
  // day.
  days -= 693959;
  const int64_t milliseconds =
      ((int64_t{st.wHour} * 60 + st.wMinute) * 60 + st.wSecond) * 1000 + st.wMilliseconds;
  const double fraction = static_cast<double>(milliseconds) / kMillisecondsPerDay;
  // Before day 0 the time is subtracted, since the fraction counts by its magnitude: 06:00 on day
  // -1 is -1.25.
  const double value =
      days < 0 ? static_cast<double>(days) - fraction : static_cast<double>(days) + fraction;
  // A whole day is exact as it stands; only a time of day needs rounding.
  date = milliseconds == 0 ? value : RoundToTenDecimals(value);
  return true;
}

bool OleDateToSystemTime(DATE date, SYSTEMTIME& st) {
  // Written as a negated range so that NaN, which fails both comparisons, is refused too.
  if (!(date >= kFirstOleDate && date <= kLastOleDate)) return false;
  // The whole part is the day and the fraction's magnitude the time of that
  // day, before 1899-12-30 too (-1.25 is 1899-12-29 06:00). A time that
  // rounds up to midnight is the next calendar day, whichever the sign.
  const double whole = std::trunc(date);
  int64_t days = static_cast<int64_t>(whole);
  int64_t milliseconds = std::llround(std::fabs(date - whole) * kMillisecondsPerDay);
  if (milliseconds >= kMillisecondsPerDay) {
    if (whole + 1 > kLastOleDate) {
      milliseconds = kMillisecondsPerDay - 1;
    } else {
      milliseconds = 0;
      ++days;
    }
  }

  // Negative before 1970, hence the added 7 in the weekday step: -1 gives (-1 + 7 + 4) % 7 = 3, a
  // Wednesday.
  const int64_t unixDays = days - kOleDaysBeforeUnixEpoch;
  int64_t year;
  unsigned month, day;
  comrt::civil_from_days(unixDays, year, month, day);
  st.wYear = static_cast<WORD>(year);
  st.wMonth = static_cast<WORD>(month);
  st.wDay = static_cast<WORD>(day);
  // 1970-01-01 was a Thursday (4); Sunday is 0.
  st.wDayOfWeek = static_cast<WORD>(((unixDays % 7) + 7 + 4) % 7);
  // A fraction of 0.75 makes 64800000 milliseconds, which give 18:00:00.000.
  st.wHour = static_cast<WORD>(milliseconds / 3600000);
  st.wMinute = static_cast<WORD>(milliseconds / 60000 % 60);
  st.wSecond = static_cast<WORD>(milliseconds / 1000 % 60);
  st.wMilliseconds = static_cast<WORD>(milliseconds % 1000);
  return true;
}
