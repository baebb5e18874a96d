// A road of calls run with allocations that fail on purpose (see
// FailingAllocator.h), for the tests: for N from 1 to the number of
// allocations the road makes (or an even sample of them), the Nth and every
// later allocation fail. The step that met the first refusal must answer
// failure, not success and not a crash, and the road run again with memory
// back must succeed.
#ifndef CORVANTA_TESTS_FAILINGALLOCATIONROAD_H
#define CORVANTA_TESTS_FAILINGALLOCATIONROAD_H

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "comrt/types.h"
#include "tests/FailingAllocator.h"

namespace failing_allocator {

// What one call answered.
struct Outcome {
  HRESULT hr = E_FAIL;
  VARIANT_BOOL ok = VARIANT_TRUE;  // for calls without a status
  bool Succeeded() const { return hr == S_OK && ok == VARIANT_TRUE; }
};

using Step = std::function<Outcome()>;

// Runs the road once without failing (to fill what a first run fills), then
// counts its allocations, then fails from each N on (every N up to
// `samples` allocations, beyond that `samples` of them evenly spread, the
// first and the last among them). abortText reads the abort text of a
// failure, with memory back.
inline void FailEachAllocation(const std::vector<Step>& road,
                               const std::function<std::string()>& abortText, long samples = 1000) {
  for (const Step& step : road) ASSERT_TRUE(step().Succeeded()) << abortText();
  long total = 0;
  {
    Armed counting(0);
    for (const Step& step : road) step();
    total = Disarm();
  }
  ASSERT_GT(total, 0);
  const long stride = total > samples ? (total + samples - 1) / samples : 1;
  std::vector<long> sample;
  for (long n = 1; n < total; n += stride) sample.push_back(n);
  sample.push_back(total);
  for (const long n : sample) {
    SCOPED_TRACE("failing from allocation " + std::to_string(n) + " of " + std::to_string(total));
    std::size_t failed = road.size();
    Outcome outcome;
    {
      Armed armed(n);
      for (std::size_t i = 0; i < road.size(); ++i) {
        outcome = road[i]();
        if (Refused() > 0) {
          failed = i;
          break;
        }
      }
    }
    if (failed == road.size()) {
      ADD_FAILURE() << "no allocation was refused";
      return;
    }
    const bool told = !outcome.Succeeded();
    EXPECT_TRUE(told) << "step " << failed << " answered " << outcome.hr << " status " << outcome.ok
                      << "; abort text: " << abortText();
    bool recovered = true;
    for (const Step& step : road) recovered = recovered && step().Succeeded();
    EXPECT_TRUE(recovered) << "with memory back: " << abortText();
    if (!told || !recovered) return;
  }
}

}  // namespace failing_allocator

#endif
