// Adding services and finalising, for N = 10, 1,000, 10,000 and 40,000:
// N services of mixed families, validated by the real validators and not;
// and N Tarmed services alone, a main service and its add-on in each
// session number. Each case runs several times; the report gives the mean
// time per service of each N and the ratios of the 10,000 and 40,000 cases
// to the 1,000 case, which stay near 1 when the cost per service is flat.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "bench/BenchFigures.h"
#include "common/AbortInfo.h"
#include "common/InvoiceBase.h"
#include "comrt/atl.hpp"
#include "comrt/codepage.h"
#include "comrt/com.h"
#include "comrt/oleauto.h"
#include "comrt/registry.h"
#include "model/CMDInvoiceRequest.h"
#include "tests/BstrText.h"
#include "tests/RequestTestAccess.h"

namespace {

// The real validators, registered into a store of the run's own.
class Validators {
 public:
  Validators() {
    char pattern[] = "/tmp/services-bench-XXXXXX";
    if (!mkdtemp(pattern)) return;
    dir_ = pattern;
    if (comrt_RegistrySetStore((dir_ + "/reg.db").c_str()) != ERROR_SUCCESS) return;
    CoInitialize(nullptr);
    for (const char* name : {"Olvane", "Quimbel", "Rostiva", "Selvane", "Tivorn", "Umbrin"}) {
      const std::string lib = std::string(CORVANTA_BIN_DIR) + "/lib" + name + ".so";
      void* module = dlopen(lib.c_str(), RTLD_NOW);
      auto reg =
          module ? reinterpret_cast<HRESULT (*)()>(dlsym(module, "DllRegisterServer")) : nullptr;
      if (!reg || reg() != S_OK) std::fprintf(stderr, "cannot register %s\n", lib.c_str());
    }
  }
  ~Validators() {
    CoFreeUnusedLibraries();
    CoUninitialize();
    comrt_RegistrySetStore(nullptr);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

 private:
  std::string dir_;
};

enum class Mix { kAllFamilies, kTarmedOnly };

// One invoice of n services, then the finalisation. All families: a seventh
// each of validated Tarmed, Tarmed given in full and not validated,
// laboratory, drug, MiGeL, physiotherapy and unclassified services. Tarmed
// only: 00.0010 and its add-on 00.0020 in each session number, validated.
void BuildAndFinalise(int n, Mix mix) {
  CComObject<CMDInvoiceRequest>* raw = nullptr;
  if (FAILED(CComObject<CMDInvoiceRequest>::CreateInstance(&raw))) std::abort();
  CComPtr<IMDInvoiceRequest> request(raw);
  Fields(*raw).m_pLog = std::make_shared<InvoiceBase>();
  VARIANT_BOOL ok = VARIANT_FALSE;
  request->Initialize(enPaymentPayant, enPurposeInvoice, 0, &ok);
  CComPtr<ITarmedInput> input;
  request->get_CreateTarmedInput(&input);
  Text ean("7601000000002"), none(""), remark("Remark");
  input->SetPhysician(enMedicalRoleSelfEmployed, enBillingRoleBoth, ean, ean, &ok);
  Text tarmed("00.0010"), addOn("00.0020"), lab("1020.00"), drug("2734976"), migel("01.01.01.00.1"),
      physio("7320"), tariff("999"), unclassified("01.11"), contract("ContractName"),
      tarmedText("Konsultation, erste 5 Min."), drugText("Aspirin");
  const DATE date = 46300.0;
  LONG status = 0;
  int refused = 0;
  for (int i = 0; i < n; ++i) {
    HRESULT hr = S_OK;
    if (mix == Mix::kTarmedOnly) {
      const bool main = i % 2 == 0;
      hr = request->AddTarmedService(input, main ? tarmed : addOn, main ? none : tarmed, 1.0,
                                     i / 2 + 1, date, enSideNone, enNo, i, 0.92, 0.92, 0.0,
                                     enObligationAutomatic, remark, &status, &ok);
      if (hr != S_OK && ++refused == 1)
        std::fprintf(stderr, "service %d: %ld %s\n", i, static_cast<long>(hr),
                     GetAbortText().c_str());
      continue;
    }
    const LONG session = i + 1;
    switch (i % 7) {
      case 0:
        hr =
            request->AddTarmedService(input, tarmed, none, 1.0, session, date, enSideNone, enNo, i,
                                      0.92, 0.92, 0.0, enObligationAutomatic, remark, &status, &ok);
        break;
      case 1:
        hr = request->AddTarmedServiceEx(input, tarmed, none, 1.0, session, date, enSideNone,
                                         tarmedText, 9.57, 0.92, 1.0, 8.8044, 8.19, 0.92, 1.0,
                                         7.5348, 16.3392, 0.0, enObligationYes, remark, enYes, i,
                                         &status, &ok);
        break;
      case 2:
        hr = request->AddLabService(lab, 1.0, session, date, none, 0.0, 0.0, 1.0, 0.0, 0.0,
                                    enObligationAutomatic, none, enNo, i, &status, &ok);
        break;
      case 3:
        hr =
            request->AddDrugService(enDrug400, drug, 1.0, session, date, drugText, 9.0, 1.0, 1.0,
                                    0.0, 0.024, enObligationAutomatic, none, enNo, i, &status, &ok);
        break;
      case 4:
        hr = request->AddMigelService(enMigel452, migel, 1.0, session, date, none, 0.0, 0.0, 1.0,
                                      0.0, 0.0, enObligationAutomatic, none, enNo, i, &status, &ok);
        break;
      case 5:
        hr = request->AddPhysioService(physio, 1.0, session, date, ean, ean, none, 0.0, 0.0, 1.0,
                                       0.0, 0.024, enObligationAutomatic, none, enNo, i, &status,
                                       &ok);
        break;
      default:
        hr = request->AddUnclassifiedService(tariff, unclassified, 1.0, session, date, remark, 10.0,
                                             0.95, 1.0, 9.5, 0.0, enObligationAutomatic, remark,
                                             contract, enNo, i, &status, &ok);
        break;
    }
    if (hr != S_OK && ++refused == 1)
      std::fprintf(stderr, "service %d (kind %d): %ld %s\n", i, i % 7, static_cast<long>(hr),
                   GetAbortText().c_str());
  }
  if (refused) {
    std::fprintf(stderr, "%d of %d services refused: %s\n", refused, n, GetAbortText().c_str());
    std::abort();
  }
  YesNoType force = enYes;
  if (raw->FinalizeInvoice(&force) < 0) {
    std::fprintf(stderr, "finalisation failed: %s\n", GetAbortText().c_str());
    std::abort();
  }
}

void Run(benchmark::State& state, Mix mix) {
  static Validators validators;
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) BuildAndFinalise(n, mix);
  state.counters["per_service"] =
      benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate |
                                                     benchmark::Counter::kInvert);
}
void BM_AddServicesAndFinalise(benchmark::State& state) { Run(state, Mix::kAllFamilies); }
void BM_AddTarmedServicesAndFinalise(benchmark::State& state) { Run(state, Mix::kTarmedOnly); }

// N = 10, 1,000, 10,000 and 40,000, five runs each; N = 10 once in the
// smoke form.
void Sizes(benchmark::internal::Benchmark* b) {
  if (bench::Smoke()) {
    b->Arg(10)->Iterations(1)->Unit(benchmark::kMillisecond);
    return;
  }
  for (const int n : {10, 1000, 10000, 40000}) b->Arg(n);
  b->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_AddServicesAndFinalise)->Apply(Sizes);
BENCHMARK(BM_AddTarmedServicesAndFinalise)->Apply(Sizes);

// Keeps the mean time per service of each case and N, and prints them and
// the ratios to N = 1,000 at the end.
class PerServiceReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      auto it = run.counters.find("per_service");
      if (it == run.counters.end()) continue;
      // The mean of the repetitions; a single run when there are none.
      const bool mean = run.run_type == Run::RT_Aggregate && run.aggregate_name == "mean";
      if (mean || (run.run_type == Run::RT_Iteration && run.repetitions <= 1))
        perService_[run.run_name.function_name][std::stoi(run.run_name.args)] = it->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const auto& [name, byCount] : perService_) {
      std::printf("%s\n", name.c_str());
      for (const auto& [n, seconds] : byCount)
        std::printf("  %6d services: %8.3f us per service\n", n, seconds * 1e6);
      const auto base = byCount.find(1000);
      if (base == byCount.end() || base->second <= 0) continue;
      for (const int n : {10000, 40000}) {
        const auto it = byCount.find(n);
        if (it == byCount.end()) continue;
        const double ratio = it->second / base->second;
        std::printf("  per-service cost, %d against 1000: %.2f  %s\n", n, ratio,
                    bench::Goal(ratio, 1.3).c_str());
      }
    }
  }

 private:
  std::map<std::string, std::map<int, double>> perService_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  PerServiceReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
