// The print-setup and page-setup dialog on the fake printers: what the
// user leaves alone comes back exactly, each control changes its setting,
// and the printer setup runs through the real dialog, confirmed or
// cancelled.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <cstring>

#include "PrinterTestDocument.h"
#include "print/printers/PrintSetupDialog.h"

namespace {

// Drives the print setup dialog offscreen and checks it from two sides. Some tests build a
// PrintSetupDialog from the fixture's job_, work its named child controls and compare what
// Settings() returns; others call PrinterDocument's setup functions, where DialogDocument steers
// the dialog from inside its modal loop. The fixture's constructor calls App() first, because Qt
// needs a QApplication before the first widget. App() builds it once per process and sets the
// platform variable before construction, when Qt reads it; argc and argv are static because
// QApplication keeps referring to them.
QApplication& App() {
  static int argc = 1;
  static char name[] = "print_setup_dialog_test";
  static char* argv[] = {name, nullptr};
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication app(argc, argv);
  return app;
}

// The real dialog of the document, driven from a zero timer once it runs.
class DialogDocument : public PrinterTestDocument {
 public:
  // Must be set before a dialog opens, and has to end it with accept() or reject(); otherwise the
  // modal loop keeps running.
  std::function<void(PrintSetupDialog&)> drive;

 protected:
  int ShowPrinterDialog(JobSettings& job, bool pageSetup) override {
    // Queued before the base call blocks, so the dialog's own modal loop fires it, when the dialog
    // is already the active modal widget.
    QTimer::singleShot(0, [this] {
      auto* dialog = dynamic_cast<PrintSetupDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      drive(*dialog);
    });
    return PrinterDocument::ShowPrinterDialog(job, pageSetup);
  }
};

class PrintSetupDialogTest : public PrinterTest {
 protected:
  PrintSetupDialogTest() {
    App();
    PrinterSettings r;
    InitPrinterSettings(r);
    std::strcpy(r.DeviceName, "local1");
    r.DefaultSource = 257;
    r.Duplex = 2;
    r.Copies = 3;
    r.Collate = 1;
    // 851 twentieths of a point are 42.55 pt, about 15.0107 mm. Rounded to hundredths of a
    // millimetre it would come back different, so the exact comparison of margins notices an
    // untouched value that went through rounding.
    r.MarginLeft = 851;
    job_ = JobSettings::FromRecord(r);
  }
  template <class W>
  static W* Child(QDialog& d, const char* name) {
    W* w = d.findChild<W*>(name);
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  JobSettings job_;
};

TEST_F(PrintSetupDialogTest, WhatIsLeftAloneComesBackExactly) {
  PrintSetupDialog dialog(nullptr, job_, true);
  EXPECT_EQ(Child<QComboBox>(dialog, "printer")->currentText(), "Local1");
  EXPECT_EQ(Child<QComboBox>(dialog, "paper")->currentText(), "A4");
  EXPECT_EQ(Child<QComboBox>(dialog, "tray")->currentText(), "tray-2");
  // The item's data, not its index, is the record's duplex value: index 1 carries 3 and index 2
  // carries 2, which the tests below rely on.
  EXPECT_EQ(Child<QComboBox>(dialog, "duplex")->currentData().toInt(), 2);
  EXPECT_EQ(Child<QSpinBox>(dialog, "copies")->value(), 3);
  EXPECT_TRUE(Child<QCheckBox>(dialog, "collate")->isChecked());
  const JobSettings back = dialog.Settings();
  EXPECT_EQ(back.printer, "Local1");  // as the printer system spells it
  EXPECT_EQ(back.paperSize, job_.paperSize);
  EXPECT_EQ(back.paperCode, 9);
  EXPECT_EQ(back.source, 257);
  EXPECT_EQ(back.margins, job_.margins);
}

TEST_F(PrintSetupDialogTest, EachControlChangesItsSetting) {
  PrintSetupDialog dialog(nullptr, job_, true);
  QComboBox* paper = Child<QComboBox>(dialog, "paper");
  paper->setCurrentIndex(paper->findText(QPageSize::name(QPageSize::Letter)));
  Child<QComboBox>(dialog, "orientation")->setCurrentIndex(1);
  Child<QComboBox>(dialog, "duplex")->setCurrentIndex(1);
  Child<QSpinBox>(dialog, "copies")->setValue(7);
  Child<QCheckBox>(dialog, "collate")->setChecked(false);
  Child<QDoubleSpinBox>(dialog, "marginTop")->setValue(10.0);
  JobSettings s = dialog.Settings();
  EXPECT_EQ(s.paperCode, 1);
  EXPECT_NEAR(s.paperSize.width(), 612.0, 0.05);
  EXPECT_EQ(s.orientation, QPageLayout::Landscape);
  EXPECT_EQ(s.duplex, 3);
  EXPECT_EQ(s.copies, 7);
  EXPECT_FALSE(s.collate);
  // The box is in millimetres and the job in points, so 10 mm become about 28.35 pt.
  EXPECT_NEAR(s.margins.top(), 10.0 / 25.4 * 72.0, 1e-9);
  // Compared exactly: editing one margin must not send the others through a conversion.
  EXPECT_EQ(s.margins.left(), job_.margins.left());

  // Another printer: its trays, the printer's own tray choice, and a paper
  // list of standard sizes when it names none.
  QComboBox* printer = Child<QComboBox>(dialog, "printer");
  printer->setCurrentIndex(printer->findText("office-q1"));
  EXPECT_EQ(Child<QComboBox>(dialog, "tray")->count(), 1);
  EXPECT_EQ(paper->currentText(), QPageSize::name(QPageSize::Letter));
  s = dialog.Settings();
  EXPECT_EQ(s.printer, "office-q1");
  EXPECT_EQ(s.source, 0);
}

// The caller's language, and paper names for people rather than the
// printer's media keywords.
TEST_F(PrintSetupDialogTest, TheDialogSpeaksTheCallersLanguage) {
  const struct {
    int language;
    const char* title;
    const char* landscape;
    const char* cancel;
  } cases[] = {{1, "Druckeinrichtung", "Querformat", "Abbrechen"},
               {2, "Configuration de l'impression", "Paysage", "Annuler"},
               {3, "Impostazione di stampa", "Orizzontale", "Annulla"},
               {0, "Print Setup", "Landscape", "Cancel"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    PrintSetupDialog dialog(nullptr, job_, false, c.language);
    EXPECT_EQ(dialog.windowTitle().toStdString(), c.title);
    EXPECT_EQ(Child<QComboBox>(dialog, "orientation")->itemText(1).toStdString(), c.landscape);
    auto* buttons = dialog.findChild<QDialogButtonBox*>();
    ASSERT_NE(buttons, nullptr);
    EXPECT_EQ(buttons->button(QDialogButtonBox::Cancel)->text().toStdString(), c.cancel);
  }
  // A label that merely repeats the media keyword gives way to the standard size's name, a real
  // label is kept, and an empty one is replaced by the size, given in hundredths of a millimetre:
  // 9900 shows as 99.
  EXPECT_EQ(PrintSetupDialog::PaperLabel({"iso_a5_148x210mm", "iso_a5_148x210mm", 14800, 21000}),
            "A5");
  EXPECT_EQ(PrintSetupDialog::PaperLabel({"iso_a4_210x297mm", "A4 (borderless)", 21000, 29700}),
            "A4 (borderless)");
  EXPECT_EQ(PrintSetupDialog::PaperLabel({"custom_99x99mm", "", 9900, 9900}), "99 x 99 mm");
}

TEST_F(PrintSetupDialogTest, AJobPaperNoPrinterOffersStaysAsItIs) {
  // 300.05 pt are 105.85 mm and 500 pt are 176.39 mm, shown with one decimal as 105.9 x 176.4.
  // Reading the size back from that text would give about 300.19 pt, so Settings() has to return
  // the job's own size.
  job_.paperSize = QSizeF(300.05, 500);
  job_.paperCode = kCustomPaper;
  PrintSetupDialog dialog(nullptr, job_, false);
  EXPECT_EQ(Child<QComboBox>(dialog, "paper")->currentText(), "105.9 x 176.4 mm");
  // Looked up directly, since Child would report the missing box as a failure.
  EXPECT_EQ(dialog.findChild<QDoubleSpinBox*>("marginTop"), nullptr);  // print setup
  const JobSettings s = dialog.Settings();
  EXPECT_EQ(s.paperSize, job_.paperSize);
  EXPECT_EQ(s.paperCode, kCustomPaper);
}

TEST_F(PrintSetupDialogTest, PrinterSetupThroughTheRealDialog) {
  WriteIni("[WS2]\r\nDeviceName=Local1\r\nPageSize=9\r\nPageHeight=16837\r\nPageWidth=11905\r\n");
  const std::string before = IniText();
  DialogDocument doc;
  doc.drive = [](PrintSetupDialog& d) { d.reject(); };
  // A cancelled setup still returns TRUE; only m_bCancelled tells it apart from a confirmed one,
  // and the file must keep its exact bytes.
  ASSERT_TRUE(doc.PrinterSetup(FALSE, ini_.c_str()));
  EXPECT_TRUE(doc.m_bCancelled);
  EXPECT_EQ(IniText(), before);

  doc.drive = [](PrintSetupDialog& d) {
    // Duplex index 2 is written as 2, while tray index 1 is written as 256: the file receives the
    // items' values, not their positions.
    d.findChild<QComboBox*>("duplex")->setCurrentIndex(2);
    d.findChild<QComboBox*>("tray")->setCurrentIndex(1);
    d.accept();
  };
  ASSERT_TRUE(doc.PrinterSetup(FALSE, ini_.c_str()));
  EXPECT_FALSE(doc.m_bCancelled);
  EXPECT_EQ(Key("WS2", "Duplex"), "2");
  EXPECT_EQ(Key("WS2", "DefaultSource"), "256");
  // The height passes through points, 16837 / 20 = 841.85, and must return to the same whole
  // number.
  EXPECT_EQ(Key("WS2", "PageHeight"), "16837");
  EXPECT_EQ(Key("WS2", "PageWidth"), "11905");
}

TEST_F(PrintSetupDialogTest, NoPrinterToChooseIsADialogFailure) {
  FakePrinters none(CORVANTA_PRINT_FIXTURES "/no-printers.ini");
  WriteIni("[WS2]\r\n");
  DialogDocument doc;
  PrinterSettings r;
  InitPrinterSettings(r);
  BOOL cancelled = 0;
  // Having nothing to choose from is an error, not a cancel. No drive function is set, so the test
  // also depends on no dialog coming up.
  EXPECT_FALSE(doc.RunPrinterDialog(r, &cancelled, FALSE, 1));
  EXPECT_EQ(doc.m_dwError, 13u);
  EXPECT_FALSE(doc.RunPrinterDialog(r, &cancelled, TRUE, 1));  // no default printer either
}

}  // namespace
