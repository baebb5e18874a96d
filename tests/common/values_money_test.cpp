#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "common/Money.h"
#include "comrt/format.hpp"

namespace {

TEST(Money, RoundAmount) {
  struct Case {
    double amount;
    int fiveRappen;
    double expected;
  };
  const Case cases[] = {
      // To the Rappen, half away from zero, float noise absorbed.
      {12.344, 0, 12.34},
      {12.345, 0, 12.35},
      {-12.345, 0, -12.35},
      {1.005, 0, 1.01},
      {2.5, 0, 2.5},
      {-0.005, 0, -0.01},
      {0.0, 0, 0.0},
      {0.004999, 0, 0.0},
      {21474836.47, 0, 21474836.47},
      // To 5 Rappen: 0-2 down, 3-7 to 5, 8-9 up, mirrored below zero.
      {12.32, 1, 12.30},
      {12.33, 1, 12.35},
      {12.37, 1, 12.35},
      {12.38, 1, 12.40},
      {12.375, 1, 12.40},
      {-12.32, 1, -12.30},
      {-12.33, 1, -12.35},
      {-12.38, 1, -12.40},
      {0.024, 1, 0.00},
      {0.025, 1, 0.05},
      {19.99, 1, 20.00},
      // Beyond the 32-bit count of Rappen (+-21,474,836.47).
      {30000000.125, 0, 30000000.13},
      {30000000.125, 1, 30000000.15},
      {-30000000.125, 0, -30000000.13},
      {5000000000.126, 0, 5000000000.13},
      {-5000000000.178, 1, -5000000000.20},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(RoundAmount(c.amount, c.fiveRappen), c.expected)
        << c.amount << " five=" << c.fiveRappen;
  }
}

// Every 5-Rappen amount up to 10,000 francs, reached with the binary noise of
// a product, rounds to the double nearest to the decimal amount, and both the
// shortest text of that double and the document's number form are the
// decimal text itself.
TEST(Money, FiveRappenAmountsAreTheirDecimalText) {
  int mismatches = 0;
  for (int64_t rappen = 0; rappen <= 1000000 && mismatches < 5; rappen += 5) {
    std::string decimal = std::to_string(rappen / 100);
    if (const int64_t cents = rappen % 100; cents != 0) {
      decimal += '.';
      decimal += static_cast<char>('0' + cents / 10);
      if (cents % 10 != 0) decimal += static_cast<char>('0' + cents % 10);
    }
    double exact = 0;
    std::from_chars(decimal.data(), decimal.data() + decimal.size(), exact);
    const double noisy = static_cast<double>(rappen) * 0.01;
    for (const int five : {0, 1}) {
      const double rounded = RoundAmount(noisy, five);
      char shortest[32];
      const auto end = std::to_chars(shortest, shortest + sizeof shortest, rounded);
      const bool same = rounded == exact && std::string(shortest, end.ptr) == decimal &&
                        comrt::number_text(rounded) == decimal;
      if (!same) {
        ++mismatches;
        ADD_FAILURE() << decimal << " five=" << five << ": " << std::string(shortest, end.ptr);
      }
    }
  }
}

TEST(Money, RoundAmountPassesValuesWithoutRappenThrough) {
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_TRUE(std::isnan(RoundAmount(std::nan(""), 0)));
  EXPECT_EQ(RoundAmount(inf, 1), inf);
  EXPECT_EQ(RoundAmount(-inf, 0), -inf);
  EXPECT_EQ(RoundAmount(1e300, 0), 1e300);
}

TEST(Money, FixFloatNoise) {
  const std::pair<double, double> cases[] = {
      {2.99999995, 3.0}, {-2.99999995, -3.0},    {3.0000001, 3.0000001},
      {5e-8, 0.0},       {-5e-8, 0.0},           {2e7, 2e7},
      {1e7, 1e7},        {12.3499999999, 12.35}, {0.1 + 0.2, 0.1 + 0.2},
      {1.25, 1.25},      {1e-7, 1e-7},
  };
  for (const auto& [x, expected] : cases) {
    EXPECT_DOUBLE_EQ(FixFloatNoise(x), expected) << x;
  }
  // No value is ever lowered in magnitude.
  for (double x = -3.0; x <= 3.0; x += 0.0123456789) {
    EXPECT_GE(std::fabs(FixFloatNoise(x)), std::fabs(x) - 1e-7) << x;
  }
  EXPECT_TRUE(std::isnan(FixFloatNoise(std::nan(""))));
}

}  // namespace
