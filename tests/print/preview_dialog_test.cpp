// The preview (dialog 111 run modally) and the object adjustment (dialog
// 113 over the hidden dialog 111), driven offscreen through their exec()
// against the real layout engine.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <utility>
#include <vector>

#include "FakePrinterSystem.h"
#include "FormTestAccess.h"
#include "MirvaleTestSupport.h"
#include "ModalDriver.h"
#include "comrt/codepage.h"
#include "print/mirvale/MirvaleBase.h"

namespace {

// The script and the settings file of the test's documents: the script
// holds no object (the documents lay out their own pages), and the tests
// write into the settings what they need (a missing file has none).
std::string g_scriptFile;
std::string g_settingsFile;

// A document of `pages` pages, with the print requests it received.
class Document : public MirvaleBase {
 public:
  // The paths are taken from the two globals when the object is made, so a Document must be
  // constructed after SetUp has filled them. A test that needs another script calls DefineDocument
  // afterwards.
  explicit Document(int pages = 3) : pages_(pages) {
    DocFields(*this).m_bstrScriptPath = CBstrEx::FromUtf8(g_scriptFile);
    DocFields(*this).m_bstrIniPath = CBstrEx::FromUtf8(g_settingsFile);
  }
  // Stands in for a form's own layout: it either fails with the error the test asked for or prints
  // one line of text per page. PreviewDocument leads here, and the page count the dialog shows
  // comes from what is output here.
  BOOL OnPrepareDocument(CMirvale* engine, LONG) override {
    if (failWith != 0) {
      SetError(failWith, failAt);
      return 0;
    }
    // Pages are output between BeginOutput and EndOutput. NewPage also follows the last page, yet
    // it adds no empty one: with pages_ = 3 the dialog shows a count of 3, and with pages_ = 0 it
    // shows 0.
    engine->BeginOutput();
    for (int page = 1; page <= pages_; ++page) {
      engine->PrintText(1000, 1000, ("page " + std::to_string(page)).c_str());
      engine->NewPage();
    }
    engine->EndOutput();
    return 1;
  }
  // Notes the range asked for and then hands it to the base, so a test can check both the request
  // and the job that reaches the fake printer.
  BOOL PrintPreviewPages(SHORT from, SHORT to) override {
    printed.emplace_back(from, to);
    return MirvaleBase::PrintPreviewPages(from, to);
  }
  std::vector<std::pair<SHORT, SHORT>> printed;
  // 0 means the preparation succeeds. Otherwise this becomes the error number and failAt the error
  // line, which the status line shows after the "#".
  DWORD failWith = 0;
  int failAt = 0;

 private:
  int pages_;
};

// Dialog controls carry the object name "ctl" plus their number, so id 206 is looked up as
// "ctl206". The result is null if no child of type W has that name, and callers use it unchecked,
// so both the id and the type must match.
template <class W>
W* Child(QWidget* dialog, int id) {
  return dialog->findChild<W*>(QStringLiteral("ctl%1").arg(id));
}

QString PageField(QWidget* d) { return Child<QLineEdit>(d, 206)->text(); }

void Click(QWidget* dialog, int id) {
  QTest::mouseClick(Child<QPushButton>(dialog, id), Qt::LeftButton);
}

// The tests own the application object: QTest's input devices must not
// outlive it, as they would with the one the runtime makes and ends at exit.
class DialogTest : public MirvaleTest {
 protected:
  void SetUp() override {
    MirvaleTest::SetUp();
    // QApplication keeps references to argc and argv for as long as it lives, hence the statics.
    // The object is made by the first test that finds none and is then shared by the later ones.
    static int argc = 1;
    static char name[] = "preview_dialog";
    static char* argv[] = {name, nullptr};
    if (!QApplication::instance()) new QApplication(argc, argv);
    g_scriptFile = Write("pages.mvs", "mv.ObjectEditMode = 1\r\n");
    // Only the path is set here and no file is written. A test that wants settings writes
    // "pages.mvd" before it constructs its Document.
    g_settingsFile = dir_ + "/pages.mvd";
  }
  // The preview prints on the printers of the fixture, never the machine's.
  FakePrinters printers_{CORVANTA_PRINT_FIXTURES "/printers.ini"};
};

using PreviewTest = DialogTest;

TEST_F(PreviewTest, PagesThroughThreePagesAndEscapeEndsLikeClose) {
  Document doc;
  std::vector<QString> seen;
  bool ran = false;
  // PreviewDocument does not return until the dialog ends, so the steps are registered beforehand
  // and run while it is open. They must end the dialog themselves, here with Escape.
  WhenModal([&](QWidget* d) {
    ran = true;
    EXPECT_EQ(Child<QLineEdit>(d, 212)->text(), "3");
    EXPECT_EQ(Child<QComboBox>(d, 209)->currentText(), "100");
    EXPECT_EQ(Child<QPushButton>(d, 1)->text(), "Schliessen");
    EXPECT_TRUE(d->windowState() & Qt::WindowMaximized);
    Click(d, 205);
    Click(d, 205);
    seen.push_back(PageField(d));
    Click(d, 205);  // at the last page: nothing
    seen.push_back(PageField(d));
    QTest::keyClick(d, Qt::Key_PageUp);
    // The short wait lets the event loop finish what the key set off before the page field is
    // read.
    QTest::qWait(20);
    seen.push_back(PageField(d));
    Click(d, 203);
    QTest::keyClick(Child<QLineEdit>(d, 206), Qt::Key_PageUp);  // at page 1: nothing
    QTest::qWait(20);
    seen.push_back(PageField(d));
    QTest::keyClick(d, Qt::Key_PageDown);
    QTest::qWait(20);
    seen.push_back(PageField(d));
    QTest::keyClick(d, Qt::Key_Escape);
  });
  EXPECT_EQ(doc.PreviewDocument(-1, -1), 1);
  // Without this check the test could pass although none of the expectations inside the callback
  // were ever run.
  ASSERT_TRUE(ran);
  // From page 1, two clicks lead to 3 and the third stays at 3. PageUp gives 2, button 203 gives
  // 1, PageUp stays at 1, and PageDown gives 2. That last page is still in m_nPage after the
  // dialog has gone.
  EXPECT_EQ(seen, (std::vector<QString>{"3", "3", "2", "1", "2"}));
  EXPECT_EQ(DocFields(doc).m_nPreviewResult, 1);
  EXPECT_EQ(DocFields(doc).m_nPage, 2);
  EXPECT_EQ(doc.m_dwError, 0u);
  EXPECT_FALSE(doc.IsCancelled());
  EXPECT_EQ(DocFields(doc).m_spMirvale, nullptr);
  EXPECT_FALSE(doc.HasWindow());
}

TEST_F(PreviewTest, TheWheelScrollsThePageViewByAPage) {
  Document doc;
  WhenModal([&](QWidget* d) {
    auto* view = Child<QScrollArea>(d, 201);
    QScrollBar* bar = view->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0) << "the page must not fit";
    const QPointF at(view->width() / 2.0, view->height() / 2.0);
    // One wheel notch is 120 units of angle, negative for down. The event goes to the viewport,
    // which is where a scroll area receives its wheel events.
    QWheelEvent down(at, view->mapToGlobal(at), {}, {0, -120}, Qt::NoButton, Qt::NoModifier,
                     Qt::NoScrollPhase, false);
    QApplication::sendEvent(view->viewport(), &down);
    QTest::qWait(20);
    // The step is a whole page of the scroll bar, cut off at its end: with a page step of 600 and
    // a maximum of 400 the bar would stand at 400.
    EXPECT_EQ(bar->value(), std::min(bar->pageStep(), bar->maximum()));
    QWheelEvent up(at, view->mapToGlobal(at), {}, {0, 120}, Qt::NoButton, Qt::NoModifier,
                   Qt::NoScrollPhase, false);
    QApplication::sendEvent(view->viewport(), &up);
    QTest::qWait(20);
    EXPECT_EQ(bar->value(), 0);
    // The wheel moves the view within the page and does not turn to another one.
    EXPECT_EQ(PageField(d), "1");
    Click(d, 1);
  });
  EXPECT_EQ(doc.PreviewDocument(-1, -1), 1);
}

TEST_F(PreviewTest, InvalidPageOrZoomIsRestoredAndTheListZoomsAtOnce) {
  Document doc;
  WhenModal([&](QWidget* d) {
    auto* page = Child<QLineEdit>(d, 206);
    auto* zoom = Child<QComboBox>(d, 209);
    // The document has three pages, so 0 and 4 are the nearest values outside the range. The entry
    // is judged when the field is left, and a refused one gives way to the page shown before.
    for (const char* typed : {"0", "4"}) {
      Retype(page, typed);
      Leave(page);
      EXPECT_EQ(page->text(), "1") << typed;
    }
    Retype(page, "3");
    Leave(page);
    EXPECT_EQ(DocFields(doc).m_nPage, 3);
    Retype(zoom->lineEdit(), "150");
    Leave(zoom);
    EXPECT_EQ(DocFields(doc).m_nZoom, 150);
    for (const char* typed : {"0", "40000", "abc"}) {
      Retype(zoom->lineEdit(), typed);
      Leave(zoom);
      EXPECT_EQ(zoom->currentText(), "150") << typed;
      EXPECT_EQ(DocFields(doc).m_nZoom, 150) << typed;
    }
    // setCurrentIndex alone does not emit activated, which Qt reserves for a choice by the user,
    // so the test emits it. The new zoom must apply without the box being left, unlike a typed
    // value.
    zoom->setCurrentIndex(3);
    Q_EMIT zoom->activated(3);
    EXPECT_EQ(DocFields(doc).m_nZoom, 25);
    EXPECT_EQ(zoom->currentText(), "25");
    Click(d, 213);  // refresh with the values unchanged shows them again
    EXPECT_EQ(DocFields(doc).m_nPage, 3);
    Click(d, 1);
  });
  EXPECT_EQ(doc.PreviewDocument(-1, -1), 1);
  EXPECT_EQ(DocFields(doc).m_nZoom, 25);
}

TEST_F(PreviewTest, PrintGoesToThePrinterOfTheSettingsFromPageOneToTheLast) {
  // The engine's own road and the road through the default printer.
  for (BOOL force : {0, 1}) {
    // This is the file g_settingsFile names. It is rewritten in each round before the Document is
    // made, so that the preview finds the current FORCE_MSPRINT value.
    Write("pages.mvd", "[PrinterSetup]\r\nDeviceName=DotMatrix\r\nFORCE_MSPRINT=" +
                           std::to_string(force) + "\r\n");
    Document doc;
    WhenModal([&](QWidget* d) {
      Click(d, 205);  // the page shown does not narrow what is printed
      Click(d, 210);
      Click(d, 1);
    });
    // The fake printers serve both rounds and their job list keeps growing, so each round compares
    // with the count at its own start.
    const std::size_t before = printers_->jobs.size();
    EXPECT_EQ(doc.PreviewDocument(-1, -1), 1) << force;
    EXPECT_EQ(doc.m_dwError, 0u) << force;
    EXPECT_EQ(doc.printed, (std::vector<std::pair<SHORT, SHORT>>{{1, 3}}));
    ASSERT_EQ(printers_->jobs.size(), before + 1) << force;
    EXPECT_EQ(printers_->jobs.back().printer, "DotMatrix") << force;
    EXPECT_EQ(comrt::Printers().DefaultPrinter(), "Local1") << "the default is put back";
  }
}

TEST_F(PreviewTest, ButtonsCaptionsAndTheResultTheyLeave) {
  struct Case {
    int buttons;
    BOOL printFromPreview;
    int language;
    int press;  // the button that ends the preview; 0 the close box
    bool postpone, quit, print;
    const char* ok;
    const char* postponeText;
    int result;
  };
  // Button 214 shows only with m_nPreviewButtons at 2 and printing allowed; with 2 and no
  // printing, just 218 is left. Button 1 reads "Close" when no extra buttons are asked for and
  // otherwise carries the word for accepting. The "\xC3\x9C" literal is split because the "be"
  // that follows would be read as more hex digits.
  const Case cases[] = {
      {1, 1, 2, 218, true, false, true, "Accepter", "N\xC3\xA9gliger", 0},
      {2, 1, 3, 214, true, true, true, "Accettare", "Trascurare", -1},
      {2, 0, 1, 1, true, false, false, "Akzeptieren",
       "\xC3\x9C"
       "bergehen",
       1},
      {0, 1, 0, 0, false, false, true, "Close", "Postpone", 1},
  };
  for (const Case& c : cases) {
    Document doc;
    DocFields(doc).m_nPreviewButtons = c.buttons;
    doc.m_bPrintFromPreview = c.printFromPreview;
    DocFields(doc).m_eLanguage = c.language;
    WhenModal([&](QWidget* d) {
      EXPECT_EQ(Child<QPushButton>(d, 218)->isVisible(), c.postpone) << c.buttons;
      EXPECT_EQ(Child<QPushButton>(d, 214)->isVisible(), c.quit) << c.buttons;
      EXPECT_EQ(Child<QPushButton>(d, 210)->isVisible(), c.print) << c.buttons;
      EXPECT_FALSE(Child<QLineEdit>(d, 215)->isVisible());
      EXPECT_EQ(Child<QPushButton>(d, 1)->text(), QString::fromUtf8(c.ok));
      EXPECT_EQ(Child<QPushButton>(d, 218)->text(), QString::fromUtf8(c.postponeText));
      if (c.press == 0) {
        d->close();
      } else {
        Click(d, c.press);
      }
    });
    // The call returns 1 whichever button ended the preview. The choice is found only in
    // m_nPreviewResult: 1 for button 1 or the close box, 0 for 218 and -1 for 214.
    EXPECT_EQ(doc.PreviewDocument(-1, -1), 1) << c.buttons;
    EXPECT_EQ(DocFields(doc).m_nPreviewResult, c.result) << c.buttons;
  }
}

TEST_F(PreviewTest, AFailedPreparationShowsItsErrorAndDisablesPaging) {
  Document doc;
  doc.failWith = 13;
  doc.failAt = 2200;
  WhenModal([&](QWidget* d) {
    EXPECT_EQ(Child<QLineEdit>(d, 212)->text(), "?");
    EXPECT_EQ(Child<QLabel>(d, 234)->text(),
              "ERR: 13 - das Formular konnte nicht aufgebaut werden ( #2200)");
    // Neither click may have an effect: the page field stays at 0 and no print request reaches the
    // document.
    Click(d, 205);
    Click(d, 210);
    EXPECT_EQ(PageField(d), "0");
    Click(d, 1);
  });
  // A failed preparation does not make the preview itself fail. The caller learns of it from
  // m_dwError and from a page count of -1, which differs from the 0 of a document without pages.
  EXPECT_EQ(doc.PreviewDocument(-1, -1), 1);
  EXPECT_EQ(DocFields(doc).m_nPageCount, -1);
  EXPECT_TRUE(doc.printed.empty());
  EXPECT_EQ(doc.m_dwError, 13u);

  // A document with no pages is no error, so the count reads "0" instead of "?", but paging and
  // printing must be just as idle.
  Document empty(0);
  WhenModal([&](QWidget* d) {
    EXPECT_EQ(PageField(d), "0");
    EXPECT_EQ(Child<QLineEdit>(d, 212)->text(), "0");
    Click(d, 205);
    Click(d, 210);
    Click(d, 1);
  });
  EXPECT_EQ(empty.PreviewDocument(-1, -1), 1);
  EXPECT_TRUE(empty.printed.empty());
  EXPECT_EQ(DocFields(empty).m_nZoom, 100);
}

TEST_F(PreviewTest, AScriptTheControlRefusesEndsWithItsEventInTheStatusLine) {
  Document doc;
  const std::string script = Write("bad.mvs", "mv.Explode 1\r\n");
  ASSERT_TRUE(doc.DefineDocument(script.c_str(), 0, 0, "mvs", "mvd", nullptr, 1, 0));
  QString status;
  WhenModal([&](QWidget* d) {
    // The text is copied while the dialog is open, because the label does not outlive it.
    status = Child<QLabel>(d, 234)->text();
    Click(d, 1);
  });
  // The event is reported when the preview ends; the load's error came first.
  EXPECT_EQ(doc.PreviewDocument(-1, -1), 0);
  // The event in the document's language; the control's own text ("line
  // 1: ...") is for the log.
  EXPECT_EQ(DocFields(doc).m_nControlError, 1);
  EXPECT_EQ(status.toStdString(),
            "ERR: 13/(1) - das Layout-Skript des Formulars kann nicht gelesen werden ( #5323)");
  EXPECT_EQ(doc.m_dwError, 13u);
  EXPECT_EQ(doc.m_nErrorLine, 5323);
  // The flag is down again once the event has been reported, while m_nControlError keeps its
  // number for the caller.
  EXPECT_FALSE(DocFields(doc).m_bControlError);
}

TEST_F(PreviewTest, RefusedWhileAHiddenWindowExists) {
  Document doc;
  ASSERT_TRUE(doc.CreateHidden());
  // A document has one window at a time. The refusal comes before any dialog is shown, so no
  // WhenModal steps are registered, and the hidden window stays until the test destroys it.
  EXPECT_EQ(doc.PreviewDocument(-1, -1), 0);
  EXPECT_EQ(doc.m_dwError, 1u);
  EXPECT_EQ(doc.m_nErrorLine, 1405);
  doc.DestroyWindow();
}

TEST_F(PreviewTest, StartSizeIsTheMinimumAndTheToolbarStaysCentred) {
  Document doc;
  WhenModal([&](QWidget* d) {
    EXPECT_EQ(d->minimumSize(), QSize(DocFields(doc).m_sizeMin[0], DocFields(doc).m_sizeMin[1]));
    // The preview opens maximized, so it is set to normal first. The positions to compare with are
    // then taken at the minimum size.
    d->setWindowState(Qt::WindowNoState);
    d->resize(DocFields(doc).m_sizeMin[0], DocFields(doc).m_sizeMin[1]);
    QTest::qWait(20);
    QPushButton* close = Child<QPushButton>(d, 1);
    QWidget* view = Child<QWidget>(d, 201);
    const int centre = close->geometry().center().x();
    const QRect viewBefore = view->geometry();
    d->resize(DocFields(doc).m_sizeMin[0] + 200, DocFields(doc).m_sizeMin[1] + 100);
    QTest::qWait(20);
    // A dialog 200 wider moves its centre by 100, and the toolbar button must follow by just that.
    // The view keeps its left edge and gains height instead.
    EXPECT_EQ(close->geometry().center().x(), centre + 100);
    EXPECT_EQ(view->geometry().left(), viewBefore.left());
    EXPECT_GT(view->geometry().height(), viewBefore.height());
    // A size below the minimum is asked for on purpose; the dialog must not become narrower than
    // m_sizeMin.
    d->resize(100, 100);
    QTest::qWait(20);
    EXPECT_GE(d->width(), DocFields(doc).m_sizeMin[0]);
    Click(d, 1);
  });
  EXPECT_EQ(doc.PreviewDocument(-1, -1), 1);
}

// ---- Object adjustment -----------------------------------------------------

class AdjustmentTest : public DialogTest {
 protected:
  // Binary mode keeps the \r\n line ends as they are, so files can be compared byte for byte. The
  // temporary stream closes at the end of the statement, which puts the text on disk before the
  // document reads it.
  void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }
  std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // A script with BANNER in both passes and OTHER in the second, and its
  // settings file.
  void MakeForm(Document& doc, const std::string& settings) {
    script_ = dir_ + "/form.mvs";
    ini_ = dir_ + "/form.mvd";
    WriteFile(script_, "mv.ObjectEditMode = 1\r\n" + Obj("BANNER", "b") +
                           "mv.ObjectEditMode = 2\r\n" + Obj("BANNER", "b") + Obj("OTHER", "o"));
    WriteFile(ini_, settings);
    // The document now uses this script in place of the one from its constructor, with the
    // settings in the .mvd file beside it. script_ and ini_ are valid only after this method has
    // run.
    ASSERT_TRUE(doc.DefineDocument(script_.c_str(), 0, 0, "mvs", "mvd", nullptr, 1, 0));
  }
  std::string script_, ini_;
};

TEST_F(AdjustmentTest, ShiftsMoveTheObjectInEveryPass) {
  Document doc;
  MakeForm(doc, "");
  ASSERT_TRUE(doc.CreateHidden());
  CMirvale& mv = *DocFields(doc).m_spMirvale;
  doc.LoadScript(comrt::from_utf8(script_));
  const std::vector<ObjectAdjustment> list{
      {"BANNER", 57, -113}, {"$DOCUMENT_GLOBAL_SHIFT", 0, 284}, {"GHOST", 9, 9}};
  // The pass range -1 to -1 reaches both passes. GHOST is in no pass of the script, and the call
  // still succeeds.
  ASSERT_TRUE(doc.AdjustObjects(&mv, list, -1, -1));
  for (SHORT pass : {1, 2}) {
    // An object has its own position in each pass, so the pass is chosen before the object is
    // selected.
    mv.SetObjectEditMode(pass);
    ASSERT_NE(mv.SelectObject("BANNER"), 0);
    // From 1000, 1000 the shift 57, -113 leads to 1057, 887. The document's global shift of 284 is
    // not part of the object's own position, or the top would be 1171.
    EXPECT_EQ(mv.GetObjectLeft(), 1057) << pass;
    EXPECT_EQ(mv.GetObjectTop(), 887) << pass;
  }
  mv.SetObjectEditMode(2);
  ASSERT_NE(mv.SelectObject("OTHER"), 0);
  EXPECT_EQ(mv.GetObjectLeft(), 1000);
  // Only the second pass: the first keeps its position from before.
  ASSERT_TRUE(doc.AdjustObjects(&mv, {{"BANNER", 10, 0}}, 2, 99));
  mv.SetObjectEditMode(1);
  mv.SelectObject("BANNER");
  EXPECT_EQ(mv.GetObjectLeft(), 1057);
  mv.SetObjectEditMode(2);
  mv.SelectObject("BANNER");
  // Shifts add to the current position: 1057 + 10 = 1067. The upper limit of 99 may lie beyond the
  // last pass.
  EXPECT_EQ(mv.GetObjectLeft(), 1067);
  doc.DestroyWindow();
}

TEST_F(AdjustmentTest, DialogStoresExactlyTheFieldThatChanged) {
  Document doc;
  MakeForm(doc, "[ObjectAdjustment]\r\nBANNER=60,-100\r\nGHOST=5,5\r\n");
  bool ran = false;
  WhenModal([&](QWidget* d) {
    ran = true;
    EXPECT_EQ(d->objectName(), "dlg113");
    EXPECT_EQ(d->windowTitle(), "Objekte einrichten");  // the document's language
    auto* all = Child<QListWidget>(d, 220);
    auto* adjustable = Child<QListWidget>(d, 228);
    EXPECT_EQ(all->count(), 3);  // BANNER twice, OTHER
    // The list is filled from the settings, so GHOST appears although the script has no such
    // object. The global shift is not among the entries.
    ASSERT_EQ(adjustable->count(), 2);
    EXPECT_EQ(Child<QLineEdit>(d, 225)->text(), "BANNER");
    // The fields show the stored units divided by about 56.7, to one decimal: 60 gives 1.1 and
    // -100 gives -1.8.
    EXPECT_EQ(Child<QLineEdit>(d, 223)->text(), "1.1");
    EXPECT_EQ(Child<QLineEdit>(d, 224)->text(), "-1.8");
    EXPECT_EQ(Child<QLineEdit>(d, 232)->text(), "0.0");
    // Inserting a name listed already adds nothing.
    all->setCurrentRow(0);
    QTest::keyClick(all, Qt::Key_Insert);
    EXPECT_EQ(adjustable->count(), 2);
    // A value in another form beeps and keeps the dialog open.
    Retype(Child<QLineEdit>(d, 224), "1,5");
    Click(d, 1);
    EXPECT_TRUE(d->isVisible());
    Retype(Child<QLineEdit>(d, 224), "-1.5");
    Click(d, 1);
  });
  ASSERT_TRUE(doc.RunObjectAdjustment());
  ASSERT_TRUE(ran);
  EXPECT_FALSE(doc.IsCancelled());
  EXPECT_EQ(DocFields(doc).m_spMirvale, nullptr);
  // -1.5 is stored as -85. The untouched 60 must stay: converting the displayed 1.1 back would
  // give 62. GHOST is kept too, and the global shift is added with its zeros.
  EXPECT_EQ(ReadFile(ini_),
            "[ObjectAdjustment]\r\nBANNER=60,-85\r\nGHOST=5,5\r\n$DOCUMENT_GLOBAL_SHIFT=0,0\r\n");
}

TEST_F(AdjustmentTest, InsertDeleteAndCancel) {
  Document doc;
  const std::string settings = "[ObjectAdjustment]\r\nBANNER=57,-113\r\n";
  MakeForm(doc, settings);
  WhenModal([&](QWidget* d) {
    auto* all = Child<QListWidget>(d, 220);
    auto* adjustable = Child<QListWidget>(d, 228);
    all->setCurrentRow(2);  // OTHER
    QTest::keyClick(all, Qt::Key_Insert);
    ASSERT_EQ(adjustable->count(), 2);
    EXPECT_EQ(Child<QLineEdit>(d, 225)->text(), "OTHER");
    EXPECT_EQ(Child<QLineEdit>(d, 223)->text(), "0.0");
    QTest::keyClick(adjustable, Qt::Key_Delete);
    // The second Delete needs no new selection, since the remaining entry becomes the current one.
    // With the list empty the name and shift fields are blank, not "0.0".
    QTest::keyClick(adjustable, Qt::Key_Delete);
    EXPECT_EQ(adjustable->count(), 0);
    EXPECT_EQ(Child<QLineEdit>(d, 225)->text(), "");
    EXPECT_EQ(Child<QLineEdit>(d, 223)->text(), "");
    QTest::keyClick(d, Qt::Key_Escape);
  });
  // Cancelling is not a failure: the run returns true, IsCancelled tells the difference, and the
  // settings file stays as it was despite the insertions and deletions.
  EXPECT_TRUE(doc.RunObjectAdjustment());
  EXPECT_TRUE(doc.IsCancelled());
  EXPECT_EQ(ReadFile(ini_), settings);

  // With a window of the document open the run is refused.
  ASSERT_TRUE(doc.CreateHidden());
  EXPECT_FALSE(doc.RunObjectAdjustment());
  EXPECT_EQ(doc.m_nErrorLine, 1119);
  doc.DestroyWindow();
}

}  // namespace
