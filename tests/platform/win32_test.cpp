/*
 * Exercises the comrt versions of a few Win32 calls. Times and the computer name are compared with
 * what the C library and POSIX report at run time, while last error and tick counts are checked by
 * their own behaviour. The tests share no variables and need no order.
 */
#include "comrt/win32.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <string>
#include <thread>

#include "comrt/oleauto.h"

namespace {

TEST(Win32, LastErrorBelongsToTheThread) {
  SetLastError(ERROR_ACCESS_DENIED);
  // Starts at 1, so the 0 expected below can only come from the new thread's own GetLastError.
  DWORD other = 1;
  std::thread([&other] {
    other = GetLastError();
    SetLastError(ERROR_FILE_NOT_FOUND);
  }).join();
  EXPECT_EQ(other, 0u);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
}

TEST(Win32, TickCountsAdvanceWithSleep) {
  const ULONGLONG before64 = GetTickCount64();
  const DWORD before = GetTickCount();
  Sleep(20);
  EXPECT_GE(GetTickCount64() - before64, 20u);
  EXPECT_GE(DWORD(GetTickCount() - before), 20u);  // unsigned difference survives the wrap
}

// The clock agrees with the C library, and wDayOfWeek with the date.
TEST(Win32, SystemAndLocalTime) {
  SYSTEMTIME utc{}, local{};
  const time_t now = time(nullptr);
  GetSystemTime(&utc);
  GetLocalTime(&local);
  tm expect_utc{}, expect_local{};
  gmtime_r(&now, &expect_utc);
  localtime_r(&now, &expect_local);
  EXPECT_EQ(utc.wYear, expect_utc.tm_year + 1900);
  EXPECT_EQ(utc.wDayOfWeek, expect_utc.tm_wday);
  EXPECT_EQ(local.wDayOfWeek, expect_local.tm_wday);
  EXPECT_EQ(local.wHour, expect_local.tm_hour);
  EXPECT_LT(utc.wMilliseconds, 1000);
  FILETIME ft{};
  ASSERT_TRUE(SystemTimeToFileTime(&utc, &ft));
  const uint64_t ticks = (uint64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  // FILETIME counts 100 ns steps from 1601, Unix time seconds from 1970: 116444736000000000 /
  // 10000000 - 11644473600 gives 0.
  const int64_t unix_seconds = int64_t(ticks / 10000000) - 11644473600LL;
  EXPECT_LE(std::abs(unix_seconds - int64_t(now)), 2);
}

}  // namespace

TEST(Win32, ComputerNameIsTheShortHostName) {
  char host[256] = {};
  ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
  const std::string expected(host, std::strcspn(host, "."));

  char name[256] = {};
  DWORD size = sizeof name;
  ASSERT_TRUE(GetComputerNameA(name, &size));
  EXPECT_EQ(std::string(name), expected);
  EXPECT_EQ(size, expected.size());

  // A buffer without room for the zero is refused with the size it needs.
  DWORD small = static_cast<DWORD>(expected.size());
  EXPECT_FALSE(GetComputerNameA(name, &small));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BUFFER_OVERFLOW));
  // For a name of 3 letters, 3 goes in and 4 comes back; the successful call above gave 3, without
  // the zero.
  EXPECT_EQ(small, expected.size() + 1);
}
