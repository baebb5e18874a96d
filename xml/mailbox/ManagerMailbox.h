// The manager's mailbox transfer: one per manager, made for it by the
// server module (module/ManagerWiring.cpp) on the manager's context and
// reached by the manager only as its MailboxPort. It opens the mailbox a
// class string names (through its CQBDllHandler, which keeps the logins),
// stores the current invoice as a mailbox document, written through the
// manager's document, sends the stored documents with the manager's
// progress window and walks through them. The manager frames each call
// (and refuses a Store or Send while another one runs).
#ifndef CORVANTA_XML_MANAGERMAILBOX_H
#define CORVANTA_XML_MANAGERMAILBOX_H

#include <memory>

#include "Mailbox.h"
#include "common/CBstrEx.h"
#include "comrt/atl.hpp"
#include "comrt/types.h"
#include "model/MailboxPort.h"

class ManagerContext;
class CQBDllHandler;
class DocumentPort;

class ManagerMailbox : public MailboxPort {
 public:
  ManagerMailbox(ManagerContext& manager, DocumentPort& document);
  // Ends the stored-document walk, then logs every mailbox out.
  ~ManagerMailbox() override;

  // ---- The manager's mailbox calls ------------------------------------------
  LONG Store(const CBstrEx& user, const CBstrEx& password, const CBstrEx& classString,
             DistributionType eDistribution, CBstrEx& xml, LONG& validation,
             LONG& timestamp) override;
  HRESULT Send(const CBstrEx& user, const CBstrEx& password, const CBstrEx& classString,
               HWND parent) override;
  bool BeginDocumentWalk(LONG lSentBeforeFilter, HRESULT& hr) override;
  HRESULT NextDocumentInfo(DocumentInfo& info) override;

  // ---- Mailbox road ------------------------------------------------------------
  // Registers and logs into the mailbox of the class string, makes it the
  // active one and selects the document type of invoice requests: 0, or
  // 620 (not installed), a mapped warning or an unmapped mailbox code.
  HRESULT OpenMailbox(const CBstrEx& user, const CBstrEx& password, const CBstrEx& classString);
  // Sets the abort info to the mailbox's text and the failing code, which
  // is also the result; code becomes 0x201-0x4FF for a mailbox warning and
  // stays negative for an error.
  HRESULT ReportMailboxError(IMailbox* mailbox, HRESULT& code);
  // The mailbox's text for code in the session's language (empty when it
  // gives none), also written to the debug log.
  CBstrEx MailboxErrorText(IMailbox* mailbox, HRESULT code);
  LONG StoreDocument(const CBstrEx& user, const CBstrEx& password, const CBstrEx& classString,
                     CBstrEx& xml, LONG& validationError, LONG& timestamp);
  LONG SendDocuments(const CBstrEx& user, const CBstrEx& password, const CBstrEx& classString);

 private:
  // The manager stored for: its request, log, settings, progress window
  // and event sink.
  ManagerContext& m_manager;
  // Writes the document that Store puts into the mailbox.
  DocumentPort& m_document;
  // Made by the first OpenMailbox.
  std::unique_ptr<CQBDllHandler> m_pMailboxHandler;
  // Language number for the mailbox component: 0 German, 1 French,
  // 2 Italian, 3 English.
  LONG m_lCommLanguage = 0;
  LONG m_lDocTypeId = 0;
  CComPtr<IUnknown> m_spDocEnum;
  LONG m_lNextDocIndex = 0;
  // Seconds.
  LONG m_lSentBeforeFilter = 0;
};

#endif
