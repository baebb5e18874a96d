// The invoice base object: session start and end, traces, the debug log and
// the system information.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <regex>
#include <string>

#include "common/AbortInfo.h"
#include "common/CLogFile.h"
#include "common/CXmlLogFile.h"
#include "common/InvoiceBase.h"
#include "common/ModuleFolder.h"
#include "common/SystemInfo.h"
#include "comrt/format.hpp"
#include "comrt/registry.h"
#include "logs_test_util.h"

namespace {

using logs_test::ReadFile;
using logs_test::SplitLines;

// The report at session start looks for a server path in the default value of this key and the
// next one. A test that writes neither gets the "not registered" and "not possible" comments
// instead.
constexpr const char* kXmlDomServerKey =
    "SOFTWARE\\Classes\\CLSID\\{88D969C0-F192-11D4-A65F-0040963251E5}\\InprocServer32";
constexpr const char* kPrintEngineServerKey =
    "SOFTWARE\\Classes\\CLSID\\{AA70C0C3-2D16-11D4-99DD-AAD8C1F45126}\\InprocServer32";

// The module folder, the registry store and the abort information are process-wide, so each test
// points the first two into its own temporary folder and TearDown resets all three. SetUp has to
// come before the first InvoiceBase, because its constructor already writes the log and reads the
// registry.
class InvoiceBaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetModuleFolder(folder_.folder());
    comrt_RegistrySetStore(folder_.file("registry.db").c_str());
  }
  void TearDown() override {
    SetModuleFolder({});
    comrt_RegistrySetStore(nullptr);
    ClearAbortInfo();
  }
  std::string LogPath() const { return folder_.file("Corvanta400.log.txt"); }
  // The comment texts of the session log (without their stamps).
  std::vector<std::string> Comments() const {
    std::vector<std::string> texts;
    // Only lines that match as a whole count, so the XML header and the traced entries drop out.
    // The greedy first group takes everything up to the final stamp, including a space that ends
    // the text itself.
    static const std::regex comment(
        R"(<!-- (.*) \d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.000 -?\d+ -?\d+ 4\.00\.012 -->)");
    for (const std::string& line : SplitLines(ReadFile(LogPath()))) {
      std::smatch m;
      if (std::regex_match(line, m, comment)) texts.push_back(m[1]);
    }
    return texts;
  }
  // Writes the key's default value, replacing what an earlier call left there. The size passed
  // includes the terminating null: 259 characters are stored as 260 bytes. A failed ASSERT leaves
  // only this helper, and the calling test runs on.
  static void Register(const char* key, const std::string& path) {
    HKEY h = nullptr;
    ASSERT_EQ(
        RegCreateKeyExA(HKEY_LOCAL_MACHINE, key, 0, nullptr, 0, KEY_WRITE, nullptr, &h, nullptr),
        ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(h, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                             static_cast<DWORD>(path.size() + 1)),
              ERROR_SUCCESS);
    RegCloseKey(h);
  }

  logs_test::TempFolder folder_;
};

std::string Hex(const void* p) { return comrt::format("%x", reinterpret_cast<uintptr_t>(p)); }

TEST_F(InvoiceBaseTest, OneSessionForTwoObjects) {
  // Kept as a bare address because the start comment names the first object, which is gone by the
  // time the log is read.
  const void* first = nullptr;
  {
    auto a = std::make_unique<InvoiceBase>();
    first = a.get();
    EXPECT_EQ(InvoiceBase::s_instanceCount, 1);
    ASSERT_NE(InvoiceBase::s_sessionLog, nullptr);
    const CXmlLogFile* session = InvoiceBase::s_sessionLog;
    {
      // The second object joins the running session: same log pointer, count 2. When it goes, the
      // count falls back to 1 and the log must stay open for the first object.
      InvoiceBase b;
      EXPECT_EQ(InvoiceBase::s_instanceCount, 2);
      EXPECT_EQ(InvoiceBase::s_sessionLog, session);
      EXPECT_EQ(b.m_bLogging, 1);
      EXPECT_EQ(b.m_eLanguage, enGerman);
      EXPECT_EQ(b.m_bCheckEan + b.m_bCheckZsr + b.m_bCheckSsn + b.m_bCheckNif, 4);
    }
    EXPECT_EQ(InvoiceBase::s_sessionLog, session);
  }
  EXPECT_EQ(InvoiceBase::s_instanceCount, 0);
  EXPECT_EQ(InvoiceBase::s_sessionLog, nullptr);

  const std::vector<std::string> comments = Comments();
  // Start, three information comments and end: the second object adds none of its own.
  ASSERT_EQ(comments.size(), 5u);
  EXPECT_EQ(comments[0], "start session [" + Hex(first) + "]");
  EXPECT_TRUE(comments[1].starts_with("**** system info: Linux#")) << comments[1];
  EXPECT_EQ(comments[2], "**** MSXML4 info: not registered, the built-in XML parser is used");
  EXPECT_EQ(comments[3], "**** Mirvale OCX info !!!!!!!!!! not possible due to errors");
  EXPECT_TRUE(comments[4].starts_with("end session [")) << comments[4];

  struct stat st;
  ASSERT_EQ(::stat(LogPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(InvoiceBaseTest, EndCommentIsWrittenWithLoggingOff) {
  {
    InvoiceBase base;
    // Switched off only after the constructor has written its comments, so the end comment is the
    // one thing left to write. Were it held back, the last comment would be one of the information
    // lines.
    base.m_bLogging = 0;
  }
  EXPECT_TRUE(Comments().back().starts_with("end session ["));
}

TEST_F(InvoiceBaseTest, TraceAndLogAnswers) {
  InvoiceBase base;
  const std::string before = ReadFile(LogPath());
  const time_t start = std::time(nullptr);
  const LONG task = 9;
  // With logging off the calls still answer 1, so the answer alone doesn't show whether anything
  // was written; the unchanged file does.
  base.m_bLogging = 0;
  EXPECT_EQ(base.TraceCall("0\tI\tM", start, task), 1);
  EXPECT_EQ(base.LogMessage("x", task), 1);
  EXPECT_EQ(base.LogText("x"), 1);
  EXPECT_EQ(ReadFile(LogPath()), before);

  base.m_bLogging = 1;
  EXPECT_EQ(base.TraceCall("0\tICorvanta\tput_Modus\t2", start, task), 1);
  EXPECT_EQ(base.LogText("raw text\n"), 1);
  const std::string added = ReadFile(LogPath()).substr(before.size());
  // The match covers all the added text, so nothing else may be written. The tab-separated call
  // splits into status 0, interface, method and arguments; "2" becomes argv1, and argn="1" counts
  // it. The duration may be 1 when the clock passes a full second during the test.
  EXPECT_TRUE(std::regex_match(
      added, std::regex("<velqorLog:entry timestamp=\"[^\"]+\" threadID=\"-?\\d+\" taskID=\"9\" "
                        "module=\"common_logs_tests\" duration=\"[01]\" status=\"0\" "
                        "interface=\"ICorvanta\" methode=\"put_Modus\" argv1=\"2\" argn=\"1\"/>\n"
                        "raw text\n")))
      << added;

  // Without a session log the same calls answer 0. The checks are EXPECT, which goes on after a
  // failure, so the pointer is put back before the object's destructor needs it.
  CXmlLogFile* session = InvoiceBase::s_sessionLog;
  InvoiceBase::s_sessionLog = nullptr;
  EXPECT_EQ(base.TraceCall("0\tI\tM", start, task), 0);
  EXPECT_EQ(base.LogMessage("x", task), 0);
  EXPECT_EQ(base.LogText("x"), 0);
  InvoiceBase::s_sessionLog = session;
}

// One object that lives for 30,000 traced calls (a host that keeps one
// manager): the session log, cut back as it passes its maximum, never grows
// past twice its limit, and keeps whole entries.
TEST_F(InvoiceBaseTest, ALongSessionKeepsTheLogWithinItsLimit) {
  constexpr size_t kLimit = 1000 * 1024;
  size_t largest = 0;
  {
    InvoiceBase base;
    const time_t start = std::time(nullptr);
    // An entry takes well over 150 bytes, so 30,000 of them exceed 4,500,000 bytes, more than
    // twice the limit of 1,024,000. The bound can't hold unless the log is cut back on the way.
    for (LONG n = 0; n < 30000; ++n) {
      const std::string call =
          "0\tICorvanta\tAddService\t" + std::to_string(n) + "\t" + std::string(60, 'x');
      ASSERT_EQ(base.TraceCall(call, start, n), 1);
      // Measured after each call, since the size at the end would hide a peak just before a cut.
      largest = std::max<size_t>(largest, std::filesystem::file_size(LogPath()));
    }
  }
  EXPECT_LE(largest, 2 * kLimit);
  const std::string text = ReadFile(LogPath());
  EXPECT_EQ(text.rfind("<?xml version=\"1.0\"", 0), 0u);
  EXPECT_LE(text.size(), 2 * kLimit);
  // Cut back while the object lived: the first calls are gone, the last is
  // there.
  EXPECT_EQ(text.find("argv1=\"0\""), std::string::npos);
  EXPECT_NE(text.find("argv1=\"29999\""), std::string::npos);
  EXPECT_TRUE(Comments().back().starts_with("end session ["));
  // The header's twelve lines, then whole entries and comments only.
  const std::vector<std::string> lines = SplitLines(text);
  ASSERT_GT(lines.size(), 12u);
  EXPECT_EQ(lines[11], "<!-- BEGIN_LOG -->");
  for (size_t i = 12; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    EXPECT_TRUE((line.starts_with("<velqorLog:entry ") && line.ends_with("/>")) ||
                (line.starts_with("<!-- ") && line.ends_with(" -->")))
        << line;
  }
}

TEST_F(InvoiceBaseTest, AbortTextGoesIntoTheSessionLogAsOneComment) {
  InvoiceBase base;
  AddAbortText("ignored");
  // The line break becomes a space and "--" becomes "- -", because XML forbids a double hyphen
  // inside a comment. The text added before doesn't appear.
  base.SetAbortInfoText(CBstrEx(u"first\nsecond -- part"), 5);
  EXPECT_EQ(Comments().back(), "first second - - part ");
  base.SetAbortInfo(0, 108);
  EXPECT_EQ(Comments().back(), "Die Mailbox ist nicht offen! ");
}

TEST_F(InvoiceBaseTest, DebugLogAppearsWhenDebugTxtExists) {
  InvoiceBase first;
  EXPECT_EQ(InvoiceBase::s_debugLog, nullptr);
  logs_test::WriteFile(folder_.file("debug.txt"), "");
  {
    // The session is already running, yet creating this object opens the debug log: the look for
    // debug.txt isn't limited to the first object.
    InvoiceBase second;
    CLogFile* debugLog = InvoiceBase::s_debugLog;
    ASSERT_NE(debugLog, nullptr);
    EXPECT_EQ(debugLog->GetMaxSize(), 1000 * 1024);
    EXPECT_EQ(debugLog->GetNewline(), 1);
    debugLog->Write("mailbox error");
  }
  // The debug log lives until the last object goes.
  EXPECT_NE(InvoiceBase::s_debugLog, nullptr);
  const std::vector<std::string> lines = SplitLines(ReadFile(folder_.file("debug.txt")));
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[0], "#\t<MAX_SIZE=1000>\t<REORG_SIZE=50>");
  EXPECT_EQ(lines[6], "mailbox error");
}

TEST_F(InvoiceBaseTest, CheckSwitchesReachTheChecks) {
  InvoiceBase base;
  CBstrEx out;
  // "123" is refused while the switch is on and accepted once it is 0.
  EXPECT_FALSE(base.CheckEanParty(CBstrEx(u"123"), false));
  EXPECT_TRUE(base.NormalizeZsr(CBstrEx(u"a 123.456"), out));
  EXPECT_EQ(out, CBstrEx(u"A123456"));
  base.m_bCheckEan = 0;
  base.m_bCheckZsr = 0;
  EXPECT_TRUE(base.CheckEanParty(CBstrEx(u"123"), false));
  EXPECT_TRUE(base.NormalizeZsr(CBstrEx(u"x"), out));
}

TEST_F(InvoiceBaseTest, RegisteredServerIsReportedWithItsVersion) {
  // A server path below %SystemRoot%: reported lower-cased with the
  // variable's value put in, looked up with its own case.
  const std::string system = folder_.file("Sys");
  std::filesystem::create_directories(system + "/Sub");
  // The mixed-case name matters: on a case-sensitive file system the lower-cased path from the
  // report would not find this file.
  std::filesystem::copy_file(LOGS_VERSION_FIXTURE, system + "/Sub/Engine.SO");
  ::setenv("SystemRoot", system.c_str(), 1);
  Register(kXmlDomServerKey, "%SystemRoot%/Sub/Engine.SO");
  Register(kPrintEngineServerKey, folder_.file("Missing.so"));
  { InvoiceBase base; }
  ::unsetenv("SystemRoot");

  struct stat st;
  ASSERT_EQ(::stat((system + "/Sub/Engine.SO").c_str(), &st), 0);
  const std::vector<std::string> comments = Comments();
  ASSERT_GE(comments.size(), 4u);
  // The folder from the variable keeps its capital in "Sys" while "/sub/engine.so" is lower-cased,
  // so lower-casing comes before the variable is replaced.
  const std::regex xmlDom("\\*\\*\\*\\* MSXML4 info: #" + system + "/sub/engine\\.so#\\d+#\\d+#" +
                          std::to_string(st.st_size) + "#4\\.00\\.012#Corvanta ATL Module#");
  EXPECT_TRUE(std::regex_match(comments[2], xmlDom)) << comments[2];
  // This path holds no variable, so the whole of it is lower-cased, temporary folder included.
  std::string lowered = folder_.file("Missing.so");
  for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_EQ(comments[3], "**** Mirvale OCX info: #" + lowered + "#ERR#");
}

TEST_F(InvoiceBaseTest, RegistryStringRules) {
  // Starts non-empty to show that a failed read clears the text.
  std::string text = "old";
  EXPECT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Nothing", nullptr, text),
            ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(text, "");
  Register("SOFTWARE\\Corvanta\\Test", std::string(259, 'p'));
  // 259 characters and the null make 260 bytes and still fit; one character more gives
  // ERROR_MORE_DATA.
  EXPECT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Corvanta\\Test", nullptr, text),
            ERROR_SUCCESS);
  EXPECT_EQ(text, std::string(259, 'p'));
  // A longer value is an error, never cut or written past the buffer.
  Register("SOFTWARE\\Corvanta\\Test", std::string(260, 'q'));
  EXPECT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Corvanta\\Test", nullptr, text),
            ERROR_MORE_DATA);
  EXPECT_EQ(text, "");
}

}  // namespace

// Where the caller may not write the library's folder, the session log goes
// to the user's own state folder, made readable by its owner only.
TEST_F(InvoiceBaseTest, SessionLogGoesToTheUsersStateFolderWhenTheLibrarysIsNotWritable) {
  const std::string state = folder_.file("state");
  const char* saved = std::getenv("XDG_STATE_HOME");
  // Copied before setenv, which may invalidate the pointer from getenv.
  const std::string before = saved ? saved : "";
  setenv("XDG_STATE_HOME", state.c_str(), 1);
  // A folder that doesn't exist can't be written by root either, so the result doesn't depend on
  // who runs the test. The last check makes sure it isn't created along the way.
  SetModuleFolder(folder_.file("missing/lib"));
  { InvoiceBase object; }
  if (saved)
    setenv("XDG_STATE_HOME", before.c_str(), 1);
  else
    unsetenv("XDG_STATE_HOME");

  const std::string log = state + "/corvanta/Corvanta400.log.txt";
  EXPECT_NE(ReadFile(log).find("start session"), std::string::npos);
  struct stat st {};
  ASSERT_EQ(::stat((state + "/corvanta").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_FALSE(std::filesystem::exists(folder_.file("missing")));
}
