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
#include "common/MessageNumbers.h"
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
#include "model/TextArgument.h"
#include "model/XmlFileText.h"

namespace {

using manager_call::kHiddenText;
using Traced = method_trace::TraceOf<ICorvanta>;

std::u16string_view TextOf(BSTR text) { return {text ? text : u"", SysStringLen(text)}; }

// Messages of a stored file that was not read.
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
    case XmlFileRefusal::kEncoding:
      // Refused as a document that is not well formed.
      return log.SetAbortInfo(0, kMsgNotWellFormedOrValid,
                              comrt::format("%d", kXmlFileEncodingCode),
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

CCorvanta::CCorvanta() {
  InstallSeTranslator(0, 0);
  SetPropertyDefaults();
  m_pProgressSink = static_cast<IMailboxEvents*>(this);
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
  ManagerContext& context = *this;
  if (subsystems.makeDocument) m_pDocument = subsystems.makeDocument(context);
  m_pDocumentPort = m_pDocument.get();
  if (m_pDocument && subsystems.makeMailbox)
    m_pMailbox = subsystems.makeMailbox(context, *m_pDocument);
  if (subsystems.makePrinting) m_pPrinting = subsystems.makePrinting(context);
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
  m_pDocumentPort = nullptr;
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
    const std::u16string_view given = TextOf(bstrSoftwarePackage);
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

    if (!document) {
      // The package name goes into every document as written: a character
      // no document may hold is refused, as the setters refuse it, and no
      // request is handed out.
      if (const LONG refused = RefuseUnwritableText(m_pLog.get(), "get_CreateMDInvoiceRequest",
                                                    {{"software_package", bstrSoftwarePackage}})) {
        hr = refused;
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

template <class Work, class Trace>
HRESULT CCorvanta::Framed(VARIANT_BOOL* pbStatus, Work&& work, Trace&& trace) {
  ComMethodFrame frame;
  work(frame);
  return frame.Finish(
      pbStatus, [this](HRESULT c) { return ReportError(c); }, m_pLog.get(), m_lTraceTaskId,
      [&] { return trace(frame.hr); });
}

template <class Body, class Trace>
HRESULT CCorvanta::PropertyFrame(bool outMissing, Body&& body, Trace&& trace) {
  return Framed(
      nullptr,
      [&](ComMethodFrame& frame) {
        frame.Run(CORVANTA_CATCH_SITE, [&](HRESULT& hr) {
          if (outMissing) {
            hr = E_POINTER;
            return;
          }
          body();
          hr = S_OK;
        });
      },
      trace);
}

namespace {

// A put has no out-parameter to miss.
constexpr bool kPut = false;

}  // namespace

HRESULT CCorvanta::get_Modus(ModusType* peModus) {
  return PropertyFrame(
      peModus == nullptr, [&] { *peModus = m_eModus; },
      [&](HRESULT hr) { return Traced::get_Modus::Line(hr, m_eModus); });
}

HRESULT CCorvanta::put_Modus(ModusType eModus) {
  return PropertyFrame(
      kPut, [&] { m_eModus = eModus; },
      [&](HRESULT hr) { return Traced::put_Modus::Line(hr, eModus); });
}

HRESULT CCorvanta::get_PrintCopies(LONG* plPrintCopies) {
  return PropertyFrame(
      plPrintCopies == nullptr, [&] { *plPrintCopies = m_lPrintCopies; },
      [&](HRESULT hr) { return Traced::get_PrintCopies::Line(hr, m_lPrintCopies); });
}

HRESULT CCorvanta::put_PrintCopies(LONG lPrintCopies) {
  return PropertyFrame(
      kPut, [&] { m_lPrintCopies = lPrintCopies; },
      [&](HRESULT hr) { return Traced::put_PrintCopies::Line(hr, lPrintCopies); });
}

HRESULT CCorvanta::get_PrintPreview(YesNoType* pePrintPreview) {
  return PropertyFrame(
      pePrintPreview == nullptr, [&] { *pePrintPreview = m_ePrintPreview; },
      [&](HRESULT hr) { return Traced::get_PrintPreview::Line(hr, m_ePrintPreview); });
}

HRESULT CCorvanta::put_PrintPreview(YesNoType ePrintPreview) {
  return PropertyFrame(
      kPut, [&] { m_ePrintPreview = ePrintPreview; },
      [&](HRESULT hr) { return Traced::put_PrintPreview::Line(hr, ePrintPreview); });
}

HRESULT CCorvanta::get_ModuleLanguage(LanguageType* peLanguage) {
  return PropertyFrame(
      peLanguage == nullptr, [&] { *peLanguage = m_eModuleLanguage; },
      [&](HRESULT hr) { return Traced::get_ModuleLanguage::Line(hr, m_eModuleLanguage); });
}

HRESULT CCorvanta::put_ModuleLanguage(LanguageType eLanguage) {
  return PropertyFrame(
      kPut,
      [&] {
        m_eModuleLanguage = eLanguage;
        m_pLog->m_eLanguage = eLanguage;
        if (m_pRequest) m_pRequest->m_eLanguage = eLanguage;
      },
      [&](HRESULT hr) { return Traced::put_ModuleLanguage::Line(hr, eLanguage); });
}

HRESULT CCorvanta::get_ModuleVersion(BSTR* pbstrVersion) {
  return PropertyFrame(
      pbstrVersion == nullptr, [&] { *pbstrVersion = CBstrEx(kModuleVersion).Detach(); },
      [&](HRESULT hr) { return Traced::get_ModuleVersion::Line(hr, kModuleVersion); });
}

HRESULT CCorvanta::get_ModuleVersionText(BSTR* pbstrVersionText) {
  CBstrEx text;
  return PropertyFrame(
      pbstrVersionText == nullptr,
      [&] {
        FormatModuleVersionText(text);
        *pbstrVersionText = text.Copy();
      },
      [&](HRESULT hr) { return Traced::get_ModuleVersionText::Line(hr, text.View()); });
}

HRESULT CCorvanta::get_EnableLog(YesNoType* peEnableLog) {
  YesNoType value = enNo;
  return PropertyFrame(
      peEnableLog == nullptr,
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
      kPut, [&] { m_pLog->m_bLogging = (eEnableLog == enYes || HasDebugFile()) ? 1 : 0; },
      [&](HRESULT hr) { return Traced::put_EnableLog::Line(hr, eEnableLog); });
}

HRESULT CCorvanta::get_ForceOutput(YesNoType* peForceOutput) {
  YesNoType value = enNo;
  return PropertyFrame(
      peForceOutput == nullptr,
      [&] {
        value = m_eForceOutput != 0 ? enYes : enNo;
        *peForceOutput = value;
      },
      [&](HRESULT hr) { return Traced::get_ForceOutput::Line(hr, value); });
}

HRESULT CCorvanta::put_ForceOutput(YesNoType eForceOutput) {
  return PropertyFrame(
      kPut, [&] { m_eForceOutput = eForceOutput == enYes ? 1 : 0; },
      [&](HRESULT hr) { return Traced::put_ForceOutput::Line(hr, eForceOutput); });
}

// ---- Operations of the printing, XML and mailbox subsystems ----------------------
//
// Each goes to the subsystem the server module handed over: GetXmlContent
// and the load to the manager's document (m_pDocument), Store, Send and the
// stored-document walk to its mailbox (m_pMailbox), the print calls to its
// printing (m_pPrinting). The manager frames each call once, here: the
// busy refusal and flag, the method frame, the outputs, the result handed
// out, the status and the trace line; the port does the call's work.
// Without the subsystem the XML and mailbox operations answer E_NOTIMPL
// through the same frame, and printing answers with abort info in the
// caller's language that says printing is not available; the trace of
// Print and GetXmlContent then shows 0 for the values they do not produce,
// that of Store and of the document walk their inputs only. The print
// calls, the export and Store raise the busy flag for their run, so that
// CreateMDInvoiceRequest refuses while they work; a print call made while
// the flag is up is refused (abort 304), and so is a Store or Send made
// while another one runs (abort 117).

namespace {

// "Printing is not available" in the message tables.
constexpr LONG kMsgPrintingNotAvailable = 399;
// "A transfer is running", refused with kMailboxBusy.
constexpr LONG kMsgTransferRunning = 117;
// A Store or Send that comes in, through the progress window's event
// pumping, while another one runs.
constexpr HRESULT kMailboxBusy = static_cast<HRESULT>(0x800700AAu);

void RunNotImplemented(ComMethodFrame& frame) {
  frame.Run(CORVANTA_CATCH_SITE, [](HRESULT& hr) { hr = E_NOTIMPL; });
}

void RunPrintingNotAvailable(ComMethodFrame& frame, InvoiceBase& log, LanguageType language) {
  frame.Run(CORVANTA_CATCH_SITE, [&](HRESULT& hr) {
    hr = log.SetAbortInfoText(LoadLanguageString(language, kMsgPrintingNotAvailable), E_NOTIMPL);
  });
}

// Refuses a second Store or Send while one runs, in the session's language.
HRESULT RefuseWhileTransfer(InvoiceBase& log) {
  return log.SetAbortInfoText(log.GetLanguageString(kMsgTransferRunning), kMailboxBusy);
}

// The outputs of the stored-document walk, emptied; false (hr E_POINTER)
// when one is missing.
bool ClearWalkOutputs(BSTR* pbstrInvoiceID, BSTR* bstrSenderEanParty, LONG* plTimestamp,
                      HRESULT& hr) {
  if (pbstrInvoiceID == nullptr || bstrSenderEanParty == nullptr || plTimestamp == nullptr) {
    hr = E_POINTER;
    return false;
  }
  *pbstrInvoiceID = nullptr;
  *bstrSenderEanParty = nullptr;
  *plTimestamp = 0;
  return true;
}

}  // namespace

template <class Work>
void CCorvanta::RunUnlessBusy(ComMethodFrame& frame, Work&& work) {
  if (m_bBusy) {
    frame.Run(CORVANTA_CATCH_SITE,
              [&](HRESULT& hr) { hr = m_pLog->SetAbortInfo(0, kMsgPrintRunning); });
    return;
  }
  const manager_call::BusyScope busy = MarkBusy();
  work();
}

HRESULT CCorvanta::Print(BSTR bstrPrintTemplate, YesNoType ePrintSetup, YesNoType eSortServices,
                         BSTR bstrSenderID, IAddress* pIReceiverAddress, LONG lHWND,
                         LONG* plTimestamp, IMDInvoiceResult** ppIMDInvoiceResult,
                         VARIANT_BOOL* pbStatus) {
  const bool available = m_pPrinting != nullptr;
  IMDInvoiceResult* handedOut = nullptr;
  return Framed(
      pbStatus,
      [&](ComMethodFrame& frame) {
        if (!available) {
          const manager_call::BusyScope busy = MarkBusy();
          RunPrintingNotAvailable(frame, *m_pLog, m_pLog->m_eLanguage);
          return;
        }
        RunUnlessBusy(frame, [&] {
          frame.Run(CORVANTA_CATCH_SITE, [&](HRESULT& hr) {
            if (plTimestamp == nullptr) {
              hr = E_POINTER;
              return;
            }
            hr = m_pPrinting->Print(TextOf(bstrPrintTemplate), ePrintSetup, eSortServices,
                                    TextOf(bstrSenderID), pIReceiverAddress, HWND(lHWND),
                                    *plTimestamp);
            // A print that went well still fails when its result cannot go out.
            HRESULT handOut = S_OK;
            handedOut = HandOutResult(ppIMDInvoiceResult, &handOut);
            if (hr == 0) hr = handOut;
          });
        });
      },
      [&](HRESULT hr) {
        return Traced::Print::Line(hr, TextOf(bstrPrintTemplate), ePrintSetup, eSortServices,
                                   TextOf(bstrSenderID), pIReceiverAddress, lHWND,
                                   available && plTimestamp ? *plTimestamp : 0, handedOut);
      });
}

template <class TracedMethod>
HRESULT CCorvanta::AdjustOrSetup(HRESULT (PrintingPort::*call)(RequestType, LanguageType,
                                                               std::u16string_view),
                                 RequestType eRequestType, LanguageType eLanguage, BSTR bstrINIPath,
                                 VARIANT_BOOL* pbStatus) {
  return Framed(
      pbStatus,
      [&](ComMethodFrame& frame) {
        if (!m_pPrinting) {
          const manager_call::BusyScope busy = MarkBusy();
          RunPrintingNotAvailable(frame, *m_pLog, eLanguage);
          return;
        }
        RunUnlessBusy(frame, [&] {
          frame.Run(CORVANTA_CATCH_SITE, [&](HRESULT& hr) {
            hr = (*m_pPrinting.*call)(eRequestType, eLanguage, TextOf(bstrINIPath));
          });
        });
      },
      [&](HRESULT hr) {
        return TracedMethod::Line(hr, eRequestType, eLanguage, TextOf(bstrINIPath));
      });
}

HRESULT CCorvanta::PrintAdjust(RequestType eRequestType, LanguageType eLanguage, BSTR bstrINIPath,
                               VARIANT_BOOL* pbStatus) {
  return AdjustOrSetup<Traced::PrintAdjust>(&PrintingPort::PrintAdjust, eRequestType, eLanguage,
                                            bstrINIPath, pbStatus);
}

HRESULT CCorvanta::PrintSetup(RequestType eRequestType, LanguageType eLanguage, BSTR bstrINIPath,
                              VARIANT_BOOL* pbStatus) {
  return AdjustOrSetup<Traced::PrintSetup>(&PrintingPort::PrintSetup, eRequestType, eLanguage,
                                           bstrINIPath, pbStatus);
}

template <class Work, class Trace>
HRESULT CCorvanta::DocumentCall(BSTR* pbstrXml, LONG* plValidationError, LONG* plTimestamp,
                                IMDInvoiceResult** ppIMDInvoiceResult, VARIANT_BOOL* pbStatus,
                                Work&& work, Trace&& trace) {
  const manager_call::BusyScope busy = MarkBusy();
  LONG validation = 0;
  LONG timestamp = 0;
  IMDInvoiceResult* handedOut = nullptr;
  return Framed(
      pbStatus,
      [&](ComMethodFrame& frame) {
        frame.Run(CORVANTA_CATCH_SITE, [&](HRESULT& hr) {
          if (pbstrXml == nullptr || plValidationError == nullptr || plTimestamp == nullptr) {
            hr = E_POINTER;
            return;
          }
          *pbstrXml = nullptr;
          *plValidationError = 0;
          *plTimestamp = 0;
          CBstrEx xml;
          if (!work(hr, xml, validation, timestamp)) return;
          *plValidationError = validation;
          *plTimestamp = timestamp;
          if (!xml.IsEmpty()) *pbstrXml = xml.Detach();
        });
        // The result object goes out whatever the result.
        frame.Run(CORVANTA_CATCH_SITE,
                  [&](HRESULT&) { handedOut = HandOutResult(ppIMDInvoiceResult); });
      },
      [&](HRESULT hr) { return trace(hr, validation, timestamp, handedOut); });
}

HRESULT CCorvanta::GetXmlContent(BSTR* pbstrXml, LONG* plValidationError, LONG* plTimestamp,
                                 IMDInvoiceResult** ppIMDInvoiceResult, VARIANT_BOOL* pbStatus) {
  if (!m_pDocument)
    return Framed(pbStatus, RunNotImplemented, [&](HRESULT hr) {
      return Traced::GetXmlContent::Line(hr, kHiddenText, 0, 0, nullptr);
    });
  return DocumentCall(
      pbstrXml, plValidationError, plTimestamp, ppIMDInvoiceResult, pbStatus,
      [&](HRESULT& hr, CBstrEx& xml, LONG& validation, LONG& timestamp) {
        hr = m_pDocument->XmlContent(xml, validation, timestamp);
        return true;
      },
      [&](HRESULT hr, LONG validation, LONG timestamp, IMDInvoiceResult* handedOut) {
        return Traced::GetXmlContent::Line(hr, kHiddenText, validation, timestamp, handedOut);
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
  // Without a mailbox the line has always shown the inputs only.
  if (!m_pMailbox)
    return Framed(pbStatus, RunNotImplemented, [&](HRESULT hr) {
      return Traced::Store::InputsLine(hr, TextOf(bstrUsername), kHiddenText,
                                       TextOf(bstrMailboxClsid), eDistribution);
    });
  return DocumentCall(
      pbstrXml, plValidationError, plTimestamp, ppIMDInvoiceResult, pbStatus,
      [&](HRESULT& hr, CBstrEx& xml, LONG& validation, LONG& timestamp) {
        if (m_bTransferBusy) {
          hr = RefuseWhileTransfer(*m_pLog);
          return false;
        }
        const manager_call::BusyScope transfer(m_bTransferBusy);
        LONG madeValidation = 0;
        LONG madeTimestamp = 0;
        const LONG r = m_pMailbox->Store(CBstrEx(bstrUsername, true), CBstrEx(bstrPassword, true),
                                         CBstrEx(bstrMailboxClsid, true), eDistribution, xml,
                                         madeValidation, madeTimestamp);
        hr = r;
        if (r < 0) return false;
        validation = madeValidation;
        timestamp = madeTimestamp;
        return true;
      },
      [&](HRESULT hr, LONG validation, LONG timestamp, IMDInvoiceResult* handedOut) {
        return Traced::Store::Line(hr, TextOf(bstrUsername), kHiddenText, TextOf(bstrMailboxClsid),
                                   eDistribution, kHiddenText, validation, timestamp, handedOut);
      });
}

HRESULT CCorvanta::Send(BSTR bstrUsername, BSTR bstrPassword, BSTR bstrMailboxClsid, LONG lHWND,
                        VARIANT_BOOL* pbStatus) {
  const auto trace = [&](HRESULT hr) {
    return Traced::Send::Line(hr, TextOf(bstrUsername), kHiddenText, TextOf(bstrMailboxClsid),
                              lHWND);
  };
  if (!m_pMailbox) return Framed(pbStatus, RunNotImplemented, trace);
  return Framed(
      pbStatus,
      [&](ComMethodFrame& frame) {
        frame.Run(CORVANTA_CATCH_SITE, [&](HRESULT& hr) {
          if (m_bTransferBusy) {
            hr = RefuseWhileTransfer(*m_pLog);
            return;
          }
          const manager_call::BusyScope transfer(m_bTransferBusy);
          hr = m_pMailbox->Send(CBstrEx(bstrUsername, true), CBstrEx(bstrPassword, true),
                                CBstrEx(bstrMailboxClsid, true), HWND(lHWND));
        });
      },
      trace);
}

HRESULT CCorvanta::GetFirstDocumentInfo(LONG lSentBeforeFilter, BSTR* pbstrInvoiceID,
                                        BSTR* bstrSenderEanParty, LONG* plTimestamp,
                                        VARIANT_BOOL* pbStatus) {
  // Without a mailbox the line has always shown the inputs only.
  if (!m_pMailbox)
    return Framed(pbStatus, RunNotImplemented, [&](HRESULT hr) {
      return Traced::GetFirstDocumentInfo::InputsLine(hr, lSentBeforeFilter);
    });
  return Framed(
      pbStatus,
      [&](ComMethodFrame& frame) {
        frame.Run(CORVANTA_CATCH_SITE, [&](HRESULT& hr) {
          if (!ClearWalkOutputs(pbstrInvoiceID, bstrSenderEanParty, plTimestamp, hr)) return;
          if (!m_pMailbox->BeginDocumentWalk(lSentBeforeFilter, hr)) return;
          // The first document is the walk's next, traced as such too.
          hr = GetNextDocumentInfo(pbstrInvoiceID, bstrSenderEanParty, plTimestamp, nullptr);
        });
      },
      [&](HRESULT hr) {
        return Traced::GetFirstDocumentInfo::Line(
            hr, lSentBeforeFilter, TextOf(pbstrInvoiceID ? *pbstrInvoiceID : nullptr),
            TextOf(bstrSenderEanParty ? *bstrSenderEanParty : nullptr),
            plTimestamp ? *plTimestamp : 0);
      });
}

HRESULT CCorvanta::GetNextDocumentInfo(BSTR* pbstrInvoiceID, BSTR* bstrSenderEanParty,
                                       LONG* plTimestamp, VARIANT_BOOL* pbStatus) {
  // Without a mailbox the line has always shown the inputs only (none).
  if (!m_pMailbox)
    return Framed(pbStatus, RunNotImplemented,
                  [&](HRESULT hr) { return Traced::GetNextDocumentInfo::InputsLine(hr); });
  return Framed(
      pbStatus,
      [&](ComMethodFrame& frame) {
        frame.Run(CORVANTA_CATCH_SITE, [&](HRESULT& hr) {
          if (!ClearWalkOutputs(pbstrInvoiceID, bstrSenderEanParty, plTimestamp, hr)) return;
          MailboxPort::DocumentInfo info;
          hr = m_pMailbox->NextDocumentInfo(info);
          if (!info.found) return;
          *pbstrInvoiceID = info.invoiceId.Copy();
          *bstrSenderEanParty = info.senderEanParty.Copy();
          *plTimestamp = info.timestamp;
        });
      },
      [&](HRESULT hr) {
        return Traced::GetNextDocumentInfo::Line(
            hr, TextOf(pbstrInvoiceID ? *pbstrInvoiceID : nullptr),
            TextOf(bstrSenderEanParty ? *bstrSenderEanParty : nullptr),
            plTimestamp ? *plTimestamp : 0);
      });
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
