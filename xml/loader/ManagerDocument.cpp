// The manager's road from the request to its document: finalisation and the
// writer (MakeXml), the document GetXmlContent hands to the caller
// (XmlContent), and the hand-over of a stored document to the loader.
#include "xml/loader/ManagerDocument.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "common/AbortInfo.h"
#include "common/MessageNumbers.h"
#include "comrt/comdef.hpp"
#include "comrt/format.hpp"
#include "model/CMDInvoiceRequest.h"
#include "model/ManagerContext.h"
#include "model/XmlFileText.h"
#include "xml/base/XmlBase.h"
#include "xml/loader/MDInvoiceResponseXml.h"
#include "xml/writer/MDInvoiceRequestXml.h"

namespace {

// The validation code of a finalisation that let no document be written,
// and of an export that gave no text.
constexpr LONG kNoDocumentCode = -4243;

}  // namespace

ManagerDocument::ManagerDocument(ManagerContext& manager) : m_manager(manager) {}

LONG ManagerDocument::MakeXml(LONG* plTimestamp, CBstrEx* pbstrXml, LONG* plValidationError,
                              bool markExport) {
  const CMDInvoiceRequest* const request = m_manager.Request();
  if (request == nullptr) _com_issue_error(E_POINTER);
  InvoiceBase& log = m_manager.Log();
  // A document needs a service: say so rather than let the schema complain
  // of what the missing services leave out.
  if (!request->HasServices()) {
    *plValidationError = kNoDocumentCode;
    return log.SetAbortInfo(0, kMsgNoServices);
  }
  const bool force = m_manager.ForceOutput();
  const YesNoType forceOutput = force ? enYes : enNo;
  LONG status = m_manager.FinalizeInvoice(&forceOutput, plValidationError);
  if (!request->FinalizedForOutput(status, force)) {
    if (*plValidationError == 0) *plValidationError = kNoDocumentCode;
    return status;
  }
  const LONG written = WriteFinalized(plTimestamp, pbstrXml, plValidationError, markExport);
  if (written != 0 && status == 0) status = written;
  return status;
}

LONG ManagerDocument::CheckFinalizedDocument() {
  LONG timestamp = 0;
  LONG validation = 0;
  CBstrEx xml;
  const LONG written = WriteFinalized(&timestamp, &xml, &validation, false);
  if (written != 0) return written;
  if (xml.IsEmpty())
    return m_manager.Log().SetAbortInfo(0, kMsgNotWellFormedOrValid,
                                        comrt::format("%d", kNoDocumentCode),
                                        "empty XML stream due to insufficient memory");
  return validation != 0 ? LONG(S_FALSE) : 0;
}

LONG ManagerDocument::WriteFinalized(LONG* plTimestamp, CBstrEx* pbstrXml, LONG* plValidationError,
                                     bool markExport) {
  const CMDInvoiceRequest* const request = m_manager.Request();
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
  return written;
}

HRESULT ManagerDocument::XmlContent(CBstrEx& xml, LONG& validation, LONG& timestamp) {
  LONG made = 0;
  // The writer puts the export mark into the generator's software text.
  const LONG r = MakeXml(&made, &xml, &validation, true);
  if (r < 0) {
    xml = CBstrEx();
    return r;
  }
  if (!xml.IsEmpty()) {
    timestamp = made;
    return r;
  }
  if (validation == 0) validation = kNoDocumentCode;
  if (r == 0)
    return m_manager.Log().SetAbortInfo(0, kMsgNotWellFormedOrValid,
                                        comrt::format("%d", validation),
                                        "empty XML stream due to insufficient memory");
  return r;
}

HRESULT ManagerDocument::LoadRequest(const DocumentText& document, LONG loadMode) {
  // One loader per load; it keeps its schema and parse record only as long
  // as the load runs.
  MDInvoiceResponseXml loader;
  return loader.LoadRequest(&m_manager, m_manager.RequestToLoad(), document, loadMode);
}
