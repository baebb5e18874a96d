#include "common/Money.h"

#include <cmath>
#include <cstdint>

namespace {

// Above this magnitude a double holds no fraction of a Rappen (2^53 / 100),
// and the scaled values below stay far inside the 64-bit range.
constexpr double kLargestRoundable = 9.0e13;

}  // namespace

double FixFloatNoise(double x) {
  const double magnitude = std::fabs(x);
  if (magnitude < 1e-7) return 0.0;
  if (!(magnitude <= 1e7)) return x;
  const double scaled = (x + std::copysign(1e-7, x)) * 1e6;
  const double y = static_cast<double>(static_cast<int64_t>(scaled)) * 1e-6;
  return std::fabs(y) > magnitude ? y : x;
}

double RoundAmount(double amount, int fiveRappen) {
  if (!(std::fabs(amount) <= kLargestRoundable)) return amount;
  int64_t rappen =
      static_cast<int64_t>(amount > 0 ? amount * 100 + 0.5000001 : amount * 100 - 0.5000001);
  if (fiveRappen) {
    const int64_t d = rappen % 10;
    const int64_t magnitude = d < 0 ? -d : d;
    const int64_t sign = d < 0 ? -1 : 1;
    rappen -= d;
    if (magnitude >= 8) {
      rappen += 10 * sign;
    } else if (magnitude >= 3) {
      rappen += 5 * sign;
    }
  }
  // Divided, not multiplied by 0.01: the quotient is the double nearest to
  // the decimal amount, so 140.7 comes back as 140.7 and not as
  // 140.70000000000002.
  return static_cast<double>(rappen) / 100.0;
}
