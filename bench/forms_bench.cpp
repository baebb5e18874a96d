// The TG detail form of invoices of N = 10, 1,000 and 5,000 services laid
// out on the layout engine and written to PDF (the page layout, the page
// files, the PDF made of them), against the same texts at the same
// positions drawn with QPdfWriter alone, in the same run. The report gives
// pages per second, both times, their ratio (goal: at most 2) and the cost
// per service at 5,000 against 1,000 (goal: at most 1.2).
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <stdlib.h>

#include <QFont>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "PageFile.h"
#include "common/ModuleFolder.h"
#include "comrt/atl.hpp"
#include "comrt/codepage.h"
#include "comrt/com.h"
#include "comrt/registry.h"
#include "comrt/widgets.hpp"
#include "model/CCorvanta.h"
#include "model/CMDInvoiceRequest.h"
#include "print/LLInvoice.h"
#include "print/ManagerPrinting.h"

namespace {

using Clock = std::chrono::steady_clock;

// One text as a page draws it.
struct TextItem {
  QTransform transform;
  QPointF origin;
  QString text;
  QFont font;
};

// The layout engine registered into a store of the run's own, a module
// folder there, and the offscreen screen pinned to 4:3.
class Environment {
 public:
  Environment() {
    const std::string platform = std::string("offscreen:configfile=") + MIRVALE_SCREEN_CONFIG;
    setenv("QT_QPA_PLATFORM", platform.c_str(), 1);
    char pattern[] = "/tmp/forms-bench-XXXXXX";
    if (!mkdtemp(pattern)) return;
    dir = pattern;
    setenv("XDG_DATA_HOME", dir.c_str(), 1);
    comrt_RegistrySetStore((dir + "/reg.db").c_str());
    CoInitialize(nullptr);
    void* module = dlopen(LAYOUT_ENGINE_LIBRARY, RTLD_NOW);
    auto reg =
        module ? reinterpret_cast<HRESULT (*)()>(dlsym(module, "DllRegisterServer")) : nullptr;
    if (!reg || reg() != S_OK) std::fprintf(stderr, "cannot register the layout engine\n");
    SetModuleFolder(dir + "/");
    comrt::EnsureApplication();
  }
  ~Environment() {
    SetModuleFolder("");
    CoFreeUnusedLibraries();
    CoUninitialize();
    comrt_RegistrySetStore(nullptr);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  std::string dir;
};

Environment& Env() {
  static Environment env;
  return env;
}

// A tiers garant invoice of n unclassified services, some of two lines.
void FillRequest(CMDInvoiceRequest& q, int n) {
  q.m_header.m_ePaymentMode = static_cast<PaymentModeType>(0);
  q.m_eLanguage = enGerman;
  q.m_unclassifiedServices.clear();
  for (int i = 0; i < n; ++i) {
    ServiceRecord& r = q.m_unclassifiedServices.emplace_back();
    r.bstrTariffType = CBstrEx(u"999");
    r.bstrCode = CBstrEx::FromUtf8("B" + std::to_string(10000 + i));
    r.bstrText =
        CBstrEx::FromUtf8("Leistung " + std::to_string(i + 1) +
                          (i % 7 == 0 ? " mit einem Text, der über mehr als eine Zeile geht" : ""));
    r.dQuantity = 1.0;
    r.dUnit = r.dAmount = 2.5 + i % 10;
    r.dUnitFactor = r.dExternalFactor = 1.0;
    r.dDate = 46357.0 + i % 5 + 1e-9;
    r.lSessionNumber = 1;
    r.lProviderEanIndex = r.lResponsibleEanIndex = -1;
  }
}

// The form run: layout, page files, PDF; the page files' names.
std::vector<std::string> PrintForm(ManagerPrinting* printing, const std::string& pdf) {
  const std::string layout =
      std::string(CORVANTA_BIN_DIR) + "/MDInvoiceRequest400_TG_Detail_dt.mvs";
  const std::string settings =
      std::string(CORVANTA_BIN_DIR) + "/mdinvoicerequest400_tg_detail_dt.mvd";
  LLInvoice form(0, printing, 0, 0);
  std::vector<std::string> files;
  if (form.Open(layout.c_str(), settings.c_str(), 0) != 0) return files;
  form.SetEmfOutput(1, comrt::from_utf8(Env().dir + "/page_"));
  if (form.doPrint(0, 0, 1) != 0) return files;
  for (const CBstrEx& f : form.m_emfFiles) files.push_back(f.ToUtf8());
  if (!layout::WritePdfFromPageFiles(pdf, files, QStringLiteral("bench"))) files.clear();
  return files;
}

// The texts of the page files where the PDF draws them, in twips.
std::vector<std::vector<TextItem>> CollectTexts(const std::vector<std::string>& files) {
  std::vector<std::vector<TextItem>> pages(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    layout::Page page;
    if (!layout::ReadPageFile(files[i], page)) continue;
    for (const layout::Primitive& p : page.items) {
      if (p.type != layout::Primitive::kText) continue;
      TextItem& t = pages[i].emplace_back();
      t.origin = layout::TextOrigin(p);
      if (p.angle != 0) {
        t.transform.translate(t.origin.x(), t.origin.y()).rotate(-p.angle / 10.0);
        t.origin = QPointF();
      }
      t.text = p.text;
      t.font = p.font;
    }
  }
  return pages;
}

// The same texts with QPdfWriter alone, in A4 pages at twips resolution.
bool DrawBare(const std::vector<std::vector<TextItem>>& pages, const std::string& pdf) {
  QSaveFile file(QString::fromStdString(pdf));
  if (!file.open(QIODevice::WriteOnly)) return false;
  {
    QPdfWriter writer(&file);
    writer.setResolution(layout::kTwipsPerInch);
    writer.setPageLayout(
        QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
    QPainter painter(&writer);
    for (std::size_t p = 0; p < pages.size(); ++p) {
      if (p > 0) writer.newPage();
      for (const TextItem& t : pages[p]) {
        painter.setTransform(t.transform);
        painter.setFont(t.font);
        painter.drawText(t.origin, t.text);
      }
    }
  }
  return file.commit();
}

struct Figures {
  double formSeconds = 0, bareSeconds = 0;
  int pages = 0;
};
std::map<int, Figures>& Results() {
  static std::map<int, Figures> results;
  return results;
}

void BM_TgDetailForm(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Environment& env = Env();
  CComObject<CCorvanta>* manager = nullptr;
  if (CComObject<CCorvanta>::CreateInstance(&manager) != S_OK) {
    state.SkipWithError("no manager");
    return;
  }
  manager->AddRef();
  auto printing = std::make_unique<ManagerPrinting>(*manager);
  FillRequest(*manager->m_pRequest, n);
  const std::string formPdf = env.dir + "/form.pdf", barePdf = env.dir + "/bare.pdf";
  const std::vector<std::vector<TextItem>> texts = CollectTexts(PrintForm(printing.get(), formPdf));
  double form = 0, bare = 0;
  int pages = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    pages = int(PrintForm(printing.get(), formPdf).size());
    const auto t1 = Clock::now();
    DrawBare(texts, barePdf);
    const auto t2 = Clock::now();
    form += std::chrono::duration<double>(t1 - t0).count();
    bare += std::chrono::duration<double>(t2 - t1).count();
  }
  printing.reset();
  manager->Release();
  const double runs = double(state.iterations());
  Figures& f = Results()[n];
  f = {form / runs, bare / runs, pages};
  state.counters["pages"] = pages;
  state.counters["form_ms"] = f.formSeconds * 1e3;
  state.counters["bare_ms"] = f.bareSeconds * 1e3;
  state.counters["ratio"] = f.bareSeconds > 0 ? f.formSeconds / f.bareSeconds : 0;
  state.counters["pages_per_s"] = f.formSeconds > 0 ? pages / f.formSeconds : 0;
}
BENCHMARK(BM_TgDetailForm)
    ->Arg(10)
    ->Arg(1000)
    ->Arg(5000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

void Report() {
  std::printf("TG detail form: layout, page files and PDF against QPdfWriter alone\n");
  for (const auto& [n, f] : Results()) {
    std::printf(
        "  %5d services, %4d pages: form %9.1f ms (%6.1f pages/s), bare %8.1f ms (%6.1f "
        "pages/s), ratio %.2f (goal: at most 2)\n",
        n, f.pages, f.formSeconds * 1e3, f.pages / f.formSeconds, f.bareSeconds * 1e3,
        f.pages / f.bareSeconds, f.formSeconds / f.bareSeconds);
  }
  const auto a = Results().find(1000), b = Results().find(5000);
  if (a != Results().end() && b != Results().end())
    std::printf("  per-service cost, 5000 against 1000: %.2f (goal: at most 1.2)\n",
                (b->second.formSeconds / 5000) / (a->second.formSeconds / 1000));
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  Report();
  benchmark::Shutdown();
  return 0;
}
