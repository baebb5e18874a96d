#include "common/InvoiceBase.h"

#include <cstdint>
#include <ctime>
#include <mutex>
#include <string>

#include "common/AbortInfo.h"
#include "common/CFileVersionInfo.h"
#include "common/CXmlLogFile.h"
#include "common/CatchSet.h"
#include "common/FileHelpers.h"
#include "common/Identifiers.h"
#include "common/MessageTable.h"
#include "common/ModuleFolder.h"
#include "common/SystemInfo.h"
#include "comrt/codepage.h"
#include "comrt/com.h"
#include "comrt/format.hpp"
#include "comrt/win32.h"

int InvoiceBase::s_instanceCount = 0;
DWORD InvoiceBase::s_startTick = 0;
CBstrEx InvoiceBase::s_moduleName;
std::atomic<CXmlLogFile*> InvoiceBase::s_sessionLog{nullptr};
std::atomic<CLogFile*> InvoiceBase::s_debugLog{nullptr};

namespace {

// The in-process servers whose files the system information reports.
constexpr std::string_view kXmlDomClsid = "{88D969C0-F192-11D4-A65F-0040963251E5}";
constexpr std::string_view kPrintEngineClsid = "{AA70C0C3-2D16-11D4-99DD-AAD8C1F45126}";

uintptr_t AddressOf(const void* object) { return reinterpret_cast<uintptr_t>(object); }

CBstrEx InModuleFolder(std::string_view name) {
  return GetModuleFolder() + CBstrEx(std::string_view(name));
}

// The session log lies beside the library. Where that folder or the file in
// it is not fit for a log of this user's (the caller may not write it,
// others may, the name is a symlink or another user's file), the log goes
// to the user's own state folder instead (see CLogFile).
CBstrEx SessionLogPath() { return InModuleFolder(InvoiceBase::kSessionLogName); }

// Held while the first object starts the session, while any object counts
// itself in or out, and while the last one ends the session.
std::mutex& SessionLock() {
  static std::mutex lock;
  return lock;
}

}  // namespace

InvoiceBase::InvoiceBase() {
  std::lock_guard<std::mutex> session(SessionLock());
  if (s_instanceCount == 0) {
    s_startTick = GetTickCount();
    RunUnderShortCatchSet([&] {
      auto* log = new CXmlLogFile(SessionLogPath(), kLogMaxKB, kLogReorgKB);
      log->SetNewline(0);
      s_sessionLog = log;
    });
    LogMessage(comrt::format("start session [%x]", AddressOf(this)), 0);
    LogSystemInfo();
    LogMsxmlInfo();
    LogMirvaleInfo();
    RunUnderShortCatchSet([&] { s_moduleName = GetModuleFileNameOnly(); });
  }
  ++s_instanceCount;

  // A debug.txt created while the session runs is picked up by the next
  // object.
  if (s_debugLog == nullptr) {
    RunUnderShortCatchSet([&] {
      const CBstrEx path = InModuleFolder(kDebugLogName);
      if (!FileExists(path)) return;
      auto* log = new CLogFile(path, kLogMaxKB, kLogReorgKB);
      log->SetNewline(1);
      s_debugLog = log;
    });
  }
}

InvoiceBase::~InvoiceBase() {
  std::lock_guard<std::mutex> session(SessionLock());
  if (--s_instanceCount != 0) return;
  if (s_sessionLog) {
    const int32_t logging = m_bLogging;
    m_bLogging = 1;
    LogMessage(comrt::format("end session [%x]", AddressOf(this)), 0);
    m_bLogging = logging;
    delete s_sessionLog.exchange(nullptr);
  }
  delete s_debugLog.exchange(nullptr);
}

// ---- Abort info ----------------------------------------------------------------

LONG InvoiceBase::SetAbortInfo(int hresultForm, LONG n, std::string_view insert1,
                               std::string_view insert2, std::string_view insert3) {
  ClearAbortInfo();
  int64_t code = static_cast<int64_t>(n) + 0x201;
  if (code <= 0x201 || code >= 0xFFFF) code = 0xFFFF;
  LONG result = static_cast<LONG>(code);
  if (hresultForm) result = static_cast<LONG>(0x80070000u | static_cast<uint32_t>(code));
  AbortInfo::lastCode = result;

  std::string text;
  const bool made = RunUnderShortCatchSet([&] {
    text = n >= 1 ? GetLanguageString(n, insert1, insert2, insert3).ToUtf8() : std::string(insert1);
  });
  // Restore the code should the text have raised and the guard stored its own.
  AbortInfo::lastCode = result;
  // A text that could not be made is said to be missing, never left empty.
  if (made)
    AddAbortLine(text);
  else
    AddAbortFallbackLine();
  LogMessage(GetAbortText(), AbortInfo::lastCode);
  return result;
}

LONG InvoiceBase::SetAbortInfoText(const CBstrEx& text, LONG code) {
  ClearAbortInfo();
  AbortInfo::lastCode = code;
  std::string line;
  const bool made = RunUnderShortCatchSet([&] { line = text.ToUtf8(); });
  AbortInfo::lastCode = code;
  if (made)
    AddAbortLine(line);
  else
    AddAbortFallbackLine();
  LogMessage(GetAbortText(), AbortInfo::lastCode);
  return code;
}

bool InvoiceBase::AddNotRegisteredInfo(std::string_view library, HRESULT why) {
  const std::string name(library);
  const char* text =
      comrt_ServerNotRegisteredText(LanguageToLangId(m_eLanguage), name.c_str(), why);
  if (*text == '\0') return false;
  std::string line;
  RunUnderShortCatchSet([&] { line = text; });
  if (line.empty()) return false;
  AddAbortLine(line);
  LogMessage(line, AbortInfo::lastCode);
  return true;
}

CBstrEx InvoiceBase::GetLanguageString(LONG n, std::string_view insert1, std::string_view insert2,
                                       std::string_view insert3) const {
  return LoadLanguageString(m_eLanguage, static_cast<UINT>(n), insert1, insert2, insert3);
}

// ---- Logging -------------------------------------------------------------------

int InvoiceBase::TraceCall(std::string_view traceText, const time_t& callStart,
                           const LONG& taskValue) {
  if (!m_bLogging) return 1;
  CXmlLogFile* log = s_sessionLog;
  if (log == nullptr) return 0;
  int result = 0;
  RunUnderShortCatchSet([&] {
    const DWORD duration = static_cast<DWORD>(std::time(nullptr) - callStart);
    result = log->LogTrace(s_startTick, s_moduleName, traceText, duration, taskValue);
  });
  return result;
}

int InvoiceBase::LogMessage(std::string_view text, const LONG& code) {
  if (!m_bLogging) return 1;
  CXmlLogFile* log = s_sessionLog;
  if (log == nullptr) return 0;
  int result = 0;
  RunUnderShortCatchSet([&] { result = log->LogMessage(s_startTick, s_moduleName, text, code); });
  return result;
}

InvoiceBase::SessionLogHeld::SessionLogHeld() : CLogFile::Held(s_sessionLog.load()) {}

int InvoiceBase::LogText(std::string_view text) {
  if (!m_bLogging) return 1;
  CXmlLogFile* log = s_sessionLog;
  if (log == nullptr) return 0;
  int result = 0;
  RunUnderShortCatchSet([&] { result = log->Write(text); });
  return result;
}

void InvoiceBase::LogSystemInfo() {
  std::string line;
  RunUnderShortCatchSet([&] {
    std::string name;
    std::string version;
    GetWindowsVersion(name, version);
    line = comrt::format("**** system info: %s#%s#", name, version);
  });
  if (line.empty()) line = "**** system info !!!!!!!!!! not possible due to errors";
  LogMessage(line, 0);
}

void InvoiceBase::LogServerInfo(std::string_view label, std::string_view clsid,
                                std::string_view unregistered) {
  std::string line;
  RunUnderShortCatchSet([&] {
    const std::string key = comrt::format("SOFTWARE\\Classes\\CLSID\\%s\\InprocServer32", clsid);
    std::string path;
    const LONG rc = ReadRegistryString(HKEY_LOCAL_MACHINE, key.c_str(), nullptr, path);
    // A server that is not registered where the component has its own
    // stand-in is no error: the log says what is used instead.
    if (rc == ERROR_FILE_NOT_FOUND && !unregistered.empty()) {
      line = comrt::format("**** %s info: %s", label, unregistered);
      return;
    }
    if (rc != ERROR_SUCCESS) return;
    line = comrt::format("**** %s info: %s", label, GetFileStatusText(path));
    CFileVersionInfo info;
    if (info.Open(path))
      line +=
          comrt::format("%s#%s#", info.GetString("FileVersion"), info.GetString("FileDescription"));
  });
  if (line.empty())
    line = comrt::format("**** %s info !!!!!!!!!! not possible due to errors", label);
  LogMessage(line, 0);
}

// The documents are parsed, written and checked by the component's own XML
// layer; a DOM server registered under the class is reported when there is one.
void InvoiceBase::LogMsxmlInfo() {
  LogServerInfo("MSXML4", kXmlDomClsid, "not registered, the built-in XML parser is used");
}

void InvoiceBase::LogMirvaleInfo() { LogServerInfo("Mirvale OCX", kPrintEngineClsid); }

// ---- Identifier checks -----------------------------------------------------------

namespace {
IdentifierCheckSwitches SwitchesOf(const InvoiceBase& base) {
  return {base.m_bCheckEan != 0, base.m_bCheckZsr != 0, base.m_bCheckSsn != 0,
          base.m_bCheckNif != 0};
}
}  // namespace

bool InvoiceBase::CheckEanParty(const CBstrEx& ean, bool allowUnknown) const {
  return ::CheckEanParty(ean, allowUnknown, SwitchesOf(*this));
}

bool InvoiceBase::NormalizeZsr(const CBstrEx& zsr, CBstrEx& out) const {
  return ::NormalizeZsr(zsr, out, SwitchesOf(*this));
}

bool InvoiceBase::NormalizeNif(const CBstrEx& nif, CBstrEx& out) const {
  return ::NormalizeNif(nif, out, SwitchesOf(*this));
}

bool InvoiceBase::NormalizeSsn(const CBstrEx& ssn, CBstrEx& out, bool strict) const {
  return ::NormalizeSsn(ssn, out, strict, SwitchesOf(*this));
}
