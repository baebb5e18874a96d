// The invoice forms of the module folder, printed for the built-in test
// invoices and for one of 120 services in each language: the page counts,
// every service code exactly once, the totals on the last page only, the
// amount due, the reference and the coding line (in the OCR font, equal to
// the written document's) on the summary; and every print key's form laid
// out as a reader needs it: no word drawn over another, none near the
// paper's edge, no ligature in the text, the coding line where the slip
// reader looks for it (also for long invoices and with the ESR patch), and
// on no copy of a summary, whole or in the patch's pieces.
//
// Until the print dispatch joins the road, the jobs come from the print
// template as the dispatch makes them, each form is printed to page files
// and the PDF is made from those with the layout engine's own writer.
#include <dlfcn.h>

#include <QComboBox>
#include <QProcess>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "CQuilletApp.h"
#include "CQuilletDlg.h"
#include "FormTestAccess.h"
#include "MirvaleTestSupport.h"
#include "PageFile.h"
#include "common/AbortInfo.h"
#include "common/ModuleFolder.h"
#include "comrt/codepage.h"
#include "comrt/widgets.hpp"
#include "model/CCorvanta.h"
#include "model/CMDInvoiceRequest.h"
#include "print/dispatch/ManagerPrinting.h"
#include "print/invoice/LLInvoice.h"
#include "print/jobs/EsrLineParts.h"
#include "print/jobs/LayoutVariants.h"
#include "print/jobs/PrintTempFolder.h"
#include "print/jobs/PrintTemplate.h"
#include "test_invoices.h"
#include "tests/RequestTestAccess.h"
#include "tests/model/ManagerTestAccess.h"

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

// A word of a PDF page as pdftotext places it, in points from the top left.
struct Word {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  std::string text;
};
struct WordPage {
  double width = 0, height = 0;
  std::vector<Word> words;
};

std::string Unescape(std::string text) {
  const std::pair<const char*, const char*> entities[] = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
  for (const auto& [entity, plain] : entities)
    for (std::size_t at; (at = text.find(entity)) != std::string::npos;)
      text.replace(at, std::strlen(entity), plain);
  return text;
}

double Attribute(const std::string& tag, const char* name) {
  const std::size_t at = tag.find(std::string(name) + "=\"");
  return at == std::string::npos ? -1 : std::atof(tag.c_str() + at + std::strlen(name) + 2);
}

std::vector<WordPage> PageWords(const std::string& pdf) {
  const std::string xml = RunTool("pdftotext", {"-bbox", QString::fromStdString(pdf), "-"});
  std::vector<WordPage> pages;
  for (std::size_t at = 0; (at = xml.find('<', at)) != std::string::npos;) {
    const std::size_t end = xml.find('>', at);
    if (end == std::string::npos) break;
    const std::string tag = xml.substr(at, end + 1 - at);
    if (tag.rfind("<page ", 0) == 0) {
      pages.push_back({Attribute(tag, "width"), Attribute(tag, "height"), {}});
    } else if (tag.rfind("<word ", 0) == 0 && !pages.empty()) {
      const std::size_t close = xml.find("</word>", end);
      if (close == std::string::npos) break;
      pages.back().words.push_back({Attribute(tag, "xMin"), Attribute(tag, "yMin"),
                                    Attribute(tag, "xMax"), Attribute(tag, "yMax"),
                                    Unescape(xml.substr(end + 1, close - end - 1))});
    }
    at = end + 1;
  }
  return pages;
}

constexpr double kPointsPerMm = 72.0 / 25.4;

bool CodingLineWord(const std::string& w) {
  return w.find_first_of(">+") != std::string::npos &&
         w.find_first_not_of("0123456789<>+") == std::string::npos;
}

// What a reader of the pages would find wrong: words drawn over each other,
// words within 4.2 mm of the left or right edge, ligatures, a placeholder
// ("{" or a piece's variable name) left unfilled, and a coding line (the
// words of digits, "<", ">" and "+") that is not the expected one or
// lies outside the slip reader's zone: its last character ends 6.0 to
// 7.6 mm from the right edge, its characters are centred 19.05 mm (plus or
// minus 1.3 mm) above the bottom edge, at 10 characters an inch.
std::vector<std::string> LayoutFaults(const std::string& pdf, const std::string& codingLine) {
  std::vector<std::string> faults;
  const auto at = [](const Word& w) {
    return "\"" + w.text + "\" at " + std::to_string(int(w.x0 / kPointsPerMm)) + "," +
           std::to_string(int(w.y0 / kPointsPerMm)) + " mm";
  };
  bool codingFound = false;
  const std::vector<WordPage> pages = PageWords(pdf);
  if (pages.empty()) faults.push_back("no page");
  for (std::size_t p = 0; p < pages.size(); ++p) {
    const WordPage& page = pages[p];
    const std::string where = "page " + std::to_string(p + 1) + ": ";
    std::vector<Word> words = page.words;
    std::sort(words.begin(), words.end(), [](const Word& a, const Word& b) { return a.y0 < b.y0; });
    // Word boxes are the font's whole height; lines set close together may
    // touch by a fraction of a point.
    constexpr double kTouch = 0.3;
    std::vector<const Word*> coding;
    for (std::size_t i = 0; i < words.size(); ++i) {
      const Word& a = words[i];
      if (a.x0 < 4.2 * kPointsPerMm || a.x1 > page.width - 4.2 * kPointsPerMm)
        faults.push_back(where + "at the edge: " + at(a));
      // U+FB00 to U+FB06 in UTF-8: EF AC 80 to EF AC 86.
      if (a.text.find("\xEF\xAC") != std::string::npos)
        faults.push_back(where + "ligature " + at(a));
      if (a.text.find('{') != std::string::npos || a.text.find("ESR_LINE") != std::string::npos)
        faults.push_back(where + "placeholder " + at(a));
      if (CodingLineWord(a.text) && a.y0 > page.height - 40 * kPointsPerMm) coding.push_back(&a);
      for (std::size_t j = i + 1; j < words.size() && words[j].y0 < a.y1 - kTouch; ++j) {
        const Word& b = words[j];
        if (a.x0 + kTouch < b.x1 && b.x0 + kTouch < a.x1 && b.y1 - kTouch > a.y0)
          faults.push_back(where + "drawn over each other: " + at(a) + ", " + at(b));
      }
    }
    if (coding.empty()) continue;
    codingFound = true;
    std::sort(coding.begin(), coding.end(),
              [](const Word* a, const Word* b) { return a->x0 < b->x0; });
    std::string text;
    for (const Word* w : coding) text += (text.empty() ? "" : " ") + w->text;
    // The patch's pieces may come out as words of their own.
    const auto squeezed = [](std::string t) {
      std::erase(t, ' ');
      return t;
    };
    if (squeezed(text) != squeezed(codingLine))
      faults.push_back(where + "coding line " + text + ", not " + codingLine);
    const double right = (page.width - coding.back()->x1) / kPointsPerMm;
    const double centre = (page.height - (coding[0]->y0 + coding[0]->y1) / 2) / kPointsPerMm;
    const double pitch =
        (coding.back()->x1 - coding[0]->x0) / double(codingLine.size()) / kPointsPerMm;
    if (right < 6.0 || right > 7.6)
      faults.push_back(where + "coding line ends " + std::to_string(right) + " mm from the edge");
    if (std::abs(centre - 19.05) > 1.3)
      faults.push_back(where + "coding line centred " + std::to_string(centre) + " mm up");
    if (std::abs(pitch - 2.54) > 0.03)
      faults.push_back(where + "coding line pitch " + std::to_string(pitch) + " mm");
    for (const Word* w : coding)
      if (std::abs((w->y0 + w->y1) / 2 - (coding[0]->y0 + coding[0]->y1) / 2) > 0.2)
        faults.push_back(where + "coding line not on one line: " + at(*w));
  }
  if (!codingLine.empty() && !codingFound) faults.push_back("no coding line " + codingLine);
  return faults;
}

std::string Utf8(const CBstrEx& s) { return s.ToUtf8(); }

// One printed form: its PDF and the values its map ended with.
struct PrintedForm {
  std::string pdf;
  std::map<std::string, std::string> values;
  int pages = 0;
  bool patched = false;
  std::string codingLine;  // the one the form must show, "" for none
  std::string Value(const char* name) const {
    const auto v = values.find(name);
    return v == values.end() ? "<unset>" : v->second;
  }
};

// The coding line a form shows: on the summary and the tiers garant detail
// the print key's text for the object when it gives one, else the slip's
// variables (the four pieces of the patch together).
std::string ExpectedCodingLine(std::string layout, const PrintJob& job, const PrintedForm& form) {
  std::transform(layout.begin(), layout.end(), layout.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  if (layout.find("summary") == std::string::npos && layout.find("_tg_") == std::string::npos)
    return "";
  for (const PrintVariable& v : job.variables)
    if (v.bstrName.View() == u"ESR_CODINGLINE") return Utf8(v.bstrValue);
  if (!form.patched) return form.Value("ESR_LINE");
  return form.Value("ESR_LINE1") + form.Value("ESR_LINE2") + form.Value("ESR_LINE3") +
         form.Value("ESR_LINE4");
}

// What a long invoice adds to a test invoice: services, diagnoses of the
// schema's longest text, and services of many providers.
struct Extras {
  int services = 0;
  int longDiagnoses = 0;
  int providers = 0;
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
    printing_.reset();
    if (manager_) manager_->Release();
    SetModuleFolder("");
    PrintingMirvaleTest::TearDown();
    for (void* m : modules_) dlclose(m);
  }

  // Builds test invoice n (7: test 02 with 120 more services) in a
  // language (0 German, 1 French, 2 Italian), with the extras; false when
  // it failed.
  bool Build(int n, int language, Extras extras = {}) {
    printing_.reset();
    if (manager_) manager_->Release();
    manager_ = nullptr;
    if (CComObject<CCorvanta>::CreateInstance(&manager_) != S_OK) return false;
    manager_->AddRef();
    printing_ = std::make_unique<ManagerPrinting>(ManagerTestAccess::Context(manager_));
    dialog_->findChild<QComboBox*>(QStringLiteral("1022"))->setCurrentIndex(language);
    dialog_->m_bSortServices = 0;
    dialog_->m_bstrSenderID.Empty();
    dialog_->m_pReceiverAddress.Release();
    if (!BuildTestInvoice(*dialog_, manager_, n == 7 ? 2 : n)) return false;
    if (n == 7) extras.services += 120;
    IMDInvoiceRequest* request = ManagerTestAccess::Request(manager_);
    for (int i = 1; i <= extras.services; ++i) {
      const std::u16string code = comrt::from_utf8("X" + std::to_string(1000 + i));
      const std::u16string text = comrt::from_utf8("Leistung " + std::to_string(i) +
                                                   (i % 7 == 0 ? " mit einem Text, der "
                                                                 "über mehr als eine Zeile geht"
                                                               : ""));
      LONG status = 0;
      VARIANT_BOOL ok = VARIANT_FALSE;
      if (request->AddUnclassifiedService(
              CComBSTR(u"999"), CComBSTR(code.c_str()), 1.0, 1, 46357.0 + i % 5,
              CComBSTR(text.c_str()), 2.5, 1.0, 1.0, 2.5, 0.0, enObligationAutomatic, CComBSTR(u""),
              CComBSTR(u"ContractName"), enYes, 5000 + i, &status, &ok) != S_OK ||
          !ok) {
        ADD_FAILURE() << "service " << i << ": " << GetAbortText();
        return false;
      }
    }
    for (int d = 0; d < extras.longDiagnoses; ++d) {
      VARIANT_BOOL ok = VARIANT_FALSE;
      const std::u16string text = comrt::from_utf8(LongDiagnosis(d));
      if (request->AddDiagnosis(enDiagnosisFreeText, CComBSTR(u""), CComBSTR(text.c_str()), &ok) !=
              S_OK ||
          !ok) {
        ADD_FAILURE() << "diagnosis " << d << ": " << GetAbortText();
        return false;
      }
    }
    for (int e = 0; e < extras.providers; ++e) {
      const std::u16string ean = comrt::from_utf8(ProviderEan(e));
      LONG status = 0;
      VARIANT_BOOL ok = VARIANT_FALSE;
      if (request->AddPhysioService(CComBSTR(u"7301"), 1.0, 1, 46357.0, CComBSTR(ean.c_str()),
                                    CComBSTR(ean.c_str()), CComBSTR(u"Physiotherapie"), 48.0, 1.0,
                                    1.0, 48.0, 0.0, enObligationAutomatic, CComBSTR(u""), enYes,
                                    9000 + e, &status, &ok) != S_OK ||
          !ok) {
        ADD_FAILURE() << "provider " << e << ": " << GetAbortText();
        return false;
      }
    }
    return true;
  }

  // A diagnosis text of 350 characters, the schema's longest: numbered
  // words, so each can be found on the page.
  static std::string LongDiagnosis(int d) {
    std::string text;
    for (int w = 1; text.size() + 9 <= 350; ++w)
      text += (text.empty() ? "" : " ") + std::string("Befund") + char('A' + d) +
              std::to_string(100 + w).substr(1);
    return text + std::string(350 - text.size(), 'x');
  }
  static std::string ProviderEan(int e) { return "76010000" + std::to_string(10000 + e); }

  // The summary forms of the module folder, by file name.
  std::vector<std::string> SummaryForms(const char* extension) const {
    std::vector<std::string> forms;
    for (const auto& entry : std::filesystem::directory_iterator(module_dir_)) {
      std::string name = entry.path().filename().string();
      std::transform(name.begin(), name.end(), name.begin(),
                     [](unsigned char c) { return char(std::tolower(c)); });
      if (name.find("summary") != std::string::npos && entry.path().extension() == extension)
        forms.push_back(entry.path().filename().string());
    }
    std::sort(forms.begin(), forms.end());
    return forms;
  }

  // Switches the ESR patch on or off for this computer in every summary
  // form's settings file of the module folder.
  void SwitchEsrPatch(bool on) {
    const std::string computer = GetComputerNameText();
    ASSERT_FALSE(computer.empty());
    for (const std::string& name : SummaryForms(".mvd")) {
      const std::string path = module_dir_ + name;
      if (!settings_.count(path)) {
        std::ifstream in(path, std::ios::binary);
        settings_[path] = std::string((std::istreambuf_iterator<char>(in)), {});
      }
      std::ofstream mvd(path, std::ios::trunc | std::ios::binary);
      mvd << settings_[path];
      if (on)
        mvd << "\r\n[" << computer << "]\r\nDriverName=Slip Driver\r\n\r\n"
            << "[ESR_Slip Driver]\r\nPAT_ESR_PATCH=1\r\n";
    }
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
    EXPECT_EQ(validation, 0) << "the document of the invoice is valid: " << GetAbortText();
    const std::size_t at = text.find("coding_line=\"");
    if (at == std::string::npos) return "";
    std::string line = text.substr(at + 13, text.find('"', at + 13) - at - 13);
    for (std::size_t gt; (gt = line.find("&gt;")) != std::string::npos;) line.replace(gt, 4, ">");
    for (std::size_t lt; (lt = line.find("&lt;")) != std::string::npos;) line.replace(lt, 4, "<");
    return line;
  }

  // The jobs of the default chain, and a summary for a chain without one.
  PrintJobChain Jobs() {
    PrintTemplate parser(ManagerTestAccess::Context(manager_));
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

  // Prints a job's form, with the result line of Corvanta.ini's RESULT_LINE
  // when asked.
  PrintedForm Print(PrintJob& job, const std::string& name, int resultLine = 0) {
    PrintedForm printed;
    // The dispatch patches a summary's coding line when its settings ask.
    const std::string layout = Utf8(job.bstrLayoutFile);
    printing_->m_bEsrPatchActive =
        layout.find("ummary") != std::string::npos &&
        LayoutVariants(ManagerTestAccess::Context(manager_)).PatchEsrLayout(job);
    printed.patched = printing_->m_bEsrPatchActive;
    LLInvoice form(0, printing_.get(), resultLine, 0);
    printing_->m_pJobVariables = &job.variables;
    EXPECT_EQ(form.Open(Utf8(job.bstrLayoutFile).c_str(), Utf8(job.bstrSettingsFile).c_str(), 0), 0)
        << Utf8(job.bstrLayoutFile);
    form.SetSortServices(dialog_->m_bSortServices);
    form.SetEmfOutput(1, comrt::from_utf8(dir_ + "/" + name + "_"));
    EXPECT_EQ(form.doPrint(0, 0, 1), 0) << GetAbortText();
    printing_->m_pJobVariables = nullptr;
    printing_->m_bEsrPatchActive = 0;
    std::vector<std::string> files;
    for (const CBstrEx& f : DocFields(form).m_emfFiles) files.push_back(f.ToUtf8());
    printed.pdf = dir_ + "/" + name + ".pdf";
    EXPECT_TRUE(layout::WritePdfFromPageFiles(printed.pdf, files, QString::fromStdString(name)));
    for (const PrintVariable& v : form.Variables())
      printed.values[Utf8(v.bstrName)] = Utf8(v.bstrValue);
    printed.pages = PageCount(printed.pdf);
    printed.codingLine = ExpectedCodingLine(layout, job, printed);
    // scripts/form-pictures.sh keeps the PDFs to make its pictures of them.
    if (const char* keep = std::getenv("CORVANTA_FORMS_OUT"); keep && *keep)
      std::filesystem::copy_file(printed.pdf, std::string(keep) + "/" + name + ".pdf",
                                 std::filesystem::copy_options::overwrite_existing);
    EXPECT_EQ(printed.pages, int(files.size()));
    return printed;
  }

  std::vector<std::string> ServiceCodes() const {
    const CMDInvoiceRequest& q = *ManagerTestAccess::Request(manager_);
    std::vector<std::string> codes;
    for (const TarmedRecord& r : q.TarmedServices()) codes.push_back(Utf8(r.bstrCode));
    for (const auto* list : {&q.CantonalServices(), &q.LabServices(), &q.DrugServices(),
                             &q.MigelServices(), &q.PhysioServices(), &q.UnclassifiedServices()})
      for (const ServiceRecord& r : *list) codes.push_back(Utf8(r.bstrCode));
    return codes;
  }

  std::string module_dir_;
  std::map<std::string, std::string> settings_;  // the settings files as installed
  std::vector<void*> modules_;
  std::unique_ptr<CQuilletApp> app_;
  std::unique_ptr<CQuilletDlg> dialog_;
  CComObject<CCorvanta>* manager_ = nullptr;
  std::unique_ptr<ManagerPrinting> printing_;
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

// The Tarmed block of the test invoices (a consultation, its follow-up,
// its last part): the follow-up carries hook 1 whatever the count stands
// at, and the count goes on from the first service to the last.
TEST_F(InvoiceFormsTest, TheTestInvoicesTarmedFollowUpCarriesHookOne) {
  for (int n : {2, 3, 4, 6}) {
    SCOPED_TRACE("invoice " + std::to_string(n));
    ASSERT_TRUE(Build(n, 0));
    std::map<std::string, LONG> hooks;
    for (const TarmedRecord& r : ManagerTestAccess::Request(manager_)->TarmedServices())
      hooks.emplace(Utf8(r.bstrCode), r.lHook);
    ASSERT_TRUE(hooks.count("00.0010") && hooks.count("00.0020") && hooks.count("00.0030"));
    EXPECT_EQ(hooks["00.0020"], 1);
    EXPECT_EQ(hooks["00.0030"], hooks["00.0010"] + 1);
  }
}

// Every print key's form of every test invoice in every language, as a
// clerk, a patient and the slip reader read it.
TEST_F(InvoiceFormsTest, EveryPrintKeysFormIsLaidOutForItsReaders) {
  for (int n = 1; n <= 6; ++n) {
    for (int language = 0; language < 3; ++language) {
      ASSERT_TRUE(Build(n, language));
      for (const std::u16string_view key : PrintTemplate::kPrintKeys) {
        const std::string stem = "k" + std::to_string(n) + "_" + std::to_string(language) + "_" +
                                 comrt::to_utf8(std::u16string(key));
        SCOPED_TRACE(stem);
        PrintTemplate parser(ManagerTestAccess::Context(manager_));
        std::optional<PrintJob> job = parser.BuildPrintJob(
            CBstrEx(std::u16string(key)), CBstrEx(u""), CBstrEx(u""), CBstrEx(u""), 1);
        ASSERT_TRUE(job);
        const PrintedForm form = Print(*job, stem);
        for (const std::string& fault : LayoutFaults(form.pdf, form.codingLine))
          ADD_FAILURE() << fault;
      }
    }
  }
}

// Long invoices: hundreds and thousands of services, diagnoses of the
// schema's longest text, 15 providers, and the coding line patched in
// pieces: nothing drawn over anything, nothing lost.
TEST_F(InvoiceFormsTest, LongInvoicesAreLaidOutForTheirReadersToo) {
  SwitchEsrPatch(true);
  struct Case {
    int services, language;
  };
  for (const Case c : {Case{300, 0}, Case{300, 1}, Case{300, 2}, Case{3000, 0}}) {
    SCOPED_TRACE(std::to_string(c.services) + " services, language " + std::to_string(c.language));
    ASSERT_TRUE(Build(2, c.language, {c.services, 2, 15}));
    // Written once, so its sums and its coding line are made.
    ASSERT_FALSE(XmlCodingLine().empty());
    // An employer with a long name and address.
    PartyRecord& employer = Fields(*ManagerTestAccess::Request(manager_)).m_employer;
    employer.bstrID = CBstrEx(u"REG-7654321");
    employer.bstrCompanyname = CBstrEx(u"Genossenschaft Wohnen und Arbeiten im Oberbaselbiet");
    employer.bstrDepartment = CBstrEx(u"Personaldienst Gesundheitsmanagement");
    employer.bstrStreet = CBstrEx(u"Hauptstrasse 112");
    employer.bstrZip = CBstrEx(u"4410");
    employer.bstrCity = CBstrEx(u"Liestal");
    // The longest sender id that is printed, with its underline.
    printing_->m_receiver.bstrSenderID = CBstrEx::FromUtf8(std::string(150, 'S') + " Absender");
    PrintJobChain jobs = Jobs();
    ASSERT_EQ(jobs.size(), 2u);
    std::string all;
    for (std::size_t j = 0; j < jobs.size(); ++j) {
      // The detail with the result line, which must not print the last
      // service again.
      const PrintedForm form = Print(jobs[j],
                                     "long" + std::to_string(c.services) + "_" +
                                         std::to_string(c.language) + "_" + std::to_string(j),
                                     j == 1 ? 1 : 0);
      if (j == 0) {
        EXPECT_TRUE(form.patched) << "the summary prints the coding line in pieces";
        EXPECT_FALSE(form.codingLine.empty());
      }
      for (const std::string& fault : LayoutFaults(form.pdf, form.codingLine))
        ADD_FAILURE() << fault;
      if (j == 1) {
        EXPECT_GT(form.pages, c.services / 80);
        for (int p = 1; p <= form.pages; ++p) all += PageText(form.pdf, p);
      }
    }
    // Every service once, and every word of the diagnoses and every
    // provider on the detail.
    std::map<std::string, int> expected;
    for (const std::string& code : ServiceCodes()) ++expected[code];
    for (const auto& [code, count] : expected) EXPECT_EQ(Tokens(all, code), count) << code;
    for (int d = 0; d < 2; ++d) {
      std::istringstream words(LongDiagnosis(d));
      for (std::string w; words >> w;) EXPECT_NE(all.find(w), std::string::npos) << w;
    }
    for (int e = 0; e < 15; ++e) EXPECT_NE(all.find(ProviderEan(e)), std::string::npos) << e;
    EXPECT_NE(all.find("Gesundheitsmanagement"), std::string::npos);
    // A Tarmed row shows its technical part beside its medical one.
    for (const TarmedRecord& r : ManagerTestAccess::Request(manager_)->TarmedServices()) {
      char tt[32];
      std::snprintf(tt, sizeof tt, "%.2f", r.dUnitTT);
      EXPECT_GE(Tokens(all, tt), 1) << Utf8(r.bstrCode) << " " << tt;
    }
  }
}

// Every summary form of the module folder printed through the component by
// every print key that makes a summary, for a tiers payant (test 01) and a
// tiers garant (test 02) invoice on a slip of each ESR type, with the ESR
// patch on and off: a copy carries no word of the coding line, whole or in
// the patch's pieces (a paying office reads that line alone), and the
// invoice itself carries exactly its document's line where the slip reader
// looks for it, with no placeholder left on any page.
TEST_F(InvoiceFormsTest, OnlyTheInvoiceItselfCarriesTheCodingLine) {
  // The slips: the test invoices' own (type 0), and the other types with
  // participant numbers and references of their kinds, and accounts as
  // practices have them (an IBAN, a postal account), which the slip shows
  // inside its boxes.
  struct Slip {
    EsrType type;
    const char* participant;  // null: the test invoice's
    const char* reference;
    const char* account;
  };
  const Slip kSlips[] = {{en9to16or27, nullptr, nullptr, nullptr},
                         {en9to16or27plus, nullptr, nullptr, nullptr},
                         {en5to15, "12347", "123456789012343", "CH93 0076 2011 6238 5295 7"},
                         {en5to15plus, "12347", "123456789012343", "01-162-8"}};
  struct Case {
    const char* key;
    int invoice;
    bool copy;
  };
  const Case kCases[] = {
      // The invoice itself: tiers garant to the patient, tiers payant to
      // the insurer.
      {"patSummary", 2, false},
      {"hcSummary", 1, false},
      // The patient's overview of a tiers payant invoice and its copy for
      // the patient.
      {"patSummary", 1, true},
      {"pat2patSummary", 1, true},
      // The insurer's and the patient's copies of a tiers garant invoice,
      // and a detail copy printed on the summary form.
      {"hcSummary", 2, true},
      {"pat2patSummary", 2, true},
      {"pat2patDetail", 2, true},
  };
  const std::vector<std::string> forms = SummaryForms(".mvs");
  ASSERT_EQ(forms.size(), 3u) << "a summary form in each language";
  std::filesystem::create_directories(dir_ + "/slips");
  for (const bool patch : {false, true}) {
    SwitchEsrPatch(patch);
    for (const std::string& form : forms) {
      const std::string suffix = form.substr(form.size() - 6, 2);
      const int language = suffix == "fr" ? 1 : suffix == "it" ? 2 : 0;
      for (const int invoice : {1, 2})
        for (const Slip& slip : kSlips) {
          ASSERT_TRUE(Build(invoice, language));
          EsrRecord& esr = Fields(*ManagerTestAccess::Request(manager_)).m_esrBlock.m_esr;
          esr.eEsrType = slip.type;
          if (slip.participant) esr.bstrParticipantNumber = CBstrEx::FromUtf8(slip.participant);
          if (slip.account) esr.bstrBankAccount = CBstrEx::FromUtf8(slip.account);
          if (slip.reference) esr.bstrReferenceNumber = CBstrEx::FromUtf8(slip.reference);
          const std::string coding = XmlCodingLine();
          ASSERT_NE(coding.find('+'), std::string::npos) << "a slip with a coding line";
          const EsrLineParts pieces = EsrLineParts::Split(CBstrEx::FromUtf8(coding));
          for (const Case& c : kCases) {
            if (c.invoice != invoice || (!patch && c.copy)) continue;
            const std::string stem = form.substr(0, form.size() - 4) + "_" + c.key + "_t0" +
                                     std::to_string(invoice) + "_esr" + std::to_string(slip.type) +
                                     (patch ? "_patched" : "");
            SCOPED_TRACE(stem);
            // The print road takes layout paths in lower case.
            std::string copyName = form.substr(0, form.size() - 4) + "_dummy.mvs";
            std::transform(copyName.begin(), copyName.end(), copyName.begin(),
                           [](unsigned char ch) { return char(std::tolower(ch)); });
            std::filesystem::remove(PrintTempFolder::Path() + copyName);
            const std::string pdf = dir_ + "/slips/" + stem + ".pdf";
            const CComBSTR text(CBstrEx::FromUtf8(std::string(c.key) + "(PDF_NOPRINT=" + pdf +
                                                  ")=" + module_dir_ + form)
                                    .c_str());
            LONG timestamp = 0;
            VARIANT_BOOL status = VARIANT_FALSE;
            ASSERT_EQ(static_cast<ICorvanta*>(manager_)->Print(text, enNo, enNo, nullptr, nullptr,
                                                               0, &timestamp, nullptr, &status),
                      S_OK)
                << GetAbortText();
            ASSERT_EQ(status, VARIANT_TRUE);
            // Only a slip whose line is split is patched.
            EXPECT_EQ(std::filesystem::exists(PrintTempFolder::Path() + copyName),
                      patch && EsrLineParts::PrintsInPieces(slip.type))
                << "the job printed the patched copy";
            if (!c.copy) {
              for (const std::string& fault : LayoutFaults(pdf, coding)) ADD_FAILURE() << fault;
              // The account as given, on the receipt and on the slip.
              if (slip.account) {
                std::string shown = " ";
                const std::vector<WordPage> words = PageWords(pdf);
                ASSERT_FALSE(words.empty());
                for (const Word& w : words.front().words) shown += w.text + " ";
                const std::string account = std::string(" ") + slip.account + " ";
                const std::size_t first = shown.find(account);
                ASSERT_NE(first, std::string::npos) << shown;
                EXPECT_NE(shown.find(account, first + 1), std::string::npos) << shown;
              }
              continue;
            }
            // The words of digits, ">" and "+", and those holding a piece of
            // the line long enough to be read as one.
            std::string found;
            const std::vector<WordPage> pages = PageWords(pdf);
            ASSERT_FALSE(pages.empty());
            for (const WordPage& page : pages)
              for (const Word& w : page.words) {
                if (w.text.find('{') != std::string::npos ||
                    w.text.find("ESR_LINE") != std::string::npos)
                  found += " " + w.text;
                bool holdsPiece = false;
                for (std::size_t i = 0; i < EsrLineParts::kPieceCount; ++i) {
                  std::string piece = Utf8(pieces.Piece(i));
                  std::erase(piece, ' ');
                  holdsPiece |= piece.size() >= 8 && w.text.find(piece) != std::string::npos;
                }
                if (CodingLineWord(w.text) || holdsPiece) found += " " + w.text;
              }
            EXPECT_EQ(found, "") << "the coding line on a copy";
          }
        }
    }
  }
}

// Names of patients in Latin with its extensions, Greek, Cyrillic, Chinese,
// Japanese and Korean, and a service text of the same, set through the
// interface: the document holds them exactly and stays valid, and the
// summary and the detail print every letter (pdftotext gives back what the
// document says), tiers payant and tiers garant, in each language.
TEST_F(InvoiceFormsTest, NamesOfEveryScriptPrintAsTheDocumentHoldsThem) {
  const std::string family = "Παπαδόπουλος-Кузнецова";
  const std::string given = "Łukasz Đorđević 王秀英";
  const std::string street = "Şahin Sokağı 5";
  const std::string city = "Dvořák Nguyễn 東京 서울";
  const std::string service = "Лечение Φυσικοθεραπεία Ostrów";
  for (const int n : {1, 2}) {
    for (int language = 0; language < 3; ++language) {
      SCOPED_TRACE("invoice " + std::to_string(n) + ", language " + std::to_string(language));
      ASSERT_TRUE(Build(n, language));
      IMDInvoiceRequest* request = ManagerTestAccess::Request(manager_);
      CComPtr<IAddress> address;
      ASSERT_EQ(request->get_CreateAddress(&address), S_OK);
      VARIANT_BOOL ok = VARIANT_FALSE;
      const auto bstr = [](const std::string& utf8) {
        return CComBSTR(comrt::from_utf8(utf8).c_str());
      };
      ASSERT_EQ(address->SetPerson(bstr(family), bstr(given), bstr("Frau"), nullptr, &ok), S_OK);
      ASSERT_EQ(address->SetPostal(bstr(street), nullptr, bstr("8000"), bstr(city), nullptr,
                                   bstr("CH"), &ok),
                S_OK);
      ASSERT_EQ(
          request->SetPatient(address, enFemale, 20000.0, bstr("7561234567897"), bstr("P-1"), &ok),
          S_OK)
          << GetAbortText();
      LONG status = 0;
      ASSERT_EQ(request->AddUnclassifiedService(
                    bstr("999"), bstr("X9999"), 1.0, 1, 46357.0, bstr(service), 2.5, 1.0, 1.0, 2.5,
                    0.0, enObligationAutomatic, bstr(""), bstr("C"), enYes, 7777, &status, &ok),
                S_OK)
          << GetAbortText();

      BSTR xml = nullptr;
      IMDInvoiceResult* result = nullptr;
      LONG validation = -1, timestamp = 0;
      manager_->GetXmlContent(&xml, &validation, &timestamp, &result, &ok);
      if (result) result->Release();
      // The document's UTF-8 bytes, each one character of the ANSI code page.
      const std::string document =
          comrt::to_ansi(std::u16string_view(xml ? xml : u"", SysStringLen(xml)));
      SysFreeString(xml);
      EXPECT_EQ(validation, 0);
      for (const std::string& text : {family, given, street, city, service})
        EXPECT_NE(document.find(">" + text + "<"), std::string::npos) << text;

      PrintJobChain jobs = Jobs();
      ASSERT_EQ(jobs.size(), 2u);
      const std::string stem = "s" + std::to_string(n) + "_" + std::to_string(language);
      const PrintedForm summary = Print(jobs[0], stem + "_summary");
      const PrintedForm detail = Print(jobs[1], stem + "_detail");
      const std::string summaryText = PageText(summary.pdf, 1);
      std::string detailText;
      for (int p = 1; p <= detail.pages; ++p) detailText += PageText(detail.pdf, p);
      for (const std::string& text : {family, given, street, city}) {
        EXPECT_NE(summaryText.find(text), std::string::npos) << text << " in\n" << summaryText;
      }
      EXPECT_NE(detailText.find(family), std::string::npos) << detailText;
      EXPECT_NE(detailText.find(service), std::string::npos) << detailText;
      EXPECT_EQ(summaryText.find('?'), std::string::npos) << summaryText;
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
  Fields(*ManagerTestAccess::Request(manager_)).m_header.m_ePaymentMode = enPaymentGarant;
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
