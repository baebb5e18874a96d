// A road of calls run with allocations that fail on purpose (see
// FailingAllocator.h), for the tests: for N from 1 to the number of
// allocations the road makes (or an even sample of them), the Nth and every
// later allocation fail. The step that met the first refusal must say that
// memory ran out (E_OUTOFMEMORY, unless the road names another answer),
// never succeed nor crash, and the road run again with memory back must
// succeed.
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

// The answer of a call that ran out of memory.
inline bool SaidOutOfMemory(const Outcome& outcome) { return outcome.hr == E_OUTOFMEMORY; }

// Runs the road once without failing (to fill what a first run fills), then
// counts its allocations, then fails from each N on (every N up to
// `samples` allocations, beyond that `samples` of them evenly spread, the
// first and the last among them). abortText reads the abort text of a
// failure, with memory back; told says whether the step that met the first
// refusal answered as it must.
inline void FailEachAllocation(const std::vector<Step>& road,
                               const std::function<std::string()>& abortText,
                               const std::function<bool(const Outcome&)>& told = SaidOutOfMemory,
                               long samples = 1000) {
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
    const bool said = !outcome.Succeeded() && told(outcome);
    EXPECT_TRUE(said) << "step " << failed << " answered " << outcome.hr << " status " << outcome.ok
                      << "; abort text: " << abortText();
    bool recovered = true;
    for (const Step& step : road) recovered = recovered && step().Succeeded();
    EXPECT_TRUE(recovered) << "with memory back: " << abortText();
    if (!said || !recovered) return;
  }
}

}  // namespace failing_allocator

#endif
