/* The small Win32 services the system calls: the thread's last error, tick
 * counts, the clock, sleeping and the computer's name. Plain C and C++. */
#ifndef COMRT_WIN32_H
#define COMRT_WIN32_H

#include "comrt/types.h"

COMRT_BEGIN_C

/* The calling thread's last error code. */
COMRT_API DWORD GetLastError(void);
COMRT_API void SetLastError(DWORD dwErrCode);

/* Milliseconds from a monotonic clock; the 32-bit count wraps after about
 * 49.7 days. */
COMRT_API DWORD GetTickCount(void);
COMRT_API ULONGLONG GetTickCount64(void);

/* The current local and UTC time, milliseconds filled, wDayOfWeek 0 for
 * Sunday. */
COMRT_API void GetLocalTime(LPSYSTEMTIME lpSystemTime);
COMRT_API void GetSystemTime(LPSYSTEMTIME lpSystemTime);

COMRT_API void Sleep(DWORD dwMilliseconds);

/* The computer's name: the host name up to its first '.', whole. On entry
 * *nSize is the buffer's size in characters; on success it becomes the
 * name's length without the terminating zero. A buffer too small gives
 * FALSE with ERROR_BUFFER_OVERFLOW and *nSize the size needed, zero
 * included; a failing system call FALSE with its reason. */
COMRT_API BOOL GetComputerNameA(LPSTR lpBuffer, DWORD* nSize);

COMRT_END_C

#endif
