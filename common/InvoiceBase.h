// The per-manager helper that carries the language of the messages, the
// switches of the number checks and the logging switch, and that owns, for
// the whole process, the session log and the optional debug log.
//
// The first InvoiceBase of the process opens the session log next to the
// library (or, where that folder or file is not fit for a log of this
// user's, in the user's state folder: see CLogFile) and writes the system
// information into it; the last one closes the logs. Several apartments may
// make and end objects on their threads at once, so the start and the end
// of the session take one lock; each log file has its own.
#ifndef CORVANTA_COMMON_INVOICEBASE_H
#define CORVANTA_COMMON_INVOICEBASE_H

#include <atomic>
#include <ctime>
#include <string_view>

#include "common/CBstrEx.h"
#include "common/CLogFile.h"
#include "common/LanguageType.h"
#include "comrt/types.h"

class CLogFile;
class CXmlLogFile;

class InvoiceBase {
 public:
  static constexpr std::string_view kSessionLogName = "Corvanta400.log.txt";
  static constexpr std::string_view kDebugLogName = "debug.txt";
  static constexpr LONG kLogMaxKB = 1000;
  static constexpr LONG kLogReorgKB = 50;

  InvoiceBase();
  virtual ~InvoiceBase();
  InvoiceBase(const InvoiceBase&) = delete;
  InvoiceBase& operator=(const InvoiceBase&) = delete;

  // ---- Abort info ----------------------------------------------------------
  // Clears the abort info and sets it from message n in the object's
  // language with the inserts (UTF-8 texts). The code is n + 513, 0xFFFF for
  // n outside 1..65021, and 0x80070000 | code when hresultForm is set. For
  // n <= 0 the text is insert1 itself. The text goes into the abort info
  // literally and, with the code, into the session log. Returns the code.
  LONG SetAbortInfo(int hresultForm, LONG n, std::string_view insert1 = {},
                    std::string_view insert2 = {}, std::string_view insert3 = {});
  // Clears the abort info; the code and the text (one line, literally);
  // the text goes into the session log with the code. Returns the code.
  LONG SetAbortInfoText(const CBstrEx& text, LONG code);
  // When why tells that the server library (a file name such as
  // "libPagewright.so") could not be created because the registry store
  // does not register it, or registers it with a library that does not
  // load: appends the line that names the store and the command that
  // registers it, in the object's language, to the abort info and the
  // session log. Returns whether it did.
  bool AddNotRegisteredInfo(std::string_view library, HRESULT why);
  // Message n in the object's language with the inserts.
  CBstrEx GetLanguageString(LONG n, std::string_view insert1 = {}, std::string_view insert2 = {},
                            std::string_view insert3 = {}) const;

  // ---- Logging (under the short catch set) ----------------------------------
  // One trace entry of a finished COM call (TAB-separated: result code,
  // interface, method, arguments). 1 when logging is off, 0 without a
  // session log, else the log's answer.
  int TraceCall(std::string_view traceText, const time_t& callStart, const LONG& taskValue);
  // One comment line in the session log; the same answers.
  int LogMessage(std::string_view text, const LONG& code);
  // Raw text into the session log (no line end is added); the same answers.
  int LogText(std::string_view text);

  // Holds the session log for a run of entries while it lives (a print
  // run: see CLogFile::Hold); without a session log it holds nothing.
  struct SessionLogHeld : CLogFile::Held {
    SessionLogHeld();
  };

  // The comment lines of the system information, code 0.
  void LogSystemInfo();
  void LogMsxmlInfo();
  void LogMirvaleInfo();

  // ---- Identifier checks, switched by the object's check switches ----------
  bool CheckEanParty(const CBstrEx& ean, bool allowUnknown) const;
  bool NormalizeZsr(const CBstrEx& zsr, CBstrEx& out) const;
  bool NormalizeNif(const CBstrEx& nif, CBstrEx& out) const;
  bool NormalizeSsn(const CBstrEx& ssn, CBstrEx& out, bool strict) const;

  // Trace and log entries are written only while this is non-zero.
  int32_t m_bLogging = 1;
  // The language of abort texts and print labels.
  LanguageType m_eLanguage = enGerman;
  int32_t m_bCheckEan = 1;
  int32_t m_bCheckZsr = 1;
  int32_t m_bCheckSsn = 1;
  int32_t m_bCheckNif = 1;

  // Live objects. Changed only under the session lock.
  static int s_instanceCount;
  // The tick count at the first construction: the threadID of every trace
  // entry and the first number of every comment.
  static DWORD s_startTick;
  // The library's file name (module attribute of trace entries).
  static CBstrEx s_moduleName;
  // Set and cleared under the session lock; read by any apartment that
  // holds an object, so they stay in place while it lives.
  static std::atomic<CXmlLogFile*> s_sessionLog;
  // The mailbox code writes the mailbox component's error texts into it.
  static std::atomic<CLogFile*> s_debugLog;

 private:
  void LogServerInfo(std::string_view label, std::string_view clsid,
                     std::string_view unregistered = {});
};

#endif
