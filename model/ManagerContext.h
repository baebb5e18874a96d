// What the layers above the model see of their manager: the output
// settings, the log and the trace task, the busy flag, the request (read
// through const access, changed only through the named changes below), the
// result object and the transfer's progress. The manager keeps its state
// here and alone sets the settings, the request and the result; the XML and
// print layers get this context, never the manager.
#ifndef CORVANTA_MODEL_MANAGERCONTEXT_H
#define CORVANTA_MODEL_MANAGERCONTEXT_H

#include <memory>

#include "Corvanta400.h"
#include "Mailbox.h"
#include "common/CBstrEx.h"
#include "common/InvoiceBase.h"
#include "comrt/atl.hpp"
#include "comrt/types.h"
#include "model/AddressRecord.h"
#include "model/CMDInvoiceRequest.h"
#include "model/ManagerCall.h"
#include "model/TransferProgress.h"

class CMDInvoiceResult;
class DocumentPort;

class ManagerContext {
 public:
  static constexpr const char16_t* kModuleVersion = u"4.00.012";
  static constexpr int kMaxModuleVersionTextChars = 48;

  // Makes the log object; the manager hands over the request, the result
  // and the progress sink when it is made.
  ManagerContext();
  ManagerContext(const ManagerContext&) = delete;
  ManagerContext& operator=(const ManagerContext&) = delete;

  // ---- Output settings ---------------------------------------------------------
  ModusType Modus() const { return m_eModus; }
  LONG PrintCopies() const { return m_lPrintCopies; }
  YesNoType PrintPreview() const { return m_ePrintPreview; }
  LanguageType ModuleLanguage() const { return m_eModuleLanguage; }
  bool ForceOutput() const { return m_eForceOutput != 0; }
  DistributionType Distribution() const { return m_eDistribution; }
  // Store keeps the distribution its caller named for the document.
  void SetDistribution(DistributionType eDistribution) { m_eDistribution = eDistribution; }
  // Loading a document switches the modus for all later calls to the one
  // its role names.
  void TakeDocumentModus(ModusType eModus) { m_eModus = eModus; }

  // ---- Log and trace -------------------------------------------------------------
  // The log object the request and the result share; never null.
  InvoiceBase& Log() const { return *m_pLog; }
  // The task value of the manager's trace entries.
  const LONG& TraceTaskId() const { return m_lTraceTaskId; }

  // ---- The busy flag ---------------------------------------------------------------
  // A print, store or XML export runs.
  bool Busy() const { return m_bBusy != 0; }
  // Raises the flag for the life of the scope.
  [[nodiscard]] manager_call::BusyScope MarkBusy() { return manager_call::BusyScope(m_bBusy); }

  // ---- The request -----------------------------------------------------------------
  // The manager's request, read only; null only outside the manager's life.
  const CMDInvoiceRequest* Request() const { return m_pRequest; }
  // The changes the layers above make, each on the request (E_POINTER
  // without one): finalisation, the reset of a printer setup for a project,
  // the payment mode and language of a print adjustment, the receiver
  // address of a print, the reprint mark, the slip's "in favour of" text,
  // the intermediate party of a store, and the writer's own: the annulment's
  // time stamp and the signs of the services.
  LONG FinalizeInvoice(const YesNoType* pForceOutput, LONG* plCheckResult = nullptr);
  LONG ResetRequest();
  void SetPaymentMode(PaymentModeType mode);
  void SetRequestLanguage(LanguageType language);
  LONG CopyAddressChecked(const CBstrEx& name, IAddress* pIAddress, AddressRecord& record,
                          LONG allowUndefined, const CBstrEx& roleWord);
  void MarkPrinted();
  void SetEsrInFavorOf(const CBstrEx& text);
  void SetIntermediateParty(const CBstrEx& ean);
  LONG MakeUniqueTimestamp(LONG value);
  void MoveServiceSigns(CMDInvoiceRequest::ServiceList list);
  void MoveTarmedSigns();
  // The request a stored document is loaded into: the loader's
  // RequestBuilder fills it from the document, the one wholesale change.
  CMDInvoiceRequest* RequestToLoad() { return m_pRequest; }
  // The coding line of the last finalisation with the caller's own
  // transaction code: empty without one or with "01"; "619" (abort 106) when
  // the line cannot be built with it. Does not finalise.
  CBstrEx GetEsrCodingLine();
  // The request's document as last finalised, written and checked against
  // the schema, so that no other road puts out what the document road
  // refuses: 0 when it is valid, else the writer's answer with its abort
  // text (DocumentPort::CheckFinalizedDocument); 0 without the XML layer.
  LONG CheckFinalizedDocument();

  // ---- The result ------------------------------------------------------------------
  // Hands the result object out through out (see manager_call::HandOutResult).
  IMDInvoiceResult* HandOutResult(IMDInvoiceResult** out, HRESULT* failed = nullptr) const;

  // ---- The transfer's progress ---------------------------------------------------------
  // The progress window of Send (nothing shows without the widget layer).
  TransferProgress& Progress() { return m_progress; }
  // The manager's mailbox events, which move that window while a transfer
  // runs; no reference is held.
  IMailboxEvents* ProgressSink() const { return m_pProgressSink; }

  // ---- The module's texts ----------------------------------------------------------
  // "MDInvoiceRequest4.00.012 ATL Module", cut to 48 characters.
  static void FormatModuleVersionText(CBstrEx& text);

 private:
  // The manager sets the settings, the request, the result and the sink;
  // the tests put a manager into states no call reaches.
  friend class CCorvanta;
  friend struct ManagerTestAccess;

  // A print, store or XML export of this manager runs; CreateMDInvoiceRequest
  // hands out nothing meanwhile.
  BYTE m_bBusy = 0;
  const LONG m_lTraceTaskId = 0;
  // 1 when ForceOutput was set to enYes, else 0.
  LONG m_eForceOutput = 0;
  ModusType m_eModus = enProduction;
  LONG m_lPrintCopies = 1;
  YesNoType m_ePrintPreview = enNo;
  LanguageType m_eModuleLanguage = enGerman;
  DistributionType m_eDistribution = enDistributionBPost;
  // The log object. The request and the result share it, so it lives as
  // long as the last of them, even after the manager was released.
  std::shared_ptr<InvoiceBase> m_pLog;
  // The one request of the manager and the one result object, each
  // holding one reference; non-null from FinalConstruct to FinalRelease.
  CComObject<CMDInvoiceRequest>* m_pRequest = nullptr;
  CComObject<CMDInvoiceResult>* m_pResult = nullptr;
  // The progress window of Send, made by the widget layer with the manager
  // (its window on first use); shows nothing when that was not handed over.
  TransferProgress m_progress;
  IMailboxEvents* m_pProgressSink = nullptr;
  // The manager's document, which the manager owns; null without the XML
  // layer.
  DocumentPort* m_pDocumentPort = nullptr;
};

#endif
