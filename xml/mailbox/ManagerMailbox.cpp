// The manager's mailbox road: opening the mailbox named by a class string,
// the mailbox error report, storing the current invoice as a document of
// the mailbox, sending the stored documents with the progress window, and
// the walk through the stored documents.
#include "xml/mailbox/ManagerMailbox.h"

#include <cmath>
#include <ctime>
#include <string>
#include <string_view>

#include "common/AbortInfo.h"
#include "common/CLogFile.h"
#include "common/CatchSet.h"
#include "common/MessageNumbers.h"
#include "common/ModuleFolder.h"
#include "comrt/codepage.h"
#include "comrt/comdef.hpp"
#include "comrt/format.hpp"
#include "comrt/profile.h"
#include "comrt/registry.h"
#include "model/CMDInvoiceRequest.h"
#include "model/DocumentPort.h"
#include "model/ManagerContext.h"
#include "xml/mailbox/CQBDllHandler.h"

namespace {

constexpr const OLECHAR* kDocumentTypeName = u"Velqor_MDInvoiceRequest";
constexpr const OLECHAR* kPembToken = u"#pemb";
constexpr LONG kStatePending = 101;
// A document the mailbox did not send because it had expired.
constexpr LONG kStateExpired = 501;
constexpr LONG kMsgNotInstalled = 107;
constexpr LONG kMsgNotOpen = 108;
constexpr LONG kMsgUnknownParty = 110;
constexpr LONG kRoleSender = 4079;
constexpr LONG kRoleIntermediate = 4080;
constexpr LONG kRoleRecipient = 4081;
// The mailbox's warnings, which the report maps into the component's own
// abort codes 0x201 to 0x4FF.
constexpr uint32_t kFirstMailboxWarning = 0xE0040201u;
constexpr uint32_t kLastMailboxWarning = 0xE00404FFu;
constexpr uint32_t kWarningShift = 0x1FFC0000u;
// Days from the OLE date origin to the Unix epoch.
constexpr double kUnixEpochAsOleDate = 25569.0;
constexpr double kSecondsPerDay = 86400.0;
LONG LanguageNumber(LanguageType language) {
  switch (language) {
    case enFrench:
      return 1;
    case enItalian:
      return 2;
    case enEnglish:
      return 3;
    default:
      return 0;
  }
}

DATE NowAsOleDate() {
  return static_cast<double>(std::time(nullptr)) / kSecondsPerDay + kUnixEpochAsOleDate;
}

// The decimal number at the start of text, saturated to 32 bits; 0 when
// there is none.
LONG LeadingNumber(std::u16string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
  int64_t value = 0;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    value = value * 10 + (text[i] - u'0');
    if (value > int64_t{1} << 32) break;
  }
  if (negative) value = -value;
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<LONG>(value);
}

// The party number used for an archive provider whose mailbox names no
// owner: [Mailbox] ArchiveProviderEan of Corvanta.ini beside the library.
CBstrEx ArchiveProviderParty() {
  const std::string ini = (GetModuleFolder() + CBstrEx("Corvanta.ini")).ToUtf8();
  char value[64] = {};
  GetPrivateProfileStringA("Mailbox", "ArchiveProviderEan", "", value, sizeof(value), ini.c_str());
  return CBstrEx(std::string_view(value));
}

}  // namespace

// ---- The mailbox call rule ---------------------------------------------------
//
// E_NOTIMPL counts as success; any other non-zero result is reported. The
// work goes on after a mailbox warning (its mapped code becomes the last
// status) and ends after an error with the report's abort code.
namespace {

struct MailboxCall {
  ManagerMailbox& mailboxes;
  IMailbox* mailbox;
  LONG status = 0;

  // False when the work must end; status then holds its result.
  bool Check(HRESULT hr) {
    if (hr == S_OK || hr == E_NOTIMPL) return true;
    HRESULT code = hr;
    const HRESULT abort = mailboxes.ReportMailboxError(mailbox, code);
    status = code < 0 ? abort : code;
    return code >= 0;
  }
  // The same for a call that hands an object out: a success without one
  // counts as E_POINTER.
  template <class T>
  bool CheckOut(HRESULT hr, const CComPtr<T>& out) {
    if ((hr == S_OK || hr == E_NOTIMPL) && !out) hr = E_POINTER;
    return Check(hr);
  }
};

}  // namespace

ManagerMailbox::ManagerMailbox(ManagerContext& manager, DocumentPort& document)
    : m_manager(manager), m_document(document) {}

ManagerMailbox::~ManagerMailbox() {
  // The stored-document walk belongs to a mailbox of the handler: it goes
  // first. Deleting the handler logs every connected mailbox out.
  m_spDocEnum.Release();
  m_pMailboxHandler.reset();
}

CBstrEx ManagerMailbox::MailboxErrorText(IMailbox* mailbox, HRESULT code) {
  CBstrEx text;
  if (mailbox) {
    BSTR raw = nullptr;
    if (SUCCEEDED(mailbox->GetErrorText(code, m_lCommLanguage, &raw)))
      text.Attach(raw);
    else if (raw)
      SysFreeString(raw);
  }
  CLogFile* debugLog = InvoiceBase::s_debugLog;
  if (debugLog) debugLog->Write(text.ToUtf8());
  return text;
}

HRESULT ManagerMailbox::ReportMailboxError(IMailbox* mailbox, HRESULT& code) {
  const CBstrEx text = MailboxErrorText(mailbox, code);
  const HRESULT abort = m_manager.Log().SetAbortInfoText(text, code);
  const uint32_t raw = static_cast<uint32_t>(code);
  if (raw >= kFirstMailboxWarning && raw <= kLastMailboxWarning)
    code = static_cast<HRESULT>(raw + kWarningShift);
  return abort;
}

HRESULT ManagerMailbox::OpenMailbox(const CBstrEx& user, const CBstrEx& password,
                                    const CBstrEx& classString) {
  m_lCommLanguage = LanguageNumber(m_manager.ModuleLanguage());
  if (m_pMailboxHandler == nullptr) m_pMailboxHandler = std::make_unique<CQBDllHandler>();
  CQBDllHandler& handler = *m_pMailboxHandler;

  // Only a CLSID or a ProgID, with its tokens, names a mailbox; anything
  // else (also an empty class string) is no installed mailbox.
  CBstrEx key;
  CQBDllHandler::StripToken(classString, key, kPembToken);
  CQBDllHandler::StripToken(key, key, u"#partnerupdate");
  CQBDllHandler::CleanClsid(key, key);
  if (!CQBDllHandler::IsClassNameSyntax(key))
    return m_manager.Log().SetAbortInfo(0, kMsgNotInstalled);

  HRESULT hr = handler.Register(user, password, classString);
  if (hr != S_OK) return hr;
  CBstrEx suffix;
  if (handler.HasPembToken(classString))
    suffix = CBstrEx(std::string_view(comrt::format("#invoiceReq#%d", m_lCommLanguage)));
  if (const HRESULT connected = handler.Connect(user, password, classString, suffix, true);
      connected != 0) {
    // A mailbox that could not be made or reached for want of memory is no
    // missing one.
    if (connected == E_OUTOFMEMORY) return connected;
    const LONG abort = m_manager.Log().SetAbortInfo(0, kMsgNotInstalled);
    // A registry store that could not be read is the reason, not the mailbox.
    if (const std::string why = comrt_RegistryLastError(); !why.empty()) AddAbortLine(why);
    // No mailbox class could be created and the store does not register the
    // mailbox component either: where, and how to register it.
    if (connected == REGDB_E_CLASSNOTREG || connected == CO_E_CLASSSTRING ||
        connected == CO_E_DLLNOTFOUND)
      m_manager.Log().AddNotRegisteredInfo("libMailbox.so",
                                           comrt_ServerRegistration(CLSID_Mailbox));
    // A mailbox that refused the login says why on the next line: a wrong
    // password, a locked account, a damaged or unsafe storage.
    const HRESULT refused = handler.LastLoginResult();
    const int index = handler.FindEntry(classString);
    if (refused != S_OK && index >= 0) {
      const CBstrEx reason = MailboxErrorText(handler.Entry(index).spMailbox, refused);
      if (!reason.IsEmpty()) {
        AddAbortLine(reason.ToUtf8());
        m_manager.Log().LogMessage(reason.ToUtf8(), refused);
      }
    }
    return abort;
  }

  CComPtr<IMailbox> mailbox;
  mailbox.Attach(handler.GetActiveMailbox());
  if (!mailbox) return m_manager.Log().SetAbortInfo(0, kMsgNotInstalled);
  MailboxCall call{*this, mailbox};

  if (m_manager.Modus() == enDebug && !call.Check(mailbox->SetDebugLevel(3))) return call.status;

  LONG id = -1;
  CComPtr<IMailboxDocType> type;
  mailbox->GetDocumentType(CBstrEx(kDocumentTypeName), &type);
  const HRESULT typeResult =
      type ? type->get_Id(&id) : mailbox->AddDocumentType(CBstrEx(kDocumentTypeName), -1, -1, &id);
  if (!call.Check(typeResult)) return call.status;

  m_lDocTypeId = id;
  call.status = 0;
  if (!call.Check(mailbox->SelectDocumentType(m_lDocTypeId))) return call.status;
  return call.status;
}

// ---- Store -------------------------------------------------------------------

LONG ManagerMailbox::StoreDocument(const CBstrEx& user, const CBstrEx& password,
                                   const CBstrEx& classString, CBstrEx& xml, LONG& validationError,
                                   LONG& timestamp) {
  if (m_manager.Request() == nullptr) _com_issue_error(E_POINTER);
  const CMDInvoiceRequest& request = *m_manager.Request();
  const LONG documentLanguage = LanguageNumber(request.Language());

  const HRESULT opened = OpenMailbox(user, password, classString);
  if (opened != 0) return opened;
  CQBDllHandler& handler = *m_pMailboxHandler;
  CComPtr<IMailbox> mailbox;
  mailbox.Attach(handler.GetActiveMailbox());
  if (!mailbox) return m_manager.Log().SetAbortInfo(0, kMsgNotOpen);
  // Without a document type of its own the mailbox cannot take the invoice.
  if (m_lDocTypeId <= 0) return m_manager.Log().SetAbortInfo(0, kMsgNotInstalled);
  MailboxCall call{*this, mailbox};

  CComPtr<IMailboxDirectory> directory;
  {
    HRESULT hr = mailbox->GetDirectory(&directory);
    if ((hr == S_OK || hr == E_NOTIMPL) && !directory) hr = E_POINTER;
    if (hr != S_OK && hr != E_NOTIMPL) {
      HRESULT code = hr;
      const HRESULT abort = ReportMailboxError(mailbox, code);
      return code < 0 ? abort : code;
    }
  }

  const CBstrEx& sender = request.Header().m_bstrSenderEanParty;
  VARIANT_BOOL known = VARIANT_FALSE;
  if (!call.Check(directory->IsKnownParty(sender, &known))) return call.status;
  if (known != VARIANT_TRUE)
    return m_manager.Log().SetAbortInfo(0, kMsgUnknownParty,
                                        m_manager.Log().GetLanguageString(kRoleSender).ToUtf8(),
                                        sender.ToUtf8());

  CBstrEx owner;
  {
    BSTR raw = nullptr;
    const bool goesOn = call.Check(mailbox->GetOwnerParty(&raw));
    owner.Attach(raw);
    if (!goesOn) return call.status;
  }
  if (owner.IsEmpty()) owner = ArchiveProviderParty();
  if (!m_manager.Log().CheckEanParty(owner, false))
    return m_manager.Log().SetAbortInfo(
        0, kMsgBadEan, m_manager.Log().GetLanguageString(kRoleIntermediate).ToUtf8(),
        owner.ToUtf8());
  m_manager.SetIntermediateParty(owner);

  const bool pembClass = handler.IsActivePembClsid();
  CBstrEx recipient = request.Header().m_bstrRecipientEanParty;
  if (!pembClass && (recipient.IsEmpty() || recipient == u"unknown")) {
    recipient = CBstrEx(u"unknown");
    CComPtr<IMailboxParty> party;
    if (!call.Check(directory->FindParty(recipient, &party))) return call.status;
    if (party) {
      BSTR raw = nullptr;
      const bool goesOn = call.Check(party->get_EanParty(&raw));
      CBstrEx found;
      found.Attach(raw);
      if (!goesOn) return call.status;
      recipient = found;
    }
  }
  known = VARIANT_FALSE;
  if (!call.Check(directory->IsKnownParty(recipient, &known))) return call.status;
  if (known != VARIANT_TRUE)
    return m_manager.Log().SetAbortInfo(0, kMsgUnknownParty,
                                        m_manager.Log().GetLanguageString(kRoleRecipient).ToUtf8(),
                                        recipient.ToUtf8());

  LONG written = m_document.MakeXml(&timestamp, &xml, &validationError);
  if (written != 0) {
    // An archive provider keeps even a document that failed its checks, but
    // the caller still learns the writer's result; an empty text is never
    // stored.
    CBstrEx progId = handler.GetActiveProgId();
    progId.MakeLower();
    if (progId.Find(u"archiveprovider") < 0 || xml.IsEmpty()) return written;
  }

  const DATE now = NowAsOleDate();
  CBstrEx name = handler.IsActivePembUser() ? handler.GetActiveUserName() : sender;
  name += CBstrEx(u"_") + request.Invoice().m_bstrInvoiceID + CBstrEx(u"_") +
          CBstrEx(std::string_view(comrt::format("%d", timestamp)));

  CComPtr<IMailboxDocument> document;
  if (!pembClass)
    CoCreateInstance(CLSID_MailboxDocument, nullptr, CLSCTX_INPROC_SERVER, IID_IMailboxDocument,
                     reinterpret_cast<void**>(&document));
  if (!document && !call.CheckOut(mailbox->NewDocument(-1, &document), document))
    return call.status;

  LONG tiers = -1;
  if (request.Header().m_ePaymentMode == enPaymentGarant) tiers = 0;
  if (request.Header().m_ePaymentMode == enPaymentPayant ||
      request.Header().m_ePaymentMode == enPaymentPayantAllowModification)
    tiers = 2;
  const bool printed = (static_cast<LONG>(request.Header().m_ePrintOut) & 1) == 0;

  IMailboxDocument& d = *document;
  const bool filled =
      call.Check(d.put_Name(name)) && call.Check(d.put_SenderKind(2)) &&
      call.Check(d.put_SenderParty(sender)) && call.Check(d.put_RecipientKind(2)) &&
      call.Check(d.put_RecipientParty(recipient)) &&
      call.Check(d.put_DocumentType(CBstrEx(kDocumentTypeName))) && call.Check(d.put_Priority(0)) &&
      call.Check(d.put_Content(xml)) && call.Check(d.put_Packing(0)) &&
      (m_manager.Modus() != enTest || call.Check(d.put_TestFlag(-1))) &&
      call.Check(d.put_Expiry(
          now + ((m_manager.Modus() == enTest || m_manager.Modus() == enDebug) ? 1.0 : 14.0))) &&
      call.Check(d.put_State(kStatePending)) && call.Check(d.put_Created(now)) &&
      call.Check(d.put_Tiers(tiers)) && call.Check(d.put_Distribution(m_manager.Distribution())) &&
      call.Check(d.put_Language(documentLanguage)) && call.Check(d.put_SubmitDate(now)) &&
      call.Check(
          d.SetAttribute(CBstrEx(u"_QBDOC_PRINTED"), CBstrEx(printed ? u"true" : u"false"))) &&
      (!pembClass ||
       call.Check(d.SetMailboxAddress(
           handler.GetActiveUserName(),
           CBstrEx(std::string_view(comrt::format("invoiceReq#%d", m_lCommLanguage))))));
  if (!filled) return call.status;

  CComPtr<IMailboxFolder> folder;
  if (!call.CheckOut(mailbox->GetFolder(m_lDocTypeId, &folder), folder)) return call.status;
  CComPtr<IMailboxDocuments> documents;
  if (!call.Check(folder->get_Documents(&documents))) return call.status;
  if (documents && !call.Check(documents->Add(document))) return call.status;
  return written != 0 ? written : call.status;
}

LONG ManagerMailbox::Store(const CBstrEx& user, const CBstrEx& password, const CBstrEx& classString,
                           DistributionType eDistribution, CBstrEx& xml, LONG& validation,
                           LONG& timestamp) {
  m_manager.SetDistribution(eDistribution);
  return StoreDocument(user, password, classString, xml, validation, timestamp);
}

// ---- Send ----------------------------------------------------------------------

LONG ManagerMailbox::SendDocuments(const CBstrEx& user, const CBstrEx& password,
                                   const CBstrEx& classString) {
  const HRESULT opened = OpenMailbox(user, password, classString);
  if (opened != 0) return opened;
  CComPtr<IMailbox> mailbox;
  mailbox.Attach(m_pMailboxHandler->GetActiveMailbox());
  if (!mailbox) return m_manager.Log().SetAbortInfo(0, kMsgNotOpen);
  MailboxCall call{*this, mailbox};

  CComPtr<IMailboxFolder> folder;
  if (!call.CheckOut(mailbox->GetFolder(m_lDocTypeId, &folder), folder)) return call.status;
  CComPtr<IMailboxEvents> sink(m_manager.ProgressSink());
  if (!call.Check(mailbox->SelectDocumentType(m_lDocTypeId))) return call.status;
  {
    CComPtr<IMailboxDocuments> documents;
    if (!call.Check(folder->get_Documents(&documents))) return call.status;
  }
  LONG count = 0;
  if (!call.Check(folder->get_DocumentCount(&count))) return call.status;
  if (count == 0) return call.status;
  if (!call.Check(mailbox->Advise(sink))) return call.status;

  HRESULT begun = mailbox->BeginTransfer();
  if (begun == E_NOTIMPL) begun = S_OK;
  HRESULT transferred = S_OK;
  if (begun == S_OK) {
    transferred = folder->Transfer();
    if (transferred == E_NOTIMPL) transferred = S_OK;
    if (m_pMailboxHandler->IsActivePartnerUpdate()) {
      CComPtr<IMailboxDirectory> directory;
      if (SUCCEEDED(mailbox->GetDirectory(&directory)) && directory) directory->UpdatePartners(0);
    }
    mailbox->EndTransfer();
  }
  mailbox->Unadvise(sink);

  const HRESULT failed = begun != S_OK ? begun : transferred;
  if (failed == S_OK) return 0;
  call.status = 0;
  call.Check(failed);
  return call.status;
}

HRESULT ManagerMailbox::Send(const CBstrEx& user, const CBstrEx& password,
                             const CBstrEx& classString, HWND parent) {
  TransferProgress& progress = m_manager.Progress();
  const bool window = classString.Find(kPembToken) < 0;
  if (window) progress.Show(parent, u"Transfering File ...");
  // The window goes away also when the transfer throws; a transfer that ran
  // out of memory answers E_OUTOFMEMORY.
  HRESULT hr = E_FAIL;
  RunUnderCatchSetNotingMemory(CORVANTA_CATCH_SITE, hr,
                               [&] { hr = SendDocuments(user, password, classString); });
  if (window) progress.Hide();
  return hr;
}

// ---- Document enumeration ---------------------------------------------------------

bool ManagerMailbox::BeginDocumentWalk(LONG lSentBeforeFilter, HRESULT& hr) {
  CComPtr<IMailbox> mailbox;
  if (m_pMailboxHandler) mailbox.Attach(m_pMailboxHandler->GetActiveMailbox());
  if (!mailbox) {
    hr = m_manager.Log().SetAbortInfo(0, kMsgNotOpen);
    return false;
  }
  MailboxCall call{*this, mailbox};
  CComPtr<IMailboxFolder> folder;
  if (!call.CheckOut(mailbox->GetFolder(m_lDocTypeId, &folder), folder)) {
    hr = call.status;
    return false;
  }
  m_spDocEnum.Release();
  m_lNextDocIndex = 0;
  m_lSentBeforeFilter = lSentBeforeFilter;
  CComPtr<IMailboxDocuments> documents;
  if (!call.CheckOut(folder->get_Documents(&documents), documents)) {
    hr = call.status;
    return false;
  }
  m_spDocEnum = documents.p;
  return true;
}

HRESULT ManagerMailbox::NextDocumentInfo(DocumentInfo& info) {
  CComPtr<IMailbox> mailbox;
  if (m_pMailboxHandler) mailbox.Attach(m_pMailboxHandler->GetActiveMailbox());
  CComPtr<IMailboxDocuments> documents;
  if (mailbox && m_spDocEnum) m_spDocEnum.QueryInterface(&documents);
  if (!mailbox || !documents) return m_manager.Log().SetAbortInfo(0, kMsgNotOpen);
  MailboxCall call{*this, mailbox};
  const double now = static_cast<double>(std::time(nullptr));
  for (;;) {
    LONG count = 0;
    if (!call.Check(documents->get_Count(&count))) return call.status;
    if (m_lNextDocIndex >= count) return S_FALSE;
    CComPtr<IMailboxDocument> document;
    if (!call.CheckOut(documents->get_Item(m_lNextDocIndex, &document), document))
      return call.status;
    ++m_lNextDocIndex;
    DATE created = 0.0;
    if (!call.Check(document->get_Created(&created))) return call.status;
    LONG state = 0;
    if (!call.Check(document->get_State(&state))) return call.status;
    bool passes = false;
    if (m_lSentBeforeFilter == 0) {
      passes = state == kStatePending;
    } else if (state != kStatePending && state != kStateExpired) {
      // Only what was sent: an expired document was not.
      const double createdSeconds = (created - kUnixEpochAsOleDate) * kSecondsPerDay;
      passes = now - createdSeconds <= static_cast<double>(m_lSentBeforeFilter);
    }
    if (!passes) continue;

    BSTR raw = nullptr;
    const bool goesOn = call.Check(document->get_Name(&raw));
    CBstrEx name;
    name.Attach(raw);
    if (!goesOn) return call.status;
    // Store names a document sender_invoiceid_timestamp; an invoice id
    // may itself hold '_', so the sender ends at the first one and the
    // time stamp begins after the last.
    const std::u16string_view text = name.View();
    const size_t first = text.find(u'_');
    CBstrEx sender;
    CBstrEx invoiceId;
    LONG stamp = 0;
    if (first == std::u16string_view::npos) {
      invoiceId = name;
    } else {
      sender = CBstrEx(text.substr(0, first));
      const size_t last = text.rfind(u'_');
      if (last == first) {
        invoiceId = CBstrEx(text.substr(first + 1));
      } else {
        invoiceId = CBstrEx(text.substr(first + 1, last - first - 1));
        stamp = LeadingNumber(text.substr(last + 1));
      }
    }
    info.found = true;
    info.invoiceId = invoiceId;
    info.senderEanParty = sender;
    info.timestamp = stamp;
    return call.status;
  }
}
