// The print road through ICorvanta, as a client calls it: the dispatcher
// over the template's jobs, the timestamp codes, the copies, the failing
// job, the busy refusal, and the PDF export through the PDF component
// registered into the test's store. The form printer is a scripted one
// that writes page files as the layout engine does.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QFont>
#include <QString>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "FakePrinterSystem.h"
#include "FormTestAccess.h"
#include "PageFile.h"
#include "ServerTest.h"
#include "common/InvoiceBase.h"
#include "common/ModuleFolder.h"
#include "comrt/atl.hpp"
#include "comrt/format.hpp"
#include "comrt/widgets.hpp"
#include "model/CCorvanta.h"
#include "model/CMDInvoiceRequest.h"
#include "print/dispatch/ManagerPrinting.h"
#include "print/invoice/LLInvoice.h"
#include "print/jobs/PrintTempFolder.h"
#include "tests/RequestTestAccess.h"
#include "tests/SchemaValidInvoice.h"
#include "tests/model/ManagerTestAccess.h"

namespace {

namespace fs = std::filesystem;

// What the scripted forms answer and what they were asked.
struct Script {
  // The answer of the n-th Open of the call, 0 past the list.
  std::vector<int> openResults;
  // Pages each doPrint writes when it has a page-file prefix.
  int pagesPerPrint = 1;
  int previewResult = 1;
  std::function<void()> onPrint;
  std::vector<std::string> calls;
  // The page files written, in order.
  std::vector<std::string> written;
  int opens = 0;
  int pageFiles = 0;
};

std::string NameOf(const std::string& path) { return fs::path(path).filename().string(); }

class ScriptedForm : public LLInvoice {
 public:
  ScriptedForm(HWND window, ManagerPrinting* owner, int resultLine, int layout, Script& script)
      : LLInvoice(window, owner, resultLine, layout), script_(script) {}

  int Open(const char* layout, const char*, LONG) override {
    script_.calls.push_back("Open " + NameOf(layout));
    const size_t n = size_t(script_.opens++);
    const int result = n < script_.openResults.size() ? script_.openResults[n] : 0;
    if (result != 0) Owner()->m_manager.Log().SetAbortInfoText(CBstrEx(u"cannot open"), result);
    layout_ = NameOf(layout);
    return result;
  }
  int Design() override {
    script_.calls.push_back("Design " + layout_);
    return 0;
  }
  int doPrint(int printDialog, int preview, int copies) override {
    script_.calls.push_back(comrt::format(
        "doPrint %s %d %d %d buttons %d language %d", layout_.c_str(), printDialog, preview, copies,
        DocFields(*this).m_nPreviewButtons, DocFields(*this).m_eLanguage));
    if (script_.onPrint) script_.onPrint();
    // As the print run does: a prefix without a folder names files in the
    // private folder.
    std::string prefix = DocFields(*this).m_bstrEmfPrefix.ToUtf8();
    if (!prefix.empty() && prefix.find('/') == std::string::npos)
      prefix = PrintTempFolder::Path() + prefix;
    for (int i = 0; !prefix.empty() && i < script_.pagesPerPrint; ++i) {
      const std::string path = prefix + "page" + std::to_string(++script_.pageFiles) + ".emf";
      script_.written.push_back(path);
      layout::Page page;
      page.width = 11906;
      page.height = 16838;
      layout::Primitive text;
      text.text = QString::fromStdString(layout_ + " page " + std::to_string(script_.pageFiles));
      text.font.setPixelSize(240);
      text.box = QRect(1440, 1440, 9000, 300);
      text.baseline = 240;
      text.color = Qt::black;
      page.items.push_back(text);
      EXPECT_TRUE(layout::WritePageFile(path, page));
      DocFields(*this).m_emfFiles.push_back(CBstrEx::FromUtf8(path));
    }
    // What prints no PDF_NOPRINT goes to paper, as far as the dispatch can tell.
    if (!m_bNoPrint) ++DocFields(*this).m_nPaperJobs;
    DocFields(*this).m_nPreviewResult = script_.previewResult;
    return 0;
  }

 private:
  Script& script_;
  std::string layout_;
};

class ScriptedPrinting : public ManagerPrinting {
 public:
  using ManagerPrinting::ManagerPrinting;
  Script* script = nullptr;
  // Without a script the form printer is the real one.
  LLInvoice* CreatePrintForm(HWND window, int resultLine, int layout) override {
    if (!script) return nullptr;
    return new ScriptedForm(window, this, resultLine, layout, *script);
  }
};

class PrintDispatch : public ServerTest {
 protected:
  PrintDispatch() : ServerTest(PAGEWRIGHT_LIBRARY, "dispatch") {}

  void SetUp() override {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ServerTest::SetUp();
    module_folder_ = dir_ + "/module/";
    out_ = dir_ + "/out/";
    fs::create_directories(module_folder_);
    fs::create_directories(out_);
    SetModuleFolder(module_folder_);
    for (const char* layout :
         {"InvoiceRequest400_Summary_dt.mvs", "MDInvoiceRequest400_TG_Detail_dt.mvs"})
      std::ofstream(module_folder_ + layout) << "mv.Init\r\n";
    ASSERT_EQ(CComObject<CCorvanta>::CreateInstance(&manager_), S_OK);
    manager_->AddRef();
    // The manager prints through a printing whose forms are scripted.
    auto printing = std::make_unique<ScriptedPrinting>(ManagerTestAccess::Context(manager_));
    printing_ = printing.get();
    ManagerTestAccess::Printing(manager_) = std::move(printing);
    printing_->script = &script_;
    // The scripted forms answer every window in place of a person.
    comrt::SetWindowsAnswered(true);
    manager_->put_ForceOutput(enYes);
    // Tiers garant, valid against the schema: the default chain prints the
    // summary and the detail.
    schema_valid::PutSchemaInto(module_folder_);
    schema_valid::BuildInvoice(ManagerTestAccess::Request(manager_), "1",
                               schema_valid::kRecipientEan, "Zürich", enPaymentGarant);
  }
  void TearDown() override {
    comrt::SetWindowsAnswered(false);
    if (manager_) manager_->Release();
    SetModuleFolder("");
    ServerTest::TearDown();
  }

  struct Outcome {
    HRESULT hr = E_FAIL;
    VARIANT_BOOL status = VARIANT_FALSE;
    LONG timestamp = 0;
  };
  Outcome Print(const std::string& printTemplate, LONG timestamp = 0) {
    Outcome out;
    out.timestamp = timestamp;
    CComBSTR text(CBstrEx::FromUtf8(printTemplate).c_str());
    out.hr = static_cast<ICorvanta*>(manager_)->Print(text, enNo, enNo, nullptr, nullptr, 0,
                                                      &out.timestamp, nullptr, &out.status);
    return out;
  }

  std::string AbortText() {
    CComBSTR text;
    VARIANT_BOOL status = VARIANT_FALSE;
    manager_->GetAbortInfo(&text, &status);
    return CBstrEx(text.m_str, true).ToUtf8();
  }
  std::string SessionLog() const {
    std::ifstream in(module_folder_ + std::string(InvoiceBase::kSessionLogName));
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // The names in the output folder.
  std::vector<std::string> OutFiles() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(out_)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  static std::string PdfText(const std::string& pdf) {
    const std::string txt = pdf + ".txt";
    const std::string command = "pdftotext -layout '" + pdf + "' '" + txt + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0) return "<pdftotext failed>";
    std::ifstream in(txt);
    std::ostringstream text;
    text << in.rdbuf();
    fs::remove(txt);
    return text.str();
  }
  // The "... page N" lines of a PDF, in order.
  static std::vector<std::string> PageLines(const std::string& pdf) {
    std::vector<std::string> lines;
    std::istringstream in(PdfText(pdf));
    std::string line;
    while (std::getline(in, line)) {
      const size_t start = line.find_first_not_of(" \f");
      if (start != std::string::npos && line.find(" page ") != std::string::npos)
        lines.push_back(line.substr(start));
    }
    return lines;
  }
  // The document's metadata stream, as pdfinfo shows it.
  static std::string PdfMetadata(const std::string& pdf) {
    const std::string txt = pdf + ".meta";
    const std::string command = "pdfinfo -meta '" + pdf + "' > '" + txt + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0) return "<pdfinfo failed>";
    std::ifstream in(txt);
    std::ostringstream text;
    text << in.rdbuf();
    fs::remove(txt);
    return text.str();
  }
  static int PdfPages(const std::string& pdf) {
    const std::string text = PdfText(pdf);
    return int(std::count(text.begin(), text.end(), '\f'));
  }

  // The paper goes to the printers of the fixture, never to the machine's.
  FakePrinters printers_{PRINTERS_FIXTURE};
  std::string module_folder_, out_;
  Script script_;
  CComObject<CCorvanta>* manager_ = nullptr;
  // Owned by the manager.
  ScriptedPrinting* printing_ = nullptr;
};

constexpr const char* kSummary = "invoicerequest400_summary_dt.mvs";
constexpr const char* kDetail = "mdinvoicerequest400_tg_detail_dt.mvs";

TEST_F(PrintDispatch, TwoJobsToOnePdfThenTheTargetStaysAsItIs) {
  script_.pagesPerPrint = 2;
  const std::string pdf = out_ + "inv.pdf";
  Outcome out = Print("(PDF_NOPRINT=" + pdf + ")");
  EXPECT_EQ(out.hr, S_OK) << AbortText();
  EXPECT_EQ(out.status, VARIANT_TRUE);
  EXPECT_EQ(out.timestamp, ManagerTestAccess::Request(manager_)->Timestamp());
  EXPECT_EQ(script_.calls, (std::vector<std::string>{
                               std::string("Open ") + kSummary,
                               std::string("doPrint ") + kSummary + " 0 0 1 buttons 0 language 1",
                               std::string("Open ") + kDetail,
                               std::string("doPrint ") + kDetail + " 0 0 1 buttons 0 language 1"}));
  // One PDF, the summary's pages before the detail's; no page file left.
  EXPECT_EQ(OutFiles(), std::vector<std::string>{"inv.pdf"});
  ASSERT_EQ(script_.written.size(), 4u);
  for (const std::string& page : script_.written) EXPECT_FALSE(fs::exists(page)) << page;
  EXPECT_EQ(PageLines(pdf),
            (std::vector<std::string>{
                std::string(kSummary) + " page 1", std::string(kSummary) + " page 2",
                std::string(kDetail) + " page 3", std::string(kDetail) + " page 4"}));
  const std::string before = [&] {
    std::ifstream in(pdf, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }();
  EXPECT_EQ(before.rfind("%PDF-", 0), 0u);
  // The information texts.
  const std::string meta = PdfMetadata(pdf);
  for (const char* part :
       {"<rdf:li xml:lang='x-default'>PDF of a MDInvoiceRequest</rdf:li>",
        "<rdf:li>Corvanta 4.00</rdf:li>", "<pdf:Keywords>MDInvoiceRequest</pdf:Keywords>"})
    EXPECT_NE(meta.find(part), std::string::npos) << part;

  // Again: the target exists, so nothing is written or printed, and the
  // call says so.
  script_.calls.clear();
  out = Print("(PDF_NOPRINT=" + pdf + ")");
  EXPECT_EQ(out.status, VARIANT_FALSE);
  EXPECT_NE(AbortText().find("Das PDF-Dokument '" + pdf +
                             "' existiert bereits und wird nicht überschrieben - es wurde nichts "
                             "gedruckt."),
            std::string::npos);
  EXPECT_TRUE(script_.calls.empty());
  EXPECT_NE(SessionLog().find("PDF file [" + pdf + "] exists - do nothing"), std::string::npos);
  std::ifstream in(pdf, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), before);
  EXPECT_EQ(OutFiles(), std::vector<std::string>{"inv.pdf"});
}

TEST_F(PrintDispatch, TwoTargetsGiveTwoPdfs) {
  const Outcome out = Print("(PDF_NOPRINT=" + out_ + "a.pdf," + out_ + "b.pdf)");
  EXPECT_EQ(out.status, VARIANT_TRUE) << AbortText();
  EXPECT_EQ(OutFiles(), (std::vector<std::string>{"a.pdf", "b.pdf"}));
  EXPECT_EQ(PageLines(out_ + "a.pdf"), std::vector<std::string>{std::string(kSummary) + " page 1"});
  EXPECT_EQ(PageLines(out_ + "b.pdf"), std::vector<std::string>{std::string(kDetail) + " page 2"});
}

// A call that would make nothing, no paper and no PDF, is refused before
// any job opens, saying what is missing; two copies gather both.
TEST_F(PrintDispatch, ACallThatMakesNothingIsRefusedAndTwoCopiesGatherBoth) {
  struct Case {
    const char* what;
    LONG copies;
    std::string printTemplate;
    std::string text;
  };
  const std::string form2 = std::string("hcdetail (") + "MDInvoiceRequest400_TG_Detail_dt.mvs)";
  const Case cases[] = {
      {"no copy", 0, "(PDF_NOPRINT=" + out_ + "none.pdf)",
       "Die Anzahl Kopien (PrintCopies) ist 0: gedruckt wird erst ab einer Kopie - es wurde "
       "nichts gedruckt.\n"},
      {"a negative number of copies", -1, "patSummary",
       "Die Anzahl Kopien (PrintCopies) ist -1: gedruckt wird erst ab einer Kopie - es wurde "
       "nichts gedruckt.\n"},
      {"PDF_NOPRINT without a target", 1, "patSummary(PDF_NOPRINT=)",
       "PDF_NOPRINT nennt für das Formular patsummary (InvoiceRequest400_Summary_dt.mvs) kein "
       "PDF-Dokument: es käme weder auf Papier noch in ein PDF - es wurde nichts gedruckt.\n"},
      {"PDF_NOPRINT without a target for the second form", 1, "(PDF_NOPRINT=" + out_ + "a.pdf,)",
       "PDF_NOPRINT nennt für das Formular " + form2 +
           " kein PDF-Dokument: es käme weder auf Papier noch in ein PDF - es wurde nichts "
           "gedruckt.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    manager_->put_PrintCopies(c.copies);
    script_.calls.clear();
    const Outcome out = Print(c.printTemplate, -123456781);
    EXPECT_EQ(out.status, VARIANT_FALSE);
    EXPECT_EQ(AbortText(), c.text);
    EXPECT_EQ(out.timestamp, -123456781);
    EXPECT_TRUE(script_.calls.empty());
    EXPECT_TRUE(OutFiles().empty());
  }

  manager_->put_PrintCopies(2);
  script_.calls.clear();
  Outcome out = Print("patSummary(PDF_NOPRINT=" + out_ + "two.pdf)");
  EXPECT_EQ(out.status, VARIANT_TRUE) << AbortText();
  EXPECT_EQ(script_.calls.size(), 3u);
  EXPECT_EQ(OutFiles(), std::vector<std::string>{"two.pdf"});
  EXPECT_EQ(PdfPages(out_ + "two.pdf"), 2);
}

TEST_F(PrintDispatch, TimestampCodesInAndOut) {
  struct Case {
    LONG in;
    int previewResult;
    int buttons;
    bool requestStamp;  // out: the request's timestamp
    LONG out;
  } cases[] = {
      {12345, 1, 0, true, 0},          // not a code: treated as 0
      {-123456781, 0, 1, false, 0},    // postponed
      {-123456782, -1, 2, false, -1},  // quit
      {-123456782, 1, 2, true, 0},     // accepted
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    script_ = Script{};
    script_.previewResult = c.previewResult;
    printing_->script = &script_;
    const Outcome out = Print("patSummary", c.in);
    EXPECT_EQ(out.status, VARIANT_TRUE) << AbortText();
    EXPECT_EQ(out.timestamp,
              c.requestStamp ? ManagerTestAccess::Request(manager_)->Timestamp() : c.out);
    ASSERT_EQ(script_.calls.size(), 2u);
    EXPECT_NE(script_.calls[1].find(comrt::format("buttons %d", c.buttons)), std::string::npos);
  }
}

TEST_F(PrintDispatch, AFailingOpenDoesNotStopTheNextJob) {
  script_.openResults = {87};
  const Outcome out = Print("");
  EXPECT_EQ(out.hr, 87);
  EXPECT_EQ(out.status, VARIANT_FALSE);
  EXPECT_EQ(script_.calls, (std::vector<std::string>{
                               std::string("Open ") + kSummary, std::string("Open ") + kDetail,
                               std::string("doPrint ") + kDetail + " 0 0 1 buttons 0 language 1"}));
}

TEST_F(PrintDispatch, PdfFailuresEndInAbortInfo) {
  // A target in a missing folder: nothing written, status false.
  Outcome out = Print("patSummary(PDF_NOPRINT=" + out_ + "missing/x.pdf)");
  EXPECT_EQ(out.status, VARIANT_FALSE);
  EXPECT_NE(AbortText().find("Der Ordner '" + out_ + "missing/' des PDF-Dokuments existiert nicht"),
            std::string::npos);
  EXPECT_TRUE(OutFiles().empty());

  // The PDF component not registered: the two log lines, no page file.
  auto unreg = reinterpret_cast<HRESULT (*)()>(dlsym(module_, "DllUnregisterServer"));
  ASSERT_EQ(unreg(), S_OK);
  out = Print("patSummary(PDF_NOPRINT=" + out_ + "y.pdf)");
  EXPECT_EQ(out.status, VARIANT_FALSE);
  EXPECT_NE(
      AbortText().find("Die PDF-Komponente ist nicht installiert - das PDF-Dokument '" + out_ +
                       "y.pdf' kann nicht geschrieben werden; es wurde nichts "
                       "gedruckt."),
      std::string::npos);
  EXPECT_TRUE(script_.calls.empty()) << "no job ran";
  const std::string log = SessionLog();
  EXPECT_NE(log.find("Pagewright OLE module not found/installed: result code=["),
            std::string::npos);
  EXPECT_NE(log.find("Unknown error in Pagewright OLE module from CATCH part"), std::string::npos);
  EXPECT_TRUE(OutFiles().empty());
}

// A printer of a later form that cannot print refuses the whole call
// before the first form goes to paper, in the caller's language; once it
// prints again, the retry prints each form once.
TEST_F(PrintDispatch, AnUnreadyPrinterOfALaterFormRefusesTheCallBeforeAnyPaper) {
  struct Texts {
    const char *de, *fr, *it;
  };
  struct Case {
    const char* what;
    std::function<void()> make, undo;
    Texts text;
  };
  comrt::PrinterSystem& system = comrt::Printers();
  const Case cases[] = {
      {"stopped",
       [&] { printers_->SetState("office-q1", true, true); },
       [&] { printers_->SetState("office-q1", false, true); },
       {"Der Drucker 'office-q1' ist angehalten. Es wurde nichts gedruckt.\n",
        "L'imprimante 'office-q1' est arrêtée. Rien n'a été imprimé.\n",
        "La stampante 'office-q1' è ferma. Non è stato stampato nulla.\n"}},
      {"not accepting",
       [&] { printers_->SetState("office-q1", false, false); },
       [&] { printers_->SetState("office-q1", false, true); },
       {"Der Drucker 'office-q1' nimmt keine Druckaufträge an. Es wurde nichts gedruckt.\n",
        "L'imprimante 'office-q1' n'accepte pas de travaux d'impression. Rien n'a été "
        "imprimé.\n",
        "La stampante 'office-q1' non accetta lavori di stampa. Non è stato stampato nulla.\n"}},
      // The detail has no printer of its own: it takes the default, which
      // is gone.
      {"missing",
       [&] {
         std::ofstream(module_folder_ + "mdinvoicerequest400_tg_detail_dt.mvd") << "";
         system.SetDefaultOverride("Gone");
       },
       [&] { system.SetDefaultOverride(""); },
       {"Der Drucker 'Gone' ist nicht mehr eingerichtet (entfernt). Es wurde nichts gedruckt.\n",
        "L'imprimante 'Gone' n'est plus installée (supprimée). Rien n'a été imprimé.\n",
        "La stampante 'Gone' non è più installata (rimossa). Non è stato stampato nulla.\n"}},
  };
  for (const char* language : {"dt", "fr", "it"}) {
    const std::string detail = std::string("MDInvoiceRequest400_TG_Detail_") + language;
    std::ofstream(module_folder_ + "InvoiceRequest400_Summary_" + language + ".mvs")
        << "mv.Init\r\n";
    std::ofstream(module_folder_ + detail + ".mvs") << "mv.Init\r\n";
  }
  const auto detailPrinter = [&](const char* printer) {
    for (const char* language : {"dt", "fr", "it"})
      std::ofstream(module_folder_ + "mdinvoicerequest400_tg_detail_" + language + ".mvd")
          << "[PrinterSetup]\r\nDeviceName=" << printer << "\r\n";
  };
  for (const Case& c : cases) {
    for (LanguageType language : {enGerman, enFrench, enItalian}) {
      SCOPED_TRACE(std::string(c.what) + " in language " + std::to_string(int(language)));
      manager_->put_ModuleLanguage(language);
      detailPrinter("office-q1");
      c.make();
      script_ = Script{};
      Outcome out = Print("");
      EXPECT_EQ(out.status, VARIANT_FALSE);
      EXPECT_EQ(AbortText(), language == enFrench    ? c.text.fr
                             : language == enItalian ? c.text.it
                                                     : c.text.de);
      EXPECT_TRUE(script_.calls.empty()) << "no form was opened, none printed";
      c.undo();
      out = Print("");
      EXPECT_EQ(out.status, VARIANT_TRUE) << AbortText();
      EXPECT_EQ(script_.calls.size(), 4u) << "each form once";
    }
  }
  manager_->put_ModuleLanguage(enGerman);
}

// A form that fails after another went to paper: the abort text names the
// forms printed, so that the caller does not print them again.
TEST_F(PrintDispatch, AFailureAfterPaperNamesTheFormsPrinted) {
  script_.openResults = {0, 87};
  Outcome out = Print("");
  EXPECT_EQ(out.status, VARIANT_FALSE);
  EXPECT_EQ(
      AbortText(),
      "cannot open\nBereits auf Papier gedruckt: patsummary (InvoiceRequest400_Summary_dt.mvs) "
      "- diese Formulare bitte nicht nochmals drucken.\n");
  // Nothing went to paper: nothing is named.
  script_ = Script{};
  script_.openResults = {87};
  out = Print("patSummary");
  EXPECT_EQ(AbortText(), "cannot open\n");
}

// Two targets where the first cannot be written when the export comes (a
// folder took its name meanwhile): the second is written all the same,
// and the text names the first with its true cause and the forms printed.
// An existing PDF= target refuses the call before any paper.
TEST_F(PrintDispatch, EveryPdfTargetIsWrittenOrNamed) {
  const std::string a = out_ + "a.pdf", b = out_ + "b.pdf";
  script_.onPrint = [&] {
    if (script_.pageFiles == 0) fs::create_directory(a);
  };
  Outcome out = Print("(PDF=" + a + "," + b + ")");
  EXPECT_EQ(out.status, VARIANT_FALSE);
  EXPECT_EQ(AbortText(), "Das PDF-Dokument '" + a +
                             "' konnte nicht geschrieben werden (die Datei existiert bereits); die "
                             "Rechnung wurde aber auf Papier gedruckt - bitte nicht nochmals "
                             "drucken.\nBereits auf Papier gedruckt: patsummary "
                             "(InvoiceRequest400_Summary_dt.mvs), hcdetail "
                             "(MDInvoiceRequest400_TG_Detail_dt.mvs) - diese Formulare bitte nicht "
                             "nochmals drucken.\n");
  EXPECT_TRUE(fs::is_directory(a));
  EXPECT_EQ(PageLines(b), std::vector<std::string>{std::string(kDetail) + " page 2"});
  for (const std::string& page : script_.written) EXPECT_FALSE(fs::exists(page)) << page;

  script_ = Script{};
  out = Print("patSummary(PDF=" + b + ")");
  EXPECT_EQ(out.status, VARIANT_FALSE);
  EXPECT_EQ(AbortText(), "Das PDF-Dokument '" + b +
                             "' existiert bereits und wird nicht überschrieben - es wurde nichts "
                             "gedruckt.\n");
  EXPECT_TRUE(script_.calls.empty()) << "no paper";
}

TEST_F(PrintDispatch, AMissingFirstPageFileLeavesTheFirstPageEmpty) {
  script_.pagesPerPrint = 2;
  // The second job's print removes the first job's first page file.
  script_.onPrint = [&] {
    if (script_.pageFiles == 2) fs::remove(script_.written[0]);
  };
  const std::string pdf = out_ + "gap.pdf";
  const Outcome out = Print("(PDF_NOPRINT=" + pdf + ")");
  EXPECT_EQ(out.status, VARIANT_TRUE) << AbortText();
  EXPECT_NE(SessionLog().find("EMF does not exist: [" + script_.written[0] + "]"),
            std::string::npos);
  EXPECT_EQ(PdfPages(pdf), 4);
  EXPECT_EQ(PageLines(pdf).front(), std::string(kSummary) + " page 2");
  EXPECT_EQ(OutFiles(), std::vector<std::string>{"gap.pdf"});
}

TEST_F(PrintDispatch, ANestedPrintAndARequestSetterAreRefused) {
  Outcome nested, afterStore;
  HRESULT setter = S_OK;
  VARIANT_BOOL setterStatus = VARIANT_TRUE;
  BYTE busyAfterStore = 0;
  bool once = true;
  script_.onPrint = [&] {
    if (!std::exchange(once, false)) return;
    nested = Print("patSummary");
    CComBSTR code(u"A01");
    setter = static_cast<IMDInvoiceRequest*>(ManagerTestAccess::Request(manager_))
                 ->AddDiagnosis(enDiagnosisICD10, code, code, &setterStatus);
    // A call of its own made meanwhile (a store that fails at once) ends
    // without marking the print as finished.
    CComBSTR none(u"");
    CComBSTR xml;
    LONG validation = 0, timestamp = 0;
    VARIANT_BOOL status = VARIANT_FALSE;
    manager_->Store(none, none, none, static_cast<DistributionType>(0), &xml, &validation,
                    &timestamp, nullptr, &status);
    busyAfterStore = ManagerTestAccess::Busy(manager_);
    afterStore = Print("patSummary");
  };
  const std::size_t diagnoses = ManagerTestAccess::Request(manager_)->Diagnoses().size();
  const Outcome out = Print("patSummary");
  EXPECT_EQ(out.status, VARIANT_TRUE) << AbortText();
  EXPECT_EQ(nested.status, VARIANT_FALSE);
  EXPECT_EQ(nested.hr, 304 + 513);
  EXPECT_EQ(busyAfterStore, 1);
  EXPECT_EQ(afterStore.hr, 304 + 513);
  EXPECT_EQ(setter, 304 + 513);
  EXPECT_EQ(setterStatus, VARIANT_FALSE);
  EXPECT_EQ(ManagerTestAccess::Request(manager_)->Diagnoses().size(), diagnoses);
  VARIANT_BOOL status = VARIANT_TRUE;
  EXPECT_EQ(ManagerTestAccess::Busy(manager_), 0);
  // PrintAdjust with a request type that names no form: E_FAIL, and the
  // request keeps its language.
  Fields(*ManagerTestAccess::Request(manager_)).m_eLanguage = enFrench;
  EXPECT_EQ(manager_->PrintAdjust(static_cast<RequestType>(4), enItalian, nullptr, &status),
            E_FAIL);
  EXPECT_EQ(status, VARIANT_FALSE);
  EXPECT_EQ(ManagerTestAccess::Request(manager_)->Language(), enFrench);
}

// A request without services (a new one, or one a refused load emptied)
// and one whose coding line cannot be made print nothing, even with force
// output: no form opens, no PDF is written, and the abort text says why.
TEST_F(PrintDispatch, NoInvoiceWithoutServicesOrCodingLineIsPrinted) {
  const std::string pdf = out_ + "inv.pdf";
  const auto expectRefused = [&](HRESULT code, const char* text) {
    const Outcome out = Print("(PDF_NOPRINT=" + pdf + ")");
    EXPECT_EQ(out.hr, code) << AbortText();
    EXPECT_EQ(out.status, VARIANT_FALSE);
    EXPECT_NE(AbortText().find(text), std::string::npos) << AbortText();
    EXPECT_TRUE(script_.calls.empty());
    EXPECT_TRUE(OutFiles().empty());
  };
  constexpr HRESULT kNoServices = 122 + 513;
  Fields(*ManagerTestAccess::Request(manager_)).m_labServices.clear();
  Fields(*ManagerTestAccess::Request(manager_)).m_unclassifiedServices.clear();
  {
    SCOPED_TRACE("a new request");
    expectRefused(kNoServices, "keine Leistung");
  }
  {
    SCOPED_TRACE("after a refused load");
    Fields(*ManagerTestAccess::Request(manager_)).m_unclassifiedServices = {ServiceRecord{}};
    const std::string stored = dir_ + "/other.xml";
    std::ofstream(stored) << "<other/>";
    IMDInvoiceRequest* loaded = nullptr;
    EXPECT_NE(
        manager_->get_CreateMDInvoiceRequest(enGerman, CComBSTR(stored.c_str()), 0, 0, &loaded),
        S_OK);
    if (loaded) loaded->Release();
    ASSERT_FALSE(ManagerTestAccess::Request(manager_)->HasServices());
    expectRefused(kNoServices, "keine Leistung");
  }
  {
    SCOPED_TRACE("an amount due the coding line cannot hold");
    ServiceRecord service;
    service.dQuantity = 1.0;
    service.dAmount = 10000000.0;
    Fields(*ManagerTestAccess::Request(manager_)).m_unclassifiedServices = {service};
    Fields(*ManagerTestAccess::Request(manager_)).m_header.m_ePaymentMode = enPaymentGarant;
    Fields(*ManagerTestAccess::Request(manager_)).m_esrBlock.m_esr.eEsrType = en9to16or27;
    expectRefused(172 + 513, "10000000.00 CHF");
  }
  // The designer prints nothing, and may open on an empty request.
  Fields(*ManagerTestAccess::Request(manager_)).m_unclassifiedServices.clear();
  const Outcome designer = Print("patSummary", -21);
  EXPECT_EQ(designer.status, VARIANT_TRUE) << AbortText();
  EXPECT_EQ(script_.calls, (std::vector<std::string>{std::string("Open ") + kSummary,
                                                     std::string("Design ") + kSummary}));
}

// What GetXmlContent refuses goes neither to paper nor into a PDF, forced
// output or not: Print fails with the very same text before any form
// opens. What it accepts prints.
TEST_F(PrintDispatch, PrintRefusesWhatTheDocumentRoadRefuses) {
  const std::string pdf = out_ + "inv.pdf";
  const auto xmlRefusal = [&] {
    BSTR xml = nullptr;
    LONG validation = 0, timestamp = 0;
    VARIANT_BOOL status = VARIANT_TRUE;
    manager_->GetXmlContent(&xml, &validation, &timestamp, nullptr, &status);
    SysFreeString(xml);
    return status == VARIANT_FALSE ? AbortText() : std::string();
  };
  CComObject<CMDInvoiceRequest>* const request = ManagerTestAccess::Request(manager_);
  const std::vector<std::pair<const char*, std::function<void()>>> refused = {
      {"no ESR set",
       [&] { Fields(*request).m_esrBlock.m_esr.eEsrType = static_cast<EsrType>(-1); }},
      {"a reference of the other type",
       [&] { Fields(*request).m_esrBlock.m_esr.bstrReferenceNumber = CBstrEx(u"12345 67890"); }},
      {"an email without @",
       [&] { Fields(*request).m_biller.bstrEMail = CBstrEx(u"praxis.example.ch"); }},
  };
  for (const YesNoType force : {enYes, enNo}) {
    manager_->put_ForceOutput(force);
    for (const auto& [what, spoil] : refused) {
      SCOPED_TRACE(std::string(what) + (force == enYes ? ", forced" : ""));
      schema_valid::BuildInvoice(request, "1", schema_valid::kRecipientEan, "Zürich",
                                 enPaymentGarant);
      spoil();
      const std::string said = xmlRefusal();
      ASSERT_NE("", said);
      script_.calls.clear();
      const Outcome out = Print("(PDF=" + pdf + ")");
      EXPECT_EQ(out.status, VARIANT_FALSE);
      EXPECT_EQ(said, AbortText());
      EXPECT_TRUE(script_.calls.empty());
      EXPECT_TRUE(OutFiles().empty());
    }
  }
  // The printer setup prints the request, and refuses it alike; the object
  // adjustment prints nothing and opens.
  schema_valid::BuildInvoice(request, "1", schema_valid::kRecipientEan, "Zürich", enPaymentGarant);
  Fields(*request).m_esrBlock.m_esr.eEsrType = static_cast<EsrType>(-1);
  const std::string said = xmlRefusal();
  script_.calls.clear();
  VARIANT_BOOL status = VARIANT_TRUE;
  manager_->PrintSetup(enRequestSummary, enGerman, nullptr, &status);
  EXPECT_EQ(status, VARIANT_FALSE);
  EXPECT_EQ(said, AbortText());
  EXPECT_TRUE(script_.calls.empty());
  EXPECT_EQ(manager_->PrintAdjust(enRequestSummary, enGerman, nullptr, &status), S_OK)
      << AbortText();
  EXPECT_EQ(script_.calls, (std::vector<std::string>{std::string("Open ") + kSummary,
                                                     std::string("Design ") + kSummary}));

  schema_valid::BuildInvoice(request, "1", schema_valid::kRecipientEan, "Zürich", enPaymentGarant);
  ASSERT_EQ("", xmlRefusal());
  const Outcome out = Print("(PDF=" + pdf + ")");
  EXPECT_EQ(out.status, VARIANT_TRUE) << AbortText();
  EXPECT_EQ(OutFiles(), std::vector<std::string>{"inv.pdf"});
}

TEST_F(PrintDispatch, PrintAdjustOpensTheDesignerForEveryJob) {
  VARIANT_BOOL status = VARIANT_FALSE;
  EXPECT_EQ(manager_->PrintAdjust(enRequestSummary, enGerman, nullptr, &status), S_OK)
      << AbortText();
  EXPECT_EQ(status, VARIANT_TRUE);
  EXPECT_EQ(script_.calls, (std::vector<std::string>{std::string("Open ") + kSummary,
                                                     std::string("Design ") + kSummary}));
  // The payment mode was the call's only.
  EXPECT_EQ(ManagerTestAccess::Request(manager_)->Header().m_ePaymentMode, enPaymentGarant);
}

TEST_F(PrintDispatch, PrintSetupOfAProjectResetsTheRequestAndTheIniSwitches) {
  // A project path: the request is reset (its payment mode and language
  // come back after the call), the form gets the printer setup.
  VARIANT_BOOL status = VARIANT_FALSE;
  CComBSTR code(u"A01");
  static_cast<IMDInvoiceRequest*>(ManagerTestAccess::Request(manager_))
      ->AddDiagnosis(enDiagnosisICD10, code, code, &status);
  ASSERT_EQ(ManagerTestAccess::Request(manager_)->Diagnoses().size(), 2u);
  CComBSTR project(CBstrEx::FromUtf8(out_ + "form.lst").c_str());
  EXPECT_EQ(manager_->PrintSetup(enRequestSummary, enGerman, project, &status), S_OK)
      << AbortText();
  EXPECT_EQ(script_.calls, (std::vector<std::string>{
                               "Open form.lst", "doPrint form.lst 1 0 1 buttons 0 language 1"}));
  EXPECT_TRUE(ManagerTestAccess::Request(manager_)->Diagnoses().empty());
  EXPECT_EQ(ManagerTestAccess::Request(manager_)->Header().m_ePaymentMode, enPaymentGarant);

  // [PRINT] DESIGNER: every job opens its designer and nothing prints.
  std::ofstream(module_folder_ + "Corvanta.ini") << "[PRINT]\r\nDESIGNER=1\r\n";
  script_.calls.clear();
  const Outcome out = Print("(PDF_NOPRINT=" + out_ + "d.pdf)");
  EXPECT_EQ(out.status, VARIANT_TRUE) << AbortText();
  EXPECT_EQ(script_.calls, (std::vector<std::string>{
                               std::string("Open ") + kSummary, std::string("Design ") + kSummary,
                               std::string("Open ") + kDetail, std::string("Design ") + kDetail}));
  EXPECT_TRUE(OutFiles().empty());
}

// Without a screen no window waits: a preview that only Corvanta.ini asks
// for leaves the job direct, and it prints as one (its PDF too); the
// PrintPreview property, the printer dialog (PRINTDLG, the setup flag,
// PrintSetup) and the designer (DESIGNER, PrintAdjust) refuse the whole
// call before any job opens, with a text in the caller's language.
TEST_F(PrintDispatch, WithoutAScreenNoWindowWaits) {
  comrt::SetWindowsAnswered(false);
  const std::string preview =
      "Die Vorschau kann nicht angezeigt werden: dieser Prozess hat keinen Bildschirm";
  const std::string dialog =
      "Der Druckerdialog kann nicht angezeigt werden: dieser Prozess hat keinen Bildschirm";
  const std::string designer =
      "Das Fenster zum Einrichten des Formulars kann nicht angezeigt "
      "werden: dieser Prozess hat keinen Bildschirm";
  const auto print = [this](const std::string& printTemplate, YesNoType setup) {
    CComBSTR text(CBstrEx::FromUtf8(printTemplate).c_str());
    LONG timestamp = 0;
    VARIANT_BOOL status = VARIANT_FALSE;
    static_cast<ICorvanta*>(manager_)->Print(text, setup, enNo, nullptr, nullptr, 0, &timestamp,
                                             nullptr, &status);
    return status;
  };
  const auto setupOrAdjust = [this](bool adjust) {
    VARIANT_BOOL status = VARIANT_FALSE;
    if (adjust)
      manager_->PrintAdjust(enRequestSummary, enGerman, nullptr, &status);
    else
      manager_->PrintSetup(enRequestSummary, enGerman, nullptr, &status);
    return status;
  };
  struct Case {
    const char* what;
    const char* ini;  // [PRINT] of Corvanta.ini
    YesNoType previewProperty;
    std::function<VARIANT_BOOL()> call;
    std::vector<std::string> calls;  // "" alone: the summary printed directly
    std::string abort;               // its beginning; "" for none
  };
  const std::string pdf = out_ + "direct.pdf";
  const Case cases[] = {
      {"PREVIEW=1",
       "PREVIEW=1",
       enNo,
       [&] { return print("patSummary(PDF_NOPRINT=" + pdf + ")", enNo); },
       {""},
       ""},
      {"the PrintPreview property",
       "",
       enYes,
       [&] { return print("patSummary", enNo); },
       {},
       preview},
      {"PREVIEW=1 for a project",
       "PREVIEW=1",
       enNo,
       [&] { return print(out_ + "form.lst", enNo); },
       {},
       preview},
      {"PRINTDLG=1", "PRINTDLG=1", enNo, [&] { return print("patSummary", enNo); }, {}, dialog},
      {"PRINTDLG=1 with a preview",
       "PREVIEW=1\r\nPRINTDLG=1",
       enNo,
       [&] { return print("patSummary", enNo); },
       {},
       dialog},
      {"the setup flag", "", enNo, [&] { return print("patSummary", enYes); }, {}, dialog},
      {"PrintSetup", "", enNo, [&] { return setupOrAdjust(false); }, {}, dialog},
      {"DESIGNER=1", "DESIGNER=1", enNo, [&] { return print("patSummary", enNo); }, {}, designer},
      {"PrintAdjust", "", enNo, [&] { return setupOrAdjust(true); }, {}, designer},
      // No copy: no window would be shown, and the call is refused as one
      // that makes nothing.
      {"no copies",
       "",
       enYes,
       [&] {
         // Set back after the check: every call clears the abort info.
         manager_->put_PrintCopies(0);
         return print("patSummary", enNo);
       },
       {},
       "Die Anzahl Kopien (PrintCopies) ist 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::ofstream(module_folder_ + "Corvanta.ini") << "[PRINT]\r\n" << c.ini << "\r\n";
    manager_->put_PrintPreview(c.previewProperty);
    script_.calls.clear();
    const VARIANT_BOOL status = c.call();
    EXPECT_EQ(status, c.abort.empty() ? VARIANT_TRUE : VARIANT_FALSE) << AbortText();
    EXPECT_EQ(AbortText().rfind(c.abort, 0), 0u) << AbortText();
    if (c.calls == std::vector<std::string>{""}) {
      EXPECT_EQ(script_.calls, (std::vector<std::string>{std::string("Open ") + kSummary,
                                                         std::string("doPrint ") + kSummary +
                                                             " 0 0 1 buttons 0 language 1"}));
      EXPECT_EQ(OutFiles(), std::vector<std::string>{"direct.pdf"});
      EXPECT_NE(SessionLog().find("no screen: the preview of Corvanta.ini is left out"),
                std::string::npos);
    } else {
      EXPECT_EQ(script_.calls, c.calls);
    }
  }
  manager_->put_PrintCopies(1);
  // The refusal in the caller's language.
  for (const char* layout :
       {"InvoiceRequest400_Summary_fr.mvs", "InvoiceRequest400_Summary_it.mvs"})
    std::ofstream(module_folder_ + layout) << "mv.Init\r\n";
  script_.calls.clear();
  std::ofstream(module_folder_ + "Corvanta.ini") << "[PRINT]\r\nPRINTDLG=1\r\n";
  manager_->put_ModuleLanguage(enFrench);
  EXPECT_EQ(print("patSummary", enNo), VARIANT_FALSE);
  EXPECT_EQ(AbortText(),
            "La boîte de dialogue de l'imprimante ne peut pas être affichée : aucun écran "
            "n'est disponible pour ce processus - rien n'a été imprimé.\n");
  manager_->put_ModuleLanguage(enItalian);
  manager_->put_PrintPreview(enYes);
  std::ofstream(module_folder_ + "Corvanta.ini") << "";
  EXPECT_EQ(print("patSummary", enNo), VARIANT_FALSE);
  EXPECT_EQ(AbortText(),
            "Impossibile visualizzare l'anteprima: nessuno schermo è disponibile per "
            "questo processo - non è stato stampato nulla.\n");
  EXPECT_TRUE(script_.calls.empty());
}

// [PRINT] SERVER_TIMEOUT that is no number of seconds from 1 to 600 is taken
// as the default, and the session log says so once a call; a good one and
// none at all say nothing.
TEST_F(PrintDispatch, AServerTimeoutNotTakenIsLoggedOnce) {
  const auto count = [](const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
      ++n;
    return n;
  };
  for (const char* value : std::vector<const char*>{"0", "-5", "601", "abc", "", "30", nullptr}) {
    SCOPED_TRACE(value ? value : "none");
    fs::remove(module_folder_ + std::string(InvoiceBase::kSessionLogName));
    std::ofstream(module_folder_ + "Corvanta.ini")
        << "[PRINT]\r\n"
        << (value ? std::string("SERVER_TIMEOUT=") + value + "\r\n" : "");
    EXPECT_EQ(Print("(PDF_NOPRINT=" + out_ + "t.pdf)").status, VARIANT_TRUE) << AbortText();
    fs::remove(out_ + "t.pdf");
    const bool wrong = value && std::string(value) != "30";
    EXPECT_EQ(count(SessionLog(), std::string("[PRINT] SERVER_TIMEOUT=") + (value ? value : "") +
                                      " is no number of seconds from 1 to 600: 10 seconds are "
                                      "taken"),
              wrong ? 1u : 0u);
    EXPECT_EQ(count(SessionLog(), "SERVER_TIMEOUT"), wrong ? 1u : 0u);
  }
}

// The real form printer on the layout engine, its pages on the printers of
// the fixture: one PDF, no page file, the form printer's line in the log.
class PrintDispatchOnTheEngine : public PrintDispatch {
 protected:
  void SetUp() override {
    PrintDispatch::SetUp();
    setenv("XDG_DATA_HOME", dir_.c_str(), 1);
    engine_ = dlopen(LAYOUT_ENGINE_LIBRARY, RTLD_NOW);
    ASSERT_NE(engine_, nullptr) << dlerror();
    auto reg = reinterpret_cast<HRESULT (*)()>(dlsym(engine_, "DllRegisterServer"));
    ASSERT_NE(reg, nullptr);
    ASSERT_EQ(reg(), S_OK);
    printing_->script = nullptr;
  }
  void TearDown() override {
    PrintDispatch::TearDown();
    if (engine_) dlclose(engine_);
  }
  void* engine_ = nullptr;
};

TEST_F(PrintDispatchOnTheEngine, OnePdfFromTheLayoutScript) {
  const std::string pdf = out_ + "inv.pdf";
  const Outcome out =
      Print("patSummary(PDF_NOPRINT=" + pdf + ")=" + CORVANTA_PRINT_FIXTURES "/preview_form.mvs");
  EXPECT_EQ(out.hr, S_OK) << AbortText();
  EXPECT_EQ(out.status, VARIANT_TRUE);
  EXPECT_EQ(OutFiles(), std::vector<std::string>{"inv.pdf"});
  EXPECT_GE(PdfPages(pdf), 1);
  EXPECT_NE(PdfText(pdf).find("Rückforderungsbeleg"), std::string::npos);
  EXPECT_NE(SessionLog().find("LInvoice::doPrint: bUsePrintDlg=0, bUsePreviev=0, iPrintCopies=1"),
            std::string::npos);
  EXPECT_TRUE(printers_->jobs.empty()) << "PDF_NOPRINT prints no paper";
  for (const auto& e : fs::directory_iterator(PrintTempFolder::Path()))
    EXPECT_NE(e.path().extension(), ".emf") << e.path();
}

// A computer without any printer: a print on paper says so, in the
// caller's language, with no made-up system text after it; PDF_NOPRINT
// still writes its PDF.
TEST_F(PrintDispatchOnTheEngine, NoPrinterInstalledIsSaid) {
  FakePrinters none(CORVANTA_PRINT_FIXTURES "/no-printers.ini");
  const std::string form = "=" CORVANTA_PRINT_FIXTURES "/preview_form.mvs";
  manager_->put_ModuleLanguage(enItalian);
  Outcome out = Print("patSummary" + form);
  EXPECT_EQ(out.status, VARIANT_FALSE);
  EXPECT_EQ(AbortText(), "Nessuna stampante è installata. Non è stato stampato nulla.\n");
  out = Print("patSummary(PDF_NOPRINT=" + out_ + "only.pdf)" + form);
  EXPECT_EQ(out.status, VARIANT_TRUE) << AbortText();
  EXPECT_EQ(OutFiles(), std::vector<std::string>{"only.pdf"});
}

// A print server that stops answering in a two-form call: what reached it
// is named, what it took without an answer as "may be on paper", what it
// confirmed as printed; never "nothing was printed" once a job reached it,
// and the server named as the server.
TEST_F(PrintDispatchOnTheEngine, AServerThatStopsAnsweringNamesWhatMayBeOnPaper) {
  for (const char* layout :
       {"InvoiceRequest400_Summary_dt.mvs", "MDInvoiceRequest400_TG_Detail_dt.mvs"})
    fs::copy_file(CORVANTA_PRINT_FIXTURES "/preview_form.mvs", module_folder_ + layout,
                  fs::copy_options::overwrite_existing);
  const std::string summary = "patsummary (InvoiceRequest400_Summary_dt.mvs)";
  const std::string detail = "hcdetail (MDInvoiceRequest400_TG_Detail_dt.mvs)";
  const std::string silent = "Der Druckserver 'fake-server:631' antwortet nicht.\n";
  const auto maybe = [](const std::string& forms) {
    return "Vielleicht auf Papier gedruckt (der Druckserver hat den Auftrag erhalten, aber nicht "
           "beantwortet): " +
           forms +
           " - bitte zuerst am Drucker prüfen, bevor diese Formulare nochmals gedruckt "
           "werden.\n";
  };
  const auto printed = [](const std::string& forms) {
    return "Bereits auf Papier gedruckt: " + forms +
           " - diese Formulare bitte nicht nochmals drucken.\n";
  };
  struct Case {
    const char* what;
    int unansweredFrom, silentAfter;
    std::size_t jobs;
    std::string text;
  };
  const Case cases[] = {
      {"the detail taken without an answer", 2, 0, 2, silent + maybe(detail) + printed(summary)},
      {"both taken without an answer", 1, 0, 2, silent + maybe(summary + ", " + detail)},
      {"silent after the summary", 0, 1, 1, silent + printed(summary)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakePrinters printers(PRINTERS_FIXTURE);
    printers->unansweredFrom = c.unansweredFrom;
    printers->silentAfter = c.silentAfter;
    const Outcome out = Print("");
    EXPECT_EQ(out.status, VARIANT_FALSE);
    EXPECT_EQ(AbortText(), c.text);
    EXPECT_EQ(printers->jobs.size(), c.jobs);
  }
}

}  // namespace

namespace {

// The page size in points ("Page size:" of pdfinfo) and the box of a word
// (pdftotext -bbox), of a PDF's first page.
struct PdfPage {
  double width = 0, height = 0;
  double wordWidth = 0, wordHeight = 0;
};
PdfPage FirstPage(const std::string& pdf, const std::string& word) {
  PdfPage page;
  const std::string info = pdf + ".info", box = pdf + ".html";
  if (std::system(("pdfinfo '" + pdf + "' > '" + info + "' 2>/dev/null").c_str()) != 0 ||
      std::system(("pdftotext -bbox -f 1 -l 1 '" + pdf + "' '" + box + "' 2>/dev/null").c_str()) !=
          0)
    return page;
  std::ifstream in(info);
  for (std::string line; std::getline(in, line);)
    if (line.rfind("Page size:", 0) == 0)
      std::sscanf(line.c_str(), "Page size: %lf x %lf", &page.width, &page.height);
  std::ifstream words(box);
  for (std::string line; std::getline(words, line);) {
    if (line.find(">" + word + "</word>") == std::string::npos) continue;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    const std::size_t at = line.find("xMin=");
    if (at != std::string::npos &&
        std::sscanf(line.c_str() + at, "xMin=\"%lf\" yMin=\"%lf\" xMax=\"%lf\" yMax=\"%lf\"", &x0,
                    &y0, &x1, &y1) == 4) {
      page.wordWidth = x1 - x0;
      page.wordHeight = y1 - y0;
    }
    break;
  }
  fs::remove(info);
  fs::remove(box);
  return page;
}

// A landscape print setup: the PDF's page is landscape, as the paper's,
// and its texts keep the proportions of the portrait print.
TEST_F(PrintDispatchOnTheEngine, TheLandscapePdfIsTheLandscapePage) {
  const std::string form = "=" CORVANTA_PRINT_FIXTURES "/preview_form.mvs#INIPATH=" + out_;
  PdfPage pages[2];
  for (int landscape : {0, 1}) {
    SCOPED_TRACE(landscape);
    std::ofstream(out_ + "preview_form.mvd")
        << "[PrinterSetup]\r\nDeviceName=Local1\r\nPageSize=9\r\nOrientation=" << landscape
        << "\r\n";
    const std::string pdf = out_ + "o" + std::to_string(landscape) + ".pdf";
    const Outcome out = Print("patSummary(PDF_NOPRINT=" + pdf + ")" + form);
    ASSERT_EQ(out.status, VARIANT_TRUE) << AbortText();
    pages[landscape] = FirstPage(pdf, "Rückforderungsbeleg");
  }
  const PdfPage& portrait = pages[0];
  const PdfPage& landscape = pages[1];
  // A4 in points, upright and turned.
  EXPECT_NEAR(portrait.width, 595.3, 1.0);
  EXPECT_NEAR(portrait.height, 841.9, 1.0);
  EXPECT_NEAR(landscape.width, 841.9, 1.0);
  EXPECT_NEAR(landscape.height, 595.3, 1.0);
  ASSERT_GT(portrait.wordHeight, 0);
  ASSERT_GT(landscape.wordHeight, 0);
  EXPECT_NEAR(landscape.wordWidth / landscape.wordHeight, portrait.wordWidth / portrait.wordHeight,
              0.02 * portrait.wordWidth / portrait.wordHeight);
  EXPECT_NEAR(landscape.wordWidth, portrait.wordWidth, 0.02 * portrait.wordWidth);
}

}  // namespace
