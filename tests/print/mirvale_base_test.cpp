// The document base on the real layout engine, offscreen: the wrapper's
// dispatch, resolving the script, the script load and its failure dump,
// the error state and its location numbers, the progress window.
#include <sys/stat.h>
#include <unistd.h>

#include <QImage>
#include <QScrollArea>
#include <ctime>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "FormTestAccess.h"
#include "MirvaleTestSupport.h"
#include "common/COleDispatchException.h"
#include "comrt/codepage.h"
#include "print/mirvale/CPrintProgressDlg.h"
#include "print/mirvale/MirvaleBase.h"

namespace {

// Converts by the string's own length instead of looking for a NUL.
std::string Utf8(const CBstrEx& s) {
  return comrt::to_utf8(std::u16string_view(s.c_str(), s.Length()));
}
std::u16string Wide(const std::string& s) { return comrt::from_utf8(s); }

// A document base that keeps its log lines and answers the open-file
// dialog as told.
class Document : public MirvaleBase {
 public:
  void LogMessage(const char* text) override {
    messages.emplace_back(text);
    // Runs inside the logging call, after the line is stored, so a test can change the world in
    // the middle of an operation, such as swapping a script file between its load and its dump.
    if (onMessage) onMessage(messages.back());
  }
  void LogScriptLine(const char* text) override { script.emplace_back(text); }
  int RunOpenFileDialog(const std::string& start, const std::string& filter,
                        const std::string& extension, std::string& chosen) override {
    dialogStart = start;
    // Joins filter and extension in one text, so a single comparison covers both defaults.
    dialogFilter = filter + "|*." + extension;
    chosen = choice;
    return dialogAnswer;
  }
  std::vector<std::string> messages, script;
  std::function<void(const std::string&)> onMessage;
  std::string dialogStart, dialogFilter, choice;
  // 1 stands for a chosen file, 0 for a cancel and -1 for a dialog that failed.
  int dialogAnswer = 1;
};

TEST_F(MirvaleTest, WrapperCallsTheControlAndThrowsOnAFailedDispatch) {
  Document doc;
  // The pointer doubles as the sign that a control exists: null before CreateHidden, the
  // document's own m_mirvale while the window lives, and null again after DestroyWindow.
  EXPECT_EQ(DocFields(doc).m_spMirvale, nullptr);
  ASSERT_TRUE(doc.CreateHidden());
  ASSERT_EQ(DocFields(doc).m_spMirvale, &DocFields(doc).m_mirvale);
  CMirvale& mv = *DocFields(doc).m_spMirvale;
  mv.SetPageSize(9);
  EXPECT_EQ(mv.GetPageWidth(), 11906);
  mv.SetCopies(3);
  EXPECT_EQ(mv.GetCopies(), 3);
  EXPECT_EQ(mv.GetPrinterCount(), 0);
  // With no printers listed, a selection answers FALSE; the call in the next block reports its
  // failure by an exception instead.
  EXPECT_EQ(mv.SelectPrinter("none"), FALSE);
  try {
    mv.GetPrinterSourceInfo();
    FAIL() << "no exception";
  } catch (COleDispatchException* e) {
    EXPECT_NE(e->m_strDescription.find("paper source"), std::string::npos);
    // MFC exceptions are thrown as pointers, and the handler that does not pass them on has to
    // free them with Delete.
    e->Delete();
  }
  EXPECT_TRUE(doc.OnPrepareDocument(&mv, 0));
  EXPECT_EQ(mv.GetPageCount(), 1);
  // CleanDoc keeps the pages for preview and printing.
  EXPECT_TRUE(doc.CleanDoc());
  EXPECT_EQ(mv.GetPageCount(), 1);
  EXPECT_TRUE(doc.ShowPage(0, -5));
  // The preview surface is hosted as control 201 and shows the page.
  auto* host = doc.Window().findChild<QScrollArea*>("ctl201");
  ASSERT_NE(host, nullptr);
  ASSERT_NE(host->widget(), nullptr);
  const QImage shot = host->widget()->grab().toImage();
  // A blank white page has no pixel darker than half grey (below 128 of 255), so one such pixel is
  // enough to prove that the page was drawn, and the search stops there.
  bool ink = false;
  for (int y = 0; y < shot.height() && !ink; ++y) {
    for (int x = 0; x < shot.width() && !ink; ++x) ink = qGray(shot.pixel(x, y)) < 128;
  }
  EXPECT_TRUE(ink);
  doc.DestroyWindow();
  EXPECT_EQ(DocFields(doc).m_spMirvale, nullptr);
  // A wrapper that was never attached to a control has to throw a dispatch exception. The error
  // tests below use the same trick to make an operation fail.
  CMirvale unbound;
  bool thrown = false;
  try {
    unbound.GetStatus();
  } catch (COleDispatchException* e) {
    thrown = true;
    e->Delete();
  }
  EXPECT_TRUE(thrown);
}

// A control that records the text argument of every call: its characters
// and its BSTR's own count, read when the call comes in and again when it
// ends; a call of `nestAt` first makes the wrapper call it once more.
class RecordingControl : public IDispatch {
 public:
  // Both texts are read from the same BSTR, before and after a nested call, so they differ if the
  // inner call reuses the outer call's buffer.
  struct Call {
    DISPID id;
    std::u16string text, textAtEnd;
    UINT count;
  };
  // Answers with itself for whatever interface is asked.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
    *out = this;
    return S_OK;
  }
  // The counts are constants because the object lives on the test's stack and must not delete
  // itself when a reference is released.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params,
                                   VARIANT* result, EXCEPINFO*, UINT*) override {
    // A call with another number or type of arguments is recorded with an empty text, since
    // SysStringLen of a null BSTR is 0.
    const BSTR b =
        params->cArgs == 1 && params->rgvarg[0].vt == VT_BSTR ? params->rgvarg[0].bstrVal : nullptr;
    // Reads the BSTR afresh each time it is called; a text kept from the start would hide a change
    // made in between.
    const auto text = [&] { return std::u16string(b ? b : u"", SysStringLen(b)); };
    calls.push_back({id, text(), {}, SysStringLen(b)});
    // An index and not a reference, because a nested call appends to the vector and may move its
    // elements.
    const std::size_t at = calls.size() - 1;
    if (id == nestAt && nested) {
      // Cleared before the nested call, so that the nesting happens once even if the inner call
      // has the same number.
      nestAt = 0;
      nested();
    }
    calls[at].textAtEnd = text();
    if (b) {
      // A BSTR carries a NUL behind its counted characters, which has to be there whatever the
      // length.
      EXPECT_EQ(b[SysStringLen(b)], u'\0');
    }
    if (result) {
      // The 1 that SelectObject and RemoveObject are expected to return comes from here.
      result->vt = VT_I2;
      result->iVal = 1;
    }
    return S_OK;
  }
  std::vector<Call> calls;
  DISPID nestAt = 0;
  std::function<void()> nested;
};

TEST_F(MirvaleTest, TextArgumentsReachTheControlWholeOneCallAfterAnotherAndWithinOne) {
  RecordingControl control;
  CMirvale mv;
  mv.Attach(&control);
  const std::u16string longText(5000, u'x');
  mv.SetTableText35(u"Leistung 1 mit einem l\u00e4ngeren Text");
  mv.SetTableText38(u"ab");
  EXPECT_EQ(mv.SelectObject("TABLE_SERVICE_DATA_1_2"), 1);
  EXPECT_EQ(mv.RemoveObject("Z\xfcrich \x80"), 1);  // 8-bit: \u00fc and the euro sign
  mv.SetObjectTableText(u"");
  // The view holds 8 characters with the NUL among them, v o r NUL n a c h, but the control must
  // get 3, with a count to match.
  mv.SetTableText64(std::u16string_view(u"vor\0nach", 8));  // to the first NUL
  mv.SetTableText67(longText);
  mv.SetTableText35(u"\u03b1\u03b2\u03b3 \u0141\u00f3d\u017a");
  // A call made by the control's handling of another (as an error event
  // may) has a text of its own; the outer call's stays as it came.
  control.nestAt = 38;
  // Calls through the same wrapper while its outer call is still running, which is where a shared
  // argument buffer would be overwritten. The number is set after the first call of 38, so that
  // one stays plain.
  control.nested = [&] { EXPECT_EQ(mv.SelectObject("INNER_OBJECT"), 1); };
  mv.SetTableText38(u"outer text of the cell");
  mv.Attach(nullptr);

  // In the order in which the calls came in: the outer 38 is recorded before it makes the inner
  // call, so it stands ahead of 193.
  const std::vector<std::pair<DISPID, std::u16string>> expected = {
      {35, u"Leistung 1 mit einem l\u00e4ngeren Text"},
      {38, u"ab"},
      {193, u"TABLE_SERVICE_DATA_1_2"},
      {192, u"Z\u00fcrich \u20ac"},
      {36, u""},
      {64, u"vor"},
      {67, longText},
      {35, u"\u03b1\u03b2\u03b3 \u0141\u00f3d\u017a"},
      {38, u"outer text of the cell"},
      {193, u"INNER_OBJECT"},
  };
  ASSERT_EQ(control.calls.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(control.calls[i].id, expected[i].first);
    EXPECT_EQ(control.calls[i].text, expected[i].second);
    EXPECT_EQ(control.calls[i].textAtEnd, expected[i].second);
    // The BSTR's own count has to fit this text; a count left from the 5000 characters before
    // would show here.
    EXPECT_EQ(control.calls[i].count, expected[i].second.size());
  }
}

TEST_F(MirvaleTest, DefineDocumentResolvesScriptSettingsFileAndJobName) {
  struct Case {
    const char* path;
    const char* ini;
    LONG number;
    const char* script;
    const char* settings;
    const char* job;
  } const cases[] = {
      {"D:\\x\\form", nullptr, 0, "D:/x/form.mvs", "D:/x/form.mvd", "form_1700000000"},
      {"D:\\x.y\\form", nullptr, 0, "D:/x.y/form.mvs", "D:/x.y/form.mvd", "form_1700000000"},
      {"C:\\Forms\\Invoice_dt.mvs", "", 0, "C:/Forms/Invoice_dt.mvs", "C:/Forms/Invoice_dt.mvd",
       "Invoice_dt_1700000000"},
      {"/f/a.txt", "/s/job.mvd", 3, "/f/a.txt", "/s/job.mvd", "a_3_1700000000"},
      {"plain", nullptr, 0, "plain.mvs", "plain.mvd", "plain_1700000000"},
  };
  for (const Case& c : cases) {
    Document doc;
    EXPECT_TRUE(doc.DefineDocument(c.path, 0, 7, nullptr, nullptr, c.ini, 1700000000, c.number))
        << c.path;
    EXPECT_EQ(Utf8(DocFields(doc).m_bstrScriptPath), c.script);
    EXPECT_EQ(Utf8(DocFields(doc).m_bstrIniPath), c.settings);
    EXPECT_EQ(Utf8(DocFields(doc).m_bstrJobName), c.job);
    EXPECT_EQ(DocFields(doc).m_lDocumentOption, 7);
    EXPECT_EQ(doc.m_dwError, 0u);
    ASSERT_FALSE(doc.messages.empty());
    // rfind from position 0 is a test for the beginning: the last line logged has to be the
    // summary of the call.
    EXPECT_EQ(doc.messages.back().rfind("in DefineDocument: #", 0), 0u) << doc.messages.back();
  }
  Document now;
  // Taken before the call, so the time in the job name cannot be smaller. A time of 0 makes
  // DefineDocument use the current one.
  const time_t before = time(nullptr);
  ASSERT_TRUE(now.DefineDocument("/f/form.mvs", 0, 0, nullptr, nullptr, nullptr, 0, 0));
  const std::string job = Utf8(DocFields(now).m_bstrJobName);
  // The first 5 characters are form_ and the rest is the time.
  EXPECT_GE(std::stoll(job.substr(5)), before);
}

TEST_F(MirvaleTest, DefineDocumentFailuresAndTheChoice) {
  // The location tells the failures apart where the code does not: 87 stands for a settings file
  // given as the script, in whatever case its extension is written, and for a null path without a
  // choice.
  struct Case {
    const char* path;
    BOOL choose;
    int dialog;
    DWORD code;
    int location;
  } const cases[] = {
      {"D:/x/form.MVD", 0, 1, 87, 948},
      {nullptr, 0, 1, 87, 911},
      {"", 1, -1, 110, 894},
  };
  for (const Case& c : cases) {
    Document doc;
    doc.dialogAnswer = c.dialog;
    EXPECT_FALSE(doc.DefineDocument(c.path, c.choose, 0, nullptr, nullptr, nullptr, 1, 0));
    EXPECT_EQ(doc.m_dwError, c.code);
    EXPECT_EQ(doc.m_nErrorLine, c.location);
  }
  Document longPath;
  // With the choice switched on, a start path of 260 characters is refused, and an extension of
  // 240 has a refusal of its own at another location.
  EXPECT_FALSE(longPath.DefineDocument(std::string(260, 'a').c_str(), 1, 0, nullptr, nullptr,
                                       nullptr, 1, 0));
  EXPECT_EQ(longPath.m_nErrorLine, 856);
  Document longExt;
  EXPECT_FALSE(
      longExt.DefineDocument("", 1, 0, std::string(240, 'e').c_str(), nullptr, nullptr, 1, 0));
  EXPECT_EQ(longExt.m_nErrorLine, 866);

  // A cancel answers 1 and stores nothing.
  Document cancel;
  // Put there so that the check after the cancel can tell an untouched path from an emptied one.
  DocFields(cancel).m_bstrScriptPath = CBstrEx("/kept.mvs");
  cancel.dialogAnswer = 0;
  // The answer alone does not tell a cancel from a success; a caller has to ask IsCancelled before
  // going on.
  EXPECT_TRUE(cancel.DefineDocument("", 1, 0, nullptr, nullptr, nullptr, 1, 0));
  EXPECT_TRUE(cancel.IsCancelled());
  EXPECT_EQ(Utf8(DocFields(cancel).m_bstrScriptPath), "/kept.mvs");
  // Null filter and extension fall back to these defaults.
  EXPECT_EQ(cancel.dialogFilter, "Mirvale Document|*.mvs");

  // A chosen file's extension replaces the default one.
  Document chosen;
  // The folder begins with a dot, so the extension has to be looked for after the last slash.
  chosen.choice = "/forms/.hidden/summary.txt";
  EXPECT_TRUE(chosen.DefineDocument("/start.mvs", 1, 0, nullptr, nullptr, nullptr, 5, 0));
  EXPECT_EQ(chosen.dialogStart, "/start.mvs");
  EXPECT_EQ(Utf8(DocFields(chosen).m_bstrScriptPath), "/forms/.hidden/summary.txt");
  EXPECT_EQ(Utf8(DocFields(chosen).m_bstrIniPath), "/forms/.hidden/summary.mvd");
  EXPECT_EQ(Utf8(DocFields(chosen).m_bstrJobName), "summary_5");
  Document dotName;
  // A dot at the start of the file name does not begin an extension, so .mvd is appended to the
  // whole name instead of replacing it.
  dotName.choice = "/forms/.mvs";
  EXPECT_TRUE(dotName.DefineDocument("", 1, 0, nullptr, nullptr, nullptr, 5, 0));
  EXPECT_EQ(Utf8(DocFields(dotName).m_bstrIniPath), "/forms/.mvs.mvd");
}

TEST_F(MirvaleTest, FirstErrorWinsUntilReset) {
  Document doc;
  // There is no control yet, so this fails at 2325. The two calls after it fail as well but must
  // leave the code and location of the first.
  EXPECT_FALSE(doc.ShowPage(1, 100));
  EXPECT_FALSE(doc.CleanDoc());
  EXPECT_FALSE(doc.DefineDocument(nullptr, 0, 0, nullptr, nullptr, nullptr, 1, 0));
  EXPECT_EQ(doc.m_dwError, 6u);
  EXPECT_EQ(doc.m_nErrorLine, 2325);
  doc.Reset();
  EXPECT_EQ(doc.m_dwError, 0u);
  EXPECT_EQ(doc.m_nErrorLine, -1);
  EXPECT_FALSE(doc.CleanDoc());
  // After the reset CleanDoc records its own location, which shows that it was the kept error that
  // hid it above.
  EXPECT_EQ(doc.m_nErrorLine, 2373);

  // A failed dispatch is caught and becomes 1003 at the operation's place.
  CMirvale unbound;
  for (auto [op, location] : {std::pair<bool (*)(MirvaleBase&), int>{
                                  [](MirvaleBase& d) { return bool(d.ShowPage(1, 100)); }, 2344},
                              {[](MirvaleBase& d) { return bool(d.CleanDoc()); }, 2384}}) {
    Document failing;
    // A pointer that is not null passes the check that failed above, so the operation goes on to
    // the dispatch and meets the exception there. That is why the locations are 2344 and 2384 and
    // not 2325 and 2373.
    DocFields(failing).m_spMirvale = &unbound;
    EXPECT_FALSE(op(failing));
    EXPECT_EQ(failing.m_dwError, 1003u);
    EXPECT_EQ(failing.m_nErrorLine, location);
    // Back to the state of a document without a window before the document is destroyed.
    DocFields(failing).m_spMirvale = nullptr;
  }
}

TEST_F(MirvaleTest, LoadScriptPassLimitAndFailureDump) {
  std::string twelve, thirteen;
  // Each block sets the edit mode and then adds an object, which costs one pass. Twelve passes are
  // the most that load, so the two scripts lie on either side of the limit.
  for (int pass = 1; pass <= 13; ++pass) {
    const std::string block =
        "mv.ObjectEditMode = " + std::to_string(pass) + "\r\n" + Obj("P", "x");
    if (pass <= 12) twelve += block;
    thirteen += block;
  }
  {
    Document doc;
    ASSERT_TRUE(doc.CreateHidden());
    doc.LoadScript(Wide(Write("twelve.mvs", twelve)));
    EXPECT_EQ(DocFields(doc).m_mirvale.GetStatus(), 12);
    // Script lines are logged for a failed load alone.
    EXPECT_TRUE(doc.script.empty());
  }
  Document doc;
  ASSERT_TRUE(doc.CreateHidden());
  const std::string path = Write("thirteen.mvs", "' " + std::string(1500, 'x') + "\r\n" + thirteen);
  // LoadScript reports a failure by throwing an int; the details are in the error fields and in
  // the log.
  EXPECT_THROW(doc.LoadScript(Wide(path)), int);
  EXPECT_EQ(doc.m_dwError, 13u);
  EXPECT_EQ(doc.m_nErrorLine, 5323);
  ASSERT_FALSE(doc.messages.empty());
  EXPECT_EQ(doc.messages.back().rfind("open script #13#" + path + "#", 0), 0u)
      << doc.messages.back();
  // One comment line plus 13 blocks of two lines. The rest of the overlong line is dropped and
  // does not become an entry of its own.
  ASSERT_EQ(doc.script.size(), 27u);
  EXPECT_EQ(doc.script[0], "' " + std::string(998, 'x') + "\r\n");  // cut after 1000
  EXPECT_EQ(doc.script[1], "mv.ObjectEditMode = 1\r\n");
  EXPECT_FALSE(DocFields(doc).m_bControlError);  // the control loaded it: the count refused it
}

// The lines logged for a layout that failed are the bytes the control read
// from the file it checked: a name that leads elsewhere by the time of the
// log (another file, or a link to one) is not read again.
TEST_F(MirvaleTest, TheFailureDumpLogsTheBytesReadNotTheFileNowAtTheName) {
  const std::string secret = Write("secret.txt", "patient 756.1234.5678.97\r\n");
  // The third line lacks its arguments, which makes the load fail. The last has no line end, and
  // the log must not add one.
  const std::string bad = "' first\r\n" + Obj("A", "a") + "mv.AddObject \"B\"\r\nlast";
  for (const bool link : {true, false}) {
    Document doc;
    ASSERT_TRUE(doc.CreateHidden());
    const std::string path = Write(link ? "swapped_link.mvs" : "swapped_file.mvs", bad);
    doc.onMessage = [&](const std::string& text) {
      // This message comes after the script was read and before its lines are logged, so the swap
      // falls exactly between the two.
      if (text.rfind("open script #", 0) != 0) return;
      // Removing the name first makes the next step create a new file or link and not write into
      // the file that was loaded.
      ASSERT_EQ(::unlink(path.c_str()), 0);
      if (link) {
        ASSERT_EQ(::symlink(secret.c_str(), path.c_str()), 0);
      } else {
        // Write expects a name relative to the test folder, so the folder is cut off.
        Write(path.substr(path.rfind('/') + 1), "patient 756.1234.5678.97\r\n");
      }
    };
    EXPECT_THROW(doc.LoadScript(Wide(path)), int);
    std::string logged;
    for (const std::string& line : doc.script) logged += line;
    // The joined lines have to equal the script that was loaded, so a single line from the swapped
    // file would show.
    EXPECT_EQ(logged, bad) << (link ? "link" : "file");
  }
}

TEST_F(MirvaleTest, SyntaxErrorReachesTheDocumentThroughTheErrorEvent) {
  Document doc;
  ASSERT_TRUE(doc.CreateHidden());
  const std::string path = Write("bad.mvs", Obj("A", "a") + "mv.AddObject \"B\"\r\n");
  EXPECT_THROW(doc.LoadScript(Wide(path)), int);
  // This is the difference from the pass limit above: there the flag stays false, because the
  // control itself accepted the script. The code location is the same in both cases.
  EXPECT_TRUE(DocFields(doc).m_bControlError);
  EXPECT_EQ(DocFields(doc).m_nControlError, 1);
  // The object on the first line is complete; the statement on the second breaks off after its
  // name.
  EXPECT_EQ(Utf8(DocFields(doc).m_bstrControlError).rfind("line 2: ", 0), 0u)
      << Utf8(DocFields(doc).m_bstrControlError);
  EXPECT_EQ(doc.script.size(), 2u);
  EXPECT_EQ(doc.m_nErrorLine, 5323);
}

TEST_F(MirvaleTest, FileStatusTextAndEmfOutput) {
  const std::string path = Write("s.mvd", "12345");
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  const std::string text = MirvaleBase::FileStatusText(path.c_str());
  EXPECT_EQ(text.rfind("#" + path + "#", 0), 0u);
  // The modification time is followed by the size, 5 for the text 12345. A file that cannot be
  // found has ERR in place of the details.
  EXPECT_NE(text.find("#" + std::to_string(st.st_mtime) + "#5#"), std::string::npos) << text;
  EXPECT_EQ(MirvaleBase::FileStatusText((dir_ + "/none").c_str()), "#" + dir_ + "/none#ERR#");

  Document doc;
  // A name left from an earlier output, which SetEmfOutput has to drop so that the list starts
  // empty.
  DocFields(doc).m_emfFiles.push_back(CBstrEx("/old.emf"));
  doc.SetEmfOutput(1, u"/out/x_");
  EXPECT_EQ(doc.m_bNoPrint, 1);
  EXPECT_EQ(Utf8(DocFields(doc).m_bstrEmfPrefix), "/out/x_");
  EXPECT_TRUE(DocFields(doc).m_emfFiles.empty());
  // Reset ends the EMF output too, so a document used again is back to printing.
  doc.Reset();
  EXPECT_EQ(doc.m_bNoPrint, 0);
  EXPECT_TRUE(DocFields(doc).m_bstrEmfPrefix.IsEmpty());
}

TEST_F(MirvaleTest, ProgressWindowAccumulatesItsText) {
  CPrintProgressDlg progress;
  EXPECT_FALSE(progress.SetText(u"early"));  // no window yet: kept, not shown
  ASSERT_TRUE(progress.Create(nullptr));
  EXPECT_TRUE(progress.Window()->isVisible());
  // A null text is refused and adds nothing to what was kept.
  EXPECT_FALSE(progress.SetText(nullptr));
  EXPECT_TRUE(progress.SetText(u"Preparing...\r\n"));
  EXPECT_TRUE(progress.SetText(u"Printing...\r\n"));
  auto* edit = progress.Window()->findChild<QWidget*>("ctl219");
  ASSERT_NE(edit, nullptr);
  // The text given before the window existed comes first, joined without a separator, since line
  // ends are up to the caller.
  EXPECT_EQ(progress.Text(), u"earlyPreparing...\r\nPrinting...\r\n");
  // Rejecting the dialog hides it; the window object must still be there to be asked.
  progress.Window()->reject();
  EXPECT_FALSE(progress.Window()->isVisible());
}

}  // namespace
