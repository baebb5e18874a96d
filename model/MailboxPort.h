// What the manager asks of the mailbox transfer: storing the current
// invoice as a mailbox document, sending the stored documents and the walk
// through them. The model declares the port and never sees what implements
// it; the XML layer does, one object per manager, made through the
// hand-over of model/ManagerSubsystems.h. The manager's frame of each COM
// call (the method frame, the refusal while a transfer runs, the outputs,
// the result, the status, the trace) stays the manager's, and so does the
// transfer's progress (its IMailboxEvents callbacks).
#ifndef CORVANTA_MODEL_MAILBOXPORT_H
#define CORVANTA_MODEL_MAILBOXPORT_H

#include "Corvanta400.h"
#include "common/CBstrEx.h"
#include "comrt/types.h"

class MailboxPort {
 public:
  // One document of the stored-document walk.
  struct DocumentInfo {
    bool found = false;
    CBstrEx invoiceId;
    CBstrEx senderEanParty;
    LONG timestamp = 0;
  };

  MailboxPort() = default;
  // Ends the stored-document walk, then logs every mailbox out.
  virtual ~MailboxPort() = default;
  MailboxPort(const MailboxPort&) = delete;
  MailboxPort& operator=(const MailboxPort&) = delete;

  // Store: the current invoice into the mailbox of the class string, for
  // the distribution given; the document written, its validation code and
  // time stamp. The call's result (negative: the outputs do not go out).
  virtual LONG Store(const CBstrEx& user, const CBstrEx& password, const CBstrEx& classString,
                     DistributionType eDistribution, CBstrEx& xml, LONG& validation,
                     LONG& timestamp) = 0;
  // Send: the stored documents of the mailbox, with the progress window
  // over parent unless the class string names the #pemb token.
  virtual HRESULT Send(const CBstrEx& user, const CBstrEx& password, const CBstrEx& classString,
                       HWND parent) = 0;
  // GetFirstDocumentInfo's start of the walk through the stored documents
  // sent within lSentBeforeFilter seconds (0: those not sent): false with
  // the failure in hr when there is no walk.
  virtual bool BeginDocumentWalk(LONG lSentBeforeFilter, HRESULT& hr) = 0;
  // GetNextDocumentInfo: the walk's next document, info.found when there is
  // one; S_FALSE at the end.
  virtual HRESULT NextDocumentInfo(DocumentInfo& info) = 0;
};

#endif
