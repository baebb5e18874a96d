#include "model/CCorvanta.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "common/ComMethodFrame.h"
#include "common/FileHelpers.h"
#include "common/MessageTable.h"
#include "common/ModuleFolder.h"
#include "common/SEH_Exception.h"
#include "comrt/codepage.h"
#include "comrt/format.hpp"
#include "model/CMDInvoiceRequest.h"
#include "model/CMDInvoiceResult.h"
#include "model/ManagerCall.h"
#include "model/ManagerSubsystems.h"
#include "model/MethodTrace.h"
#include "model/RequestSchemaVersion.h"
#include "model/XmlFileText.h"

namespace {

using manager_call::BusyScope;
using manager_call::kHiddenText;
using Traced = method_trace::TraceOf<ICorvanta>;

std::u16string_view TextOf(BSTR text) { return {text ? text : u"", SysStringLen(text)}; }

// Messages of a stored file that was not read.
constexpr LONG kMsgNotWellFormed = 113;
constexpr LONG kMsgEmptyFile = 124;
constexpr LONG kMsgNotRegularFile = 125;
constexpr LONG kMsgFileTooLarge = 126;
constexpr LONG kMsgUnreadableFile = 127;

// The abort info of a stored file that gave no text: it names the file and
// says why.
LONG RefuseStoredFile(InvoiceBase& log, const CBstrEx& path, const XmlFileRead& read) {
  const std::string file = path.ToUtf8();
  switch (read.refusal) {
    case XmlFileRefusal::kNotRegular:
      return log.SetAbortInfo(0, kMsgNotRegularFile, file);
    case XmlFileRefusal::kEmpty:
      return log.SetAbortInfo(0, kMsgEmptyFile, file);
    case XmlFileRefusal::kTooLarge:
      return log.SetAbortInfo(
          0, kMsgFileTooLarge, file, comrt::format("%llu", read.size),
          comrt::format("%llu", static_cast<unsigned long long>(kMaxXmlFileBytes)));
    case XmlFileRefusal::kNotUtf8:
      // Refused as a document that is not well formed.
      return log.SetAbortInfo(0, kMsgNotWellFormed, comrt::format("%d", kXmlFileEncodingCode),
                              comrt::format("file: '%s'\terrorCode: '0x%08x'\t", file,
                                            static_cast<unsigned>(kXmlFileEncodingCode)) +
                                  read.report);
    case XmlFileRefusal::kUnreadable:
    case XmlFileRefusal::kNone:
      break;
  }
  return log.SetAbortInfo(0, kMsgUnreadableFile, file, read.report);
}

}  // namespace

// ---- Lifetime ------------------------------------------------------------------

CCorvanta::CCorvanta() : m_pLog(std::make_shared<InvoiceBase>()) {
  InstallSeTranslator(0, 0);
  SetPropertyDefaults();
}

CCorvanta::~CCorvanta() = default;

void CCorvanta::SetPropertyDefaults() {
  m_eForceOutput = 0;
  m_eModus = enProduction;
  m_lPrintCopies = 1;
  m_ePrintPreview = enNo;
  m_eModuleLanguage = enGerman;
  m_eDistribution = enDistributionBPost;
}

HRESULT CCorvanta::FinalConstruct() {
  CComObject<CMDInvoiceRequest>* request = nullptr;
  HRESULT hr = CComObject<CMDInvoiceRequest>::CreateInstance(&request);
  if (FAILED(hr)) return hr;
  request->AddRef();
  request->m_pLog = m_pLog;
  request->m_pOwnerBusy = &m_bBusy;
  m_pRequest = request;

  CComObject<CMDInvoiceResult>* result = nullptr;
  hr = CComObject<CMDInvoiceResult>::CreateInstance(&result);
  if (FAILED(hr)) return hr;  // FinalRelease, run by the failed creation, gives the request back
  result->AddRef();
  result->SetRequest(m_pRequest);
  result->m_pLog = m_pLog;
  m_pResult = result;

  const ManagerSubsystems& subsystems = GetManagerSubsystems();
  if (subsystems.makeDocument) m_pDocument = subsystems.makeDocument(*this);
  if (m_pDocument && subsystems.makeMailbox)
    m_pMailbox = subsystems.makeMailbox(*this, *m_pDocument);
  if (subsystems.makePrinting) m_pPrinting = subsystems.makePrinting(*this);
  if (subsystems.makeProgress) m_progress = TransferProgress(subsystems.makeProgress());
  return S_OK;
}

void CCorvanta::FinalRelease() {
  RunUnderCatchSet(CORVANTA_CATCH_SITE, [&] {
    // The mailbox ends its stored-document walk and logs every connected
    // mailbox out.
    m_pMailbox.reset();
  });
  RunUnderCatchSet(CORVANTA_CATCH_SITE, [&] {
    // The printing gives up the form printer it caches.
    m_pPrinting.reset();
  });
  RunUnderCatchSet(CORVANTA_CATCH_SITE, [&] { m_pDocument.reset(); });
  RunUnderCatchSet(CORVANTA_CATCH_SITE, [&] {
    CComObject<CMDInvoiceRequest>* request = m_pRequest;
    m_pRequest = nullptr;
    if (request) {
      request->m_pOwnerBusy = nullptr;  // the request may outlive its manager
      request->Release();
    }
  });
  RunUnderCatchSet(CORVANTA_CATCH_SITE, [&] {
    CComObject<CMDInvoiceResult>* result = m_pResult;
    m_pResult = nullptr;
    if (result) result->Release();
  });
}

const char* CCorvanta::RegistryScript() {
  // resources/registry/Corvanta.rgs, made into a string literal by the build.
  static constexpr const char kScript[] =
#include "Corvanta.rgs.inc"
      ;
  return kScript;
}

// ---- Error support -------------------------------------------------------------

HRESULT CCorvanta::ReportError(HRESULT code) {
  return ReportAbortError(code, IID_ICorvanta, CLSID_Corvanta);
}

HRESULT CCorvanta::InterfaceSupportsErrorInfo(REFIID riid) {
  return IsEqualGUID(riid, IID_ICorvanta) ? S_OK : S_FALSE;
}

HRESULT CCorvanta::GetAbortInfo(BSTR* pbstrAbort, VARIANT_BOOL* pbStatus) {
  return GetAbortInfoFramed(pbstrAbort, pbStatus, [this](HRESULT c) { return ReportError(c); });
}

// ---- Helpers -------------------------------------------------------------------

void CCorvanta::FormatModuleVersionText(CBstrEx& text) {
  std::u16string joined = u"MDInvoiceRequest";
  joined += kModuleVersion;
  joined += u" ";
  joined += u"ATL Module";
  if (joined.size() >= static_cast<size_t>(kMaxModuleVersionTextChars))
    joined.resize(kMaxModuleVersionTextChars);
  text = CBstrEx(std::u16string_view(joined));
}

bool CCorvanta::HasDebugFile() {
  return FileExists(GetModuleFolder() + CBstrEx(std::string_view(InvoiceBase::kDebugLogName)));
}

void CCorvanta::ForgetCurrentInvoice() {
  // A running output keeps the request it works on.
  if (m_pRequest != nullptr && !m_bBusy) m_pRequest->Reset();
}

// ---- Request creation ------------------------------------------------------------

HRESULT CCorvanta::get_CreateMDInvoiceRequest(LanguageType eLanguage, BSTR bstrSoftwarePackage,
                                              LONG lSoftwareVersion, LONG lSoftwareID,
                                              IMDInvoiceRequest** ppIMDInvoiceRequest) {
  ComMethodFrame frame;
  bool document = false;
  // A document given as text stays out of the trace; a file path is shown.
  bool documentAsText = false;
  frame.Run(CORVANTA_CATCH_SITE, [&](HRESULT& hr) {
    if (ppIMDInvoiceRequest == nullptr) {
      hr = E_POINTER;
      return;
    }
    *ppIMDInvoiceRequest = nullptr;

    // The document, a stored file's or the caller's text, in UTF-8 as the
    // parser takes it: both take the same road from here. A text too long
    // for a path is a document, read where the caller holds it.
    const std::u16string_view given =
        bstrSoftwarePackage != nullptr
            ? std::u16string_view(bstrSoftwarePackage, SysStringLen(bstrSoftwarePackage))
            : std::u16string_view();
    const bool documentGiven = given.size() > static_cast<std::size_t>(kMaxPathChars);
    const CBstrEx argument = documentGiven ? CBstrEx() : CBstrEx(bstrSoftwarePackage, true);
    std::string documentBytes;
    DocumentText documentView{std::string_view()};
    CBstrEx filePath;
    if (documentGiven) {
      document = documentAsText = true;
      // The caller's text is read where the caller holds it: a large one is
      // never held a second time, in UTF-8.
      documentView = given;
    } else if (FileExists(argument)) {
      // An existing path is a stored document, whatever it holds: one that
      // cannot be read as a document is refused, never taken for a package
      // name with the earlier invoice still current.
      document = true;
      filePath = argument;
      XmlFileRead read;
      documentBytes = LoadXmlFileBytes(argument, &read);
      documentView = documentBytes;
      if (read.refusal != XmlFileRefusal::kNone) {
        ForgetCurrentInvoice();
        hr = RefuseStoredFile(*m_pLog, filePath, read);
        return;
      }
    }

    if (document) {
      LONG version = 0;
      CBstrEx foundTag;
      const bool unnamed = documentView.IsWide()
                               ? FindRequestSchemaVersion(documentView.Utf16(), version, foundTag)
                               : FindRequestSchemaVersion(documentView.Utf8(), version, foundTag);
      if (unnamed) {
        ForgetCurrentInvoice();
        hr = m_pLog->SetAbortInfo(0, 114, filePath.ToUtf8());
        return;
      }
      if (version != kSchemaVersion) {
        ForgetCurrentInvoice();
        hr = m_pLog->SetAbortInfo(0, 112, comrt::format("%d", version),
                                  comrt::format("%d", kSchemaVersion));
        return;
      }
    }

    // Busy or without a request: nothing is handed out and hr stays E_FAIL.
    if (m_pRequest == nullptr || m_bBusy) return;
    hr = m_pRequest->QueryInterface(IID_IMDInvoiceRequest,
                                    reinterpret_cast<void**>(ppIMDInvoiceRequest));
    if (FAILED(hr)) return;

    m_pRequest->m_eLanguage = eLanguage;
    m_pRequest->m_bstrSoftwarePackage = document ? CBstrEx(u"") : argument;
    m_pRequest->m_lSoftwareVersion = lSoftwareVersion;
    m_pRequest->m_lSoftwareID = lSoftwareID;
    m_pRequest->m_bDebug = HasDebugFile() ? 1 : 0;
    m_pLog->m_eLanguage = m_eModuleLanguage;
    // For a document the version argument is the loader's mode.
    if (document) hr = LoadRequestFromDocument(documentView, lSoftwareVersion);
  });

  // A failed call hands nothing out; a positive loader code (a document
  // that is not well formed or not valid) still hands the request out.
  if (frame.hr < 0 && ppIMDInvoiceRequest != nullptr && *ppIMDInvoiceRequest != nullptr) {
    (*ppIMDInvoiceRequest)->Release();
    *ppIMDInvoiceRequest = nullptr;
  }
  return frame.Finish(
      nullptr, [this](HRESULT c) { return ReportError(c); }, m_pLog.get(), m_lTraceTaskId,
      [&] {
        const std::u16string_view shown =
            documentAsText ? kHiddenText : TextOf(bstrSoftwarePackage);
        const void* handedOut = ppIMDInvoiceRequest ? *ppIMDInvoiceRequest : nullptr;
        return Traced::get_CreateMDInvoiceRequest::Line(frame.hr, eLanguage, shown,
                                                        lSoftwareVersion, lSoftwareID, handedOut);
      });
}

// ---- Properties -------------------------------------------------------------------

namespace {

// The frame of a property: no validation, S_OK, one trace line written after
// the change with the value read or written as its last field. A null
// out-parameter gives E_POINTER rather than a write through it.
template <class Body, class Trace>
HRESULT PropertyFrame(CCorvanta& self, bool outMissing, Body&& body, Trace&& trace) {
  ComMethodFrame frame;
  frame.Run(CORVANTA_CATCH_SITE, [&](HRESULT& hr) {
    if (outMissing) {
      hr = E_POINTER;
      return;
    }
    body();
    hr = S_OK;
  });
  return frame.Finish(
      nullptr, [&self](HRESULT c) { return self.ReportError(c); }, self.m_pLog.get(),
      self.m_lTraceTaskId, [&] { return trace(frame.hr); });
}

// A put has no out-parameter to miss.
constexpr bool kPut = false;

}  // namespace

HRESULT CCorvanta::get_Modus(ModusType* peModus) {
  return PropertyFrame(
      *this, peModus == nullptr, [&] { *peModus = m_eModus; },
      [&](HRESULT hr) { return Traced::get_Modus::Line(hr, m_eModus); });
}

HRESULT CCorvanta::put_Modus(ModusType eModus) {
  return PropertyFrame(
      *this, kPut, [&] { m_eModus = eModus; },
      [&](HRESULT hr) { return Traced::put_Modus::Line(hr, eModus); });
}

HRESULT CCorvanta::get_PrintCopies(LONG* plPrintCopies) {
  return PropertyFrame(
      *this, plPrintCopies == nullptr, [&] { *plPrintCopies = m_lPrintCopies; },
      [&](HRESULT hr) { return Traced::get_PrintCopies::Line(hr, m_lPrintCopies); });
}

HRESULT CCorvanta::put_PrintCopies(LONG lPrintCopies) {
  return PropertyFrame(
      *this, kPut, [&] { m_lPrintCopies = lPrintCopies; },
      [&](HRESULT hr) { return Traced::put_PrintCopies::Line(hr, lPrintCopies); });
}

HRESULT CCorvanta::get_PrintPreview(YesNoType* pePrintPreview) {
  return PropertyFrame(
      *this, pePrintPreview == nullptr, [&] { *pePrintPreview = m_ePrintPreview; },
      [&](HRESULT hr) { return Traced::get_PrintPreview::Line(hr, m_ePrintPreview); });
}

HRESULT CCorvanta::put_PrintPreview(YesNoType ePrintPreview) {
  return PropertyFrame(
      *this, kPut, [&] { m_ePrintPreview = ePrintPreview; },
      [&](HRESULT hr) { return Traced::put_PrintPreview::Line(hr, ePrintPreview); });
}

HRESULT CCorvanta::get_ModuleLanguage(LanguageType* peLanguage) {
  return PropertyFrame(
      *this, peLanguage == nullptr, [&] { *peLanguage = m_eModuleLanguage; },
      [&](HRESULT hr) { return Traced::get_ModuleLanguage::Line(hr, m_eModuleLanguage); });
}

HRESULT CCorvanta::put_ModuleLanguage(LanguageType eLanguage) {
  return PropertyFrame(
      *this, kPut,
      [&] {
        m_eModuleLanguage = eLanguage;
        m_pLog->m_eLanguage = eLanguage;
        if (m_pRequest) m_pRequest->m_eLanguage = eLanguage;
      },
      [&](HRESULT hr) { return Traced::put_ModuleLanguage::Line(hr, eLanguage); });
}

HRESULT CCorvanta::get_ModuleVersion(BSTR* pbstrVersion) {
  return PropertyFrame(
      *this, pbstrVersion == nullptr, [&] { *pbstrVersion = CBstrEx(kModuleVersion).Detach(); },
      [&](HRESULT hr) { return Traced::get_ModuleVersion::Line(hr, kModuleVersion); });
}

HRESULT CCorvanta::get_ModuleVersionText(BSTR* pbstrVersionText) {
  CBstrEx text;
  return PropertyFrame(
      *this, pbstrVersionText == nullptr,
      [&] {
        FormatModuleVersionText(text);
        *pbstrVersionText = text.Copy();
      },
      [&](HRESULT hr) { return Traced::get_ModuleVersionText::Line(hr, text.View()); });
}

HRESULT CCorvanta::get_EnableLog(YesNoType* peEnableLog) {
  YesNoType value = enNo;
  return PropertyFrame(
      *this, peEnableLog == nullptr,
      [&] {
        value = m_pLog->m_bLogging ? enYes : enNo;
        *peEnableLog = value;
      },
      [&](HRESULT hr) { return Traced::get_EnableLog::Line(hr, value); });
}

HRESULT CCorvanta::put_EnableLog(YesNoType eEnableLog) {
  // The debug file keeps logging on, however the caller sets it; the test
  // is made afresh on every call.
  return PropertyFrame(
      *this, kPut, [&] { m_pLog->m_bLogging = (eEnableLog == enYes || HasDebugFile()) ? 1 : 0; },
      [&](HRESULT hr) { return Traced::put_EnableLog::Line(hr, eEnableLog); });
}

HRESULT CCorvanta::get_ForceOutput(YesNoType* peForceOutput) {
  YesNoType value = enNo;
  return PropertyFrame(
      *this, peForceOutput == nullptr,
      [&] {
        value = m_eForceOutput != 0 ? enYes : enNo;
        *peForceOutput = value;
      },
      [&](HRESULT hr) { return Traced::get_ForceOutput::Line(hr, value); });
}

HRESULT CCorvanta::put_ForceOutput(YesNoType eForceOutput) {
  return PropertyFrame(
      *this, kPut, [&] { m_eForceOutput = eForceOutput == enYes ? 1 : 0; },
      [&](HRESULT hr) { return Traced::put_ForceOutput::Line(hr, eForceOutput); });
}

// ---- Operations of the printing, XML and mailbox subsystems ----------------------
//
// Each goes to the subsystem the server module handed over: GetXmlContent
// and the load to the manager's document (m_pDocument), Store, Send and the
// stored-document walk to its mailbox (m_pMailbox), the print calls to its
// printing (m_pPrinting). Without it the XML
// and mailbox operations answer E_NOTIMPL through the common frame, and
// printing answers with abort info in the caller's language that says
// printing is not available; the
// trace of Print and GetXmlContent shows 0 for the values they do not
// produce, that of Store and of the document walk their inputs only. The print calls raise
// the busy flag for their run, so that CreateMDInvoiceRequest refuses while
// they work.

namespace {

// "Printing is not available" in the message tables.
constexpr LONG kMsgPrintingNotAvailable = 399;

template <class Body, class Trace>
HRESULT Unavailable(CCorvanta& self, VARIANT_BOOL* pbStatus, Body&& body, Trace&& trace) {
  ComMethodFrame frame;
  frame.Run(CORVANTA_CATCH_SITE, body);
  return frame.Finish(
      pbStatus, [&self](HRESULT c) { return self.ReportError(c); }, self.m_pLog.get(),
      self.m_lTraceTaskId, [&] { return trace(frame.hr); });
}

template <class Trace>
HRESULT NotImplemented(CCorvanta& self, VARIANT_BOOL* pbStatus, Trace&& trace) {
  return Unavailable(
      self, pbStatus, [](HRESULT& hr) { hr = E_NOTIMPL; }, trace);
}

template <class Trace>
HRESULT PrintingNotAvailable(CCorvanta& self, LanguageType language, VARIANT_BOOL* pbStatus,
                             Trace&& trace) {
  return Unavailable(
      self, pbStatus,
      [&](HRESULT& hr) {
        hr = self.m_pLog->SetAbortInfoText(LoadLanguageString(language, kMsgPrintingNotAvailable),
                                           E_NOTIMPL);
      },
      trace);
}

}  // namespace

HRESULT CCorvanta::Print(BSTR bstrPrintTemplate, YesNoType ePrintSetup, YesNoType eSortServices,
                         BSTR bstrSenderID, IAddress* pIReceiverAddress, LONG lHWND,
                         LONG* plTimestamp, IMDInvoiceResult** ppIMDInvoiceResult,
                         VARIANT_BOOL* pbStatus) {
  if (m_pPrinting)
    return m_pPrinting->Print(bstrPrintTemplate, ePrintSetup, eSortServices, bstrSenderID,
                              pIReceiverAddress, lHWND, plTimestamp, ppIMDInvoiceResult, pbStatus);
  BusyScope busy(m_bBusy);
  return PrintingNotAvailable(*this, m_pLog->m_eLanguage, pbStatus, [&](HRESULT hr) {
    return Traced::Print::Line(hr, TextOf(bstrPrintTemplate), ePrintSetup, eSortServices,
                               TextOf(bstrSenderID), pIReceiverAddress, lHWND, 0, nullptr);
  });
}

namespace {

// PrintAdjust and PrintSetup take the same arguments and differ only in
// the printing's method they go to and in the name they trace.
template <class TracedMethod>
HRESULT AdjustOrSetup(CCorvanta& self,
                      HRESULT (PrintingPort::*call)(RequestType, LanguageType, BSTR, VARIANT_BOOL*),
                      RequestType eRequestType, LanguageType eLanguage, BSTR bstrINIPath,
                      VARIANT_BOOL* pbStatus) {
  if (self.m_pPrinting)
    return (*self.m_pPrinting.*call)(eRequestType, eLanguage, bstrINIPath, pbStatus);
  BusyScope busy(self.m_bBusy);
  return PrintingNotAvailable(self, eLanguage, pbStatus, [&](HRESULT hr) {
    return TracedMethod::Line(hr, eRequestType, eLanguage, TextOf(bstrINIPath));
  });
}

}  // namespace

HRESULT CCorvanta::PrintAdjust(RequestType eRequestType, LanguageType eLanguage, BSTR bstrINIPath,
                               VARIANT_BOOL* pbStatus) {
  return AdjustOrSetup<Traced::PrintAdjust>(*this, &PrintingPort::PrintAdjust, eRequestType,
                                            eLanguage, bstrINIPath, pbStatus);
}

HRESULT CCorvanta::PrintSetup(RequestType eRequestType, LanguageType eLanguage, BSTR bstrINIPath,
                              VARIANT_BOOL* pbStatus) {
  return AdjustOrSetup<Traced::PrintSetup>(*this, &PrintingPort::PrintSetup, eRequestType,
                                           eLanguage, bstrINIPath, pbStatus);
}

HRESULT CCorvanta::GetXmlContent(BSTR* pbstrXml, LONG* plValidationError, LONG* plTimestamp,
                                 IMDInvoiceResult** ppIMDInvoiceResult, VARIANT_BOOL* pbStatus) {
  if (m_pDocument)
    return m_pDocument->GetXmlContent(pbstrXml, plValidationError, plTimestamp, ppIMDInvoiceResult,
                                      pbStatus);
  return NotImplemented(*this, pbStatus, [&](HRESULT hr) {
    return Traced::GetXmlContent::Line(hr, kHiddenText, 0, 0, nullptr);
  });
}

HRESULT CCorvanta::LoadRequestFromDocument(const DocumentText& document, LONG loadMode) {
  if (m_pDocument) return m_pDocument->LoadRequest(document, loadMode);
  return E_NOTIMPL;
}

HRESULT CCorvanta::Store(BSTR bstrUsername, BSTR bstrPassword, BSTR bstrMailboxClsid,
                         DistributionType eDistribution, BSTR* pbstrXml, LONG* plValidationError,
                         LONG* plTimestamp, IMDInvoiceResult** ppIMDInvoiceResult,
                         VARIANT_BOOL* pbStatus) {
  if (m_pMailbox)
    return m_pMailbox->Store(bstrUsername, bstrPassword, bstrMailboxClsid, eDistribution, pbstrXml,
                             plValidationError, plTimestamp, ppIMDInvoiceResult, pbStatus);
  // Without a mailbox the line has always shown the inputs only.
  return NotImplemented(*this, pbStatus, [&](HRESULT hr) {
    return Traced::Store::InputsLine(hr, TextOf(bstrUsername), kHiddenText,
                                     TextOf(bstrMailboxClsid), eDistribution);
  });
}

HRESULT CCorvanta::Send(BSTR bstrUsername, BSTR bstrPassword, BSTR bstrMailboxClsid, LONG lHWND,
                        VARIANT_BOOL* pbStatus) {
  if (m_pMailbox)
    return m_pMailbox->Send(bstrUsername, bstrPassword, bstrMailboxClsid, lHWND, pbStatus);
  return NotImplemented(*this, pbStatus, [&](HRESULT hr) {
    return Traced::Send::Line(hr, TextOf(bstrUsername), kHiddenText, TextOf(bstrMailboxClsid),
                              lHWND);
  });
}

HRESULT CCorvanta::GetFirstDocumentInfo(LONG lSentBeforeFilter, BSTR* pbstrInvoiceID,
                                        BSTR* bstrSenderEanParty, LONG* plTimestamp,
                                        VARIANT_BOOL* pbStatus) {
  if (m_pMailbox)
    return m_pMailbox->GetFirstDocumentInfo(lSentBeforeFilter, pbstrInvoiceID, bstrSenderEanParty,
                                            plTimestamp, pbStatus);
  // Without a mailbox the line has always shown the inputs only.
  return NotImplemented(*this, pbStatus, [&](HRESULT hr) {
    return Traced::GetFirstDocumentInfo::InputsLine(hr, lSentBeforeFilter);
  });
}

HRESULT CCorvanta::GetNextDocumentInfo(BSTR* pbstrInvoiceID, BSTR* bstrSenderEanParty,
                                       LONG* plTimestamp, VARIANT_BOOL* pbStatus) {
  if (m_pMailbox)
    return m_pMailbox->GetNextDocumentInfo(pbstrInvoiceID, bstrSenderEanParty, plTimestamp,
                                           pbStatus);
  // Without a mailbox the line has always shown the inputs only (none).
  return NotImplemented(*this, pbStatus,
                        [&](HRESULT hr) { return Traced::GetNextDocumentInfo::InputsLine(hr); });
}

// ---- The hand-over ---------------------------------------------------------------

namespace {

ManagerSubsystems& Subsystems() noexcept {
  static ManagerSubsystems subsystems;
  return subsystems;
}

}  // namespace

const ManagerSubsystems& GetManagerSubsystems() noexcept { return Subsystems(); }

void SetManagerSubsystems(const ManagerSubsystems& subsystems) noexcept {
  Subsystems() = subsystems;
}
