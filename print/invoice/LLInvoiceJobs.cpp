// The form printer's job operations (opening the form on its engine, the
// designer, the print run of one copy) and the hooks through which it feeds
// the page layout of a layout script.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/AsciiText.h"
#include "common/CatchSet.h"
#include "common/InvoiceBase.h"
#include "comrt/format.hpp"
#include "comrt/printers.hpp"
#include "comrt/profile.h"
#include "print/invoice/LLInvoice.h"
#include "print/invoice/PrintContext.h"
#include "print/mirvale/ObjectModification.h"

// The catch clauses of the job operations log under the class's name.
#define LLINVOICE_CATCH_SITE (CatchSite{__TIMESTAMP__, "LLInvoice", __LINE__})

namespace {

constexpr int kCancelled = 1223;
constexpr int kCanNotComplete = 1003;

}  // namespace

bool LLInvoice::IsReportProject(std::string_view path) {
  const std::size_t name = path.find_last_of("/\\");
  const std::size_t dot = path.rfind('.');
  if (dot == std::string_view::npos || (name != std::string_view::npos && dot < name)) return false;
  const std::string_view extension = path.substr(dot);
  return ascii::EqualNoCase(extension, ".lst") || ascii::EqualNoCase(extension, ".lbl");
}

int LLInvoice::ReportCancel() {
  if (InvoiceBase* log = ManagerLog()) log->SetAbortInfoText(CBstrEx(u"-1223"), kCancelled);
  return kCancelled;
}

int LLInvoice::Open(const char* templatePath, const char* iniPath, LONG timestamp) {
  // An opening that ran out of memory answers so, even when no abort text
  // could be written any more.
  int result = -1;
  RunUnderCatchSetNotingMemory(LLINVOICE_CATCH_SITE, result, [&] {
    const std::string path = templatePath ? templatePath : "";
    m_bLayoutScript = IsReportProject(path) ? 0 : 1;
    if (!m_bLayoutScript) {
      result = CLLJob::Open(path.c_str());
      return;
    }
    // The form's opening writes its steps into the session log one after
    // another: held, they go out together. Not while the user chooses the
    // layout (no path given): the run's entries would wait on the user.
    std::optional<InvoiceBase::SessionLogHeld> held;
    if (!path.empty()) held.emplace();
    if (!DefineDocument(path.c_str(), path.empty() ? 1 : 0, 0, nullptr, nullptr, iniPath, timestamp,
                        0)) {
      result = ReportPrintError();
      return;
    }
    result = IsCancelled() ? ReportCancel() : 0;
  });
  return result;
}

int LLInvoice::Design() {
  if (!m_bLayoutScript) return CLLJob::Design();
  // A cancel keeps the profile as it was and is no failure; an adjustment
  // that was confirmed but not saved is one.
  if (RunObjectAdjustment()) return 0;
  const int reported = ReportPrintError();
  return reported != 0 ? reported : kCanNotComplete;
}

int LLInvoice::doPrint(int bPrintDialog, int bPreview, int copies) {
  // As Open: out of memory is answered as such.
  int result = -1;
  RunUnderCatchSetNotingMemory(LLINVOICE_CATCH_SITE, result, [&] {
    if (!m_bLayoutScript) {
      result = CLLJob::Print(bPrintDialog, bPreview, copies);
      return;
    }
    // A run that waits on nobody (no printer setup, no preview) keeps the
    // session log from its first line on: the run's steps go out together
    // when it ends. A preview or a setup waits on the user, and its entries
    // go out one by one.
    std::optional<InvoiceBase::SessionLogHeld> held;
    if (!bPrintDialog && !bPreview) held.emplace();
    if (InvoiceBase* log = ManagerLog()) {
      log->LogMessage(
          comrt::format("LInvoice::doPrint: bUsePrintDlg=%d, bUsePreviev=%d, iPrintCopies=%d\n",
                        bPrintDialog, bPreview, copies),
          11);
    }
    if (bPrintDialog) {
      // The printer setup prints nothing; a cancelled setup is no failure,
      // a setup confirmed but not saved is one.
      const std::string ini = IniPath().ToUtf8();
      result =
          PrinterSetup(0, IniPath().IsEmpty() ? nullptr : ini.c_str()) ? 0 : ReportPrintError();
      return;
    }
    // A job that sends nothing to paper (its pages go to files for a PDF)
    // asks the print server nothing, whoever called it.
    std::optional<comrt::PrintServerUnused> paperless;
    if (m_bNoPrint) paperless.emplace();
    if (bPreview) {
      PreviewDocument(-1, -1);
    } else {
      // The run reads the form's settings at every step: once is enough
      // for one run (a preview waits on the user, and reads them afresh).
      const comrt::ProfileReadScope settings;
      PrintDocument(-1, -1, SHORT(copies));
    }
    held.reset();
    result = IsCancelled() ? ReportCancel() : ReportPrintError();
  });
  return result;
}

// ---- The page layout's hooks -----------------------------------------------------------

int LLInvoice::ApplyDocumentOptions(CMirvale* control) {
  const PrintVariableList* variables = m_pOwner ? m_pOwner->m_pJobVariables : nullptr;
  if (!variables) return 1;
  std::vector<ObjectModification> changes;
  changes.reserve(variables->size());
  for (const PrintVariable& v : *variables) {
    ObjectModification change;
    change.bstrName = v.bstrName;
    change.bstrText = v.bstrValue;
    change.lKind = ObjectModification::kText;
    changes.push_back(change);
  }
  return ModifyObjects(control, changes, -1, -1);
}

int LLInvoice::PrepareVariables() {
  if (FillVariables(0) != 0) return 0;
  return FillChargeFields(0) == 0 ? 1 : 0;
}

int LLInvoice::OnRowPrinted() {
  DefineVariable(0, u"INVOICE_CHARGE_PRINTED", FormatDoubleText(m_dPrintedSum, "%.2f"));
  return 1;
}

int LLInvoice::FillPageVariables() { return FillTotalsAndSlipVariables(0) <= 0 ? 1 : 0; }

int LLInvoice::OnTableStart() { return 1; }

int LLInvoice::FetchRow(LONG rowNumber) {
  // The first fetch starts the rows afresh, with the result line pending
  // when the layout has one.
  const int resultPending = rowNumber == 0 ? m_bResultLine : !m_bResultDone;
  const int next = rowNumber == 0 ? StartRows() : NextRow();
  if (next != 0) return 0;
  if (resultPending && m_bResultDone) {
    // The result line holds the invoice total and no service: a layout
    // script has no switch to hide the last service's texts, so the row's
    // fields go out empty (the printed sum stays as it is).
    const ServiceRow last = m_row;
    const int obligationNo = m_bRowObligationNo;
    ClearServiceRow();
    FillFields(0);
    DefineField(0, ServiceRow::kFieldNames[ServiceRow::kTextCount], u"");
    m_row = last;
    m_bRowObligationNo = obligationNo;
    return 1;
  }
  FillFields(0);
  return 1;
}
