// The full and short catch sets, the exception loggers and the COM method
// frame.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/AbortInfo.h"
#include "common/CArchiveException.h"
#include "common/CFileException.h"
#include "common/COleDispatchException.h"
#include "common/COleException.h"
#include "common/CWMException.h"
#include "common/CWin32Error.h"
#include "common/ComMethodFrame.h"
#include "common/ExceptionLog.h"
#include "common/SEH_Exception.h"
#include "comrt/codepage.h"
#include "comrt/comdef.hpp"
#include "comrt/ui.hpp"

namespace {

// {A1B2C3D4-0000-4000-8000-00000000F00D}
const IID kTestIid = {0xA1B2C3D4, 0x0000, 0x4000, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x0D}};

// Throws one exception of each kind through ComMethodFrame and through the short catch set, then
// compares what is left in AbortInfo, in the thread's COM error info and in the returned HRESULT.
// ThrowCases supplies the table for both, and FramedCall plays the part of a COM method. Abort
// info, error info and the message box switch all outlive a test, so the fixture resets them on
// both sides. Message boxes are off while a test runs, unless it turns them on, because nobody is
// there to close one.
class Except : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallSeTranslator(0, 0);
    DropErrorInfo();
  }
  void TearDown() override {
    ClearAbortInfo();
    InstallSeTranslator(1, 0);
    DropErrorInfo();
  }
  // GetErrorInfo hands over the thread's error object and clears the slot, so fetching and
  // releasing it is enough to empty it.
  static void DropErrorInfo() {
    IErrorInfo* info = nullptr;
    if (GetErrorInfo(0, &info) == S_OK && info) info->Release();
  }
  // The description of the thread's error info, or nothing when none is set.
  static bool TakeErrorInfo(std::u16string& description, GUID& guid, bool& hasSource) {
    IErrorInfo* info = nullptr;
    if (GetErrorInfo(0, &info) != S_OK || info == nullptr) return false;
    BSTR text = nullptr;
    info->GetDescription(&text);
    description.assign(text ? text : u"");
    SysFreeString(text);
    BSTR source = nullptr;
    info->GetSource(&source);
    hasSource = source != nullptr && SysStringLen(source) > 0;
    SysFreeString(source);
    info->GetGUID(&guid);
    info->Release();
    return true;
  }
};

// One framed method of a COM class whose body is given.
struct FramedCall {
  HRESULT result = 0;
  VARIANT_BOOL status = VARIANT_TRUE;
  // The source line of the catch site. It must be taken on the same line as CORVANTA_CATCH_SITE,
  // which is why the formatter is switched off there; split over two lines, the expected "Line: #"
  // would no longer match.
  int line = 0;
  int reports = 0;

  // Follows the order of a COM method: the frame is built, which clears old abort info, the body
  // runs under the full catch set, and Finish turns the outcome into result and status. The
  // reporter counts its calls and passes the code on to ReportAbortError with the test's own
  // interface id.
  void Run(const std::function<void(HRESULT&)>& body) {
    ComMethodFrame frame;
    // clang-format off
    line = __LINE__; frame.Run(CORVANTA_CATCH_SITE, body);
    // clang-format on
    result = frame.Finish(&status, [this](HRESULT code) {
      ++reports;
      return ReportAbortError(code, kTestIid, CLSID_NULL);
    });
  }
};

// One exception and the traces it must leave. The head is the first message; the details follow
// after the file, line and time messages, in the order given. Where only the code is stored,
// lastCode alone matters.
struct ThrowCase {
  const char* name;
  std::function<void()> raise;
  std::string head;
  LONG lastCode;
  std::vector<std::string> details;
};

// The expected code comes from the exception itself: the structured code, the cause of a file or
// archive exception, the status or the error number. The lock violation has cause 12 and operating
// system error 33, and 12 is what counts. A CWin32Error without a block and exceptions of unknown
// type give -1.
std::vector<ThrowCase> ThrowCases() {
  // Asked of _com_error at run time, so the expected line follows the library's own wording for
  // E_FAIL.
  const std::string unspecified = comrt::to_ansi(_com_error(E_FAIL).ErrorMessage());
  return {
      {"access violation",
       [] { throw SEH_Exception(0xC0000005u); },
       "Win32 Structured Exception thrown:",
       static_cast<LONG>(0xC0000005u),
       {"\tMessage: EXCEPTION_ACCESS_VIOLATION",
        "\tDescription: The thread attempted to read from or write to a virtual address for which "
        "it does not have the appropriate access."}},
      {"unknown structured code",
       [] { throw SEH_Exception(0x12345678u); },
       "Win32 Structured Exception thrown:",
       0x12345678,
       {"\tMessage: Unknown Win32 Exception Code"}},
      {"file not found",
       [] { throw new CFileException(CFileException::fileNotFound); },
       "MFC Exception(CFileException) thrown:",
       2,
       {"\tMessage: The file could not be located.", "\tMessage: FileNotFound",
        "\tDescription: The file could not be located."}},
      {"file lock violation",
       [] { throw new CFileException(CFileException::lockViolation, 33, "a.txt"); },
       "MFC Exception(CFileException) thrown:",
       12,
       {"\tMessage: a.txt: There was an attempt to lock a region that was already locked.",
        "\tMessage: LockingViolation",
        "\tDescription: There was an attempt to lock a region that was already locked."}},
      {"archive, unknown cause",
       [] { throw new CArchiveException(99); },
       "MFC Exception(CArchiveException) thrown:",
       99,
       {"\tMessage: Unknown.", "\tMessage: Unrecognized Cause", "\tDescription: Unknown."}},
      {"archive bad schema",
       [] { throw new CArchiveException(CArchiveException::badSchema); },
       "MFC Exception(CArchiveException) thrown:",
       7,
       {"\tMessage: Tried to read an object with a different version of the class.",
        "\tMessage: BadSchema",
        "\tDescription: Tried to read an object with a different version of the class."}},
      {"OLE status",
       [] { throw new COleException(static_cast<SCODE>(0x80030002u)); },
       "MFC Exception(COleException) thrown:",
       static_cast<LONG>(0x80030002u),
       {"\tMessage: OLE error 0x80030002.", "\tCode: -2147287038"}},
      {"OLE dispatch",
       [] {
         // The help context is 7 and the code 42; the code is the one that ends up in lastCode.
         // Help file and source are set afterwards, as this constructor call does not take them.
         auto* e = new COleDispatchException("bad call", 7, 42);
         e->m_strHelpFile = "h.hlp";
         e->m_strSource = "src";
         throw e;
       },
       "MFC Exception(COleDispatchException) thrown:",
       42,
       {"\tMessage: bad call", "\tCode: 42", "\tMessage: bad call", "\tHlpFile: h.hlp",
        "\tHlpContext: 7", "\tSource: src"}},
      {"own exception",
       [] { throw new CWMException(77, "the source", "the message"); },
       "MFC Exception(CWMException) thrown:",
       77,
       {"\tCode: 77", "\tMessage: the message", "\tSource: the source"}},
      {"COM error",
       [] { throw _com_error(E_FAIL); },
       "_com_error Exception thrown for classes generated by #import",
       static_cast<LONG>(0x80004005u),
       {"\tCode: 0x80004005", "\tMessage: " + unspecified, "\tSource: ", "\tDescription: "}},
      {"Win32 error without block",
       [] { throw CWin32Error(); },
       "Win32 Error thrown:",
       -1,
       {"\tDescription: "}},
      {"Win32 error",
       [] { throw CWin32Error(ERROR_FILE_NOT_FOUND); },
       "Win32 Error thrown:",
       2,
       {"\tDescription: The system cannot find the file specified."}},
      {"anything else", [] { throw 42; }, "Unidentified Exception thrown", -1, {}},
      {"standard exception",
       [] { throw std::runtime_error("x"); },
       "Unidentified Exception thrown",
       -1,
       {}},
  };
}

TEST_F(Except, FramedBodyPerExceptionKind) {
  for (const ThrowCase& c : ThrowCases()) {
    SCOPED_TRACE(c.name);
    // Must be gone afterwards: building the frame clears it, so it may not show up in front of the
    // expected messages.
    AddAbortText("left over from before");
    FramedCall call;
    call.Run([&](HRESULT&) { c.raise(); });

    // The body throws before it sets a result, so the E_FAIL the frame starts with stays in place.
    EXPECT_EQ(call.result, E_FAIL);
    EXPECT_EQ(call.status, VARIANT_FALSE);
    EXPECT_EQ(AbortInfo::lastCode, c.lastCode);
    // The file appears without its folders, however the compiler was given the path. The time is
    // __TIMESTAMP__, the source file's last change and not the moment of the throw, so it can be
    // compared exactly.
    std::vector<std::string> expected = {c.head, "\tFile: logs_except_test.cpp",
                                         "\tLine: #" + std::to_string(call.line),
                                         std::string("\tTime: ") + __TIMESTAMP__};
    expected.insert(expected.end(), c.details.begin(), c.details.end());
    EXPECT_EQ(AbortInfo::messages, expected);

    // A negative result reports the joined text as COM error info.
    std::u16string description;
    GUID guid{};
    // Starts as true so that the check for a missing source cannot pass by default. The reporter
    // is called with CLSID_NULL, which leaves the source empty.
    bool hasSource = true;
    ASSERT_TRUE(TakeErrorInfo(description, guid, hasSource));
    EXPECT_EQ(description, comrt::from_utf8(GetAbortText()));
    EXPECT_TRUE(guid == kTestIid);
    EXPECT_FALSE(hasSource);
    EXPECT_EQ(call.reports, 1);
  }
}

// The result is whatever hr held when the body ended, by return or by exception. Zero gives a true
// status, anything else a false one, and only a negative value calls the reporter. A body that set
// S_OK and then threw therefore still counts as a success, while one that set nothing ends as
// E_FAIL.
TEST_F(Except, ResultKeepsWhatTheBodyHadReached) {
  struct Case {
    const char* name;
    std::function<void(HRESULT&)> body;
    HRESULT result;
    VARIANT_BOOL status;
    bool errorInfo;
  };
  const Case cases[] = {
      {"success", [](HRESULT& hr) { hr = S_OK; }, S_OK, VARIANT_TRUE, false},
      {"rule violation", [](HRESULT& hr) { hr = 614; }, 614, VARIANT_FALSE, false},
      {"positive code, then an exception",
       [](HRESULT& hr) {
         // A positive code survives the exception: the status is false, but no error info is set.
         hr = 5;
         throw 1;
       },
       5, VARIANT_FALSE, false},
      {"success, then an exception",
       [](HRESULT& hr) {
         hr = S_OK;
         throw SEH_Exception(0xC0000094u);
       },
       S_OK, VARIANT_TRUE, false},
      {"negative HRESULT", [](HRESULT& hr) { hr = E_INVALIDARG; }, E_INVALIDARG, VARIANT_FALSE,
       true},
      {"body sets nothing", [](HRESULT&) {}, E_FAIL, VARIANT_FALSE, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FramedCall call;
    call.Run(c.body);
    EXPECT_EQ(call.result, c.result);
    EXPECT_EQ(call.status, c.status);
    std::u16string description;
    GUID guid{};
    bool hasSource = false;
    // An equal comparison checks both directions: error info must be there for negative results
    // and absent for the others.
    EXPECT_EQ(TakeErrorInfo(description, guid, hasSource), c.errorInfo);
    EXPECT_EQ(call.reports, c.errorInfo ? 1 : 0);
  }
}

TEST_F(Except, FrameClearsTheAbortInfoOnEntryUnlessTold) {
  AbortInfo::lastCode = 614;
  AddAbortText("old");
  {
    // With KeepAbortInfo the earlier abort stays readable, while hr starts as E_FAIL all the same.
    ComMethodFrame keep(ComMethodFrame::Entry::KeepAbortInfo);
    EXPECT_EQ(AbortInfo::lastCode, 614);
    EXPECT_EQ(keep.hr, E_FAIL);
  }
  ComMethodFrame frame;
  EXPECT_EQ(AbortInfo::lastCode, 0);
  EXPECT_TRUE(AbortInfo::messages.empty());
}

// A code other than zero is passed on. Zero means that the reporter takes the stored abort: 614
// becomes 0x80070266, while 0 and 0x10000 do not turn into a negative HRESULT and are replaced by
// E_FAIL.
TEST_F(Except, ReporterCodes) {
  AbortInfo::lastCode = 614;
  EXPECT_EQ(ReportAbortError(0, kTestIid, CLSID_NULL), static_cast<HRESULT>(0x80070266u));
  AbortInfo::lastCode = 0;
  EXPECT_EQ(ReportAbortError(0, kTestIid, CLSID_NULL), E_FAIL);
  AbortInfo::lastCode = 0x10000;
  EXPECT_EQ(ReportAbortError(0, kTestIid, CLSID_NULL), E_FAIL);
  // The stored 0x10000 is still there; the code passed in goes before it.
  EXPECT_EQ(ReportAbortError(E_POINTER, kTestIid, CLSID_NULL), E_POINTER);
}

// The short set answers false when the body threw and true when it did not. It sets lastCode to
// the same value as the full set but adds no message, so the text stored earlier remains alone.
TEST_F(Except, ShortCatchSetStoresTheCodeOnly) {
  for (const ThrowCase& c : ThrowCases()) {
    SCOPED_TRACE(c.name);
    ClearAbortInfo();
    AddAbortText("kept");
    EXPECT_FALSE(RunUnderShortCatchSet(c.raise));
    EXPECT_EQ(AbortInfo::lastCode, c.lastCode);
    EXPECT_EQ(AbortInfo::messages, std::vector<std::string>{"kept"});
  }
  EXPECT_TRUE(RunUnderShortCatchSet([] {}));
}

TEST_F(Except, MessageBoxOnlyWhileTheSwitchIsOn) {
  std::vector<std::u16string> boxes;
  // Catches each box in place of showing it and answers OK, so the test does not wait for a user.
  // The hook goes with its scope.
  comrt::ScopedMessageBoxHook hook([&](HWND, std::u16string_view text, std::u16string_view, UINT) {
    boxes.emplace_back(text);
    return IDOK;
  });
  FramedCall call;
  call.Run([](HRESULT&) { throw CWin32Error(5); });
  EXPECT_TRUE(boxes.empty());

  // The first argument is the message box switch; TearDown and the calls above use the same one.
  InstallSeTranslator(1, 0);
  call.Run([](HRESULT&) { throw CWin32Error(5); });
  call.Run([](HRESULT&) { throw 0; });
  ASSERT_EQ(boxes.size(), 2u);
  // The second frame cleared the text of the first, so the box and the abort text both describe
  // the last exception only.
  EXPECT_EQ(boxes[1], comrt::from_utf8(GetAbortText()));
  // 29 is the length of the head line, which leaves out the file, line and time after it.
  EXPECT_EQ(boxes[1].substr(0, 29), u"Unidentified Exception thrown");
}

TEST_F(Except, TranslatorThrowsTheCode) {
  try {
    TranslateSeException(0xC00000FDu, nullptr);
    FAIL() << "no exception";
  } catch (const SEH_Exception& e) {
    EXPECT_EQ(e.GetSeCode(), 0xC00000FDu);
  }
  // The second argument has no effect on the switch: 5 leaves it at 0.
  InstallSeTranslator(0, 5);
  EXPECT_EQ(AbortInfo::showMessageBox, 0);
}

// The offset is the position after the last slash or backslash, whichever comes later: in
// dir/sub\x.cpp the backslash at 7 gives 8. A path that ends in a slash gives its full length, so
// the name is empty, and null gives 0.
TEST_F(Except, FileNameOffset) {
  struct Case {
    const char* path;
    size_t offset;
  };
  const Case cases[] = {{"C:\\src\\common\\a.cpp", 14}, {"/src/common/a.cpp", 12}, {"a.cpp", 0},
                        {"dir/sub\\x.cpp", 8},          {"trailing/", 9},          {"", 0}};
  for (const Case& c : cases) EXPECT_EQ(FileNameOffset(c.path), c.offset) << c.path;
  EXPECT_EQ(FileNameOffset(nullptr), 0u);
}

TEST_F(Except, Win32ErrorCopiesShareOneBlock) {
  CWin32Error empty;
  EXPECT_FALSE(empty.HasBlock());
  // Without a block the code is -1, the same value that lastCode gets for such an error.
  EXPECT_EQ(GetWin32ErrorCode(empty), -1);
  EXPECT_STREQ(empty.GetDescription(), "");

  CWin32Error unknown(4242);
  // A number without a known text still has a block; only its description is empty, which sets it
  // apart from an error without a block.
  EXPECT_TRUE(unknown.HasBlock());
  EXPECT_EQ(GetWin32ErrorCode(unknown), 4242);
  EXPECT_STREQ(unknown.GetDescription(), "");

  CWin32Error copy;
  {
    CWin32Error original(ERROR_ACCESS_DENIED);
    copy = original;
    // Compares the pointers and not the characters: both objects must read from one block.
    EXPECT_EQ(copy.GetDescription(), original.GetDescription());
    CWin32Error second(original);
    // Assigning an object to itself must not give up the block before taking it again.
    second = second;
  }
  // The original and the second object are destroyed by now, so the text is still there only
  // because the copy holds a share of its own.
  EXPECT_STREQ(copy.GetDescription(), "Access is denied.");
  copy.Release();
  EXPECT_FALSE(copy.HasBlock());
}

}  // namespace
