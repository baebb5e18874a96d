// The manager's road from the request to its document: finalisation and the
// writer (MakeXml), and the document handed to the caller (GetXmlContent).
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
#include "xml/MDInvoiceRequestXml.h"

namespace {

// The validation code of a finalisation that let no document be written,
// and of an export that gave no text.
constexpr LONG kNoDocumentCode = -4243;
constexpr LONG kMsgNotValid = 113;
// "The invoice holds no service: every service was refused or none given."
constexpr LONG kMsgNoServices = 122;

// The text of the generator's software element carries the export mark in
// front of the module version text. Only that element is touched: the same
// words in a remark or a service text stay as written.
void MarkExport(CBstrEx& xml, LONG validationError) {
  CBstrEx versionText;
  CCorvanta::FormatModuleVersionText(versionText);
  std::u16string mark = comrt::format16(u"export(err=0x%x): ", validationError);
  mark += versionText.View();
  if (mark.size() >= static_cast<size_t>(CCorvanta::kMaxModuleVersionTextChars))
    mark.resize(CCorvanta::kMaxModuleVersionTextChars);

  const std::u16string_view text = xml.View();
  const size_t element = text.find(u"<invoice:software");
  if (element == std::u16string_view::npos) return;
  const size_t open = text.find(u'>', element);
  if (open == std::u16string_view::npos || text[open - 1] == u'/') return;
  const size_t close = text.find(u"</invoice:software>", open);
  if (close == std::u16string_view::npos) return;

  std::u16string content(text.substr(open + 1, close - open - 1));
  const std::u16string_view old = versionText.View();
  if (old.empty()) return;
  bool changed = false;
  for (size_t at = content.find(old); at != std::u16string::npos;
       at = content.find(old, at + mark.size())) {
    content.replace(at, old.size(), mark);
    changed = true;
  }
  if (!changed) return;
  // The document can be megabytes long: it is copied once, straight into
  // the new text.
  const std::u16string_view head = text.substr(0, open + 1);
  const std::u16string_view tail = text.substr(close);
  const size_t length = head.size() + content.size() + tail.size();
  BSTR marked = SysAllocStringLen(nullptr, static_cast<UINT>(length));
  if (marked == nullptr) _com_issue_error(E_OUTOFMEMORY);
  OLECHAR* out = marked;
  out = std::copy(head.begin(), head.end(), out);
  out = std::copy(content.begin(), content.end(), out);
  std::copy(tail.begin(), tail.end(), out);
  xml = CBstrEx(marked, false);
}

// The abort text as one line of the session log.
std::string OneLine(std::string text) {
  for (char& c : text) {
    if (c == '\r') c = ' ';
    if (c == '\n') c = '#';
  }
  return text;
}

}  // namespace

LONG CCorvanta::MakeXml(LONG* plTimestamp, CBstrEx* pbstrXml, LONG* plValidationError) {
  if (m_pRequest == nullptr) _com_issue_error(E_POINTER);
  // A document needs a service: say so rather than let the schema complain
  // of what the missing services leave out.
  if (!m_pRequest->HasServices()) {
    *plValidationError = kNoDocumentCode;
    return m_pLog->SetAbortInfo(0, kMsgNoServices);
  }
  const bool force = m_eForceOutput != 0;
  const YesNoType forceOutput = force ? enYes : enNo;
  LONG status = m_pRequest->FinalizeInvoice(&forceOutput, plValidationError);
  const bool write = force ? status >= 0 : status == 0;
  if (!write) {
    if (*plValidationError == 0) *plValidationError = kNoDocumentCode;
    return status;
  }

  MDInvoiceRequestXml writer;
  LONG writerValidation = 0;
  const LONG written = writer.CreateXml(this, plTimestamp, pbstrXml, &writerValidation);
  if (*plValidationError == 0) *plValidationError = writerValidation;
  if (written != 0 && status == 0) status = written;
  return status;
}

HRESULT CCorvanta::XmlGetXmlContent(BSTR* pbstrXml, LONG* plValidationError, LONG* plTimestamp,
                                    IMDInvoiceResult** ppIMDInvoiceResult, VARIANT_BOOL* pbStatus) {
  manager_call::BusyScope busy(m_bBusy);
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
    const LONG r = MakeXml(&made, &xml, &validation);
    *plValidationError = validation;

    if (!xml.IsEmpty()) {
      const bool marked =
          RunUnderCatchSet(CORVANTA_CATCH_SITE, [&] { MarkExport(xml, validation); });
      if (!marked) m_pLog->LogMessage(OneLine(GetAbortText()), AbortInfo::lastCode);
    }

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
      hr = m_pLog->SetAbortInfo(0, kMsgNotValid, comrt::format("%d", validation),
                                "empty XML stream due to insufficient memory");
  });
  // The result object goes out whatever the result.
  frame.Run(CORVANTA_CATCH_SITE, [&](HRESULT&) {
    if (ppIMDInvoiceResult == nullptr) return;
    *ppIMDInvoiceResult = nullptr;
    if (m_pResult == nullptr) return;
    if (SUCCEEDED(m_pResult->QueryInterface(IID_IMDInvoiceResult,
                                            reinterpret_cast<void**>(ppIMDInvoiceResult))))
      handedOut = *ppIMDInvoiceResult;
  });
  return frame.Finish(
      pbStatus, [this](HRESULT c) { return ReportError(c); }, m_pLog.get(), m_lTraceTaskId,
      [&] {
        return comrt::format("%d\tICorvanta\tGetXmlContent\t%ls\t%d\t%d\t%x", frame.hr,
                             manager_call::kHiddenText, validation, timestamp,
                             static_cast<const void*>(handedOut));
      });
}
