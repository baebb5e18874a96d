// Parsing a print template into its job, for N = 10,000 and 100,000: a
// template of N arguments ("hcDetail(A1=x;A2=x;...)") and one of N escaped
// parentheses in one argument's value ("hcDetail(TEXT=\(\)\(...)"). The
// baseline, measured in the same run, is one pass over the same text that
// copies it and counts its ";" and "\" (what any parse must at least read).
// Times are CPU times of the thread. BM_ParseTemplate shows the time per
// item (`us_per_item`) and the ratio to the baseline (`ratio_to_scan`);
// BM_TemplateGrowth the growth from 10,000 to 100,000 (`growth`, with its
// spread over the rounds: linear is about 10, as is the baseline's; the goal
// is at most 11).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "bench/BenchFigures.h"
#include "common/ModuleFolder.h"
#include "comrt/atl.hpp"
#include "model/CMDInvoiceRequest.h"
#include "print/jobs/PrintTemplate.h"
#include "tests/model/ManagerTestAccess.h"

namespace {

enum Shape { kItems = 0, kEscapes = 1 };

std::u16string MakeTemplate(Shape shape, int n) {
  std::u16string text = u"hcDetail(";
  if (shape == kItems) {
    for (int i = 1; i <= n; ++i) {
      const std::string number = std::to_string(i);
      text += u"A" + std::u16string(number.begin(), number.end()) + u"=x;";
    }
  } else {
    text += u"TEXT=";
    for (int i = 0; i < n; ++i) text += i % 2 ? u"\\)" : u"\\(";
  }
  return text + u")";
}

// A manager in a module folder of the run's own that holds the default
// layout the job names.
class Manager {
 public:
  Manager() {
    char pattern[] = "/tmp/template-bench-XXXXXX";
    if (!mkdtemp(pattern)) return;
    dir_ = std::string(pattern) + "/";
    std::ofstream(dir_ + "MDInvoiceRequest400_TP_Detail_dt.mvs") << "mv.Init\r\n";
    SetModuleFolder(dir_);
    manager_ = ManagerTestAccess::New();
    if (manager_ == nullptr) return;
    ManagerTestAccess::Request(manager_)->SetPaymentMode(static_cast<PaymentModeType>(1));
    ManagerTestAccess::Request(manager_)->SetLanguage(static_cast<LanguageType>(1));
  }
  ~Manager() {
    if (manager_) manager_->Release();
    SetModuleFolder("");
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  ICorvanta* get() const { return manager_; }

 private:
  std::string dir_;
  ICorvanta* manager_ = nullptr;
};

Manager& TheManager() {
  static Manager manager;
  return manager;
}

// The baseline: one pass that copies the text and counts.
void Scan(std::u16string_view text) {
  std::u16string copy(text);
  size_t count = 0;
  for (char16_t c : copy) count += c == u';' || c == u'\\';
  benchmark::DoNotOptimize(count);
}

// One parse of the template into its job; false when it did not give the
// one job it holds.
bool Parse(ICorvanta* manager, const CBstrEx& text) {
  PrintJobChain jobs;
  const LONG result = PrintTemplate(ManagerTestAccess::Context(manager)).fillPrintSpecs(text, jobs);
  benchmark::DoNotOptimize(jobs.empty() ? 0 : jobs.front().variables.size());
  return result == 0 && jobs.size() == 1;
}

constexpr int kSmall = 10000, kLarge = 100000;

// The time per item and the ratio to the pass over the same text, on the CPU
// time of the thread: the median of the rounds, each parse following an
// untimed one.
void BM_ParseTemplate(benchmark::State& state) {
  const Shape shape = static_cast<Shape>(state.range(0));
  const int n = int(state.range(1));
  ICorvanta* manager = TheManager().get();
  if (!manager) {
    bench::Fail(state, "no manager");
    return;
  }
  const CBstrEx text(MakeTemplate(shape, n));
  if (!Parse(manager, text)) {
    bench::Fail(state, "the template was not parsed");
    return;
  }
  bench::Comparison compare;
  for (auto _ : state) {
    compare.Run(
        bench::Rounds(n == kSmall ? 15 : 9), [&] { Parse(manager, text); },
        [&] { Scan(text.View()); }, true);
    state.SetIterationTime(compare.component.Median());
  }
  state.counters["us_per_item"] = compare.component.Median() * 1e6 / n;
  state.counters["ratio_to_scan"] = compare.ratio.Median();
}

// The growth from 10,000 to 100,000 items, both sizes timed in the same
// rounds (bench::Growth: the order alternating, each timed parse after an
// untimed one of its size, the small one five times in a row), so that a
// change of the machine's load between rounds moves both alike; the
// median of the rounds' growth with its spread, and the pass's own growth
// on the same two texts beside it.
void BM_TemplateGrowth(benchmark::State& state) {
  const Shape shape = static_cast<Shape>(state.range(0));
  ICorvanta* manager = TheManager().get();
  if (!manager) {
    bench::Fail(state, "no manager");
    return;
  }
  const CBstrEx small(MakeTemplate(shape, kSmall)), large(MakeTemplate(shape, kLarge));
  bench::Growth parse, scan;
  for (auto _ : state) {
    parse.Run(
        bench::Rounds(7), 1, 10, 5, [&] { Parse(manager, small); }, [&] { Parse(manager, large); });
    scan.Run(
        bench::Rounds(7), 1, 10, 5, [&] { Scan(small.View()); }, [&] { Scan(large.View()); });
    state.SetIterationTime(parse.large.Median());
  }
  // Growth in time: the per-item ratio times the tenfold size.
  const double growth = parse.ratio.Median() * 10;
  state.counters["growth"] = growth;
  state.counters["growth_low"] = parse.ratio.Low() * 10;
  state.counters["growth_high"] = parse.ratio.High() * 10;
  state.counters["scan_growth"] = scan.ratio.Median() * 10;
  std::printf("template growth, %s, 10,000 to 100,000: %.2f (%.2f-%.2f), the pass %.2f  %s\n",
              shape == kItems ? "arguments" : "escaped parentheses", growth, parse.ratio.Low() * 10,
              parse.ratio.High() * 10, scan.ratio.Median() * 10, bench::Goal(growth, 11).c_str());
}

// Both shapes at 10,000 and 100,000; 10,000 alone in the smoke form, and the
// growth on its smallest scale.
void Sizes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"escapes", "n"});
  for (const int shape : {kItems, kEscapes}) {
    b->Args({shape, kSmall});
    if (!bench::Smoke()) b->Args({shape, kLarge});
  }
  b->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_ParseTemplate)->Apply(Sizes);
BENCHMARK(BM_TemplateGrowth)
    ->ArgName("escapes")
    ->Arg(kItems)
    ->Arg(kEscapes)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return bench::RunSpecified(argc, argv); }
