// The print road: the sequence of operations on a recording control, the
// page range, copies, page files and the failure paths with their codes
// and places; and once on the real layout engine, to page files and the
// printer's output.
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QtEndian>
#include <string>
#include <vector>

#include "FormTestAccess.h"
#include "MirvaleDocument.h"
#include "MirvaleTestSupport.h"
#include "RecordingControl.h"
#include "comrt/codepage.h"

namespace {

// A document on a recording control; the page layout makes `pages` pages
// through the control.
class RunDocument : public LoggingDocument {
 public:
  // The option is noted before a refusal, so a test can see that the step was reached. A page
  // break is made between pages only, so three pages take two NewPage calls, and zero pages still
  // open and close the output.
  BOOL OnPrepareDocument(CMirvale* mv, LONG option) override {
    prepared = option;
    if (!layout) return 0;
    mv->BeginOutput();
    for (int p = 1; p <= pages; ++p) {
      if (p > 1) mv->NewPage();
      mv->PrintText(1000, 1000, ("page " + std::to_string(p)).c_str());
    }
    mv->EndOutput();
    return 1;
  }
  // Delivers an error the way the control's event would, so that a hook can raise one in the
  // middle of a recorded call.
  void ControlError(SHORT number) { OnControlError(number, u"failed"); }
  int pages = 3;
  bool layout = true;
  // The start value -1 means the layout step was never reached.
  LONG prepared = -1;
};

// Runs the document against a control that notes its calls as text and gives prepared answers, so
// both the order of operations and the failure of any single one can be tested.
class MirvalePrintRunTest : public PrintingMirvaleTest {
 protected:
  void SetUp() override {
    PrintingMirvaleTest::SetUp();
    // The answers do not follow from the calls: the page count is 3 however many pages the layout
    // makes. A test that changes one must change the other as well. The status of 5 goes with the
    // five passes that the sequences below walk through.
    control.answers = {
        {"LoadScriptFile", CComVariant(SHORT(1))}, {"GetStatus", CComVariant(SHORT(5))},
        {"PageCount", CComVariant(SHORT(3))},      {"PrintPages", CComVariant(SHORT(1))},
        {"SavePageEmf", CComVariant(SHORT(1))},    {"SelectPrinter", CComVariant(SHORT(1))}};
    wrapper.Attach(&control);
  }
  // Sets the wrapper directly, so the print finds a control and needs no dialog. The settings file
  // is written even when it is empty, because a missing settings path is a failure of its own.
  void Bind(RunDocument& doc, const std::string& ini = "") {
    DocFields(doc).m_spMirvale = &wrapper;
    DocFields(doc).m_bstrScriptPath = CBstrEx::FromUtf8(dir_ + "/form.mvs");
    DocFields(doc).m_bstrIniPath = CBstrEx::FromUtf8(Write("form.mvd", ini));
    // The page files are named prefix, job name and page number with nothing between them, so page
    // 1 of this job ends in form_171.emf.
    DocFields(doc).m_bstrJobName = CBstrEx("form_17");
    DocFields(doc).m_lDocumentOption = 4;
    DocFields(doc).m_bNot43Screen = 0;  // no OCR-line narrowing in the sequence
  }
  // The wrapper belongs to the fixture. The document has to let go of it before it is destroyed.
  static void Unbind(RunDocument& doc) { DocFields(doc).m_spMirvale = nullptr; }

  RecordingControl control;
  CMirvale wrapper;
};

// Fixes the whole cycle from start values through printer setup, script, passes, layout and
// printing to the page files and the cleanup.
TEST_F(MirvalePrintRunTest, PrintDocumentRunsTheCycleInOrder) {
  RunDocument doc;
  Bind(doc, "[Miscellaneous]\r\nShowProgress=true\r\nPrintFromPreview=yes\r\n");
  // The first argument 0 leaves printing on, so the run both prints and writes page files.
  doc.SetEmfOutput(0, comrt::from_utf8(dir_ + "/x_"));
  EXPECT_TRUE(doc.PrintDocument(-1, -1, 2));
  EXPECT_EQ(doc.m_dwError, 0u);
  EXPECT_EQ(doc.m_bShowProgress, 1);
  // The settings file says yes, yet the value is 0 after a direct print.
  EXPECT_EQ(doc.m_bPrintFromPreview, 0);
  EXPECT_EQ(doc.prepared, 4);
  // The range -1 to -1 becomes pages 1 to 3. Copies is set twice: to 1 with the printer's
  // attributes and to the requested 2 just before PrintPages, after the script and layout have
  // run. The page files follow the print, and the saved objects are cleared before the document is
  // reset.
  const std::vector<std::string> expected = {
      "InitFlag301=0", "InitFlag79=0", "InitFlag82=1", "InitFlag52=1", "InitValue303=0",
      "InitSpec304(0,0,0,0,0)", "InitFlag61=0", "InitFlag14=1", "ClearDocument()",
      // the default printer, on the engine's road
      "GetPrinter(0)", "GetPrinterCount()", "SelectPrinter(Local1)", "DefaultSource=0",
      "Orientation=1", "PageSize=9", "MarginLeft=0", "MarginRight=0", "MarginTop=0",
      "MarginBottom=0", "Copies=1", "Collate=2", "Duplex=1", "PrintQuality=0", "PrintScale=100",
      "GetPrinter(0)", "DefaultSource", "Orientation", "PageSize", "PageHeight", "PageWidth",
      "MarginLeft", "MarginRight", "MarginTop", "MarginBottom", "Copies", "Collate", "Duplex",
      "PrintQuality", "PrintScale", "LoadScriptFile(" + dir_ + "/form.mvs)", "GetStatus()",
      "GetStatus()",
      // no object adjustment: no shift in each pass
      "ObjectEditMode=1", "GlobalShiftX=0", "GlobalShiftY=0", "ObjectEditMode=2", "GlobalShiftX=0",
      "GlobalShiftY=0", "ObjectEditMode=3", "GlobalShiftX=0", "GlobalShiftY=0", "ObjectEditMode=4",
      "GlobalShiftX=0", "GlobalShiftY=0", "ObjectEditMode=5", "GlobalShiftX=0", "GlobalShiftY=0",
      "GetStatus()", "BeginOutput()", "PrintText(1000,1000,page 1)", "NewPage()",
      "PrintText(1000,1000,page 2)", "NewPage()", "PrintText(1000,1000,page 3)", "EndOutput()",
      "PageCount", "DefaultSource", "Orientation", "PageSize", "PageHeight", "PageWidth",
      "MarginLeft", "MarginRight", "MarginTop", "MarginBottom", "Copies", "Collate", "Duplex",
      "PrintQuality", "PrintScale", "PageCount", "SetJobName(form_17)", "Copies=2", "PrintFlag47=0",
      "GetPrinter(0)", "PrintPages(1,3)", "SavePageEmf(" + dir_ + "/x_form_171.emf,1)",
      "SavePageEmf(" + dir_ + "/x_form_172.emf,2)", "SavePageEmf(" + dir_ + "/x_form_173.emf,3)",
      "ClearSavedObjects()", "ResetDocument()"};
  // The comparison is exact, so an added, missing or moved call on the control fails here even
  // when the print itself would succeed.
  EXPECT_EQ(control.calls, expected);
  EXPECT_EQ(DocFields(doc).m_emfFiles.size(), 3u);
  for (const char* line :
       {"start PrintDocument: ", "PrintDocument: InitializeDoc: OK",
        "in PrepareDoc: ", "before SetMirvalePrtAttr: preview: 0", "before OnPrepareDocument: 5",
        "!!before PrintDoc Settings - GetPrintScale: 0", "STATUS PrintDoc result: 1",
        "PrintDocument: after PrintDoc: 1", "PrintDocument: status: 1"}) {
    EXPECT_TRUE(doc.Logged(line)) << line;
  }
  Unbind(doc);
}

TEST_F(MirvalePrintRunTest, PrintDocRangeCopiesNoPrintAndPageFiles) {
  RunDocument doc;
  Bind(doc);
  // The range 0 to 99 is narrowed to the existing pages 1 to 3. With -1 copies the control's own
  // setting is left alone, so no Copies entry appears. The last argument ends up in PrintFlag47.
  EXPECT_TRUE(doc.PrintDoc(0, 99, -1, 1));
  EXPECT_EQ(control.calls,
            (std::vector<std::string>{"PageCount", "SetJobName(form_17)", "PrintFlag47=1",
                                      "GetPrinter(0)", "PrintPages(1,3)"}));
  // The recording grows with each call, so it is emptied before the next sequence is compared.
  control.calls.clear();
  // A copy count of 0 is passed on, unlike -1.
  EXPECT_TRUE(doc.PrintDoc(2, 2, 0, 0));
  EXPECT_EQ(control.calls,
            (std::vector<std::string>{"PageCount", "SetJobName(form_17)", "Copies=0",
                                      "PrintFlag47=0", "GetPrinter(0)", "PrintPages(2,2)"}));

  // NoPrint: nothing printed, every page to a file; an old file of the
  // name goes, a symlink is removed and its target left alone.
  const std::string target = Write("target", "keep");
  const std::string first = dir_ + "/p_form_171.emf";
  ASSERT_EQ(symlink(target.c_str(), first.c_str()), 0);
  Write("p_form_172.emf", "old");
  doc.SetEmfOutput(1, comrt::from_utf8(dir_ + "/p_"));
  control.calls.clear();
  // The hook sees a call at the moment it is made, which is the time when the old file must
  // already be gone. It answers true to let the call go on; false makes the call fail.
  control.hook = [&](const std::string& call) {
    struct stat st {};
    if (call.rfind("SavePageEmf(", 0) == 0) {
      // The name starts after the 12 characters of SavePageEmf( and ends at the first comma.
      const std::string file = call.substr(12, call.find(',') - 12);
      // lstat looks at the link itself, where stat would follow it to the target and find that
      // file.
      EXPECT_NE(lstat(file.c_str(), &st), 0) << file << " still there";
    }
    return true;
  };
  // Page 2 alone is asked for, but without printing the range is not applied, and files are
  // written for all three pages.
  EXPECT_TRUE(doc.PrintDoc(2, 2, 1, 0));
  EXPECT_EQ(control.calls,
            (std::vector<std::string>{"PageCount", "SavePageEmf(" + first + ",1)",
                                      "SavePageEmf(" + dir_ + "/p_form_172.emf,2)",
                                      "SavePageEmf(" + dir_ + "/p_form_173.emf,3)"}));
  EXPECT_TRUE(doc.Logged("printing turned off by PDF_NOPRINT"));
  EXPECT_EQ(DocFields(doc).m_emfFiles.size(), 3u);
  struct stat st {};
  EXPECT_EQ(stat(target.c_str(), &st), 0);

  // A folder of a page file's name is never removed.
  ASSERT_EQ(mkdir(first.c_str(), 0700), 0);
  control.hook = nullptr;
  // The folder in the way does not fail the run, as the save is still handed to the control.
  EXPECT_TRUE(doc.PrintDoc(1, 1, 1, 0));
  EXPECT_TRUE(stat(first.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
  ASSERT_EQ(rmdir(first.c_str()), 0);

  // A prefix without a folder names files in the process's own folder.
  doc.SetEmfOutput(1, u"q_");
  EXPECT_TRUE(doc.PrintDoc(1, 1, 1, 0));
  ASSERT_EQ(DocFields(doc).m_emfFiles.size(), 3u);
  const std::string own = DocFields(doc).m_emfFiles[0].ToUtf8();
  // The file name must directly follow the last slash, which shows that a folder was put before
  // the bare prefix.
  EXPECT_EQ(own.rfind("/"), own.size() - std::string("q_form_171.emf").size() - 1) << own;
  // Searching backwards from position 0 tests whether the path starts with the test's folder,
  // which it must not.
  EXPECT_NE(own.rfind(dir_, 0), 0u) << own;
  Unbind(doc);
}

// The document's own shift moves the whole of every pass, across and down;
// a shift of 0 on one axis leaves that axis as the pass reset it.
TEST_F(MirvalePrintRunTest, TheDocumentShiftMovesEveryPassBothWays) {
  RunDocument doc;
  Bind(doc);
  // Each pass first sets both shifts to 0 and then sets the axes that are not 0. For 57 and 284
  // that makes four calls in a pass and 20 in all; for 0 and -113 it makes three in a pass and 15
  // in all.
  const struct {
    LONG dx, dy;
    std::vector<std::string> pass;
  } cases[] = {
      {57, 284, {"GlobalShiftX=0", "GlobalShiftY=0", "GlobalShiftX=57", "GlobalShiftY=284"}},
      {0, -113, {"GlobalShiftX=0", "GlobalShiftY=0", "GlobalShiftY=-113"}},
      {9, 0, {"GlobalShiftX=0", "GlobalShiftY=0", "GlobalShiftX=9"}},
  };
  for (const auto& c : cases) {
    control.calls.clear();
    // The bounds -1 and -1 apply the shift to all passes.
    ASSERT_TRUE(
        doc.AdjustObjects(&wrapper, {{ObjectAdjustment::kDocumentShift, c.dx, c.dy}}, -1, -1));
    std::vector<std::string> expected;
    for (int pass = 1; pass <= 5; ++pass)
      expected.insert(expected.end(), c.pass.begin(), c.pass.end());
    std::vector<std::string> shifts;
    // Changes of the edit mode are left out, so the comparison rests on the order of the shifts
    // alone.
    for (const std::string& call : control.calls)
      if (call.rfind("GlobalShift", 0) == 0) shifts.push_back(call);
    EXPECT_EQ(shifts, expected) << c.dx << "," << c.dy;
  }
  Unbind(doc);
}

TEST_F(MirvalePrintRunTest, ZeroPagesPrintNothingAndStillClean) {
  RunDocument doc;
  Bind(doc);
  doc.pages = 0;
  // The layout makes no page, but the recording control does not count pages and must be told so
  // separately.
  control.answers["PageCount"] = CComVariant(SHORT(0));
  doc.SetEmfOutput(0, comrt::from_utf8(dir_ + "/x_"));
  // An empty document is a success. The print and the page files are skipped, while the cleanup
  // still ends the run.
  EXPECT_TRUE(doc.PrintDocument(-1, -1, 1));
  for (const std::string& call : control.calls) {
    EXPECT_EQ(call.find("PrintPages"), std::string::npos);
    EXPECT_EQ(call.find("SavePageEmf"), std::string::npos);
  }
  EXPECT_EQ(control.calls.back(), "ResetDocument()");
  EXPECT_TRUE(DocFields(doc).m_emfFiles.empty());
  Unbind(doc);
}

// Each row breaks one step and names the error code and the place that must be reported. Whatever
// the step, the run answers 0, drops its mark of a control error and cleans up.
TEST_F(MirvalePrintRunTest, FailuresAnswerZeroWithTheirCodeAndPlace) {
  struct Case {
    const char* name;
    std::function<void(RunDocument&, RecordingControl&)> arrange;
    DWORD code;
    int location;
  } const cases[] = {
      {"error event while printing",
       [](RunDocument& d, RecordingControl& c) {
         // The call itself returns normally here and the error arrives by event, so the run has to
         // notice the event to fail. The next row makes the same call throw, which gives another
         // code and another place.
         c.hook = [&d](const std::string& call) {
           if (call.rfind("PrintPages", 0) == 0) d.ControlError(4);
           return true;
         };
       },
       63, 1319},
      {"exception while printing",
       [](RunDocument&, RecordingControl& c) {
         // Answering false for one call makes just that call throw, while the steps before it run
         // as usual.
         c.hook = [](const std::string& call) { return call.rfind("PrintPages", 0) != 0; };
       },
       1003, 2295},
      {"no settings file",
       [](RunDocument& d, RecordingControl&) { DocFields(d).m_bstrIniPath = CBstrEx(); }, 123,
       3531},
      {"exception at the start values",
       [](RunDocument&, RecordingControl& c) {
         c.hook = [](const std::string& call) { return call != "InitFlag52=1"; };
       },
       1003, 2093},
      {"no script path",
       [](RunDocument& d, RecordingControl&) { DocFields(d).m_bstrScriptPath = CBstrEx(); }, 123,
       2142},
      {"script not loaded",
       [](RunDocument&, RecordingControl& c) {
         c.answers["LoadScriptFile"] = CComVariant(SHORT(0));
       },
       13, 5323},
      {"thirteen passes",
       [](RunDocument&, RecordingControl& c) { c.answers["GetStatus"] = CComVariant(SHORT(13)); },
       13, 5323},
      {"page layout refused", [](RunDocument& d, RecordingControl&) { d.layout = false; }, 13,
       2200},
      {"page limit reached",
       [](RunDocument& d, RecordingControl& c) {
         // The count is the largest value a SHORT holds, and the error event comes when the output
         // ends. Together they are reported like a refused layout, with the same code and place.
         c.answers["PageCount"] = CComVariant(SHORT(32767));
         c.hook = [&d](const std::string& call) {
           if (call == "EndOutput()") d.ControlError(2);
           return true;
         };
       },
       13, 2200},
  };
  for (const Case& c : cases) {
    // A fresh control for each row keeps the hooks, changed answers and recorded calls of one
    // failure away from the next.
    RecordingControl recording;
    recording.answers = control.answers;
    CMirvale bound;
    bound.Attach(&recording);
    RunDocument doc;
    Bind(doc);
    // Replaces the fixture's wrapper, which Bind has just set, with the one attached to this row's
    // control.
    DocFields(doc).m_spMirvale = &bound;
    // Runs after Bind, since some rows take away a path that Bind has filled in.
    c.arrange(doc, recording);
    EXPECT_FALSE(doc.PrintDocument(-1, -1, 1)) << c.name;
    EXPECT_EQ(doc.m_dwError, c.code) << c.name;
    EXPECT_EQ(doc.m_nErrorLine, c.location) << c.name;
    EXPECT_FALSE(DocFields(doc).m_bControlError) << c.name;
    EXPECT_EQ(recording.calls.back(), "ResetDocument()") << c.name;  // CleanDoc ran
    EXPECT_TRUE(doc.Logged("PrintDocument: status: 0")) << c.name;
    DocFields(doc).m_spMirvale = nullptr;
  }

  // Without a control.
  RunDocument none;
  EXPECT_FALSE(none.InitializeDoc());
  EXPECT_EQ(none.m_nErrorLine, 2061);
  for (auto [op, location] :
       {std::pair<std::function<BOOL(RunDocument&)>, int>{[](RunDocument& d) {
                                                            // The pass count starts at 9 and must come back as 0
                                                            // even though the step fails. Both conditions are
                                                            // folded into one answer that has to be false.
                                                            SHORT n = 9;
                                                            const BOOL r = d.PrepareDoc(n, 1);
                                                            return r || n != 0;
                                                          },
                                                          2131},
        {[](RunDocument& d) { return d.PrintDoc(1, 1, 1, 0); }, 2255}}) {
    // A new document for each step, so the code and place cannot be left over from the step
    // before.
    RunDocument d;
    EXPECT_FALSE(op(d));
    EXPECT_EQ(d.m_dwError, 6u);
    EXPECT_EQ(d.m_nErrorLine, location);
  }
}

// The printer of the settings file: through this process's default
// printer and tray when asked, switched for the print and put back; with
// no printer at all only a print without paper goes on.
TEST_F(MirvalePrintRunTest, ThePrinterOfTheSettingsAndTheSwitchThroughTheDefault) {
  {
    RunDocument doc;
    // The settings name a printer other than the default one and ask for the switch, which makes
    // the change visible while the print runs.
    Bind(doc, "[PrinterSetup]\r\nDeviceName=DotMatrix\r\nFORCE_MSPRINT=1\r\nDefaultSource=3\r\n");
    std::string printedOn;
    // The default printer is the same before and after the run, so it can be caught in its
    // switched state only during PrintPages.
    control.hook = [&](const std::string& call) {
      if (call.rfind("PrintPages", 0) == 0) printedOn = comrt::Printers().DefaultPrinter();
      return true;
    };
    EXPECT_TRUE(doc.PrintDocument(-1, -1, 1));
    EXPECT_EQ(doc.m_dwError, 0u);
    EXPECT_EQ(printedOn, "DotMatrix");
    EXPECT_EQ(comrt::Printers().DefaultPrinter(), "Local1");
    EXPECT_TRUE(doc.Logged("PrintDocument: GetMSDefaultPrinter: Local1"));
    // This line is written on the successful way too, with -1 as its value.
    EXPECT_TRUE(doc.Logged("ERR_IF_VALUE_0??? PrintDocument: reset default printer Err: -1"));
    Unbind(doc);
    control.hook = nullptr;
  }
  std::string none = PRINTERS_FIXTURE;
  // Swaps the file name at the end of the fixture's path, which leads to a list without printers
  // in the same folder.
  none.replace(none.rfind("printers.ini"), std::string::npos, "no-printers.ini");
  FakePrinters noPrinters(none);
  for (uint8_t noPrint : {0, 1}) {
    RunDocument doc;
    Bind(doc);
    doc.SetEmfOutput(noPrint, comrt::from_utf8(dir_ + "/n_"));
    // The expected answer equals the flag: 0 means paper is needed and the run fails, 1 means page
    // files alone and the run succeeds.
    EXPECT_EQ(doc.PrintDocument(-1, -1, 1), noPrint) << int(noPrint);
    // The failing default printer's own error comes first.
    EXPECT_EQ(doc.m_dwError, noPrint ? 0u : 13u);
    // The place stays at -1 when no error was reported.
    EXPECT_EQ(doc.m_nErrorLine, noPrint ? -1 : int(PrinterDocument::kLocPrintSetupFailed));
    EXPECT_EQ(DocFields(doc).m_emfFiles.size(), noPrint ? 3u : 0u);
    Unbind(doc);
  }
}

// Reads little-endian on any host. The caller must make sure that four bytes lie at the offset, as
// nothing is checked here.
int32_t Int32At(const QByteArray& bytes, int offset) {
  return qFromLittleEndian<qint32>(bytes.constData() + offset);
}

// Repeats the run with a real control, so that files and printer output exist to be read back. The
// script supplies one object, while the three pages come from the layout step of RunDocument.
TEST_F(MirvalePrintRunTest, OnTheRealEngineToPageFilesAndThePrinter) {
  RunDocument doc;
  DocFields(doc).m_bstrScriptPath =
      CBstrEx::FromUtf8(Write("real.mvs", AddObject("A", 1, 100, 100, "a")));
  DocFields(doc).m_bstrIniPath = CBstrEx::FromUtf8(Write("real.mvd", ""));
  DocFields(doc).m_bstrJobName = CBstrEx("real_1");
  doc.SetEmfOutput(0, comrt::from_utf8(dir_ + "/r_"));
  ASSERT_EQ(DocFields(doc).m_spMirvale, nullptr);  // the print road makes the hidden dialog
  // The range is wider than the document and is narrowed to its pages, as with the recording
  // control.
  EXPECT_TRUE(doc.PrintDocument(0, 99, 1));
  EXPECT_EQ(doc.m_dwError, 0u);
  // A print shows nothing: it makes no dialog at all.
  EXPECT_EQ(doc.MadeWindow(), nullptr);
  ASSERT_EQ(DocFields(doc).m_emfFiles.size(), 3u);
  for (int p = 1; p <= 3; ++p) {
    QFile file(QString::fromStdString(dir_ + "/r_real_1" + std::to_string(p) + ".emf"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << p;
    const QByteArray bytes = file.readAll();
    // The fields read below end at byte 16, so the length is checked first.
    ASSERT_GT(bytes.size(), 20);
    EXPECT_EQ(uint32_t(Int32At(bytes, 0)), 0x4D565047u) << p;  // the page-file magic
    // A4 is 210 by 297 mm. At 1440 twips to the inch, 210 / 25.4 * 1440 rounds to 11906, and 297
    // mm gives 16838 in the same way.
    EXPECT_EQ(Int32At(bytes, 8), 11906);                       // A4 in twips
    EXPECT_EQ(Int32At(bytes, 12), 16838);
  }
  const std::string pdf = Printed();
  EXPECT_EQ(PdfText(pdf, 3), "page 3");
  EXPECT_EQ(DocFields(doc).m_spMirvale->GetPageCount(), 3);  // CleanDoc keeps the pages

  // A page file that cannot be written fires the error event: 63.
  doc.SetEmfOutput(1, comrt::from_utf8(dir_ + "/none/r_"));
  EXPECT_FALSE(doc.PrintDocument(1, 1, 1));
  EXPECT_EQ(doc.m_dwError, 63u);
  // The place is the one an error event during printing reports, since both reach the document as
  // events.
  EXPECT_EQ(doc.m_nErrorLine, 1319);
  EXPECT_TRUE(doc.Logged("printing turned off by PDF_NOPRINT"));
}

}  // namespace
