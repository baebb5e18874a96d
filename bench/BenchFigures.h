// Figures that hold on a loaded machine: the two sides of a comparison are
// called in turn, round by round, and timed on the CPU time of the calling
// thread; a figure is the median of the rounds, given with its spread
// (lowest and highest round), and the first call of each side (which pays
// for caches, first finalisations and heap growth) is reported on its own.
#ifndef CORVANTA_BENCH_BENCHFIGURES_H
#define CORVANTA_BENCH_BENCHFIGURES_H

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace bench {

// The test run's smoke form of a benchmark program (CORVANTA_BENCH_SMOKE
// set, and not "0"): only the smallest case, with the fewest rounds, to
// show that the program still runs through, not to measure.
inline bool Smoke() {
  static const bool smoke = [] {
    const char* v = std::getenv("CORVANTA_BENCH_SMOKE");
    return v != nullptr && *v != '\0' && std::strcmp(v, "0") != 0;
  }();
  return smoke;
}
// The rounds of a measurement: one in the smoke form.
inline int Rounds(int rounds) { return Smoke() ? 1 : rounds; }

// Set once a measurement could not be made: the program then ends with
// status 1, so that a benchmark the code has outgrown fails the test run.
inline bool& Failed() {
  static bool failed = false;
  return failed;
}
template <class State>
void Fail(State& state, const char* why) {
  Failed() = true;
  state.SkipWithError(why);
}

// The main of a program whose benchmarks are registered statically: runs
// those the command line selects; status 1 when a measurement failed.
inline int RunSpecified(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return Failed() ? 1 : 0;
}

// Page faults of the calling thread so far (minor and major): a call that
// meets memory freshly mapped pays one for each page it touches.
inline long Faults() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_minflt + usage.ru_majflt;
}

// CPU time of the calling thread in seconds (user and system, page faults
// included), unaffected by other processes taking turns on the CPU.
inline double CpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Seconds of CPU time that f takes.
template <class F>
double Time(F&& f) {
  const double start = CpuSeconds();
  f();
  return CpuSeconds() - start;
}

struct Spread {
  std::vector<double> values;
  void Add(double v) { values.push_back(v); }
  double Median() const {
    if (values.empty()) return 0;
    std::vector<double> v = values;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  }
  double Low() const {
    return values.empty() ? 0 : *std::min_element(values.begin(), values.end());
  }
  double High() const {
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
  }
};

// Seconds of CPU time that f takes, and the page faults it met.
template <class F>
double Time(F&& f, long& faults) {
  const long before = Faults();
  const double seconds = Time(f);
  faults = Faults() - before;
  return seconds;
}

// One comparison at one size: the first call of each side, then the
// rounds, each timing one call of either side, the order alternating, with
// the page faults of each call. With warm set, each timed call follows an
// untimed call of its own side, so that it meets the heap as its own side
// leaves it, not as the other side's last call left it (a call after one
// that freed large blocks pays for mapping memory afresh).
struct Comparison {
  double firstComponent = 0, firstBaseline = 0;
  Spread component, baseline, ratio, componentFaults, baselineFaults;

  template <class C, class B>
  void Run(int rounds, C&& componentCall, B&& baselineCall, bool warm = false) {
    firstComponent = Time(componentCall);
    firstBaseline = Time(baselineCall);
    auto timed = [&](auto& call, Spread& faults) {
      if (warm) call();
      long f = 0;
      const double seconds = Time(call, f);
      faults.Add(double(f));
      return seconds;
    };
    for (int r = 0; r < rounds; ++r) {
      double c = 0, b = 0;
      if (r % 2 == 0) {
        c = timed(componentCall, componentFaults);
        b = timed(baselineCall, baselineFaults);
      } else {
        b = timed(baselineCall, baselineFaults);
        c = timed(componentCall, componentFaults);
      }
      component.Add(c);
      baseline.Add(b);
      ratio.Add(b > 0 ? c / b : 0);
    }
  }
};

// The cost per unit (a service) of a large call against a small one,
// measured at the same moments: each round times the large call and the
// small one, the order alternating, so a change of the machine's load
// between rounds moves both alike. Each timed call follows an untimed call
// of its own size, so it meets the heap as a run of calls of that size
// leaves it (a small call right after a large one would pay for the
// allocator's tidying of what the large one freed). The small call is timed
// smallRepeat times in a row, its mean taken, so that one short call's
// noise weighs no more than the large call's.
struct Growth {
  Spread small, large, ratio;

  template <class S, class L>
  void Run(int rounds, int smallUnits, int largeUnits, int smallRepeat, S&& smallCall,
           L&& largeCall) {
    auto timeSmall = [&] {
      smallCall();
      const double start = CpuSeconds();
      for (int i = 0; i < smallRepeat; ++i) smallCall();
      return (CpuSeconds() - start) / smallRepeat;
    };
    auto timeLarge = [&] {
      largeCall();
      return Time(largeCall);
    };
    for (int r = 0; r < rounds; ++r) {
      double s = 0, l = 0;
      if (r % 2 == 0) {
        s = timeSmall();
        l = timeLarge();
      } else {
        l = timeLarge();
        s = timeSmall();
      }
      small.Add(s);
      large.Add(l);
      ratio.Add(s > 0 ? (l / largeUnits) / (s / smallUnits) : 0);
    }
  }
};

// "12.34 ms (12.01-13.50)"
inline std::string Ms(const Spread& s) {
  char text[96];
  std::snprintf(text, sizeof text, "%9.3f ms (%.3f-%.3f)", s.Median() * 1e3, s.Low() * 1e3,
                s.High() * 1e3);
  return text;
}

// "1.23 (1.10-1.40)"
inline std::string Ratio(const Spread& s) {
  char text[64];
  std::snprintf(text, sizeof text, "%5.2f (%.2f-%.2f)", s.Median(), s.Low(), s.High());
  return text;
}

// "goal: at most 1.50, met" or "... MISSED"; empty without a goal.
inline std::string Goal(double value, double atMost) {
  if (atMost <= 0) return "no goal";
  char text[64];
  std::snprintf(text, sizeof text, "goal: at most %.2f, %s", atMost,
                value <= atMost ? "met" : "MISSED");
  return text;
}

}  // namespace bench

#endif
