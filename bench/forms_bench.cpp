// The TG detail form of invoices of N = 10 (one page), 1,000, 10,000 and
// 40,000 services laid out on the layout engine and written to PDF (the
// page layout, the page files, the PDF made of them), against the same
// texts at the same positions drawn with QPdfWriter alone. The two sides
// are called in turn, round by round, on the CPU time of this thread; the
// report gives the median of the rounds with its spread, the first call of
// each side on its own, pages per second, the ratio (goal: at most 1.1 at
// one page, where the form's own fixed cost shows, and 1.3 at every other
// size), how often the form's cache of laid-out texts missed, and the
// cost per service at 5,000 against 1,000 (goal: at most 1.2), both sizes
// measured in the same rounds.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ShapeCache.h"
#include "bench/BenchFigures.h"
#include "bench/FormsRun.h"
#include "comrt/atl.hpp"
#include "tests/model/ManagerTestAccess.h"

namespace {

using namespace forms;

// The form's goal against the bare writer: at one page (10 services) and
// at every larger size.
constexpr double kOnePageGoal = 1.1;
constexpr double kGoal = 1.3;
double GoalAt(int services) { return services <= 10 ? kOnePageGoal : kGoal; }

struct Figures {
  bench::Comparison c;
  int pages = 0;
  // The cache of laid-out texts over the timed forms: its lookups, the
  // texts shaped for them, those set from a font's glyph table and the
  // times it was emptied.
  layout::ShapeCache::Counts cache;
  int forms = 0;
  // The layout's share of each timed form (the form object made, laid out
  // into page files and let go); the rest is the PDF of those page files.
  bench::Spread layout;
  // The layout alone, form after form with nothing between (the caches as
  // the layout itself leaves them): its floor.
  bench::Spread layoutAlone;
};
std::map<int, Figures>& Results() {
  static std::map<int, Figures> results;
  return results;
}

// Rounds per size: more for the small invoices, whose runs are short, and
// enough at every size that a load spike over a few rounds does not move
// the median.
int Rounds(int services) {
  return bench::Rounds(services <= 10 ? 21 : services <= 1000 ? 15 : services <= 10000 ? 9 : 5);
}

void BM_TgDetailForm(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Environment& env = Env();
  ICorvanta* manager = ManagerTestAccess::New();
  if (manager == nullptr) {
    bench::Fail(state, "no manager");
    return;
  }
  auto printing = std::make_unique<ManagerPrinting>(ManagerTestAccess::Context(manager));
  FillRequest(*ManagerTestAccess::Request(manager), n);
  const std::string formPdf = env.dir + "/form.pdf", barePdf = env.dir + "/bare.pdf";
  Figures& f = Results()[n];
  for (auto _ : state) {
    // The texts the bare side draws come from the first run's page files:
    // that run is the form's first call.
    std::vector<std::vector<TextItem>> texts;
    const double first = bench::Time([&] {
      const std::vector<std::string> files = PrintForm(printing.get(), formPdf);
      f.pages = int(files.size());
      texts = CollectTexts(files);
    });
    f.c.Run(
        Rounds(n),
        [&] {
          const layout::ShapeCache::Counts before = layout::Shapes().Counted();
          double layoutSeconds = 0;
          benchmark::DoNotOptimize(PrintForm(printing.get(), formPdf, &layoutSeconds).size());
          f.layout.Add(layoutSeconds);
          const layout::ShapeCache::Counts& after = layout::Shapes().Counted();
          f.cache.lookups += after.lookups - before.lookups;
          f.cache.shaped += after.shaped - before.shaped;
          f.cache.tabled += after.tabled - before.tabled;
          f.cache.emptied += after.emptied - before.emptied;
          ++f.forms;
        },
        [&] { DrawBare(texts, barePdf); });
    for (int r = 0; r < Rounds(n); ++r)
      f.layoutAlone.Add(bench::Time([&] { benchmark::DoNotOptimize(LayOutForm(printing.get())); }));
    f.c.firstComponent = first;
    state.SetIterationTime(f.c.component.Median());
  }
  printing.reset();
  manager->Release();
  state.counters["pages"] = f.pages;
  state.counters["form_ms"] = f.c.component.Median() * 1e3;
  state.counters["bare_ms"] = f.c.baseline.Median() * 1e3;
  state.counters["ratio"] = f.c.ratio.Median();
}
// N = 10, 1,000, 10,000 and 40,000; 10 alone in the smoke form.
void Sizes(benchmark::internal::Benchmark* b) {
  b->Arg(10);
  if (!bench::Smoke()) b->Arg(1000)->Arg(10000)->Arg(40000);
}
BENCHMARK(BM_TgDetailForm)
    ->Apply(Sizes)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseManualTime();

// The cost per service of the form at 5,000 services against 1,000, both
// sizes measured in the same rounds (see bench::Growth).
bench::Growth& FormGrowth() {
  static bench::Growth growth;
  return growth;
}
// 10 and 50 services in the smoke form.
const int kSmall = bench::Smoke() ? 10 : 1000, kLarge = bench::Smoke() ? 50 : 5000;

void BM_TgDetailFormPerService(benchmark::State& state) {
  Environment& env = Env();
  ICorvanta* small = ManagerTestAccess::New();
  ICorvanta* large = ManagerTestAccess::New();
  if (small == nullptr || large == nullptr) {
    bench::Fail(state, "no manager");
    return;
  }
  auto smallPrinting = std::make_unique<ManagerPrinting>(ManagerTestAccess::Context(small));
  auto largePrinting = std::make_unique<ManagerPrinting>(ManagerTestAccess::Context(large));
  FillRequest(*ManagerTestAccess::Request(small), kSmall);
  FillRequest(*ManagerTestAccess::Request(large), kLarge);
  const std::string pdf = env.dir + "/growth.pdf";
  for (auto _ : state) {
    FormGrowth().Run(
        bench::Rounds(5), kSmall, kLarge, bench::Smoke() ? 1 : 2,
        [&] { benchmark::DoNotOptimize(PrintForm(smallPrinting.get(), pdf).size()); },
        [&] { benchmark::DoNotOptimize(PrintForm(largePrinting.get(), pdf).size()); });
    state.SetIterationTime(FormGrowth().large.Median());
  }
  smallPrinting.reset();
  largePrinting.reset();
  small->Release();
  large->Release();
  state.counters["per_service_ratio"] = FormGrowth().ratio.Median();
}
BENCHMARK(BM_TgDetailFormPerService)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

void Report() {
  std::printf("\nTG detail form: layout, page files and PDF against QPdfWriter alone\n");
  std::printf("(CPU time of the thread; median of the interleaved rounds, lowest-highest)\n");
  for (const auto& [n, f] : Results()) {
    const double form = f.c.component.Median(), bare = f.c.baseline.Median();
    std::printf(
        "  %5d services, %4d pages, %2zu rounds: form %s (%.1f pages/s), bare %s (%.1f "
        "pages/s), ratio %s  %s\n",
        n, f.pages, f.c.ratio.values.size(), bench::Ms(f.c.component).c_str(),
        form > 0 ? f.pages / form : 0, bench::Ms(f.c.baseline).c_str(),
        bare > 0 ? f.pages / bare : 0, bench::Ratio(f.c.ratio).c_str(),
        bench::Goal(f.c.ratio.Median(), GoalAt(n)).c_str());
    std::printf(
        "                  first call: form %.1f ms, bare %.1f ms; page faults a call: form %.0f, "
        "bare %.0f\n",
        f.c.firstComponent * 1e3, f.c.firstBaseline * 1e3, f.c.componentFaults.Median(),
        f.c.baselineFaults.Median());
    if (!f.layout.values.empty())
      std::printf(
          "                  of the form: layout %.3f ms (%.3f-%.3f), PDF of its page files "
          "%.3f ms (form median less layout median)\n",
          f.layout.Median() * 1e3, f.layout.Low() * 1e3, f.layout.High() * 1e3,
          (form - f.layout.Median()) * 1e3);
    if (!f.layoutAlone.values.empty())
      std::printf(
          "                  the layout alone, form after form: %.3f ms (%.3f-%.3f), %.2f of "
          "the bare writer\n",
          f.layoutAlone.Median() * 1e3, f.layoutAlone.Low() * 1e3, f.layoutAlone.High() * 1e3,
          bare > 0 ? f.layoutAlone.Median() / bare : 0);
    if (f.forms > 0 && f.cache.lookups > 0)
      std::printf(
          "                  cache of laid-out texts: %.0f lookups a form, %.1f %% shaped, "
          "%.1f %% from the glyph tables, emptied %.1f times a form\n",
          double(f.cache.lookups) / f.forms,
          100.0 * double(f.cache.shaped) / double(f.cache.lookups),
          100.0 * double(f.cache.tabled) / double(f.cache.lookups),
          double(f.cache.emptied) / f.forms);
  }
  if (!FormGrowth().ratio.values.empty()) {
    const bench::Growth& g = FormGrowth();
    std::printf(
        "  cost per service, %d against %d services, both measured in the same %zu rounds:\n",
        kLarge, kSmall, g.ratio.values.size());
    std::printf("    %s  %s\n", bench::Ratio(g.ratio).c_str(),
                bench::Goal(g.ratio.Median(), 1.2).c_str());
    std::printf("    (a form of %d: %s, of %d: %s)\n", kSmall, bench::Ms(g.small).c_str(), kLarge,
                bench::Ms(g.large).c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  Report();
  benchmark::Shutdown();
  return bench::Failed() ? 1 : 0;
}
