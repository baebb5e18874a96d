// A scripted in-process mailbox server; see fake_mailbox.h.
#include "fake_mailbox.h"

#include <string>

#include "comrt/atl.hpp"
#include "comrt/codepage.h"
#include "comrt/format.hpp"
#include "comrt/module.h"
#include "comrt/oleauto.h"

namespace {

// One script is shared by every fake object here: the caller sets the answers in it and reads back
// what was recorded. The objects read it at the moment of a call, so a change to the script shows
// at once in objects already handed out.
FakeMailboxScript g_script;

constexpr LONG kPending = 101;
constexpr LONG kSent = 201;

// The length comes from the BSTR itself, so text after an embedded null character is kept. A null
// BSTR gives an empty string, since SysStringLen answers 0 for it.
std::u16string TextOf(BSTR text) { return {text ? text : u"", SysStringLen(text)}; }
std::string Narrow(BSTR text) { return comrt::to_utf8(TextOf(text)); }
// Mailbox, folder, directory and document list append to the same list, so the order of calls
// across different objects can be checked.
void Call(std::string what) { g_script.calls.push_back(std::move(what)); }

class CFakeDocument : public CComObjectRootEx<CComSingleThreadModel>,
                      public comrt::NotImplemented<IMailboxDocument> {
 public:
  BEGIN_COM_MAP(CFakeDocument)
  COM_INTERFACE_ENTRY(IMailboxDocument)
  COM_INTERFACE_ENTRY(IDispatch)
  END_COM_MAP()

  // A new document, or one of the folder's (index >= 0).
  int index = -1;
  FakeDocument fresh;
  // The entry is looked up on each use and not kept as a pointer, because Documents.Add may move
  // the vector's elements. The index is not checked here: get_Item has checked it, and the list
  // must not shrink while such an object is in use.
  FakeDocument& Doc() {
    return index >= 0 ? g_script.documents[static_cast<size_t>(index)] : fresh;
  }

  // Puts are recorded in the document and not in the script's calls, so those made on a new
  // document travel with it when Documents.Add copies it.
  HRESULT Put(const std::string& what) {
    Doc().puts.push_back(what);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Name(BSTR* p) override {
    *p = SysAllocStringLen(Doc().name.data(), static_cast<UINT>(Doc().name.size()));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Name(BSTR v) override {
    Doc().name = TextOf(v);
    return Put("Name=" + Narrow(v));
  }
  HRESULT STDMETHODCALLTYPE put_Priority(LONG v) override {
    return Put(comrt::format("Priority=%d", v));
  }
  HRESULT STDMETHODCALLTYPE put_SenderParty(BSTR v) override {
    return Put("SenderParty=" + Narrow(v));
  }
  HRESULT STDMETHODCALLTYPE put_SenderKind(LONG v) override {
    return Put(comrt::format("SenderKind=%d", v));
  }
  HRESULT STDMETHODCALLTYPE put_RecipientParty(BSTR v) override {
    return Put("RecipientParty=" + Narrow(v));
  }
  HRESULT STDMETHODCALLTYPE put_RecipientKind(LONG v) override {
    return Put(comrt::format("RecipientKind=%d", v));
  }
  HRESULT STDMETHODCALLTYPE put_DocumentType(BSTR v) override {
    return Put("DocumentType=" + Narrow(v));
  }
  // The record holds just the word Content; the text itself goes to the content field, whose
  // length Transfer later reports as the file size.
  HRESULT STDMETHODCALLTYPE put_Content(BSTR v) override {
    Doc().content = TextOf(v);
    return Put("Content");
  }
  HRESULT STDMETHODCALLTYPE put_Packing(LONG v) override {
    return Put(comrt::format("Packing=%d", v));
  }
  HRESULT STDMETHODCALLTYPE get_State(LONG* p) override {
    *p = Doc().state;
    return S_OK;
  }
  // The state decides what Transfer does with a folder document: putting 101 on a sent one makes
  // the next Transfer send it again.
  HRESULT STDMETHODCALLTYPE put_State(LONG v) override {
    Doc().state = v;
    return Put(comrt::format("State=%d", v));
  }
  HRESULT STDMETHODCALLTYPE get_Created(DATE* p) override {
    *p = Doc().created;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Created(DATE v) override {
    Doc().created = v;
    return Put("Created");
  }
  HRESULT STDMETHODCALLTYPE SetAttribute(BSTR n, BSTR v) override {
    return Put("Attribute:" + Narrow(n) + "=" + Narrow(v));
  }
  HRESULT STDMETHODCALLTYPE put_TestFlag(LONG v) override {
    return Put(comrt::format("TestFlag=%d", v));
  }
  HRESULT STDMETHODCALLTYPE put_Expiry(DATE v) override {
    Doc().expiry = v;
    return Put("Expiry");
  }
  HRESULT STDMETHODCALLTYPE SetMailboxAddress(BSTR u, BSTR a) override {
    return Put("MailboxAddress=" + Narrow(u) + "," + Narrow(a));
  }
  HRESULT STDMETHODCALLTYPE put_SubmitDate(DATE v) override {
    Doc().submitted = v;
    return Put("SubmitDate");
  }
  HRESULT STDMETHODCALLTYPE put_Tiers(LONG v) override { return Put(comrt::format("Tiers=%d", v)); }
  HRESULT STDMETHODCALLTYPE put_Distribution(LONG v) override {
    return Put(comrt::format("Distribution=%d", v));
  }
  HRESULT STDMETHODCALLTYPE put_Language(LONG v) override {
    return Put(comrt::format("Language=%d", v));
  }
};

// CreateInstance leaves the reference count at 0, so the AddRef makes it 1. That one reference
// belongs to whoever receives the pointer; the methods below pass it out without another AddRef,
// and the receiver must release it.
template <class T>
CComObject<T>* Make() {
  CComObject<T>* object = nullptr;
  CComObject<T>::CreateInstance(&object);
  object->AddRef();
  return object;
}

class CFakeDocuments : public CComObjectRootEx<CComSingleThreadModel>,
                       public comrt::NotImplemented<IMailboxDocuments> {
 public:
  BEGIN_COM_MAP(CFakeDocuments)
  COM_INTERFACE_ENTRY(IMailboxDocuments)
  COM_INTERFACE_ENTRY(IDispatch)
  END_COM_MAP()
  HRESULT STDMETHODCALLTYPE get_Count(LONG* p) override {
    *p = static_cast<LONG>(g_script.documents.size());
    return S_OK;
  }
  // The index counts from 0, so with three documents 0 to 2 are valid and 3 answers E_INVALIDARG,
  // leaving the out pointer untouched. Each call makes a new object, but two objects of the same
  // index read and write the same script entry.
  HRESULT STDMETHODCALLTYPE get_Item(LONG i, IMailboxDocument** p) override {
    if (i < 0 || i >= static_cast<LONG>(g_script.documents.size())) return E_INVALIDARG;
    CComObject<CFakeDocument>* d = Make<CFakeDocument>();
    d->index = i;
    *p = d;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Add(IMailboxDocument* p) override {
    Call("Documents.Add");
    // The cast requires an object made by NewDocument, whose data is in fresh. The list gets a
    // copy, and the object keeps its index of -1, so later puts on it do not reach the folder's
    // document.
    g_script.documents.push_back(static_cast<CFakeDocument*>(p)->fresh);
    return S_OK;
  }
};

class CFakeMailbox;

class CFakeFolder : public CComObjectRootEx<CComSingleThreadModel>,
                    public comrt::NotImplemented<IMailboxFolder> {
 public:
  BEGIN_COM_MAP(CFakeFolder)
  COM_INTERFACE_ENTRY(IMailboxFolder)
  COM_INTERFACE_ENTRY(IDispatch)
  END_COM_MAP()
  IMailboxEvents* sink = nullptr;
  HRESULT STDMETHODCALLTYPE get_Documents(IMailboxDocuments** p) override {
    Call("Folder.get_Documents");
    *p = Make<CFakeDocuments>();
    return S_OK;
  }
  // Counts the pending documents, unlike Count of the document list, which counts them all: states
  // 101, 201 and 101 give 2 here and 3 there.
  HRESULT STDMETHODCALLTYPE get_DocumentCount(LONG* p) override {
    LONG n = 0;
    for (const FakeDocument& d : g_script.documents) n += d.state == kPending ? 1 : 0;
    *p = n;
    return S_OK;
  }
  // Defined below CFakeMailbox, because its body reads that class's static sink and needs the
  // complete type.
  HRESULT STDMETHODCALLTYPE Transfer() override;
};

class CFakeParty : public CComObjectRootEx<CComSingleThreadModel>,
                   public comrt::NotImplemented<IMailboxParty> {
 public:
  BEGIN_COM_MAP(CFakeParty)
  COM_INTERFACE_ENTRY(IMailboxParty)
  COM_INTERFACE_ENTRY(IDispatch)
  END_COM_MAP()
  HRESULT STDMETHODCALLTYPE get_EanParty(BSTR* p) override {
    *p = SysAllocString(g_script.defaultRecipient.c_str());
    return S_OK;
  }
};

class CFakeDirectory : public CComObjectRootEx<CComSingleThreadModel>,
                       public comrt::NotImplemented<IMailboxDirectory> {
 public:
  BEGIN_COM_MAP(CFakeDirectory)
  COM_INTERFACE_ENTRY(IMailboxDirectory)
  COM_INTERFACE_ENTRY(IDispatch)
  END_COM_MAP()
  HRESULT STDMETHODCALLTYPE UpdatePartners(LONG) override {
    Call("UpdatePartners");
    return S_OK;
  }
  // An unknown party is not an error: the call answers S_OK and the result is in the flag. The
  // text must match an entry exactly.
  HRESULT STDMETHODCALLTYPE IsKnownParty(BSTR ean, VARIANT_BOOL* p) override {
    Call("IsKnownParty:" + Narrow(ean));
    *p = VARIANT_FALSE;
    for (const auto& k : g_script.knownParties)
      if (k == TextOf(ean)) *p = VARIANT_TRUE;
    return S_OK;
  }
  // The EAN asked for is logged but does not affect the answer. Without a default recipient the
  // call still answers S_OK with a null pointer, so the caller must test the pointer as well as
  // the result.
  HRESULT STDMETHODCALLTYPE FindParty(BSTR ean, IMailboxParty** p) override {
    Call("FindParty:" + Narrow(ean));
    *p = g_script.defaultRecipient.empty() ? nullptr : Make<CFakeParty>();
    return S_OK;
  }
};

class CFakeDocType : public CComObjectRootEx<CComSingleThreadModel>,
                     public comrt::NotImplemented<IMailboxDocType> {
 public:
  BEGIN_COM_MAP(CFakeDocType)
  COM_INTERFACE_ENTRY(IMailboxDocType)
  COM_INTERFACE_ENTRY(IDispatch)
  END_COM_MAP()
  HRESULT STDMETHODCALLTYPE get_Id(LONG* p) override {
    *p = g_script.documentTypeId;
    return S_OK;
  }
};

class CFakeMailbox : public CComObjectRootEx<CComSingleThreadModel>,
                     public CComCoClass<CFakeMailbox, &CLSID_FakeMailbox>,
                     public comrt::NotImplemented<IMailbox> {
 public:
  DECLARE_NO_REGISTRY()
  BEGIN_COM_MAP(CFakeMailbox)
  COM_INTERFACE_ENTRY(IMailbox)
  COM_INTERFACE_ENTRY(IDispatch)
  END_COM_MAP()
  HRESULT FinalConstruct() {
    ++g_script.mailboxesMade;
    return S_OK;
  }
  void FinalRelease() {
    if (sink_) sink_->Release();
  }

  HRESULT STDMETHODCALLTYPE GetDirectory(IMailboxDirectory** p) override {
    *p = Make<CFakeDirectory>();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SelectDocumentType(LONG id) override {
    Call(comrt::format("SelectDocumentType:%d", id));
    return g_script.selectResult;
  }
  HRESULT STDMETHODCALLTYPE SetDebugLevel(LONG level) override {
    Call(comrt::format("SetDebugLevel:%d", level));
    return g_script.setDebugLevelResult;
  }
  // Each attempt is counted and its password kept, whether or not it matches; the call list gets
  // the user alone. The cast is needed because the failure code is an unsigned literal beyond the
  // range of a signed HRESULT.
  HRESULT STDMETHODCALLTYPE Login(BSTR user, BSTR password) override {
    ++g_script.logins;
    Call("Login:" + Narrow(user));
    g_script.passwordsTried.push_back(TextOf(password));
    return TextOf(password) == g_script.password ? S_OK : static_cast<HRESULT>(0xE0040101u);
  }
  HRESULT STDMETHODCALLTYPE Logout() override {
    ++g_script.logouts;
    Call("Logout");
    return g_script.logoutResult;
  }
  HRESULT STDMETHODCALLTYPE BeginTransfer() override {
    ++g_script.beginTransfers;
    Call("BeginTransfer");
    // The sink hears of the connection before the call returns, and just for a scripted result of
    // exactly S_OK; another success code sends no event.
    if (g_script.beginTransferResult == S_OK && sink_) sink_->OnConnected();
    return g_script.beginTransferResult;
  }
  HRESULT STDMETHODCALLTYPE EndTransfer() override {
    Call("EndTransfer");
    if (sink_) sink_->OnDisconnected();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE NewDocument(LONG, IMailboxDocument** p) override {
    Call("NewDocument");
    *p = Make<CFakeDocument>();
    return S_OK;
  }
  // The id is logged but selects nothing: every folder shows the same script documents.
  HRESULT STDMETHODCALLTYPE GetFolder(LONG id, IMailboxFolder** p) override {
    Call(comrt::format("GetFolder:%d", id));
    CComObject<CFakeFolder>* folder = Make<CFakeFolder>();
    folder->sink = sink_;
    *p = folder;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Advise(IMailboxEvents* sink) override {
    Call("Advise");
    // The new sink is referenced before the old one is released. In the other order, advising the
    // same sink again could destroy it when the mailbox held its last reference.
    if (sink) sink->AddRef();
    if (sink_) sink_->Release();
    sink_ = sink;
    return S_OK;
  }
  // The argument is ignored: whichever sink is current is dropped. With none advised, the call is
  // just logged.
  HRESULT STDMETHODCALLTYPE Unadvise(IMailboxEvents*) override {
    Call("Unadvise");
    if (sink_) sink_->Release();
    sink_ = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetErrorText(HRESULT code, LONG language, BSTR* p) override {
    *p = SysAllocString(
        comrt::from_utf8(comrt::format("text of 0x%x in %d", code, language)).c_str());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetOwnerParty(BSTR* p) override {
    *p = SysAllocString(g_script.ownerParty.c_str());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE AddDocumentType(BSTR name, LONG, LONG, LONG* id) override {
    Call("AddDocumentType:" + Narrow(name));
    *id = g_script.documentTypeId;
    return S_OK;
  }
  // An unknown type answers S_OK with a null pointer. A known one reports the same scripted id
  // that AddDocumentType hands out.
  HRESULT STDMETHODCALLTYPE GetDocumentType(BSTR name, IMailboxDocType** p) override {
    Call("GetDocumentType:" + Narrow(name));
    *p = g_script.documentTypeKnown ? Make<CFakeDocType>() : nullptr;
    return S_OK;
  }

  // Static, so all mailboxes share one sink: the latest Advise on one of them replaces it for all,
  // and a folder reaches it without knowing its mailbox.
  static IMailboxEvents* sink_;
};

IMailboxEvents* CFakeMailbox::sink_ = nullptr;

// Sends the pending documents in halves, asking the sink after each half.
HRESULT CFakeFolder::Transfer() {
  // Logged before the sink is checked, so a transfer refused with E_POINTER still appears in the
  // calls.
  Call("Transfer");
  IMailboxEvents* events = CFakeMailbox::sink_;
  if (!events) return E_POINTER;
  LONG pending = 0;
  get_DocumentCount(&pending);
  events->OnFileCount(pending);
  events->OnTransferStart();
  // The loop holds a reference into the vector while it calls the sink, so an event handler must
  // not add documents or reset the script.
  for (FakeDocument& d : g_script.documents) {
    if (d.state != kPending) continue;
    // The size is in UTF-16 units, not in bytes of an encoded file.
    const LONG size = static_cast<LONG>(d.content.size());
    BSTR name = SysAllocString(d.name.c_str());
    events->OnFileStart(size, name);
    SysFreeString(name);
    // A size of 5 reports 2 and then 5; an empty document reports 0 twice. Unless cancelled, each
    // document thus adds two entries to cancelAnswers.
    for (LONG done : {size / 2, size}) {
      VARIANT_BOOL cancel = VARIANT_FALSE;
      events->OnFileProgress(done, &cancel);
      g_script.cancelAnswers.push_back(cancel);
      // The current document stays pending and gets no OnFileDone, even when the cancel comes
      // after its full size was reported. With three pending documents and a cancel in the second,
      // the states end as 201, 101, 101, and the next Transfer resumes with the second.
      if (cancel == VARIANT_TRUE) return MAILBOX_W_CANCELLED;
    }
    // Set before OnFileDone, so a sink that asks for the document count there no longer finds this
    // one among the pending.
    d.state = kSent;
    events->OnFileDone();
  }
  return S_OK;
}

CComModule _Module;

BEGIN_OBJECT_MAP(ObjectMap)
OBJECT_ENTRY(CLSID_FakeMailbox, CFakeMailbox)
END_OBJECT_MAP()

struct ModuleInit {
  // Runs as the library's static objects are constructed, so the object map is in place before
  // DllGetClassObject can be called. g_init must stay below _Module and the map, since statics of
  // one source file are constructed in order of definition.
  ModuleInit() { _Module.Init(ObjectMap, comrt::this_module()); }
} g_init;

}  // namespace

COMRT_EXPORT FakeMailboxScript* fake_mailbox_script() { return &g_script; }
// Assigns in place, so a pointer from fake_mailbox_script stays valid, while pointers to its
// documents or strings do not. The advised sink is not part of the script and survives the reset.
COMRT_EXPORT void fake_mailbox_reset() { g_script = FakeMailboxScript{}; }

COMRT_EXPORT HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
  return _Module.GetClassObject(rclsid, riid, ppv);
}
COMRT_EXPORT HRESULT DllCanUnloadNow(void) { return _Module.CanUnloadNow(); }
