// The proleptic Gregorian calendar as day counts, shared by every date
// conversion of the system.
#pragma once

#include <cstdint>

#include "comrt/types.h"

namespace comrt {

// Days since 1970-01-01 of a date; month 1..12, day 1..31, not checked.
COMRT_CXX_API int64_t days_from_civil(int64_t year, unsigned month, unsigned day);

// The date of a day counted from 1970-01-01.
COMRT_CXX_API void civil_from_days(int64_t days, int64_t& year, unsigned& month, unsigned& day);

}  // namespace comrt
