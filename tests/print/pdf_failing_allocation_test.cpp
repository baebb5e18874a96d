// A print to a PDF alone (PDF_NOPRINT) through ICorvanta, with allocations
// that fail: the real layout engine prints the form into page files and
// the PDF component joins them. For a sample of N up to the number of
// allocations the call makes, the Nth allocation and every one after it
// fail: the call must fail, never crash nor report success, and leave
// neither the PDF nor its temporary file; the same call with memory back
// must write the whole PDF. Under the sanitizers a refusal must also leave
// nothing leaked.
//
// The refusals are those of the system's own code (the manager, the form
// printer, the layout engine, the PDF component, the runtime, and the C++
// library on their behalf). Qt's own allocations are spared: Qt's
// libraries are built without exception handling, so a bad_alloc thrown
// inside them crosses their frames without running a cleanup and leaves
// their objects half-made. Refused there, the form printer's QScrollArea
// constructor (its event filter's reference count, made in
// QObject::installEventFilter) leaves a child registered with its parent
// that the parent's destructor then deletes again; QPdfWriter's and
// QPdfEngine's constructors, QPainter::begin and QPen's constructor leak
// what they had made; and a QPainter::end that throws leaves its engine
// half-ended (which the PDF component then lets go undestroyed). None of
// these can be made to fail cleanly from outside Qt.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "ServerTest.h"
#include "common/ModuleFolder.h"
#include "comrt/atl.hpp"
#include "model/CCorvanta.h"
#include "print/jobs/PrintTempFolder.h"
#include "tests/FailingAllocationRoad.h"
#include "tests/SchemaValidInvoice.h"
#include "tests/model/ManagerTestAccess.h"

namespace {

namespace fs = std::filesystem;

// How many numbers of allocations are failed from: the first, the last
// and an even spread between, 60 of them (each costs a failed and a whole
// print, and a fault may show at one number only). A run by hand fails
// from every one with CORVANTA_ALLOCATION_SAMPLES=all, or from as many as
// it gives.
long Samples() {
  constexpr long kSamples = 60;
  const char* asked = std::getenv("CORVANTA_ALLOCATION_SAMPLES");
  if (asked == nullptr || *asked == '\0') return kSamples;
  if (std::strcmp(asked, "all") == 0) return std::numeric_limits<long>::max();
  const long n = std::atol(asked);
  return n > 0 ? n : kSamples;
}

// The application lives to the end of the process (its input devices must
// not outlive the platform plugin at exit).
void App() {
  static int argc = 1;
  static char name[] = "pdf_failing_allocation_tests";
  static char* argv[] = {name, nullptr};
  if (!QApplication::instance()) new QApplication(argc, argv);
}

// The pages of a PDF as pdfinfo reads them; -1 when it cannot read it.
int PdfPages(const std::string& pdf) {
  const std::string command = "pdfinfo '" + pdf + "' 2>/dev/null";
  FILE* info = ::popen(command.c_str(), "r");
  if (info == nullptr) return -1;
  int pages = -1;
  char line[512];
  while (std::fgets(line, sizeof line, info))
    if (std::sscanf(line, "Pages: %d", &pages) == 1) break;
  while (std::fgets(line, sizeof line, info)) {
  }
  return ::pclose(info) == 0 ? pages : -1;
}

class PdfFailingAllocation : public ServerTest {
 protected:
  PdfFailingAllocation() : ServerTest(PAGEWRIGHT_LIBRARY, "pdf-allocation") {}

  void SetUp() override {
    failing_allocator::Spare("libQt6");
    App();
    ServerTest::SetUp();
    const std::string module = dir_ + "/module/";
    out_ = dir_ + "/out/";
    fs::create_directories(module);
    fs::create_directories(out_);
    SetModuleFolder(module);
    fs::copy_file(CORVANTA_PRINT_FIXTURES "/preview_form.mvs",
                  module + "InvoiceRequest400_Summary_dt.mvs");
    engine_ = dlopen(LAYOUT_ENGINE_LIBRARY, RTLD_NOW);
    ASSERT_NE(engine_, nullptr) << dlerror();
    auto reg = reinterpret_cast<HRESULT (*)()>(dlsym(engine_, "DllRegisterServer"));
    ASSERT_NE(reg, nullptr);
    ASSERT_EQ(reg(), S_OK);
    ASSERT_EQ(CComObject<CCorvanta>::CreateInstance(&manager_), S_OK);
    manager_->AddRef();
    ManagerTestAccess::Log(manager_)->m_bLogging = 0;
    manager_->put_ForceOutput(enYes);
    schema_valid::PutSchemaInto(module);
    schema_valid::BuildInvoice(ManagerTestAccess::Request(manager_), "1",
                               schema_valid::kRecipientEan, "Zürich", enPaymentGarant);
  }
  void TearDown() override {
    if (manager_) manager_->Release();
    manager_ = nullptr;
    SetModuleFolder("");
    ServerTest::TearDown();
    if (engine_) dlclose(engine_);
    failing_allocator::Spare(nullptr);
  }

  std::string AbortText() {
    CComBSTR text;
    VARIANT_BOOL ok = VARIANT_FALSE;
    manager_->GetAbortInfo(&text, &ok);
    return CBstrEx(text.m_str, true).ToUtf8();
  }

  // The names in a folder.
  static std::vector<std::string> Files(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  // The summary printed into the PDF alone. A call that failed leaves no
  // file in the output folder; one that succeeded wrote the whole PDF,
  // which is removed again for the next call. Either way no page file (the
  // patient's data) is left in the print's own folder.
  failing_allocator::Outcome PrintToPdf() {
    failing_allocator::Outcome o;
    LONG timestamp = 0;
    o.hr = static_cast<ICorvanta*>(manager_)->Print(template_, enNo, enNo, nullptr, nullptr, 0,
                                                    &timestamp, nullptr, &o.ok);
    failing_allocator::Paused checking;
    EXPECT_EQ(Files(PrintTempFolder::Path()), std::vector<std::string>{});
    if (o.Succeeded()) {
      EXPECT_EQ(Files(out_), std::vector<std::string>{"f.pdf"});
      EXPECT_EQ(PdfPages(out_ + "f.pdf"), 1);
    } else {
      const std::string abort = AbortText();
      EXPECT_TRUE(o.hr == E_OUTOFMEMORY || !abort.empty()) << "failed with " << o.hr << " untold";
      EXPECT_EQ(Files(out_), std::vector<std::string>{}) << abort;
    }
    fs::remove(out_ + "f.pdf");
    return o;
  }

  std::string out_;
  CComBSTR template_;
  void* engine_ = nullptr;
  CComObject<CCorvanta>* manager_ = nullptr;
};

TEST_F(PdfFailingAllocation, APrintToPdfAloneFailsWholeAndPrintsAgain) {
  template_ = CBstrEx::FromUtf8("patSummary(PDF_NOPRINT=" + out_ + "f.pdf)").c_str();
  failing_allocator::FailEachAllocation(
      {[this] { return PrintToPdf(); }}, [this] { return AbortText(); },
      [this](const failing_allocator::Outcome& o) {
        return o.hr == E_OUTOFMEMORY || !AbortText().empty();
      },
      Samples());
}

}  // namespace
