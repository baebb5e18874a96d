// Last error, tick counts, clock and sleep.
#include "comrt/win32.h"

#include <errno.h>
#include <limits.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

namespace {

thread_local DWORD t_last_error = 0;

ULONGLONG monotonic_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<ULONGLONG>(ts.tv_sec) * 1000u + static_cast<ULONGLONG>(ts.tv_nsec) / 1000000u;
}

void fill(const tm& t, long nsec, LPSYSTEMTIME st) {
  st->wYear = static_cast<WORD>(t.tm_year + 1900);
  st->wMonth = static_cast<WORD>(t.tm_mon + 1);
  st->wDayOfWeek = static_cast<WORD>(t.tm_wday);
  st->wDay = static_cast<WORD>(t.tm_mday);
  st->wHour = static_cast<WORD>(t.tm_hour);
  st->wMinute = static_cast<WORD>(t.tm_min);
  // A leap second shows as :59, as SYSTEMTIME cannot hold 60.
  st->wSecond = static_cast<WORD>(t.tm_sec > 59 ? 59 : t.tm_sec);
  st->wMilliseconds = static_cast<WORD>(nsec / 1000000);
}

}  // namespace

DWORD GetLastError(void) { return t_last_error; }

void SetLastError(DWORD dwErrCode) { t_last_error = dwErrCode; }

DWORD GetTickCount(void) { return static_cast<DWORD>(monotonic_ms()); }

ULONGLONG GetTickCount64(void) { return monotonic_ms(); }

void GetLocalTime(LPSYSTEMTIME lpSystemTime) {
  if (!lpSystemTime) return;
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  // The time zone's rules are walked under its lock for every conversion:
  // the thread keeps the last second's local time for the calls of that
  // same second (a log writes several a second).
  thread_local struct {
    bool valid = false;
    time_t second = 0;
    tm local{};
  } kept;
  if (!kept.valid || kept.second != ts.tv_sec) {
    kept.valid = localtime_r(&ts.tv_sec, &kept.local) != nullptr;
    kept.second = ts.tv_sec;
    if (!kept.valid) kept.local = tm{};
  }
  fill(kept.local, ts.tv_nsec, lpSystemTime);
}

void GetSystemTime(LPSYSTEMTIME lpSystemTime) {
  if (!lpSystemTime) return;
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  tm t{};
  gmtime_r(&ts.tv_sec, &t);
  fill(t, ts.tv_nsec, lpSystemTime);
}

void Sleep(DWORD dwMilliseconds) {
  timespec req{static_cast<time_t>(dwMilliseconds / 1000),
               static_cast<long>(dwMilliseconds % 1000) * 1000000L};
  // Signals must not cut the wait short.
  while (nanosleep(&req, &req) != 0 && errno == EINTR) {
  }
}

BOOL GetComputerNameA(LPSTR lpBuffer, DWORD* nSize) {
  if (!nSize || (!lpBuffer && *nSize != 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  char host[HOST_NAME_MAX + 1] = {};
  if (gethostname(host, sizeof host - 1) != 0) {
    SetLastError(errno == ENAMETOOLONG ? ERROR_BUFFER_OVERFLOW : ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const size_t length = strcspn(host, ".");
  if (length + 1 > *nSize) {
    *nSize = static_cast<DWORD>(length + 1);
    SetLastError(ERROR_BUFFER_OVERFLOW);
    return FALSE;
  }
  memcpy(lpBuffer, host, length);
  lpBuffer[length] = '\0';
  *nSize = static_cast<DWORD>(length);
  return TRUE;
}
