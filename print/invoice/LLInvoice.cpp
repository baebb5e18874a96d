// The form printer's class: construction, the define wrappers, the text
// helpers, the log hooks and the error report. The rows are in
// LLInvoiceRows.cpp, the party variables in LLInvoiceParties.cpp, the rest
// of the catalogue in LLInvoiceVariables.cpp.
#include "print/invoice/LLInvoice.h"

#include <ctime>
#include <string>

#include "common/DateHelpers.h"
#include "common/InvoiceBase.h"
#include "common/MessageTable.h"
#include "comrt/codepage.h"
#include "comrt/comdef.hpp"
#include "comrt/format.hpp"
#include "model/CMDInvoiceRequest.h"
#include "print/invoice/PrintContext.h"
#include "print/invoice/ReportEngine.h"
#include "print/jobs/PrintMessages.h"
#include "print/printers/SystemCause.h"

// Both bases get the same parent window. The rest of the state is set in Init, which can also be
// called on its own to give an existing object a new owner and layout.
LLInvoice::LLInvoice(HWND hParent, PrintContext* pOwner, int resultLine, int layout)
    : CLLJob(hParent, kProjectList), CInvoicePrintDlg(hParent, 0) {
  Init(hParent, pOwner, resultLine, layout);
}

LLInvoice::~LLInvoice() {
  // This runs before the base destructors, so the row's texts and the sorted list are released
  // while both bases are still whole.
  m_sortedRows.clear();
  for (CBstrEx& text : m_row.texts) text = CBstrEx();
}

// Puts the row counters, the printed sum and the layout choices back to their start. The
// per-section done flags, the shown headers, the current row and the sorted list are not touched
// here.
void LLInvoice::Init(HWND hParent, PrintContext* pOwner, int resultLine, int layout) {
  CInvoicePrintDlg::Init(hParent, 0);
  m_pOwner = pOwner;
  m_bResultLine = resultLine;
  m_eLayout = layout;
  m_sectionIndex.fill(0);
  m_sectionCount.fill(0);
  m_lTotalRows = 0;
  m_lSortedCursor = 0;
  m_bSortServices = 0;
  m_dPrintedSum = 0.0;
  // The object counts as a layout script until Open decides from the path, so a define made before
  // that goes to the variable map and not to an engine.
  m_bLayoutScript = 1;
}

// Null without an owner. Callers test the result before reading from it, and a result that is not
// null also proves that m_pOwner is set.
const CMDInvoiceRequest* LLInvoice::Request() const {
  return m_pOwner ? m_pOwner->m_manager.Request() : nullptr;
}

InvoiceBase* LLInvoice::ManagerLog() const {
  return m_pOwner ? &m_pOwner->m_manager.Log() : nullptr;
}

// Without a request the text comes in German, so a label can be had before an invoice is loaded.
CBstrEx LLInvoice::Label(UINT id) const {
  const CMDInvoiceRequest* request = Request();
  return LoadLanguageString(request ? request->Language() : enGerman, id);
}

SYSTEMTIME LLInvoice::LocalNow() const {
  SYSTEMTIME now{};
  TimeToLocalSystemTime(std::time(nullptr), now);
  return now;
}

// ---- Define wrappers ------------------------------------------------------------

int LLInvoice::DefineField(LONG job, std::u16string_view name, std::u16string_view value) {
  // In a layout script the job number plays no part: the value goes into the map under its name. A
  // refusal becomes -1, so a caller that stops on a nonzero answer treats both roads alike.
  if (m_bLayoutScript) return SetVariable(name, value) ? 0 : -1;
  if (!m_pEngine) return ReportEngine::kErrorBadJob;
  return m_pEngine->DefineField(job, name, value);
}

int LLInvoice::DefineField(LONG job, std::u16string_view name, const CBstrEx& value) {
  if (m_bLayoutScript) return SetVariable(name, value) ? 0 : -1;
  // Only the engine's road gets here, so the overload called takes its engine branch and answers
  // for a missing engine too.
  return DefineField(job, name, value.View());
}

int LLInvoice::DefineFieldExt(LONG job, std::u16string_view name, std::u16string_view value) {
  if (m_bLayoutScript) return 0;
  if (!m_pEngine) return ReportEngine::kErrorBadJob;
  return m_pEngine->DefineFieldExt(job, name, value, ReportEngine::kFieldTypeBoolean);
}

void LLInvoice::DefineVariable(LONG job, std::u16string_view name, std::u16string_view value) {
  if (m_bLayoutScript) {
    // This wrapper returns nothing, so a refusal has to leave as an exception. It ends the block
    // being filled, and the variables after the refused one are not set.
    if (!SetVariable(name, value)) _com_issue_error(E_FAIL);
    return;
  }
  // Without an engine the variable is dropped silently, whereas DefineField answers kErrorBadJob
  // in that case.
  if (m_pEngine) m_pEngine->DefineVariable(job, name, value);
}

void LLInvoice::DefineVariable(LONG job, std::u16string_view name, const CBstrEx& value) {
  if (m_bLayoutScript) {
    if (!SetVariable(name, value)) _com_issue_error(E_FAIL);
    return;
  }
  DefineVariable(job, name, value.View());
}

// ---- Text helpers ------------------------------------------------------------------

CBstrEx LLInvoice::FormatPhoneText(const PhoneRecord& phone) {
  std::u16string text;
  // The code is left out when "41" occurs in it, so "+41" or "0041" with "031" and "1234567" gives
  // "031 1234567". With "49", "030" and "1234567" the plus is added and the zero dropped: "+49 30
  // 1234567".
  const std::u16string_view international = phone.bstrInternationalCode.View();
  if (!international.empty() && international.find(u"41") == std::u16string_view::npos) {
    if (!international.starts_with(u"+") && !international.starts_with(u"00")) text += u'+';
    text += international;
  }
  std::u16string_view local = phone.bstrLocalCode.View();
  if (!local.empty()) {
    if (!text.empty()) {
      text += u' ';
      if (local.starts_with(u'0')) local.remove_prefix(1);
    }
    text += local;
  }
  // The blank is added only after a code, so a record with three empty parts gives an empty text.
  // FillPartyVariables relies on that to leave out the label in front of the number.
  if (!text.empty()) text += u' ';
  text += phone.bstrNumber.View();
  return CBstrEx(text);
}

CBstrEx LLInvoice::BlankUnknownEan(const CBstrEx& ean) {
  // The comparison is case-sensitive and takes no other spelling. The 13 blanks are as wide as a
  // full EAN, so the place on the form keeps its width.
  if (ean.View() == u"unknown") return CBstrEx(u"             ");
  return ean;
}

CBstrEx LLInvoice::FormatZipText(const CBstrEx& zip, const CBstrEx& countryCode) {
  // A missing country counts as domestic, and "ch" matches as well as "CH". Country "D" with
  // "79100" gives "D-79100".
  if (countryCode.IsEmpty() || countryCode.CompareNoCase(CBstrEx(u"CH")) == 0) return zip;
  return countryCode + CBstrEx(u"-") + zip;
}

// ---- Log hooks and the error report ----------------------------------------------

void LLInvoice::SetAbortMessage(LONG code, UINT messageId, std::u16string_view insert1,
                                std::u16string_view insert2) {
  InvoiceBase* log = ManagerLog();
  // Without an owner there is no log to hold the abort info, so the base class handles the
  // message. Otherwise the text is made in the log's language, not the request's.
  if (!log) {
    CLLJob::SetAbortMessage(code, messageId, insert1, insert2);
    return;
  }
  log->SetAbortInfoText(MessageText(log->m_eLanguage, messageId, insert1, insert2), code);
}

void LLInvoice::LogMessage(const char* text) {
  // A null text is logged as an empty one, and without an owner the line is dropped.
  if (InvoiceBase* log = ManagerLog()) log->LogMessage(text ? text : "", 10);
}

void LLInvoice::LogScriptLine(const char* text) {
  if (InvoiceBase* log = ManagerLog()) log->LogText(text ? text : "");
}

int LLInvoice::ReportPrintError() {
  const DWORD code = m_dwError;
  if (code == 0) return 0;
  // The code keeps its bits in the signed result, so a large one can turn negative. Callers have
  // to test for nonzero, not for greater than zero.
  const int result = int(code);
  // Without a log the caller still gets the code, and only the explaining text is lost.
  if (!ManagerLog()) return result;
  InvoiceBase& log = *ManagerLog();
  // A print server that went silent after a job of the call reached it
  // has not left the call with nothing printed: the dispatch names what
  // may be on paper.
  if (m_nCauseMessage == print_message::kPrintServerSilent &&
      (PaperJobs() > 0 || UnansweredJobs() > 0 || (m_pOwner && m_pOwner->m_bJobsSent)))
    m_nCauseMessage = print_message::kPrintServerSilentAfterJobs;
  // What happened, in the caller's language, with the system's detail after it.
  const std::u16string message =
      SystemCause::ErrorText(log.m_eLanguage, code, m_nErrorLine, ControlError());
  log.SetAbortInfoText(CBstrEx(ReportText(log.m_eLanguage, message)), result);
  // A control that is not registered in the registry store: where, and how
  // to register it.
  log.AddNotRegisteredInfo(kControlLibrary, ControlCreateResult());
  return result;
}

// ---- Report-engine job operations ---------------------------------------------------

int LLInvoice::DefineFields(LONG job) {
  // The first nonzero answer ends the definition and is passed on, so the later groups stay
  // undefined. The row switches are reset only once both field groups are known to the job.
  if (const int result = DefineChargeFields(job)) return result;
  if (const int result = DefineServiceFields(job)) return result;
  return ResetRowSwitches(job);
}
