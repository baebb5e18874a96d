// Adding services and finalising: N services of mixed families, validated by
// the real validators and not, then the finalisation, for N = 10, 1,000
// and 10,000. Reports the time per service of each N and the ratio of the
// 10,000 case to the 1,000 case, which stays near 1 when the cost per
// service is flat.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "tests/BstrText.h"
#include "common/AbortInfo.h"
#include "common/InvoiceBase.h"
#include "comrt/atl.hpp"
#include "comrt/codepage.h"
#include "comrt/com.h"
#include "comrt/oleauto.h"
#include "comrt/registry.h"
#include "model/CMDInvoiceRequest.h"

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

// One invoice of n services: a seventh each of validated Tarmed, Tarmed
// given in full and not validated, laboratory, drug, MiGeL, physiotherapy
// and unclassified services; then the finalisation.
void BuildAndFinalise(int n) {
  CComObject<CMDInvoiceRequest>* raw = nullptr;
  if (FAILED(CComObject<CMDInvoiceRequest>::CreateInstance(&raw))) std::abort();
  CComPtr<IMDInvoiceRequest> request(raw);
  raw->m_pLog = std::make_shared<InvoiceBase>();
  VARIANT_BOOL ok = VARIANT_FALSE;
  request->Initialize(enPaymentPayant, enPurposeInvoice, 0, &ok);
  CComPtr<ITarmedInput> input;
  request->get_CreateTarmedInput(&input);
  Text ean("7601000000002"), none(""), remark("Remark");
  input->SetPhysician(enMedicalRoleSelfEmployed, enBillingRoleBoth, ean, ean, &ok);
  Text tarmed("00.0010"), lab("1020.00"), drug("2734976"), migel("01.01.01.00.1"), physio("7320"),
      tariff("999"), unclassified("01.11"), contract("ContractName");
  const DATE date = 46300.0;
  LONG status = 0;
  int refused = 0;
  for (int i = 0; i < n; ++i) {
    const LONG session = i + 1;
    HRESULT hr = S_OK;
    switch (i % 7) {
      case 0:
        hr =
            request->AddTarmedService(input, tarmed, none, 1.0, session, date, enSideNone, enNo, i,
                                      0.92, 0.92, 0.0, enObligationAutomatic, remark, &status, &ok);
        break;
      case 1:
        hr = request->AddTarmedServiceEx(input, tarmed, none, 1.0, session, date, enSideNone, none,
                                         9.57, 0.92, 1.0, 8.8044, 8.19, 0.92, 1.0, 7.5348, 16.3392,
                                         0.0, enObligationYes, remark, enYes, i, &status, &ok);
        break;
      case 2:
        hr = request->AddLabService(lab, 1.0, session, date, none, 0.0, 0.0, 1.0, 0.0, 0.0,
                                    enObligationAutomatic, none, enNo, i, &status, &ok);
        break;
      case 3:
        hr = request->AddDrugService(enDrug400, drug, 1.0, session, date, none, 9.0, 1.0, 1.0, 0.0,
                                     0.024, enObligationAutomatic, none, enNo, i, &status, &ok);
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

void BM_AddServicesAndFinalise(benchmark::State& state) {
  static Validators validators;
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) BuildAndFinalise(n);
  state.counters["per_service"] =
      benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate |
                                                     benchmark::Counter::kInvert);
}
BENCHMARK(BM_AddServicesAndFinalise)->Arg(10)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// Keeps the time per service of each run and prints the ratio at the end.
class PerServiceReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      auto it = run.counters.find("per_service");
      if (it != run.counters.end() && run.run_type == Run::RT_Iteration)
        perService_[run.run_name.args] = it->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const auto& [args, seconds] : perService_)
      std::printf("services %s: %.3f us per service\n", args.c_str(), seconds * 1e6);
    auto small = perService_.find("1000"), large = perService_.find("10000");
    if (small != perService_.end() && large != perService_.end() && small->second > 0)
      std::printf("per-service cost, 10000 against 1000: %.2f (goal: at most 1.5)\n",
                  large->second / small->second);
  }

 private:
  std::map<std::string, double> perService_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  PerServiceReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
