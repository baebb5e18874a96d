// quillet prints through the component, with the layout engine and the PDF
// component registered: the summary and detail forms of every test invoice
// in German, French and Italian as PDF documents, a stored document of our
// own and one of another program, and a PDF target that cannot be written.
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "harness_test_support.h"

namespace {

using harness_test::PdfPages;
using harness_test::PdfText;
using harness_test::Sandbox;

class QuilletPrinting : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(box_.RegisterComponent(true));
    ASSERT_TRUE(box_.Register("libLayoutEngine.so"));
    ASSERT_TRUE(box_.Register("libPagewright.so"));
  }
  std::string Print(const std::string& item, const std::string& printTemplate, int* status,
                    const std::string& more = {}) const {
    std::string err;
    *status = box_.Quillet(item + " --print '" + printTemplate + "'" + more, &err);
    return err;
  }
  Sandbox box_;
};

std::string Two(int n) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "%02d", n);
  return buffer;
}

struct Language {
  const char* name;
  const char* title;  // the forms' title and page number in the language
  const char* page;
};
constexpr Language kLanguages[] = {{"german", "Rechnung", "Seite 1"},
                                   {"french", "Facture", "Page 1"},
                                   {"italian", "Fattura", "Pagina 1"}};

// Every form of a test invoice is one page: the summary always, and on the
// detail forms the longest service table, test 04's eleven services in five
// sections with their subtotals and the Tarmed rows' technical parts, about
// 32 lines of 7 points (some 163 twips each) from the first page's table
// top at 6150 twips, ends near 11400, above the closing block's limit at
// 12300.
constexpr int kPages = 1;

TEST_F(QuilletPrinting, EveryTestInvoiceInEachLanguage) {
  for (int n = 1; n <= 6; ++n) {
    for (const Language& language : kLanguages) {
      for (int form = 0; form < 2; ++form) {
        const char* key = form == 0 ? "patSummary" : "hcDetail";
        const std::string pdf =
            box_.dir() + "/t" + Two(n) + "_" + language.name + "_" + key + ".pdf";
        SCOPED_TRACE(pdf);
        int status = -1;
        const std::string err = Print("--test " + Two(n) + " --language " + language.name,
                                      std::string(key) + "(PDF_NOPRINT=" + pdf + ")", &status);
        EXPECT_EQ(0, status) << err;
        EXPECT_EQ(kPages, PdfPages(pdf));
        const std::string text = PdfText(pdf);
        for (const char* part : {"200001001", language.title, language.page})
          EXPECT_NE(std::string::npos, text.find(part)) << part << " in\n" << text;
      }
    }
  }
}

// Values worked by hand from the test invoices' data, as the German forms
// print them.
TEST_F(QuilletPrinting, TheFormsCarryTheInvoicesValues) {
  struct Case {
    const char* test;
    const char* key;
    std::vector<std::string> parts;
  };
  const Case cases[] = {
      // Test 01's one drug: 0.0417 x 38.45 = 1.60, VAT 2.4 % of it 0.04.
      {"01", "hcDetail", {"Asp\xC3\xA9gic Forte 20 Sach. 1000 mg", "1.60", "0.04"}},
      // The insurer's slip of test 01: its 27-digit reference with check
      // digit 5, and the coding line of 1.60 with check digit 8.
      {"01",
       "hcSummary",
       {"12 34562 00001 88888 88888 88885",
        "0100000001608>123456200001888888888888885+ 010123453>"}},
      // Tiers garant: the slip carries 1061.85 (the 1061.86 of the parts,
      // to 5 Rappen), the reference 123456200001001 with its check digit 5
      // in blocks of five from the right, and the coding line with the
      // amount's check digit 6.
      {"02",
       "patSummary",
       {"1061.85", "1 23456 20000 10015", "0100001061856>1234562000010015+ 010123453>"}},
  };
  for (const Case& c : cases) {
    const std::string pdf = box_.dir() + "/values_" + c.test + "_" + c.key + ".pdf";
    SCOPED_TRACE(pdf);
    int status = -1;
    const std::string err = Print(std::string("--test ") + c.test,
                                  std::string(c.key) + "(PDF_NOPRINT=" + pdf + ")", &status);
    ASSERT_EQ(0, status) << err;
    const std::string text = PdfText(pdf);
    for (const std::string& part : c.parts)
      EXPECT_NE(std::string::npos, text.find(part)) << part << " in\n" << text;
  }
}

// A batch run has no screen, and the component waits on no window there:
// with a preview that only its Corvanta.ini asks for the form prints at
// once; with PRINTDLG or DESIGNER the run ends at once with the refusal in
// the invoice's language, and nothing written. The component is a copy
// beside its forms and that Corvanta.ini.
TEST_F(QuilletPrinting, WithoutAScreenTheComponentsIniNeverWaitsOnAWindow) {
  namespace fs = std::filesystem;
  const std::string component = box_.dir() + "/component";
  fs::create_directory(component);
  for (const auto& e : fs::directory_iterator(harness_test::kBin)) {
    const std::string extension = e.path().extension().string();
    // The forms, and the schema: an invoice its document road refuses is
    // not printed either.
    if (extension == ".mvs" || extension == ".mvd" || extension == ".xsd")
      fs::copy_file(e.path(), component / e.path().filename());
  }
  fs::copy_file(harness_test::kBin + "/libCorvanta400.so", component + "/libCorvanta400.so");
  for (const char* library : {"libcomrt.so", "libcomrt_ui.so"})
    fs::create_symlink(harness_test::kBin + "/" + library, component + "/" + library);
  ASSERT_EQ(0, harness_test::Run(harness_test::kBin + "/regsvr --store '" + box_.store() + "' '" +
                                 component + "/libCorvanta400.so' >/dev/null 2>&1"));
  struct Case {
    const char* ini;
    const char* language;
    const char* refusal;  // null: printed
  };
  const Case cases[] = {
      {"PREVIEW=1", "german", nullptr},
      {"PRINTDLG=1", "german",
       "Der Druckerdialog kann nicht angezeigt werden: dieser Prozess hat keinen Bildschirm - es "
       "wurde nichts gedruckt."},
      {"PREVIEW=1\nPRINTDLG=1", "french",
       "La boîte de dialogue de l'imprimante ne peut pas être affichée : aucun écran n'est "
       "disponible pour ce processus - rien n'a été imprimé."},
      {"DESIGNER=1", "italian",
       "Impossibile visualizzare la finestra di configurazione del modulo: nessuno schermo è "
       "disponibile per questo processo - non è stato stampato nulla."},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ini);
    std::ofstream(component + "/Corvanta.ini") << "[PRINT]\n" << c.ini << "\n";
    const std::string pdf = box_.dir() + "/screenless" + std::to_string(++n) + ".pdf";
    int status = -1;
    const std::string err = Print(std::string("--test 01 --language ") + c.language,
                                  "patSummary(PDF_NOPRINT=" + pdf + ")", &status);
    if (!c.refusal) {
      EXPECT_EQ(0, status) << err;
      EXPECT_EQ(kPages, PdfPages(pdf)) << err;
    } else {
      EXPECT_EQ(1, status);
      EXPECT_NE(std::string::npos, err.find(c.refusal)) << err;
      EXPECT_FALSE(fs::exists(pdf));
    }
  }
}

// A stored document prints after it was loaded: its own invoice number,
// date and patient on its form, in the language asked for.
TEST_F(QuilletPrinting, AStoredDocument) {
  const std::string stored =
      std::string(CORVANTA_SOURCE_DIR) + "/tests/xml/fixtures/stored_request.xml";
  ASSERT_TRUE(std::filesystem::exists(stored)) << stored;
  const struct {
    const char* language;
    const char* line;
  } cases[] = {
      {"german", "Rechnungsnummer 200001001 · Rechnungsdatum 14.03.2025 · Patient Peter Keller"},
      {"french", "N° de facture 200001001 · Date de facture 14.03.2025 · Patient Peter Keller"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    const std::string pdf = box_.dir() + "/stored_" + c.language + ".pdf";
    int status = -1;
    const std::string err = Print("--file '" + stored + "' --language " + c.language,
                                  "hcDetail(PDF_NOPRINT=" + pdf + ")", &status);
    EXPECT_EQ(0, status) << err;
    EXPECT_EQ(1, PdfPages(pdf));
    EXPECT_NE(std::string::npos, PdfText(pdf).find(c.line)) << PdfText(pdf);
  }
}

// A document another program stored prints after it was loaded: its own
// invoice number on its form.
TEST_F(QuilletPrinting, AStoredDocumentOfAnotherProgram) {
  const std::string peer = std::string(CORVANTA_PEERS_DIR) + "/readReq400.xml";
  if (!std::filesystem::exists(peer))
    GTEST_SKIP() << "no documents of another program: " << peer
                 << " is missing (set CORVANTA_PEERS_DIR to run this test)";
  const std::string pdf = box_.dir() + "/peer_detail.pdf";
  int status = -1;
  const std::string err =
      Print("--file '" + peer + "'", "hcDetail(PDF_NOPRINT=" + pdf + ")", &status);
  EXPECT_EQ(0, status) << err;
  EXPECT_EQ(1, PdfPages(pdf));
  EXPECT_NE(std::string::npos, PdfText(pdf).find("001026000562"));
}

// A template without print key makes the default set: one job (the detail
// form) for a tiers payant invoice, the summary and the detail for a tiers
// garant one. The run asks for the PDFs of the jobs that are made.
TEST_F(QuilletPrinting, TheDefaultSetWritesThePdfsOfItsJobs) {
  struct Case {
    const char* test;  // 01 tiers payant, 02 tiers garant
    int targets;       // a.pdf, or a.pdf,b.pdf
    int pages[2];      // of a.pdf and b.pdf; 0: not written
  };
  const Case cases[] = {{"01", 2, {1, 0}}, {"02", 2, {1, 1}}, {"01", 1, {1, 0}}, {"02", 1, {2, 0}}};
  int n = 0;
  for (const Case& c : cases) {
    const std::string dir = box_.dir() + "/set" + std::to_string(++n);
    std::filesystem::create_directory(dir);
    const std::string names[2] = {dir + "/a.pdf", dir + "/b.pdf"};
    const std::string targets = c.targets == 2 ? names[0] + "," + names[1] : names[0];
    SCOPED_TRACE(std::string(c.test) + " " + targets);
    int status = -1;
    const std::string err =
        Print("--test " + std::string(c.test), "(PDF_NOPRINT=" + targets + ")", &status);
    EXPECT_EQ(0, status) << err;
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(c.pages[i] > 0, std::filesystem::exists(names[i])) << names[i];
      if (c.pages[i] > 0) {
        EXPECT_EQ(c.pages[i], PdfPages(names[i])) << names[i];
      }
    }
  }
}

// A target the component cannot write is no failure of its own print: the
// run says so and exits 1.
TEST_F(QuilletPrinting, ATargetThatCannotBeWrittenFailsTheRun) {
  const std::string folder = box_.dir() + "/locked";
  std::filesystem::create_directory(folder);
  const bool root = geteuid() == 0;
  ASSERT_EQ(0, harness_test::Run("chmod 500 '" + folder + "'" +
                                 (root ? " && chattr +i '" + folder + "' 2>/dev/null" : "")));
  struct Case {
    std::string pdf;
    const char* message;
  };
  const Case cases[] = {
      {folder + "/t01.pdf", "was not written"},
      {box_.dir() + "/none/t01.pdf", "was not written"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pdf);
    int status = -1;
    const std::string err = Print("--test 01", "hcDetail(PDF_NOPRINT=" + c.pdf + ")", &status);
    EXPECT_EQ(1, status);
    EXPECT_NE(std::string::npos, err.find("the PDF " + c.pdf + " " + c.message)) << err;
    EXPECT_FALSE(std::filesystem::exists(c.pdf));
  }
  harness_test::Run((root ? "chattr -i '" + folder + "' 2>/dev/null; " : std::string()) +
                    "chmod 700 '" + folder + "'");
  EXPECT_TRUE(std::filesystem::is_empty(folder));
}

}  // namespace
