// The main dialog on the offscreen platform: its lists after start-up, the
// parsing of its labels, and a click of "XML" that writes the document of
// the selected test into the program folder.
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <vector>

#include "CAboutDlg.h"
#include "CQuilletApp.h"
#include "CQuilletDlg.h"
#include "comrt/codepage.h"
#include "comrt/com.h"
#include "comrt/registry.h"
#include "comrt/ui.hpp"
#include "comrt/widgets.hpp"
#include "harness_test_support.h"
#include "tests/TextFits.h"

namespace {

using harness_test::Document;
using harness_test::Sandbox;

class QuilletDialog : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "quillet_dialog_test";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!QApplication::instance()) app_ = new QApplication(argc, argv);
  }
  void SetUp() override {
    ASSERT_TRUE(box_.RegisterComponent(true));
    ASSERT_EQ(ERROR_SUCCESS, comrt_RegistrySetStore(box_.store().c_str()));
    ASSERT_GE(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
  }
  void TearDown() override {
    CoFreeUnusedLibraries();
    CoUninitialize();
    comrt_RegistrySetStore(nullptr);
  }

  Sandbox box_;
  std::vector<std::string> messages_;
  comrt::ScopedMessageBoxHook hook_{
      [this](HWND, std::u16string_view text, std::u16string_view, UINT) {
        messages_.push_back(comrt::to_utf8(text));
        return IDOK;
      }};
  static QApplication* app_;
};
QApplication* QuilletDialog::app_ = nullptr;

QStringList Items(QComboBox* box) {
  QStringList items;
  for (int i = 0; i < box->count(); ++i) items << box->itemText(i);
  return items;
}

TEST_F(QuilletDialog, ListsTheTestsAndWritesTheXmlOnAClick) {
  // The recipient of the settings file reaches the header.
  std::ofstream(box_.dir() + "/Quillet.ini") << "[MAILBOX]\nRECIPIENT=7634567890999\n";
  CQuilletApp app(box_.dir() + "/");
  {
    CQuilletDlg dialog(app);
    dialog.OnInitDialog();
    auto* tests = dialog.findChild<QComboBox*>(QStringLiteral("1021"));
    auto* languages = dialog.findChild<QComboBox*>(QStringLiteral("1022"));
    ASSERT_TRUE(tests && languages);
    EXPECT_EQ(QStringList({"Corvanta V4.00:  Test 01", "Corvanta V4.00:  Test 02",
                           "Corvanta V4.00:  Test 03", "Corvanta V4.00:  Test 04",
                           "Corvanta V4.00:  Test 05 Storno",
                           "Corvanta V4.00:  Test 06 neg. AmountDue", "", "open XML file..."}),
              Items(tests));
    EXPECT_EQ(0, tests->currentIndex());
    EXPECT_EQ(QStringList({"german", "french", "italian"}), Items(languages));
    EXPECT_EQ("german", dialog.GetLanguageText());

    auto* xml = dialog.findChild<QPushButton*>(QStringLiteral("1012"));
    ASSERT_TRUE(xml);
    EXPECT_EQ(QStringLiteral("XML"), xml->text());
    for (const char* hidden : {"1013", "1014", "1016"}) {
      auto* b = dialog.findChild<QPushButton*>(QString::fromUtf8(hidden));
      ASSERT_TRUE(b);
      EXPECT_FALSE(b->isVisibleTo(&dialog) || b->isEnabled()) << hidden;
    }
    QTest::mouseClick(xml, Qt::LeftButton);
    EXPECT_TRUE(messages_.empty()) << messages_.front();
  }
  Document doc(box_.dir() + "/MDInvoiceRequest_400.xml");
  ASSERT_TRUE(doc.ok());
  EXPECT_TRUE(doc.Valid());
  EXPECT_EQ("200001001", doc.Text("//invoice:invoice/@invoice_id"));
  EXPECT_EQ("7634567890999", doc.Text("//invoice:header/invoice:recipient/@ean_party"));
}

TEST_F(QuilletDialog, OpenedFilesAreNewEntriesWhateverTheirNumber) {
  CQuilletApp app(box_.dir() + "/");
  CQuilletDlg dialog(app);
  dialog.OnInitDialog();
  ASSERT_TRUE(dialog.OnXml());
  const std::string stored = box_.dir() + "/MDInvoiceRequest_400.xml";
  const std::string copy = box_.dir() + "/stored.xml";
  std::filesystem::copy_file(stored, copy);
  auto* tests = dialog.findChild<QComboBox*>(QStringLiteral("1021"));
  ASSERT_TRUE(dialog.OpenXmlFile(copy));
  ASSERT_TRUE(dialog.OpenXmlFile(copy));
  EXPECT_EQ(QStringLiteral("02: stored.xml"), tests->currentText());
  EXPECT_EQ(QStringLiteral("01: stored.xml"), tests->itemText(tests->count() - 2));
  std::filesystem::remove(stored);
  EXPECT_TRUE(dialog.OnXml());
  EXPECT_TRUE(std::filesystem::exists(stored));
  EXPECT_TRUE(messages_.empty());
}

TEST_F(QuilletDialog, ARefusedDocumentIsReportedAndKeepsThePreviousFile) {
  CQuilletApp app(box_.dir() + "/");
  const std::string output = box_.dir() + "/MDInvoiceRequest_400.xml";
  {
    CQuilletDlg dialog(app);
    dialog.OnInitDialog();
    ASSERT_TRUE(dialog.OnXml());
  }
  const std::string before = harness_test::ReadFile(output);
  // A sender that is no EAN party leaves the header incomplete, which the
  // schema refuses.
  std::ofstream(box_.dir() + "/Quillet.ini") << "[MAILBOX]\nSENDER=not-an-ean\n";
  CQuilletDlg dialog(app);
  dialog.OnInitDialog();
  EXPECT_FALSE(dialog.OnXml());
  EXPECT_FALSE(messages_.empty());
  EXPECT_EQ(before, harness_test::ReadFile(output));
}

// The forms list holds the layout scripts of the forms folder; the chosen
// form gives the print template, with the print key its path names. With
// the empty form, print setup and print adjust do nothing at all.
TEST_F(QuilletDialog, TheChosenFormGivesTheTemplate) {
  const std::string forms = box_.dir() + "/forms/";
  std::filesystem::create_directory(forms);
  for (const char* name :
       {"MDInvoiceRequest400_TG_Detail_fr.mvs", "InvoiceRequest400_Summary_it.MVS", "notes.txt"})
    std::ofstream(forms + name) << "";
  CQuilletApp app(box_.dir() + "/");
  app.m_strFormsDir = forms;
  CQuilletDlg dialog(app);
  dialog.OnInitDialog();
  auto* list = dialog.findChild<QComboBox*>(QStringLiteral("1017"));
  ASSERT_TRUE(list);
  EXPECT_EQ(
      QStringList({"", "InvoiceRequest400_Summary_it.MVS", "MDInvoiceRequest400_TG_Detail_fr.mvs"}),
      Items(list));
  EXPECT_EQ(0, list->currentIndex());
  EXPECT_EQ("", dialog.GetFormTemplate(true));
  EXPECT_FALSE(dialog.OnPrintSetup());
  EXPECT_FALSE(dialog.OnPrintAdjust());
  EXPECT_TRUE(messages_.empty());
  list->setCurrentIndex(2);
  EXPECT_EQ("hcDetail=" + forms + "MDInvoiceRequest400_TG_Detail_fr.mvs",
            dialog.GetFormTemplate(true));
  EXPECT_EQ(forms + "MDInvoiceRequest400_TG_Detail_fr.mvs", dialog.GetFormTemplate(false));
  list->setCurrentIndex(1);
  EXPECT_EQ("patSummary=" + forms + "InvoiceRequest400_Summary_it.MVS",
            dialog.GetFormTemplate(true));
}

// The print buttons through the component, with the layout engine and the
// PDF component registered: the settings file's template and switches.
class QuilletDialogPrinting : public QuilletDialog {
 protected:
  void SetUp() override {
    QuilletDialog::SetUp();
    // The preview lays the pages out for a printer: that of the private
    // print server.
    const std::string socket = std::string(CORVANTA_TEST_DIR) + "/../cups/cups.sock";
    ASSERT_TRUE(std::filesystem::exists(socket))
        << "the private print server is not running: scripts/cups-test-server.sh start BUILD_DIR";
    setenv("CUPS_SERVER", socket.c_str(), 1);
    ASSERT_TRUE(box_.Register("libLayoutEngine.so"));
    ASSERT_TRUE(box_.Register("libPagewright.so"));
    // The tests answer the component's windows in place of a person.
    comrt::SetWindowsAnswered(true);
  }
  void TearDown() override {
    comrt::SetWindowsAnswered(false);
    QuilletDialog::TearDown();
  }
  // The jobs the private print server's default queue has had, done or
  // not (the tests that print there run one at a time).
  static int PrintJobs() {
    const std::string list = std::string(CORVANTA_TEST_DIR) + "/harness-print-jobs.txt";
    harness_test::Run("lpstat -W all -o CorvantaTest >'" + list + "' 2>/dev/null");
    std::istringstream lines(harness_test::ReadFile(list));
    int jobs = 0;
    for (std::string line; std::getline(lines, line);) jobs += !line.empty();
    return jobs;
  }
  void WriteIni(const std::string& print) {
    std::ofstream(box_.dir() + "/Quillet.ini") << "[PRINT]\n" << print;
  }
};

TEST_F(QuilletDialogPrinting, WithoutPreviewBothButtonsWriteTheTemplatesPdf) {
  CQuilletApp app(box_.dir() + "/");
  for (const char* button : {"1000", "1001"}) {
    SCOPED_TRACE(button);
    const std::string pdf = box_.dir() + "/t01_" + button + ".pdf";
    WriteIni("PREVIEW=0\nTEMPLATE=hcDetail(PDF_NOPRINT=" + pdf + ")\n");
    CQuilletDlg dialog(app);
    dialog.OnInitDialog();
    QTest::mouseClick(dialog.findChild<QPushButton*>(QString::fromUtf8(button)), Qt::LeftButton);
    EXPECT_TRUE(messages_.empty()) << messages_.front();
    EXPECT_EQ(1, harness_test::PdfPages(pdf));
  }
}

// In one process the six test invoices are written and valid before and
// after a print, whatever locale the program's Qt took from the
// environment (the test runs again under a decimal-comma one).
TEST_F(QuilletDialogPrinting, EveryTestInvoiceIsWrittenBeforeAndAfterAPrint) {
  const std::string pdf = box_.dir() + "/between.pdf";
  const std::string written = box_.dir() + "/MDInvoiceRequest_400.xml";
  WriteIni("PREVIEW=0\nTEMPLATE=hcSummary(PDF_NOPRINT=" + pdf + ")\n");
  CQuilletApp app(box_.dir() + "/");
  CQuilletDlg dialog(app);
  dialog.OnInitDialog();
  auto* xml = dialog.findChild<QPushButton*>(QStringLiteral("1012"));
  auto* print = dialog.findChild<QPushButton*>(QStringLiteral("1001"));
  ASSERT_TRUE(xml && print);
  const auto writeAll = [&](const char* when) {
    for (int test = 1; test <= 6; ++test) {
      SCOPED_TRACE(std::string(when) + " the print, test " + std::to_string(test));
      std::filesystem::remove(written);
      ASSERT_TRUE(dialog.SelectTest(test));
      QTest::mouseClick(xml, Qt::LeftButton);
      EXPECT_TRUE(messages_.empty()) << messages_.front();
      messages_.clear();
      EXPECT_TRUE(Document(written).Valid());
    }
  };
  writeAll("before");
  ASSERT_TRUE(dialog.SelectTest(1));
  QTest::mouseClick(print, Qt::LeftButton);
  EXPECT_TRUE(messages_.empty()) << messages_.front();
  EXPECT_EQ(1, harness_test::PdfPages(pdf));
  writeAll("after");
}

// The preview opens the component's preview dialog; ending it with Postpone
// prints nothing, so the template's PDF is not written.
TEST_F(QuilletDialogPrinting, PreviewOpensThePreviewAndPostponeEndsItWithoutPrinting) {
  const std::string pdf = box_.dir() + "/preview.pdf";
  WriteIni("TEMPLATE=hcDetail(PDF=" + pdf + ")\n");
  CQuilletApp app(box_.dir() + "/");
  CQuilletDlg dialog(app);
  dialog.OnInitDialog();
  bool previewed = false;
  QTimer driver;
  driver.setInterval(20);
  int ticks = 0;
  QObject::connect(&driver, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    auto* postpone = modal ? modal->findChild<QPushButton*>(QStringLiteral("ctl218")) : nullptr;
    if (postpone) {
      previewed = true;
      // The harness previews in the plain mode, where the preview keeps the
      // button hidden; it ends the preview as it would.
      postpone->click();
      driver.stop();
    } else if (++ticks > 500 && modal && modal != &dialog) {
      modal->close();  // not the preview: end it, and fail below
    }
  });
  const int jobs = PrintJobs();
  driver.start();
  QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("1000")), Qt::LeftButton);
  driver.stop();
  EXPECT_TRUE(previewed);
  EXPECT_EQ(jobs, PrintJobs());
  EXPECT_TRUE(messages_.empty()) << messages_.front();
  EXPECT_FALSE(std::filesystem::exists(pdf));
}

// Print setup and print adjust of a form of the component's folder open the
// component's printer dialog and its object adjustment, without a test
// build (the form's name holds "400").
TEST_F(QuilletDialogPrinting, SetupAndAdjustOpenTheComponentsDialogs) {
  CQuilletApp app(box_.dir() + "/");
  app.m_strFormsDir = harness_test::kBin + "/";
  CQuilletDlg dialog(app);
  dialog.OnInitDialog();
  auto* list = dialog.findChild<QComboBox*>(QStringLiteral("1017"));
  ASSERT_TRUE(list);
  list->setCurrentIndex(list->findText(QStringLiteral("MDInvoiceRequest400_TP_Detail_fr.mvs")));
  ASSERT_GT(list->currentIndex(), 0);
  int shown = 0;
  QTimer driver;
  driver.setInterval(20);
  QObject::connect(&driver, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal && modal != &dialog) {
      ++shown;
      modal->close();
    }
  });
  driver.start();
  EXPECT_TRUE(dialog.OnPrintSetup());
  EXPECT_EQ(1, shown);
  EXPECT_TRUE(dialog.OnPrintAdjust());
  EXPECT_EQ(2, shown);
  driver.stop();
  EXPECT_TRUE(messages_.empty()) << messages_.front();
}

// The layouts are in dialog units of the dialog font, so every caption fits
// its control whatever face stands in for the font.
TEST_F(QuilletDialog, EveryCaptionFitsItsControl) {
  CQuilletApp app(box_.dir() + "/");
  CQuilletDlg dialog(app);
  dialog.OnInitDialog();
  EXPECT_EQ(std::vector<std::string>{}, text_fits::CutTexts(&dialog));
  CAboutDlg about(&dialog);
  EXPECT_EQ(std::vector<std::string>{}, text_fits::CutTexts(&about));
}

// The dialog and the info dialog carry the program's icon, and the info
// dialog shows it.
TEST_F(QuilletDialog, WindowsCarryTheProgramIcon) {
  CQuilletApp app(box_.dir() + "/");
  CQuilletDlg dialog(app);
  EXPECT_FALSE(dialog.windowIcon().isNull());
  EXPECT_FALSE(dialog.windowIcon().pixmap(16, 16).isNull());
  EXPECT_FALSE(dialog.windowIcon().pixmap(32, 32).isNull());
  CAboutDlg about(&dialog);
  EXPECT_FALSE(about.windowIcon().isNull());
  auto* picture = about.findChild<QLabel*>(QStringLiteral("icon"));
  ASSERT_NE(picture, nullptr);
  EXPECT_FALSE(picture->pixmap().isNull());
}

TEST(QuilletLabels, VersionTestNumberAndFileItems) {
  struct Case {
    const char* label;
    int version;
    int test;
    int file;  // item number of an opened-file entry, 0 for a test entry
  };
  const Case cases[] = {
      {"Corvanta V4.00:  Test 01", 400, 1, 0},
      {"Corvanta V4.00:  Test 05 Storno", 400, 5, 0},
      {"Corvanta V4.00:  Test 06 neg. AmountDue", 400, 6, 0},
      {"corvanta v3.00:  test 02", 300, 2, 0},
      {"open XML file...", 0, 0, 0},
      {"", 0, 0, 0},
      {"07: stored.xml", 0, 0, 7},
      {"100: test 5.xml", 0, 5, 100},  // more than 99 files
      {"7: x.xml", 0, 0, 0},           // not the program's own form
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const QString label = QString::fromUtf8(c.label);
    EXPECT_EQ(c.version, CQuilletDlg::VersionOfLabel(label));
    EXPECT_EQ(c.test, CQuilletDlg::TestNumberOfLabel(label));
    int number = 0;
    QString name;
    EXPECT_EQ(c.file != 0, CQuilletDlg::ParseFileItem(label, &number, &name));
    if (c.file) {
      EXPECT_EQ(c.file, number);
    }
  }
  EXPECT_EQ(enFrench, CQuilletDlg::LanguageOf("french"));
  EXPECT_EQ(enItalian, CQuilletDlg::LanguageOf("ITALIAN"));
  EXPECT_EQ(enGerman, CQuilletDlg::LanguageOf(""));
}

TEST(QuilletRegistry, AValidatorCountsAsInstalledWithAnyRootValue) {
  Sandbox box;
  ASSERT_EQ(ERROR_SUCCESS, comrt_RegistrySetStore(box.store().c_str()));
  EXPECT_FALSE(CQuilletDlg::IsValidatorInstalled("Rostiva"));
  HKEY key = nullptr;
  ASSERT_EQ(ERROR_SUCCESS,
            RegCreateKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Pemb\\Velqor\\Rostiva", &key));
  EXPECT_FALSE(CQuilletDlg::IsValidatorInstalled("Rostiva"));  // key without "root"
  ASSERT_EQ(ERROR_SUCCESS,
            RegSetValueExA(key, "root", 0, REG_SZ, reinterpret_cast<const BYTE*>(""), 1));
  RegCloseKey(key);
  EXPECT_TRUE(CQuilletDlg::IsValidatorInstalled("rostiva"));
  comrt_RegistrySetStore(nullptr);
}

}  // namespace
