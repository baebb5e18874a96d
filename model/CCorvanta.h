// The manager object, the only class a caller can create: it owns the one
// invoice request it hands out, the result object and the log object that
// every object of the component shares, keeps the output settings, and
// carries the progress of the mailbox transfer, all of it as its
// ManagerContext (model/ManagerContext.h), which is what the layers above
// see of it. The document, the mailbox transfer and printing are objects of
// the layers above, reached through the manager's DocumentPort, MailboxPort
// and PrintingPort: the manager frames each of their COM calls (the busy
// refusal and flag, the method frame, the outputs, the result, the status,
// the trace), the ports do the work.
#ifndef CORVANTA_MODEL_CCORVANTA_H
#define CORVANTA_MODEL_CCORVANTA_H

#include <memory>
#include <string_view>

#include "Corvanta400.h"
#include "Corvanta400_dispatch.hpp"
#include "Mailbox.h"
#include "Mailbox_dispatch.hpp"
#include "common/CBstrEx.h"
#include "common/InvoiceBase.h"
#include "comrt/atl.hpp"
#include "comrt/dispatch.hpp"
#include "comrt/types.h"
#include "model/DocumentPort.h"
#include "model/MailboxPort.h"
#include "model/ManagerContext.h"
#include "model/PrintingPort.h"
#include "model/TransferProgress.h"

class CMDInvoiceRequest;
class CMDInvoiceResult;
class ComMethodFrame;

class CCorvanta : public CComObjectRootEx<CComSingleThreadModel>,
                  public CComCoClass<CCorvanta, &CLSID_Corvanta>,
                  public ISupportErrorInfo,
                  public comrt::IDispatchImpl<CCorvanta, ICorvanta>,
                  public comrt::IDispatchImpl<CCorvanta, IMailboxEvents>,
                  private ManagerContext {
 public:
  // Longest text of the second argument of CreateMDInvoiceRequest that can
  // still be a file path or a package name; anything longer is a document.
  static constexpr int kMaxPathChars = 260;
  // The only schema version a stored document may name.
  static constexpr LONG kSchemaVersion = 400;
  static constexpr const char16_t* kModuleVersion = ManagerContext::kModuleVersion;
  static constexpr int kMaxModuleVersionTextChars = ManagerContext::kMaxModuleVersionTextChars;

  CCorvanta();
  ~CCorvanta();
  CCorvanta(const CCorvanta&) = delete;
  CCorvanta& operator=(const CCorvanta&) = delete;

  DECLARE_REGISTRY_SCRIPT(RegistryScript())
  DECLARE_PROTECT_FINAL_CONSTRUCT()

  BEGIN_COM_MAP(CCorvanta)
  COM_INTERFACE_ENTRY(ICorvanta)
  COM_INTERFACE_ENTRY2(IDispatch, ICorvanta)
  COM_INTERFACE_ENTRY(IMailboxEvents)
  COM_INTERFACE_ENTRY(ISupportErrorInfo)
  END_COM_MAP()

  // Creates the request, the result object, and the document, the mailbox
  // and the printing that the server module handed over; a failure stops
  // the creation of the manager.
  HRESULT FinalConstruct();
  // Gives up the mailbox (logs every mailbox out), the printing, the
  // document, the request and the result, each step guarded on its own.
  void FinalRelease();

  // The registry script of the class (%MODULE% is the library's path).
  static const char* RegistryScript();

  // ---- Error support -----------------------------------------------------
  // COM error info from the abort text, with this class as the source and
  // ICorvanta as the interface. Returns code.
  HRESULT ReportError(HRESULT code);
  HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID riid) override;

  // ---- ICorvanta -----------------------------------------------------------
  HRESULT STDMETHODCALLTYPE Print(BSTR bstrPrintTemplate, YesNoType ePrintSetup,
                                  YesNoType eSortServices, BSTR bstrSenderID,
                                  IAddress* pIReceiverAddress, LONG lHWND, LONG* plTimestamp,
                                  IMDInvoiceResult** ppIMDInvoiceResult,
                                  VARIANT_BOOL* pbStatus) override;
  HRESULT STDMETHODCALLTYPE PrintAdjust(RequestType eRequestType, LanguageType eLanguage,
                                        BSTR bstrINIPath, VARIANT_BOOL* pbStatus) override;
  HRESULT STDMETHODCALLTYPE PrintSetup(RequestType eRequestType, LanguageType eLanguage,
                                       BSTR bstrINIPath, VARIANT_BOOL* pbStatus) override;
  HRESULT STDMETHODCALLTYPE Store(BSTR bstrUsername, BSTR bstrPassword, BSTR bstrMailboxClsid,
                                  DistributionType eDistribution, BSTR* pbstrXml,
                                  LONG* plValidationError, LONG* plTimestamp,
                                  IMDInvoiceResult** ppIMDInvoiceResult,
                                  VARIANT_BOOL* pbStatus) override;
  HRESULT STDMETHODCALLTYPE Send(BSTR bstrUsername, BSTR bstrPassword, BSTR bstrMailboxClsid,
                                 LONG lHWND, VARIANT_BOOL* pbStatus) override;
  HRESULT STDMETHODCALLTYPE GetXmlContent(BSTR* pbstrXml, LONG* plValidationError,
                                          LONG* plTimestamp, IMDInvoiceResult** ppIMDInvoiceResult,
                                          VARIANT_BOOL* pbStatus) override;
  HRESULT STDMETHODCALLTYPE GetFirstDocumentInfo(LONG lSentBeforeFilter, BSTR* pbstrInvoiceID,
                                                 BSTR* bstrSenderEanParty, LONG* plTimestamp,
                                                 VARIANT_BOOL* pbStatus) override;
  HRESULT STDMETHODCALLTYPE GetNextDocumentInfo(BSTR* pbstrInvoiceID, BSTR* bstrSenderEanParty,
                                                LONG* plTimestamp, VARIANT_BOOL* pbStatus) override;
  HRESULT STDMETHODCALLTYPE GetAbortInfo(BSTR* pbstrAbort, VARIANT_BOOL* pbStatus) override;
  HRESULT STDMETHODCALLTYPE get_CreateMDInvoiceRequest(
      LanguageType eLanguage, BSTR bstrSoftwarePackage, LONG lSoftwareVersion, LONG lSoftwareID,
      IMDInvoiceRequest** ppIMDInvoiceRequest) override;
  HRESULT STDMETHODCALLTYPE get_Modus(ModusType* peModus) override;
  HRESULT STDMETHODCALLTYPE put_Modus(ModusType eModus) override;
  HRESULT STDMETHODCALLTYPE get_PrintCopies(LONG* plPrintCopies) override;
  HRESULT STDMETHODCALLTYPE put_PrintCopies(LONG lPrintCopies) override;
  HRESULT STDMETHODCALLTYPE get_PrintPreview(YesNoType* pePrintPreview) override;
  HRESULT STDMETHODCALLTYPE put_PrintPreview(YesNoType ePrintPreview) override;
  HRESULT STDMETHODCALLTYPE get_ModuleLanguage(LanguageType* peLanguage) override;
  HRESULT STDMETHODCALLTYPE put_ModuleLanguage(LanguageType eLanguage) override;
  HRESULT STDMETHODCALLTYPE get_ModuleVersion(BSTR* pbstrVersion) override;
  HRESULT STDMETHODCALLTYPE get_ModuleVersionText(BSTR* pbstrVersionText) override;
  HRESULT STDMETHODCALLTYPE get_EnableLog(YesNoType* peEnableLog) override;
  HRESULT STDMETHODCALLTYPE put_EnableLog(YesNoType eEnableLog) override;
  HRESULT STDMETHODCALLTYPE get_ForceOutput(YesNoType* peForceOutput) override;
  HRESULT STDMETHODCALLTYPE put_ForceOutput(YesNoType eForceOutput) override;

  // ---- IMailboxEvents: the progress of a transfer that Send runs ------------
  HRESULT STDMETHODCALLTYPE OnConnected() override;
  HRESULT STDMETHODCALLTYPE OnDisconnected() override;
  HRESULT STDMETHODCALLTYPE OnFileCount(LONG lCount) override;
  HRESULT STDMETHODCALLTYPE OnTransferStart() override;
  HRESULT STDMETHODCALLTYPE OnFileStart(LONG lSize, BSTR bstrName) override;
  HRESULT STDMETHODCALLTYPE OnFileProgress(LONG lBytes, VARIANT_BOOL* pbCancel) override;
  HRESULT STDMETHODCALLTYPE OnFileDone() override;

 protected:
  // The hand-over to the XML loader: fills the request from a stored
  // document of schema version 400 (a file's UTF-8 bytes as read, or the
  // caller's text as given), in the loader's load mode; the one place where
  // the document's LoadRequest is called.
  virtual HRESULT LoadRequestFromDocument(const DocumentText& document, LONG loadMode);

 private:
  // The tests put a manager into states no call reaches.
  friend struct ManagerTestAccess;

  // The transfer line and the bar for percent of the current file.
  void UpdateTransferProgress(double percent);
  // True while a file "debug.txt" lies in the library's folder.
  static bool HasDebugFile();
  // The settings the constructor starts with.
  void SetPropertyDefaults();
  // A stored document was refused: the request goes back to a new invoice,
  // so that nothing of the one before can be output in its place.
  void ForgetCurrentInvoice();

  // The frame of one COM call: work(frame) runs the call's bodies under the
  // frame; then the status, the error info and the trace line trace(hr).
  template <class Work, class Trace>
  HRESULT Framed(VARIANT_BOOL* pbStatus, Work&& work, Trace&& trace);
  // The frame of a property: no validation, S_OK, one trace line written
  // after the change with the value read or written as its last field. A
  // null out-parameter gives E_POINTER rather than a write through it.
  template <class Body, class Trace>
  HRESULT PropertyFrame(bool outMissing, Body&& body, Trace&& trace);
  // GetXmlContent and Store, with the busy flag raised: work(hr, xml,
  // validation, timestamp) makes the document; when it answers true, the
  // document, its validation code and time stamp go out. The result object
  // goes out whatever the result; trace(hr, validation, timestamp,
  // handedOut) is the trace line.
  template <class Work, class Trace>
  HRESULT DocumentCall(BSTR* pbstrXml, LONG* plValidationError, LONG* plTimestamp,
                       IMDInvoiceResult** ppIMDInvoiceResult, VARIANT_BOOL* pbStatus, Work&& work,
                       Trace&& trace);
  // A print call's work, with the busy flag raised; a call made while
  // another print, store or export of the manager runs is refused
  // (abort 304) instead.
  template <class Work>
  void RunUnlessBusy(ComMethodFrame& frame, Work&& work);
  // PrintAdjust and PrintSetup, which differ only in the printing's method
  // they go to and in the name they trace.
  template <class TracedMethod>
  HRESULT AdjustOrSetup(HRESULT (PrintingPort::*call)(RequestType, LanguageType,
                                                      std::u16string_view),
                        RequestType eRequestType, LanguageType eLanguage, BSTR bstrINIPath,
                        VARIANT_BOOL* pbStatus);

  // GetXmlContent and the load of a stored document go here; made by the
  // XML subsystem, null when it was not handed over.
  std::unique_ptr<DocumentPort> m_pDocument;
  // Store, Send and the stored-document walk go here; made by the mailbox
  // subsystem, null when it was not handed over.
  std::unique_ptr<MailboxPort> m_pMailbox;
  // Print, PrintAdjust and PrintSetup go here; made by the printing
  // subsystem, null when it was not handed over.
  std::unique_ptr<PrintingPort> m_pPrinting;
  // A Store or Send runs: the progress window pumps events, through which
  // the caller could otherwise start another one.
  BYTE m_bTransferBusy = 0;
  LONG m_lTransferFiles = 0;
  LONG m_lTransferFilesDone = 0;
  LONG m_lTransferFileSize = 0;
  CBstrEx m_bstrTransferFileName;
};

#endif
