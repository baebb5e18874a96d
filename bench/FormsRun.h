// The TG detail form run of the print benchmarks: the layout engine in an
// environment of the run's own, an invoice of n services, the form laid
// out and written to page files and a PDF of them, and the same texts drawn
// with QPdfWriter alone.
#ifndef CORVANTA_BENCH_FORMSRUN_H
#define CORVANTA_BENCH_FORMSRUN_H

#include <dlfcn.h>
#include <stdlib.h>
#include <time.h>

#include <QFont>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTransform>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "PageFile.h"
#include "common/ModuleFolder.h"
#include "comrt/atl.hpp"
#include "comrt/codepage.h"
#include "comrt/com.h"
#include "comrt/registry.h"
#include "comrt/widgets.hpp"
#include "model/CMDInvoiceRequest.h"
#include "print/dispatch/ManagerPrinting.h"
#include "print/invoice/LLInvoice.h"
#include "tests/RequestTestAccess.h"

namespace forms {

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

inline Environment& Env() {
  static Environment env;
  return env;
}

// A tiers garant invoice of n unclassified services, some of two lines.
inline void FillRequest(CMDInvoiceRequest& q, int n) {
  q.SetPaymentMode(static_cast<PaymentModeType>(0));
  q.SetLanguage(enGerman);
  Fields(q).m_unclassifiedServices.clear();
  for (int i = 0; i < n; ++i) {
    ServiceRecord& r = Fields(q).m_unclassifiedServices.emplace_back();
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

// CPU time of the calling thread in seconds.
inline double ThreadSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// The form laid out into page files: the form object made, opened, printed
// to page files and let go; the page files' names (none when it failed).
inline std::vector<std::string> LayOutForm(ManagerPrinting* printing) {
  const std::string layout =
      std::string(CORVANTA_BIN_DIR) + "/MDInvoiceRequest400_TG_Detail_dt.mvs";
  const std::string settings =
      std::string(CORVANTA_BIN_DIR) + "/mdinvoicerequest400_tg_detail_dt.mvd";
  LLInvoice form(0, printing, 0, 0);
  std::vector<std::string> files;
  if (form.Open(layout.c_str(), settings.c_str(), 0) != 0) return files;
  form.SetEmfOutput(1, comrt::from_utf8(Env().dir + "/page_"));
  if (form.doPrint(0, 0, 1) != 0) return files;
  for (const CBstrEx& f : form.PageFiles()) files.push_back(f.ToUtf8());
  return files;
}

// The form run: layout, page files, PDF; the page files' names. With
// layoutSeconds, the CPU time of the layout alone (LayOutForm) is added
// to it.
inline std::vector<std::string> PrintForm(ManagerPrinting* printing, const std::string& pdf,
                                          double* layoutSeconds = nullptr) {
  const double start = layoutSeconds ? ThreadSeconds() : 0;
  std::vector<std::string> files = LayOutForm(printing);
  if (layoutSeconds) *layoutSeconds += ThreadSeconds() - start;
  if (files.empty()) return files;
  if (!layout::WritePdfFromPageFiles(pdf, files, QStringLiteral("bench"))) files.clear();
  return files;
}

// The texts of the page files where the PDF draws them, in twips.
inline std::vector<std::vector<TextItem>> CollectTexts(const std::vector<std::string>& files) {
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
inline bool DrawBare(const std::vector<std::vector<TextItem>>& pages, const std::string& pdf) {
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

}  // namespace forms

#endif
