// Conversions between time_t seconds, FILETIME, SYSTEMTIME and the OLE
// automation DATE (days since 1899-12-30 00:00, the fraction being the time
// of day, counted away from zero for negative dates).
#ifndef CORVANTA_COMMON_DATEHELPERS_H
#define CORVANTA_COMMON_DATEHELPERS_H

#include <ctime>

#include "comrt/types.h"

// FILETIME = (t + 11644473600) x 10,000,000, in 64 bits. False for t = -1
// (the FILETIME is still written) and for a t whose FILETIME would fall
// before 1601 or beyond 64 bits (the FILETIME is then 0).
bool TimeToFileTime(time_t t, FILETIME& fileTime);

// The local date and time of t, by the time-zone rules in force on that date
// (milliseconds 0). Failures are not reported; the fields are then 0.
void TimeToLocalSystemTime(time_t t, SYSTEMTIME& localTime);

// A local date and time to time_t (milliseconds ignored, daylight saving
// found by the time-zone rules); false when the C library cannot convert it.
bool SystemTimeToTime(const SYSTEMTIME& localTime, time_t& t);

// Validates the fields (years up to 9999, real calendar days, milliseconds up
// to 1000) and builds the DATE, rounded to 10 decimal places.
bool SystemTimeToOleDate(const SYSTEMTIME& st, DATE& date);

// Splits a DATE from -657434 (year 100) to 2958465 (9999-12-31) into its
// fields, rounded to the nearest millisecond; false outside that range and
// for NaN.
bool OleDateToSystemTime(DATE date, SYSTEMTIME& st);

#endif
