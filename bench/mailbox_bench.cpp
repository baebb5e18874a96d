// Store and Send through the manager and the real mailbox component, with
// 100, 1,000, 10,000 and 100,000 documents sent before in the mailbox's
// folder. Both read only what they need (the documents' metadata, the
// content of the one being sent), so their time per call stays flat as the
// folder grows; the counters show the ratio to the time at 100 documents
// (goal: at most 1.5 at 100,000) and the process's peak memory.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <sqlite3.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "MailboxStore.h"
#include "bench/BenchFigures.h"
#include "tests/model/ManagerTestAccess.h"
#include "tests/xml/mailbox_test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace mailbox_test;

constexpr const char* kProgId = "Velqor.Mailbox";
constexpr const char* kPassword = "correct horse battery";
constexpr int kSizes[] = {100, 1000, 10000, 100000};

// The manager of the test support, callable from here.
class Road : public ManagerFixture {
 public:
  using ManagerFixture::BuildInvoice;
  using ManagerFixture::manager_;
  using ManagerFixture::Send;
  using ManagerFixture::StartManager;
  using ManagerFixture::StopManager;
  using ManagerFixture::Store;
  void TestBody() override {}
};

[[noreturn]] void Die(const char* what) {
  std::fprintf(stderr, "mailbox_bench: %s\n", what);
  std::exit(1);
}

// A mailbox root of the run's own with one account, the component
// registered into a registry store of the run's own, one manager with an
// invoice, and a folder that grows to the sizes measured.
class Bench {
 public:
  Bench() {
    std::string pattern = (fs::temp_directory_path() / "mailbox-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) Die("no temporary folder");
    dir_ = pattern;
    root_ = dir_ + "/mailbox";
    if (comrt_RegistrySetStore((dir_ + "/reg.db").c_str()) != ERROR_SUCCESS) Die("registry");
    if (CoInitialize(nullptr) < 0) Die("CoInitialize");
    module_ = dlopen(MAILBOX_LIBRARY, RTLD_NOW);
    auto reg =
        module_ ? reinterpret_cast<HRESULT (*)()>(dlsym(module_, "DllRegisterServer")) : nullptr;
    SetRegistryValue("CLSID\\" + comrt::guid_to_string8(CLSID_Mailbox), "MailboxRoot", root_);
    if (!reg || reg() != S_OK) Die("registration");
    {
      auto store = mailbox::Store::Open(root_, true);
      store->AddUser("anna", kPassword, kOwnerEan);
      store->AddParty(kSenderEan, "", true);
      store->AddParty(kRecipientEan, "", true);
    }
    road_.StartManager();
    ManagerTestAccess::Log(road_.manager_)->m_bLogging = 0;
    road_.BuildInvoice("R-1");
    // One real document, the pattern of those sent before.
    if (road_.Store("anna", kPassword, kProgId) != S_OK) Die("the first Store");
    if (road_.Send("anna", kPassword, kProgId) != S_OK) Die("the first Send");
    count_ = 1;
  }
  ~Bench() {
    road_.StopManager();
    CoFreeUnusedLibraries();
    CoUninitialize();
    comrt_RegistrySetStore(nullptr);
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // Copies of the first document, sent and with a content of 1 KB, until
  // the folder holds n documents.
  void GrowTo(int n) {
    if (count_ >= n) return;
    sqlite3* db = nullptr;
    if (sqlite3_open((root_ + "/mailbox.db").c_str(), &db) != SQLITE_OK) Die("database");
    const std::string sql =
        "WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < " +
        std::to_string(n - count_) +
        ") INSERT INTO document(uuid, doctype, owner, name, sender, recipient, type_name, "
        "mailbox_user, mailbox_address, state, created, expiry, submitted, sent, priority, "
        "sender_kind, recipient_kind, packing, test_flag, tiers, distribution, language, content) "
        "SELECT lower(hex(randomblob(16))), doctype, owner, name || '_' || k.i, sender, "
        "recipient, type_name, mailbox_user, mailbox_address, 201, created, expiry, submitted, "
        "sent, priority, sender_kind, recipient_kind, packing, test_flag, tiers, distribution, "
        "language, substr(content, 1, 1024) FROM document, k WHERE document.id = 1";
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) Die("growing");
    sqlite3_close(db);
    count_ = n;
  }

  Road road_;
  std::map<int, double> storeSeconds_, sendSeconds_;

 private:
  std::string dir_, root_;
  void* module_ = nullptr;
  int count_ = 0;
};

Bench& TheBench() {
  static Bench bench;
  return bench;
}

double PeakMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void Report(benchmark::State& state, std::map<int, double>& seconds, double total, int n) {
  const double each = state.iterations() ? total / static_cast<double>(state.iterations()) : 0;
  seconds[n] = each;
  state.counters["ms_per_call"] = each * 1e3;
  if (seconds.count(kSizes[0]) && seconds[kSizes[0]] > 0)
    state.counters["ratio_to_100"] = each / seconds[kSizes[0]];
  state.counters["peak_mb"] = PeakMegabytes();
}

void BM_Store(benchmark::State& state) {
  Bench& bench = TheBench();
  const int n = static_cast<int>(state.range(0));
  bench.GrowTo(n);
  double total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (bench.road_.Store("anna", kPassword, kProgId) != S_OK) bench::Fail(state, "Store failed");
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  // What this run stored goes out before the next size is measured.
  bench.road_.Send("anna", kPassword, kProgId);
  Report(state, bench.storeSeconds_, total, n);
}

void BM_Send(benchmark::State& state) {
  Bench& bench = TheBench();
  const int n = static_cast<int>(state.range(0));
  bench.GrowTo(n);
  double total = 0;
  for (auto _ : state) {
    state.PauseTiming();
    if (bench.road_.Store("anna", kPassword, kProgId) != S_OK) bench::Fail(state, "Store failed");
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    if (bench.road_.Send("anna", kPassword, kProgId) != S_OK) bench::Fail(state, "Send failed");
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  Report(state, bench.sendSeconds_, total, n);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // The folder only grows: each size is measured for both before the next.
  // The smoke form makes one call of each at the smallest size.
  for (const int n : kSizes) {
    auto* store =
        benchmark::RegisterBenchmark("BM_Store", BM_Store)->Arg(n)->Unit(benchmark::kMillisecond);
    auto* send =
        benchmark::RegisterBenchmark("BM_Send", BM_Send)->Arg(n)->Unit(benchmark::kMillisecond);
    if (!bench::Smoke()) continue;
    store->Iterations(1);
    send->Iterations(1);
    break;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return bench::Failed() ? 1 : 0;
}
