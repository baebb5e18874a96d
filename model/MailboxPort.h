// What the manager asks of the mailbox transfer: storing the current
// invoice as a mailbox document, sending the stored documents and the walk
// through them, each answered whole (the method frame, the refusal while a
// transfer runs, the status, the trace). The model declares the port and
// never sees what implements it; the XML layer does, one object per
// manager, made through the hand-over of model/ManagerSubsystems.h. The
// manager keeps the transfer's progress (its IMailboxEvents callbacks).
#ifndef CORVANTA_MODEL_MAILBOXPORT_H
#define CORVANTA_MODEL_MAILBOXPORT_H

#include "Corvanta400.h"
#include "comrt/types.h"

class MailboxPort {
 public:
  MailboxPort() = default;
  // Ends the stored-document walk, then logs every mailbox out.
  virtual ~MailboxPort() = default;
  MailboxPort(const MailboxPort&) = delete;
  MailboxPort& operator=(const MailboxPort&) = delete;

  // ICorvanta's Store, Send, GetFirstDocumentInfo and GetNextDocumentInfo,
  // argument for argument.
  virtual HRESULT Store(BSTR bstrUsername, BSTR bstrPassword, BSTR bstrMailboxClsid,
                        DistributionType eDistribution, BSTR* pbstrXml, LONG* plValidationError,
                        LONG* plTimestamp, IMDInvoiceResult** ppIMDInvoiceResult,
                        VARIANT_BOOL* pbStatus) = 0;
  virtual HRESULT Send(BSTR bstrUsername, BSTR bstrPassword, BSTR bstrMailboxClsid, LONG lHWND,
                       VARIANT_BOOL* pbStatus) = 0;
  virtual HRESULT GetFirstDocumentInfo(LONG lSentBeforeFilter, BSTR* pbstrInvoiceID,
                                       BSTR* bstrSenderEanParty, LONG* plTimestamp,
                                       VARIANT_BOOL* pbStatus) = 0;
  virtual HRESULT GetNextDocumentInfo(BSTR* pbstrInvoiceID, BSTR* bstrSenderEanParty,
                                      LONG* plTimestamp, VARIANT_BOOL* pbStatus) = 0;
};

#endif
