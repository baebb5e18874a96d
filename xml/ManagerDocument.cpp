// The manager's road from the request to its document: finalisation and the
// writer (MakeXml), the document handed to the caller (GetXmlContent), and
// the hand-over of a stored document to the loader.
#include "xml/ManagerDocument.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "common/AbortInfo.h"
#include "common/ComMethodFrame.h"
#include "comrt/format.hpp"
#include "model/CCorvanta.h"
#include "model/CMDInvoiceRequest.h"
#include "model/CMDInvoiceResult.h"
#include "model/ManagerCall.h"
#include "model/MethodTrace.h"
#include "model/XmlFileText.h"
#include "xml/MDInvoiceRequestXml.h"
#include "xml/MDInvoiceResponseXml.h"
#include "xml/XmlBase.h"

namespace {

using Traced = method_trace::TraceOf<ICorvanta>;

// The validation code of a finalisation that let no document be written,
// and of an export that gave no text.
constexpr LONG kNoDocumentCode = -4243;
constexpr LONG kMsgNotValid = 113;
// "The invoice holds no service: every service was refused or none given."
constexpr LONG kMsgNoServices = 122;

}  // namespace

ManagerDocument::ManagerDocument(CCorvanta& manager) : m_manager(manager) {}

LONG ManagerDocument::MakeXml(LONG* plTimestamp, CBstrEx* pbstrXml, LONG* plValidationError,
                              bool markExport) {
  CMDInvoiceRequest* const request = m_manager.m_pRequest;
  if (request == nullptr) _com_issue_error(E_POINTER);
  InvoiceBase& log = *m_manager.m_pLog;
  // A document needs a service: say so rather than let the schema complain
  // of what the missing services leave out.
  if (!request->HasServices()) {
    *plValidationError = kNoDocumentCode;
    return log.SetAbortInfo(0, kMsgNoServices);
  }
  const bool force = m_manager.m_eForceOutput != 0;
  const YesNoType forceOutput = force ? enYes : enNo;
  LONG status = request->FinalizeInvoice(&forceOutput, plValidationError);
  if (!request->FinalizedForOutput(status, force)) {
    if (*plValidationError == 0) *plValidationError = kNoDocumentCode;
    return status;
  }

  MDInvoiceRequestXml writer;
  if (markExport) writer.MarkExport(*plValidationError);
  const std::size_t services = requestxml::ServiceCount(*request);
  if (m_lastServices > 0 && services > 0)
    writer.ReserveChars(
        static_cast<std::size_t>(static_cast<double>(m_lastChars) * services / m_lastServices));
  LONG writerValidation = 0;
  const LONG written = writer.CreateXml(&m_manager, plTimestamp, pbstrXml, &writerValidation);
  if (!pbstrXml->IsEmpty()) {
    m_lastChars = static_cast<std::size_t>(pbstrXml->Length());
    m_lastServices = services;
  }
  if (*plValidationError == 0) *plValidationError = writerValidation;
  if (written != 0 && status == 0) status = written;
  return status;
}

HRESULT ManagerDocument::GetXmlContent(BSTR* pbstrXml, LONG* plValidationError, LONG* plTimestamp,
                                       IMDInvoiceResult** ppIMDInvoiceResult,
                                       VARIANT_BOOL* pbStatus) {
  CCorvanta& manager = m_manager;
  manager_call::BusyScope busy(manager.m_bBusy);
  LONG validation = 0;
  LONG timestamp = 0;
  IMDInvoiceResult* handedOut = nullptr;
  ComMethodFrame frame;
  frame.Run(CORVANTA_CATCH_SITE, [&](HRESULT& hr) {
    if (pbstrXml == nullptr || plValidationError == nullptr || plTimestamp == nullptr) {
      hr = E_POINTER;
      return;
    }
    *pbstrXml = nullptr;
    *plValidationError = 0;
    *plTimestamp = 0;

    CBstrEx xml;
    LONG made = 0;
    // The writer puts the export mark into the generator's software text.
    const LONG r = MakeXml(&made, &xml, &validation, true);
    *plValidationError = validation;

    if (r < 0) {
      hr = r;
      return;
    }
    hr = r;
    if (!xml.IsEmpty()) {
      timestamp = made;
      *plTimestamp = timestamp;
      *pbstrXml = xml.Detach();
      return;
    }
    if (validation == 0) validation = kNoDocumentCode;
    *plValidationError = validation;
    if (r == 0)
      hr = manager.m_pLog->SetAbortInfo(0, kMsgNotValid, comrt::format("%d", validation),
                                        "empty XML stream due to insufficient memory");
  });
  // The result object goes out whatever the result.
  frame.Run(CORVANTA_CATCH_SITE, [&](HRESULT&) {
    handedOut = manager_call::HandOutResult(manager.m_pResult, ppIMDInvoiceResult);
  });
  return frame.Finish(
      pbStatus, [&manager](HRESULT c) { return manager.ReportError(c); }, manager.m_pLog.get(),
      manager.m_lTraceTaskId,
      [&] {
        return Traced::GetXmlContent::Line(frame.hr, manager_call::kHiddenText, validation,
                                           timestamp, handedOut);
      });
}

HRESULT ManagerDocument::LoadRequest(const DocumentText& document, LONG loadMode) {
  // One loader per load; it keeps its schema and parse record only as long
  // as the load runs.
  MDInvoiceResponseXml loader;
  return loader.LoadRequest(&m_manager, m_manager.m_pRequest, document, loadMode);
}
