// Parsing a print template into its job, for N = 10,000 and 100,000: a
// template of N arguments ("hcDetail(A1=x;A2=x;...)") and one of N escaped
// parentheses in one argument's value ("hcDetail(TEXT=\(\)\(...)"). The
// baseline, measured in the same run, is one pass over the same text that
// copies it and counts its ";" and "\" (what any parse must at least read).
// The counters show the time per item (`us_per_item`), the ratio to the
// baseline (`ratio_to_scan`) and, on the 100,000 case, the growth from
// 10,000 (`growth`: linear is about 10, as is the baseline's).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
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

double Seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// The baseline: one pass that copies the text and counts.
double ScanSeconds(std::u16string_view text) {
  const auto start = std::chrono::steady_clock::now();
  std::u16string copy(text);
  size_t count = 0;
  for (char16_t c : copy) count += c == u';' || c == u'\\';
  benchmark::DoNotOptimize(count);
  return Seconds(std::chrono::steady_clock::now() - start);
}

// Mean parse seconds per shape and N, for the growth counter.
std::map<std::pair<int, int>, double>& Means() {
  static std::map<std::pair<int, int>, double> means;
  return means;
}

void BM_ParseTemplate(benchmark::State& state) {
  const Shape shape = static_cast<Shape>(state.range(0));
  const int n = int(state.range(1));
  ICorvanta* manager = TheManager().get();
  if (!manager) {
    bench::Fail(state, "no manager");
    return;
  }
  const CBstrEx text(MakeTemplate(shape, n));
  double parse = 0, scan = 0;
  int runs = 0;
  for (auto _ : state) {
    PrintJobChain jobs;
    const auto start = std::chrono::steady_clock::now();
    const LONG result =
        PrintTemplate(ManagerTestAccess::Context(manager)).fillPrintSpecs(text, jobs);
    parse += Seconds(std::chrono::steady_clock::now() - start);
    if (result != 0 || jobs.size() != 1) {
      bench::Fail(state, "the template was not parsed");
      return;
    }
    benchmark::DoNotOptimize(jobs.front().variables.size());
    state.PauseTiming();
    scan += ScanSeconds(text.View());
    ++runs;
    state.ResumeTiming();
  }
  parse /= runs;
  scan /= runs;
  Means()[{int(shape), n}] = parse;
  state.counters["us_per_item"] = parse * 1e6 / n;
  state.counters["ratio_to_scan"] = scan > 0 ? parse / scan : 0;
  const auto smaller = Means().find({int(shape), n / 10});
  if (smaller != Means().end() && smaller->second > 0)
    state.counters["growth"] = parse / smaller->second;
}

// Both shapes at 10,000 and 100,000, three runs each; 10,000 once in the
// smoke form.
void Sizes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"escapes", "n"});
  for (const int shape : {kItems, kEscapes}) {
    b->Args({shape, 10000});
    if (!bench::Smoke()) b->Args({shape, 100000});
  }
  b->Unit(benchmark::kMillisecond)->Iterations(bench::Smoke() ? 1 : 3);
}
BENCHMARK(BM_ParseTemplate)->Apply(Sizes);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return bench::Failed() ? 1 : 0;
}
