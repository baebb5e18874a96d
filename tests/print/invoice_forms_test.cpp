// The invoice forms of the module folder, printed for the built-in test
// invoices and for one of 120 services in each language: the page counts,
// every service code exactly once, the totals on the last page only, the
// amount due, the reference and the coding line (in the OCR font, equal to
// the written document's) on the summary.
//
// Until the print dispatch joins the road, the jobs come from the print
// template as the dispatch makes them, each form is printed to page files
// and the PDF is made from those with the layout engine's own writer.
#include <dlfcn.h>

#include <QComboBox>
#include <QProcess>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "CQuilletApp.h"
#include "CQuilletDlg.h"
#include "MirvaleTestSupport.h"
#include "PageFile.h"
#include "common/AbortInfo.h"
#include "common/ModuleFolder.h"
#include "comrt/codepage.h"
#include "comrt/widgets.hpp"
#include "model/CCorvanta.h"
#include "model/CMDInvoiceRequest.h"
#include "print/LLInvoice.h"
#include "print/PrintTempFolder.h"
#include "print/PrintTemplate.h"
#include "test_invoices.h"

namespace {

std::string RunTool(const std::string& program, const QStringList& args) {
  QProcess run;
  run.start(QString::fromStdString(program), args);
  if (!run.waitForFinished(60000) || run.exitCode() != 0) return "<" + program + " failed>";
  return run.readAllStandardOutput().toStdString();
}

std::string PageText(const std::string& pdf, int page) {
  return RunTool("pdftotext", {"-layout", "-f", QString::number(page), "-l", QString::number(page),
                               QString::fromStdString(pdf), "-"});
}

int PageCount(const std::string& pdf) {
  std::istringstream info(RunTool("pdfinfo", {QString::fromStdString(pdf)}));
  for (std::string line; std::getline(info, line);)
    if (line.rfind("Pages:", 0) == 0) return std::stoi(line.substr(6));
  return -1;
}

// How often a token stands in a text, delimited by white space.
int Tokens(const std::string& text, const std::string& token) {
  std::istringstream words(text);
  int n = 0;
  for (std::string w; words >> w;) n += w == token;
  return n;
}

std::string Utf8(const CBstrEx& s) { return s.ToUtf8(); }

// One printed form: its PDF and the values its map ended with.
struct PrintedForm {
  std::string pdf;
  std::map<std::string, std::string> values;
  int pages = 0;
  std::string Value(const char* name) const {
    const auto v = values.find(name);
    return v == values.end() ? "<unset>" : v->second;
  }
};

class InvoiceFormsTest : public PrintingMirvaleTest {
 protected:
  void SetUp() override {
    PrintingMirvaleTest::SetUp();
    // The component and the validators in the test's store, the forms and
    // the schema in a module folder of its own.
    for (const char* lib : {"libCorvanta400.so", "libOlvane.so", "libQuimbel.so", "libRostiva.so",
                            "libSelvane.so", "libTivorn.so", "libUmbrin.so", "libPagewright.so"}) {
      void* module = dlopen((std::string(CORVANTA_BIN_DIR) + "/" + lib).c_str(), RTLD_NOW);
      ASSERT_NE(module, nullptr) << dlerror();
      auto reg = reinterpret_cast<HRESULT (*)()>(dlsym(module, "DllRegisterServer"));
      ASSERT_TRUE(reg && reg() == S_OK) << lib;
      modules_.push_back(module);
    }
    module_dir_ = dir_ + "/module/";
    std::filesystem::create_directories(module_dir_);
    for (const auto& entry : std::filesystem::directory_iterator(CORVANTA_BIN_DIR)) {
      const std::string ext = entry.path().extension().string();
      if (ext == ".mvs" || ext == ".mvd" || ext == ".ini" || ext == ".xsd")
        std::filesystem::copy_file(entry.path(), module_dir_ + entry.path().filename().string());
    }
    std::filesystem::copy(std::string(CORVANTA_BIN_DIR) + "/tariffs", module_dir_ + "tariffs",
                          std::filesystem::copy_options::recursive);
    SetModuleFolder(module_dir_);
    ASSERT_TRUE(comrt::EnsureApplication());
    app_ = std::make_unique<CQuilletApp>(dir_ + "/");
    dialog_ = std::make_unique<CQuilletDlg>(*app_);
    dialog_->OnInitDialog();
  }
  void TearDown() override {
    dialog_.reset();
    app_.reset();
    if (manager_) manager_->Release();
    SetModuleFolder("");
    PrintingMirvaleTest::TearDown();
    for (void* m : modules_) dlclose(m);
  }

  // Builds test invoice n (7: test 02 with 120 more services) in a
  // language (0 German, 1 French, 2 Italian); false when it failed.
  bool Build(int n, int language) {
    if (manager_) manager_->Release();
    manager_ = nullptr;
    if (CComObject<CCorvanta>::CreateInstance(&manager_) != S_OK) return false;
    manager_->AddRef();
    dialog_->findChild<QComboBox*>(QStringLiteral("1022"))->setCurrentIndex(language);
    dialog_->m_bSortServices = 0;
    dialog_->m_bstrSenderID.Empty();
    dialog_->m_pReceiverAddress.Release();
    if (!BuildTestInvoice(*dialog_, manager_, n == 7 ? 2 : n)) return false;
    if (n == 7) {
      IMDInvoiceRequest* request = manager_->m_pRequest;
      for (int i = 1; i <= 120; ++i) {
        const std::u16string code = comrt::from_utf8("X" + std::to_string(1000 + i));
        const std::u16string text = comrt::from_utf8("Leistung " + std::to_string(i) +
                                                     (i % 7 == 0 ? " mit einem Text, der "
                                                                   "über mehr als eine Zeile geht"
                                                                 : ""));
        LONG status = 0;
        VARIANT_BOOL ok = VARIANT_FALSE;
        if (request->AddUnclassifiedService(
                CComBSTR(u"999"), CComBSTR(code.c_str()), 1.0, 1, 46357.0 + i % 5,
                CComBSTR(text.c_str()), 2.5, 1.0, 1.0, 2.5, 0.0, enObligationAutomatic,
                CComBSTR(u""), CComBSTR(u"ContractName"), enYes, 5000 + i, &status, &ok) != S_OK ||
            !ok) {
          ADD_FAILURE() << "service " << i << ": " << GetAbortText();
          return false;
        }
      }
    }
    return true;
  }

  // The written document's coding line ("" without one).
  std::string XmlCodingLine() {
    BSTR xml = nullptr;
    IMDInvoiceResult* result = nullptr;
    LONG validation = -1, timestamp = 0;
    VARIANT_BOOL status = VARIANT_FALSE;
    manager_->GetXmlContent(&xml, &validation, &timestamp, &result, &status);
    if (result) result->Release();
    const std::string text =
        comrt::to_utf8(std::u16string_view(xml ? xml : u"", SysStringLen(xml)));
    SysFreeString(xml);
    EXPECT_EQ(validation, 0) << "the document of the invoice is valid";
    const std::size_t at = text.find("coding_line=\"");
    if (at == std::string::npos) return "";
    std::string line = text.substr(at + 13, text.find('"', at + 13) - at - 13);
    for (std::size_t gt; (gt = line.find("&gt;")) != std::string::npos;) line.replace(gt, 4, ">");
    return line;
  }

  // The jobs of the default chain, and a summary for a chain without one.
  PrintJobChain Jobs() {
    PrintTemplate parser(*manager_);
    PrintJobChain jobs;
    EXPECT_EQ(parser.fillPrintSpecs(CBstrEx(u""), jobs), 0);
    const bool summary = std::any_of(jobs.begin(), jobs.end(), [](const PrintJob& j) {
      return j.bstrLayoutFile.View().find(u"Summary") != std::u16string_view::npos;
    });
    if (!summary) {
      if (auto job = parser.BuildPrintJob(CBstrEx(u"hcsummary"), CBstrEx(u""), CBstrEx(u""),
                                          CBstrEx(u""), 1))
        jobs.insert(jobs.begin(), *job);
    }
    return jobs;
  }

  PrintedForm Print(PrintJob& job, const std::string& name) {
    PrintedForm printed;
    LLInvoice form(0, manager_, 0, 0);
    manager_->m_pJobVariables = &job.variables;
    EXPECT_EQ(form.Open(Utf8(job.bstrLayoutFile).c_str(), Utf8(job.bstrSettingsFile).c_str(), 0), 0)
        << Utf8(job.bstrLayoutFile);
    form.m_bSortServices = dialog_->m_bSortServices;
    form.SetEmfOutput(1, comrt::from_utf8(dir_ + "/" + name + "_"));
    EXPECT_EQ(form.doPrint(0, 0, 1), 0) << GetAbortText();
    manager_->m_pJobVariables = nullptr;
    std::vector<std::string> files;
    for (const CBstrEx& f : form.m_emfFiles) files.push_back(f.ToUtf8());
    printed.pdf = dir_ + "/" + name + ".pdf";
    EXPECT_TRUE(layout::WritePdfFromPageFiles(printed.pdf, files, QString::fromStdString(name)));
    for (const PrintVariable& v : form.Variables())
      printed.values[Utf8(v.bstrName)] = Utf8(v.bstrValue);
    printed.pages = PageCount(printed.pdf);
    // scripts/form-pictures.sh keeps the PDFs to make its pictures of them.
    if (const char* keep = std::getenv("CORVANTA_FORMS_OUT"); keep && *keep)
      std::filesystem::copy_file(printed.pdf, std::string(keep) + "/" + name + ".pdf",
                                 std::filesystem::copy_options::overwrite_existing);
    EXPECT_EQ(printed.pages, int(files.size()));
    return printed;
  }

  std::vector<std::string> ServiceCodes() const {
    const CMDInvoiceRequest& q = *manager_->m_pRequest;
    std::vector<std::string> codes;
    for (const TarmedRecord& r : q.m_tarmedServices) codes.push_back(Utf8(r.bstrCode));
    for (const auto* list : {&q.m_cantonalServices, &q.m_labServices, &q.m_drugServices,
                             &q.m_migelServices, &q.m_physioServices, &q.m_unclassifiedServices})
      for (const ServiceRecord& r : *list) codes.push_back(Utf8(r.bstrCode));
    return codes;
  }

  std::string module_dir_;
  std::vector<void*> modules_;
  std::unique_ptr<CQuilletApp> app_;
  std::unique_ptr<CQuilletDlg> dialog_;
  CComObject<CCorvanta>* manager_ = nullptr;
};

// The closing block's label of each language, printed only on the last page.
const char* const kDueLabel[] = {"Fälliger Betrag", "Montant dû", "Importo dovuto"};

TEST_F(InvoiceFormsTest, TheTestInvoicesPrintWholeInEveryLanguage) {
  // Detail pages of each invoice: tests 01 to 06, then the 120 services.
  const int kDetailPages[] = {0, 1, 1, 1, 1, 1, 1, 3};
  for (int n = 1; n <= 7; ++n) {
    for (int language = 0; language < 3; ++language) {
      SCOPED_TRACE("invoice " + std::to_string(n) + ", language " + std::to_string(language));
      ASSERT_TRUE(Build(n, language));
      const std::string coding = XmlCodingLine();
      PrintJobChain jobs = Jobs();
      ASSERT_EQ(jobs.size(), 2u);
      const std::string stem = "t" + std::to_string(n) + "_" + std::to_string(language);
      const PrintedForm summary = Print(jobs[0], stem + "_summary");
      const PrintedForm detail = Print(jobs[1], stem + "_detail");

      EXPECT_EQ(summary.pages, 1);
      const std::string summaryText = PageText(summary.pdf, 1);
      EXPECT_NE(summaryText.find(summary.Value("INVOICE_AMOUNT_DUE")), std::string::npos);
      EXPECT_NE(summaryText.find(summary.Value("ESR_BLOCK_REFERENCE")), std::string::npos);
      if (!coding.empty()) {
        EXPECT_NE(summaryText.find(coding), std::string::npos) << coding;
      }
      EXPECT_NE(RunTool("pdffonts", {QString::fromStdString(summary.pdf)}).find("OCR"),
                std::string::npos);

      EXPECT_EQ(detail.pages, kDetailPages[n]);
      std::string all;
      for (int p = 1; p <= detail.pages; ++p) {
        const std::string text = PageText(detail.pdf, p);
        all += text;
        const bool last = p == detail.pages;
        EXPECT_EQ(text.find(kDueLabel[language]) != std::string::npos, last) << "page " << p;
      }
      std::map<std::string, int> expected;
      for (const std::string& code : ServiceCodes()) ++expected[code];
      for (const auto& [code, count] : expected) EXPECT_EQ(Tokens(all, code), count) << code;
    }
  }
}

// Test invoice 01, tiers garant, in German, printed as a client prints it:
// one PDF holding the summary followed by the detail, no page file left;
// a second print is refused and leaves the PDF as it is.
TEST_F(InvoiceFormsTest, PrintOfTestInvoice01GivesOnePdfOfTheSummaryAndTheDetail) {
  ASSERT_TRUE(Build(1, 0));
  // Test 01 is built tiers payant; as tiers garant its default chain is
  // the summary and the detail.
  manager_->m_pRequest->m_header.m_ePaymentMode = enPaymentGarant;
  const std::string coding = XmlCodingLine();
  const std::string pdf = dir_ + "/out/inv.pdf";
  std::filesystem::create_directories(dir_ + "/out");
  const auto print = [&](bool written) {
    CComBSTR text(CBstrEx::FromUtf8("(PDF_NOPRINT=" + pdf + ")").c_str());
    LONG timestamp = 0;
    VARIANT_BOOL status = VARIANT_FALSE;
    const HRESULT hr = static_cast<ICorvanta*>(manager_)->Print(text, enNo, enNo, nullptr, nullptr,
                                                                0, &timestamp, nullptr, &status);
    EXPECT_EQ(hr, written ? S_OK : 305 + 513) << GetAbortText();
    EXPECT_EQ(status, written ? VARIANT_TRUE : VARIANT_FALSE);
  };
  print(true);
  ASSERT_EQ(PageCount(pdf), 2);
  const std::string summary = PageText(pdf, 1);
  if (!coding.empty()) {
    EXPECT_NE(summary.find(coding), std::string::npos) << coding;
  }
  // The detail lists the services.
  const std::vector<std::string> codes = ServiceCodes();
  ASSERT_FALSE(codes.empty());
  const std::string detail = PageText(pdf, 2);
  for (const std::string& code : codes) EXPECT_NE(detail.find(code), std::string::npos) << code;
  EXPECT_EQ(detail.find(coding.empty() ? std::string("\x01") : coding), std::string::npos);
  for (const auto& e : std::filesystem::directory_iterator(dir_ + "/out"))
    EXPECT_EQ(e.path().filename(), "inv.pdf");
  for (const auto& e : std::filesystem::directory_iterator(PrintTempFolder::Path()))
    EXPECT_NE(e.path().extension(), ".emf") << e.path();
  std::ifstream log(module_dir_ + std::string(InvoiceBase::kSessionLogName));
  const std::string logged((std::istreambuf_iterator<char>(log)), {});
  EXPECT_NE(logged.find("LInvoice::doPrint: bUsePrintDlg=0, bUsePreviev=0, iPrintCopies=1"),
            std::string::npos);

  const auto bytes = [&] {
    std::ifstream in(pdf, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  };
  const std::string first = bytes();
  print(false);
  EXPECT_EQ(bytes(), first);
}

}  // namespace
