// Conversions between SYSTEMTIME, the Automation DATE and FILETIME.
//
// DATE counts days from 1899-12-30; the fraction is the time of day. Before
// that day the integer part is negative while the fraction still counts
// forward from midnight: -1.25 is 1899-12-29 06:00, not 1899-12-28 18:00.
#include <cmath>
#include <cstdint>

#include "comrt/calendar.hpp"
#include "comrt/oleauto.h"

namespace {

constexpr int64_t kSecondsPerDay = 86400;
// Days from 1970-01-01 to the DATE epoch 1899-12-30 and to the FILETIME
// epoch 1601-01-01.
constexpr int64_t kDateEpoch = -25569;
constexpr int64_t kFileTimeEpoch = -134774;
// 0100-01-01 and 9999-12-31 as DATE: the range Automation supports.
// The times of day of 0100-01-01 lie down to -657434.99999.
constexpr double kMinDate = -657435.0;  // exclusive
constexpr double kMaxDate = 2958466.0;  // exclusive
constexpr uint64_t kTicksPerSecond = 10000000;

bool is_leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int days_in_month(int y, int m) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && is_leap(y) ? 29 : kDays[m - 1];
}

// 0 is Sunday; 1970-01-01 was a Thursday.
WORD day_of_week(int64_t days_since_1970) {
  return static_cast<WORD>(((days_since_1970 % 7) + 11) % 7);
}

bool valid_fields(const SYSTEMTIME& st, int min_year, int max_year, bool check_ms) {
  return (!check_ms || st.wMilliseconds < 1000) && st.wYear >= min_year && st.wYear <= max_year &&
         st.wMonth >= 1 && st.wMonth <= 12 && st.wDay >= 1 &&
         st.wDay <= days_in_month(st.wYear, st.wMonth) && st.wHour < 24 && st.wMinute < 60 &&
         st.wSecond < 60;
}

void fill(int64_t days_since_1970, int64_t seconds_of_day, WORD ms, SYSTEMTIME* st) {
  int64_t y = 0;
  unsigned m = 0, d = 0;
  comrt::civil_from_days(days_since_1970, y, m, d);
  st->wYear = static_cast<WORD>(y);
  st->wMonth = static_cast<WORD>(m);
  st->wDay = static_cast<WORD>(d);
  st->wDayOfWeek = day_of_week(days_since_1970);
  st->wHour = static_cast<WORD>(seconds_of_day / 3600);
  st->wMinute = static_cast<WORD>(seconds_of_day / 60 % 60);
  st->wSecond = static_cast<WORD>(seconds_of_day % 60);
  st->wMilliseconds = ms;
}

}  // namespace

INT SystemTimeToVariantTime(const SYSTEMTIME* lpSystemTime, DOUBLE* pvtime) {
  if (!lpSystemTime || !pvtime) return FALSE;
  if (!valid_fields(*lpSystemTime, 100, 9999, false)) return FALSE;
  const SYSTEMTIME& st = *lpSystemTime;
  const int64_t day = comrt::days_from_civil(st.wYear, st.wMonth, st.wDay) - kDateEpoch;
  // Milliseconds do not count, as on the platform this mirrors.
  const double time = static_cast<double>(st.wHour * 3600 + st.wMinute * 60 + st.wSecond) /
                      static_cast<double>(kSecondsPerDay);
  *pvtime = day >= 0 ? static_cast<double>(day) + time : static_cast<double>(day) - time;
  return TRUE;
}

INT VariantTimeToSystemTime(DOUBLE vtime, SYSTEMTIME* lpSystemTime) {
  if (!lpSystemTime || !(vtime > kMinDate && vtime < kMaxDate)) return FALSE;
  double whole = std::trunc(vtime);
  int64_t seconds = std::llround(std::fabs(vtime - whole) * static_cast<double>(kSecondsPerDay));
  int64_t day = static_cast<int64_t>(whole);
  if (seconds >= kSecondsPerDay) {
    // Rounded up to midnight: the next calendar day, unless that leaves the
    // supported range, where the last second of the day stays.
    if (day + kDateEpoch + 1 > comrt::days_from_civil(9999, 12, 31)) {
      seconds = kSecondsPerDay - 1;
    } else {
      seconds = 0;
      ++day;
    }
  }
  fill(day + kDateEpoch, seconds, 0, lpSystemTime);
  return TRUE;
}

BOOL SystemTimeToFileTime(const SYSTEMTIME* lpSystemTime, FILETIME* lpFileTime) {
  if (!lpSystemTime || !lpFileTime) return FALSE;
  if (!valid_fields(*lpSystemTime, 1601, 30827, true)) return FALSE;
  const SYSTEMTIME& st = *lpSystemTime;
  const int64_t days = comrt::days_from_civil(st.wYear, st.wMonth, st.wDay) - kFileTimeEpoch;
  const uint64_t seconds = static_cast<uint64_t>(days) * kSecondsPerDay + st.wHour * 3600u +
                           st.wMinute * 60u + st.wSecond;
  const uint64_t ticks = seconds * kTicksPerSecond + st.wMilliseconds * 10000ull;
  lpFileTime->dwLowDateTime = static_cast<DWORD>(ticks);
  lpFileTime->dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  return TRUE;
}

BOOL FileTimeToSystemTime(const FILETIME* lpFileTime, SYSTEMTIME* lpSystemTime) {
  if (!lpFileTime || !lpSystemTime) return FALSE;
  const uint64_t ticks =
      (static_cast<uint64_t>(lpFileTime->dwHighDateTime) << 32) | lpFileTime->dwLowDateTime;
  if (ticks > 0x7FFFFFFFFFFFFFFFull) return FALSE;
  const uint64_t seconds = ticks / kTicksPerSecond;
  const WORD ms = static_cast<WORD>(ticks % kTicksPerSecond / 10000);
  const int64_t days = static_cast<int64_t>(seconds / kSecondsPerDay);
  fill(days + kFileTimeEpoch, static_cast<int64_t>(seconds % kSecondsPerDay), ms, lpSystemTime);
  return TRUE;
}

namespace comrt {

int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void civil_from_days(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y = static_cast<int64_t>(yoe) + era * 400 + (m <= 2 ? 1 : 0);
}

}  // namespace comrt
