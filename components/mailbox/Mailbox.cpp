// The mailbox server: the creatable classes Mailbox and MailboxDocument and
// the objects a logged-in mailbox hands out (directory, party, document
// type, folder, document collection), over the storage of MailboxStore.
//
// The mailbox folder (root) is the value "MailboxRoot" of the Mailbox
// class's key HKCR\CLSID\{clsid}; registration writes a default there
// ($XDG_DATA_HOME/corvanta/mailbox, else ~/.local/share/corvanta/mailbox,
// the folders as comrt::UserFolder makes and checks them; the registration
// fails when the user has no such folder) unless a root is set already, and
// keeps a set one. No operation takes a path from the caller.
#include <sodium.h>
#include <stdlib.h>

#include <algorithm>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "MailboxErrors.h"
#include "MailboxStore.h"
#include "Mailbox_dispatch.hpp"
#include "comrt/atl.hpp"
#include "comrt/codepage.h"
#include "comrt/module.h"
#include "comrt/oleauto.h"
#include "comrt/private_files.hpp"
#include "comrt/registry.h"

namespace {

using namespace mailbox;

// The id in this key has to match the one in kMailboxScript below. The script creates the key,
// while RegisteredRoot, WriteRoot and DllUnregisterServer reach the root value through this
// constant.
constexpr char kClassKey[] = "CLSID\\{519EE4C1-D03C-41FE-94A3-4A772EC82A4D}";
constexpr char kRootValue[] = "MailboxRoot";

// Both program ids lead to the same class id. NoRemove keeps the shared CLSID key when the class
// is unregistered, and %MODULE% is filled with the path of this module. The Apartment model goes
// with the CComSingleThreadModel base of the classes, whose reference counts are not atomic.
constexpr char kMailboxScript[] = R"(HKCR
{
  Velqor.Mailbox.1 = s 'Mailbox Class'
  {
    CLSID = s '{519EE4C1-D03C-41FE-94A3-4A772EC82A4D}'
  }
  Velqor.Mailbox = s 'Mailbox Class'
  {
    CLSID = s '{519EE4C1-D03C-41FE-94A3-4A772EC82A4D}'
    CurVer = s 'Velqor.Mailbox.1'
  }
  NoRemove CLSID
  {
    {519EE4C1-D03C-41FE-94A3-4A772EC82A4D} = s 'Mailbox Class'
    {
      ProgID = s 'Velqor.Mailbox.1'
      VersionIndependentProgID = s 'Velqor.Mailbox'
      InprocServer32 = s '%MODULE%'
      {
        val ThreadingModel = s 'Apartment'
      }
      'Implemented Categories'
      {
        {C432D085-5FC5-45BE-BC6A-1F32F0B81CA2}
      }
    }
  }
}
)";

// The implementation behind an IMailboxDocument of this server.
constexpr IID IID_MailboxDocumentImpl = {
    0xD1614DA0, 0x342B, 0x4203, {0x89, 0xF5, 0x38, 0xD6, 0x1A, 0x34, 0xC1, 0x95}};

// ---- Helpers ----------------------------------------------------------------------

std::string Utf8(BSTR text) {
  // SysStringLen gives 0 for a null BSTR, so null and empty text both become an empty string.
  // Taking the length from the BSTR keeps characters after an embedded NUL.
  return comrt::to_utf8(std::u16string_view(text ? text : u"", SysStringLen(text)));
}

HRESULT Out(std::string_view utf8, BSTR* out) {
  if (!out) return E_POINTER;
  // The text is allocated with an explicit length, so an empty string still yields a non-null BSTR
  // of length 0. A null result therefore means that memory ran out. The caller owns the BSTR and
  // frees it.
  const std::u16string wide = comrt::from_utf8(utf8);
  *out = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
  return *out ? S_OK : E_OUTOFMEMORY;
}

// Runs body, turning what it throws into a result code.
template <class Body>
HRESULT Guard(Body&& body) noexcept {
  // No C++ exception may cross a COM method, and since Guard is noexcept one that got past these
  // handlers would end the process. A StoreError keeps its own code; anything unforeseen becomes
  // E_FAIL.
  try {
    return body();
  } catch (const StoreError& e) {
    return e.code();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}

// Reads the value in two calls, first its type and size, then the bytes. A missing key, a missing
// value, a wrong type or an unusable path all come back as nullopt, which Login reports as
// kErrNoRoot and DllRegisterServer answers with the default.
std::optional<std::string> RegisteredRoot() {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, kClassKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
    return std::nullopt;
  std::optional<std::string> root;
  DWORD type = 0;
  DWORD size = 0;
  // The size of a REG_SZ value counts its terminating NUL, so a size of 1 is an empty string and
  // is passed over. The upper bound limits the buffer allocated next.
  if (RegQueryValueExA(key, kRootValue, nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
      type == REG_SZ && size > 1 && size < 4096) {
    std::string value(size, '\0');
    if (RegQueryValueExA(key, kRootValue, nullptr, &type, reinterpret_cast<BYTE*>(value.data()),
                         &size) == ERROR_SUCCESS) {
      // Cuts at the first NUL, or keeps the full size when the value was stored without one. For
      // "/srv/box" the registry reports 9 bytes and the string is cut to 8.
      value.resize(value.find('\0') == std::string::npos ? size : value.find('\0'));
      // A relative path would depend on the working directory of whatever process loaded the
      // server, so an absolute one is required.
      if (!value.empty() && value.front() == '/') root = std::move(value);
    }
  }
  RegCloseKey(key);
  return root;
}

// The user's data folder's "corvanta/mailbox" (comrt::UserFolder); empty
// when the user has no data folder of their own.
// The mailbox root in the user's data folder; empty, with the reason in
// *why, when that folder is refused or cannot be made.
std::string DefaultRoot(std::string* why) {
  const std::string data = comrt::UserFolder(comrt::UserFolderKind::kData, "corvanta", why);
  // The join adds no separator, so the path from UserFolder has to end in a slash. An empty result
  // is passed on as it is; appending to it would give the relative path "mailbox".
  return data.empty() ? data : data + "mailbox";
}

LONG WriteRoot(const std::string& root) {
  HKEY key = nullptr;
  // RegCreateKeyExA opens the key when it exists and creates it otherwise, so this works whether
  // or not the class is registered yet.
  LONG rc = RegCreateKeyExA(HKEY_CLASSES_ROOT, kClassKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &key, nullptr);
  if (rc != ERROR_SUCCESS) return rc;
  // The size handed over includes the terminating NUL, as REG_SZ requires: "/srv/box" is written
  // as 9 bytes. RegisteredRoot counts on the same convention.
  rc = RegSetValueExA(key, kRootValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(root.c_str()),
                      static_cast<DWORD>(root.size() + 1));
  RegCloseKey(key);
  return rc;
}

// ---- The state of one logged-in mailbox -------------------------------------------

struct Session {
  // Whether this pointer is set is what decides "logged in"; the other fields are not consulted
  // for it.
  std::unique_ptr<Store> store;  // set while logged in
  std::string user;
  std::string owner;
  LONG language = 0;
  LONG debugLevel = 0;
  // The type meant when a caller passes -1 to NewDocument or GetFolder. It is 0 until
  // SelectDocumentType succeeds, and again after a logout.
  int64_t selectedType = 0;
  // True while this session holds the store's transfer lock. BeginTransfer sets it only after
  // taking the lock and recovering.
  bool inTransfer = false;
  // What the last Transfer came to: its result and the documents it left
  // unsent because they had expired or delivered without a folder sync.
  HRESULT lastTransfer = S_OK;
  LONG lastExpired = 0;
  LONG lastUnsynced = 0;
  // A copy of the partner list, read at login and replaced by UpdatePartners. Lookups use this
  // copy, so changes in the store show up only after one of the two.
  std::vector<Party> parties;
  // Each entry holds a reference to its sink. Close leaves the list alone, so a sink stays advised
  // across a logout and the next login.
  std::vector<CComPtr<IMailboxEvents>> sinks;

  // The login check for the methods, which call it even when they need nothing from the store. It
  // throws, so the call has to stand inside a Guard body.
  Store& Db() {
    if (!store) throw StoreError(kErrNotLoggedIn, "not logged in");
    return *store;
  }
  void EndTransfer() {
    // Makes a second call harmless, so Close can call this whether or not a transfer was begun.
    if (!inTransfer) return;
    inTransfer = false;
    if (store) store->UnlockTransfer();
  }
  template <class Call>
  void Fire(Call&& call) {
    // Calls go over a copy because a sink may call Advise or Unadvise from inside an event, which
    // would invalidate iterators of the live list. The copied pointers also hold references, so a
    // sink removed during the round stays alive and still gets this event.
    const std::vector<CComPtr<IMailboxEvents>> copy = sinks;
    for (const CComPtr<IMailboxEvents>& sink : copy) call(sink.p);
  }
};
using SessionPtr = std::shared_ptr<Session>;

// A new object of T, set up by init, handed out as I.
template <class T, class I, class Init>
HRESULT Make(I** out, Init&& init) {
  if (!out) return E_POINTER;
  *out = nullptr;
  CComObject<T>* object = nullptr;
  HRESULT hr = CComObject<T>::CreateInstance(&object);
  if (FAILED(hr)) return hr;
  // CreateInstance returns the object with a reference count of 0. This reference keeps it alive
  // through init and QueryInterface.
  object->AddRef();
  // The fields are filled before the interface leaves this function, so a caller cannot see an
  // object without its session or data.
  init(*object);
  hr = object->QueryInterface(comrt::uuidof<I>(), reinterpret_cast<void**>(out));
  // Drops the local reference. After a successful QueryInterface the caller's reference remains;
  // after a failed one the count reaches 0 and the object is deleted.
  object->Release();
  return hr;
}

// ---- Document type and party --------------------------------------------------------

class CMailboxDocType : public CComObjectRootEx<CComSingleThreadModel>,
                        public comrt::VtableOnly<IMailboxDocType> {
 public:
  DECLARE_NO_REGISTRY()
  BEGIN_COM_MAP(CMailboxDocType)
  COM_INTERFACE_ENTRY(IMailboxDocType)
  COM_INTERFACE_ENTRY(IDispatch)
  END_COM_MAP()
  HRESULT STDMETHODCALLTYPE get_Id(LONG* plId) override {
    if (!plId) return E_POINTER;
    *plId = static_cast<LONG>(id);
    return S_OK;
  }
  int64_t id = 0;
};

// Holds its own copy of the number and no session, so a party that was handed out keeps answering
// after a logout.
class CMailboxParty : public CComObjectRootEx<CComSingleThreadModel>,
                      public comrt::VtableOnly<IMailboxParty> {
 public:
  DECLARE_NO_REGISTRY()
  BEGIN_COM_MAP(CMailboxParty)
  COM_INTERFACE_ENTRY(IMailboxParty)
  COM_INTERFACE_ENTRY(IDispatch)
  END_COM_MAP()
  HRESULT STDMETHODCALLTYPE get_EanParty(BSTR* pbstrEan) override { return Out(ean, pbstrEan); }
  std::string ean;
};

// ---- Directory ------------------------------------------------------------------------

class CMailboxDirectory : public CComObjectRootEx<CComSingleThreadModel>,
                          public comrt::VtableOnly<IMailboxDirectory> {
 public:
  DECLARE_NO_REGISTRY()
  BEGIN_COM_MAP(CMailboxDirectory)
  COM_INTERFACE_ENTRY(IMailboxDirectory)
  COM_INTERFACE_ENTRY(IDispatch)
  END_COM_MAP()
  HRESULT STDMETHODCALLTYPE UpdatePartners(LONG lMode) override {
    return Guard([&] {
      // The login is checked before the mode, so a logged-out caller learns that first, even with
      // a bad argument.
      Store& db = session->Db();
      if (lMode != 0) return E_INVALIDARG;
      // The list belongs to the session, so other directory objects of the same mailbox see the
      // new partners as well.
      session->parties = db.Parties();
      return S_OK;
    });
  }
  HRESULT STDMETHODCALLTYPE IsKnownParty(BSTR bstrEan, VARIANT_BOOL* pbKnown) override {
    if (!pbKnown) return E_POINTER;
    *pbKnown = VARIANT_FALSE;
    return Guard([&] {
      // Called only for its check: the answer comes from the cached list, but a logged-out mailbox
      // has to report an error and not "unknown".
      session->Db();
      *pbKnown = Known(Utf8(bstrEan)) ? VARIANT_TRUE : VARIANT_FALSE;
      return S_OK;
    });
  }
  HRESULT STDMETHODCALLTYPE FindParty(BSTR bstrEan, IMailboxParty** ppParty) override {
    if (!ppParty) return E_POINTER;
    *ppParty = nullptr;
    return Guard([&] {
      Store& db = session->Db();
      std::string ean = Utf8(bstrEan);
      // The literal name "unknown" asks for the configured default recipient. Its number is
      // returned as stored in the setting, without a look at the partner list.
      if (ean == "unknown") {
        const std::optional<std::string> fallback = db.Setting(kDefaultRecipientSetting);
        // Finding nobody is not an error here or below: the result is S_OK with a null party, so
        // callers have to test the pointer as well as the code.
        if (!fallback || fallback->empty()) return S_OK;
        ean = *fallback;
      } else if (!Known(ean)) {
        return S_OK;
      }
      return Make<CMailboxParty>(ppParty, [&](CMailboxParty& p) { p.ean = ean; });
    });
  }

  SessionPtr session;

 private:
  bool Known(const std::string& ean) const {
    // The match is exact and counts active partners only; an inactive one is treated like a number
    // that is not listed.
    return std::any_of(session->parties.begin(), session->parties.end(),
                       [&](const Party& p) { return p.active && p.ean == ean; });
  }
};

// ---- Document -------------------------------------------------------------------------

class CMailboxDocument : public CComObjectRootEx<CComSingleThreadModel>,
                         public CComCoClass<CMailboxDocument, &CLSID_MailboxDocument>,
                         public comrt::VtableOnly<IMailboxDocument> {
 public:
  // This class can be created by clients directly as well as through NewDocument. The interface
  // map also answers a private id with the implementation pointer itself, which
  // CMailboxDocuments::Add uses to reach the fields.
  DECLARE_STANDARD_REGISTRY("Velqor.MailboxDocument", "MailboxDocument Class",
                            CLSID_MailboxDocument)
  BEGIN_COM_MAP(CMailboxDocument)
  COM_INTERFACE_ENTRY(IMailboxDocument)
  COM_INTERFACE_ENTRY(IDispatch)
  COM_INTERFACE_ENTRY_IID(IID_MailboxDocumentImpl, CMailboxDocument)
  END_COM_MAP()

  HRESULT STDMETHODCALLTYPE get_Name(BSTR* pbstrName) override { return Out(data.name, pbstrName); }
  HRESULT STDMETHODCALLTYPE put_Name(BSTR v) override { return SetText(data.name, v); }
  // The numeric setters store what they are given without a range check. Only the state is looked
  // at later, when Add insists on a pending document.
  HRESULT STDMETHODCALLTYPE put_Priority(LONG v) override { return Set(data.priority, v); }
  HRESULT STDMETHODCALLTYPE put_SenderParty(BSTR v) override { return SetText(data.sender, v); }
  HRESULT STDMETHODCALLTYPE put_SenderKind(LONG v) override { return Set(data.senderKind, v); }
  HRESULT STDMETHODCALLTYPE put_RecipientParty(BSTR v) override {
    return SetText(data.recipient, v);
  }
  HRESULT STDMETHODCALLTYPE put_RecipientKind(LONG v) override {
    return Set(data.recipientKind, v);
  }
  HRESULT STDMETHODCALLTYPE put_DocumentType(BSTR v) override { return SetText(data.typeName, v); }
  // The text carries the UTF-8 bytes as Windows-1252 characters; mapped
  // back byte for byte. A character 1252 lacks cannot stand for a byte.
  HRESULT STDMETHODCALLTYPE put_Content(BSTR v) override {
    if (stored) return kErrStored;
    const UINT length = SysStringLen(v);
    // One Windows-1252 character becomes one byte, so the character count is already the byte
    // count and the limit can be applied before anything is converted.
    if (length > kMaxContentBytes) return kErrContentTooLarge;
    return Guard([&] {
      bool lossy = false;
      // An "é" is the UTF-8 bytes C3 A9 and arrives as the two characters "Ã©"; the conversion
      // turns them back into those two bytes.
      std::string bytes = comrt::to_ansi(std::u16string_view(v ? v : u"", length), &lossy);
      if (lossy) return kErrContentChars;
      // Assigned only after the conversion proved lossless, so a refused text leaves the earlier
      // content in place.
      data.content = std::move(bytes);
      return S_OK;
    });
  }
  HRESULT STDMETHODCALLTYPE put_Packing(LONG v) override { return Set(data.packing, v); }
  HRESULT STDMETHODCALLTYPE get_State(LONG* p) override {
    if (!p) return E_POINTER;
    *p = data.state;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_State(LONG v) override { return Set(data.state, v); }
  HRESULT STDMETHODCALLTYPE get_Created(DATE* p) override {
    if (!p) return E_POINTER;
    *p = data.created;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Created(DATE v) override { return Set(data.created, v); }
  HRESULT STDMETHODCALLTYPE SetAttribute(BSTR bstrName, BSTR bstrValue) override {
    if (stored) return kErrStored;
    return Guard([&] {
      const std::string name = Utf8(bstrName);
      if (name.empty()) return E_INVALIDARG;
      // Setting a name again replaces its value, and a null value is stored as an empty string.
      data.attributes[name] = Utf8(bstrValue);
      return S_OK;
    });
  }
  HRESULT STDMETHODCALLTYPE put_TestFlag(LONG v) override { return Set(data.testFlag, v); }
  HRESULT STDMETHODCALLTYPE put_Expiry(DATE v) override { return Set(data.expiry, v); }
  HRESULT STDMETHODCALLTYPE SetMailboxAddress(BSTR bstrUser, BSTR bstrAddress) override {
    if (stored) return kErrStored;
    return Guard([&] {
      data.mailboxUser = Utf8(bstrUser);
      data.mailboxAddress = Utf8(bstrAddress);
      return S_OK;
    });
  }
  HRESULT STDMETHODCALLTYPE put_SubmitDate(DATE v) override { return Set(data.submitted, v); }
  HRESULT STDMETHODCALLTYPE put_Tiers(LONG v) override { return Set(data.tiers, v); }
  HRESULT STDMETHODCALLTYPE put_Distribution(LONG v) override { return Set(data.distribution, v); }
  HRESULT STDMETHODCALLTYPE put_Language(LONG v) override { return Set(data.language, v); }

  DocumentData data;
  bool stored = false;  // a stored document is a read-only snapshot

 private:
  template <class T>
  HRESULT Set(T& field, T value) {
    // The check that makes a snapshot read-only. Setters that do not go through Set or SetText
    // have to repeat it themselves.
    if (stored) return kErrStored;
    field = value;
    return S_OK;
  }
  HRESULT SetText(std::string& field, BSTR value) {
    if (stored) return kErrStored;
    // The conversion allocates and may throw, so unlike Set this needs a Guard. A null BSTR
    // empties the field.
    return Guard([&] {
      field = Utf8(value);
      return S_OK;
    });
  }
};

// ---- Documents and folder ---------------------------------------------------------------

class CMailboxDocuments : public CComObjectRootEx<CComSingleThreadModel>,
                          public comrt::VtableOnly<IMailboxDocuments> {
 public:
  DECLARE_NO_REGISTRY()
  BEGIN_COM_MAP(CMailboxDocuments)
  COM_INTERFACE_ENTRY(IMailboxDocuments)
  COM_INTERFACE_ENTRY(IDispatch)
  END_COM_MAP()
  HRESULT STDMETHODCALLTYPE get_Count(LONG* plCount) override {
    if (!plCount) return E_POINTER;
    *plCount = 0;
    return Guard([&] {
      *plCount = static_cast<LONG>(Ids().size());
      return S_OK;
    });
  }
  HRESULT STDMETHODCALLTYPE get_Item(LONG lIndex, IMailboxDocument** ppDocument) override {
    if (!ppDocument) return E_POINTER;
    *ppDocument = nullptr;
    return Guard([&] {
      const std::vector<int64_t>& all = Ids();
      // Indexes run from 0, so with three documents 0 to 2 are valid. The sign is tested first
      // because a negative LONG cast to size_t would become a huge number.
      if (lIndex < 0 || static_cast<size_t>(lIndex) >= all.size()) return E_INVALIDARG;
      // The id list is cached but the document is read afresh, so its state is current. An id the
      // store no longer finds is answered like a bad index.
      std::optional<DocumentData> data = session->Db().Document(all[static_cast<size_t>(lIndex)]);
      if (!data) return E_INVALIDARG;
      return Make<CMailboxDocument>(ppDocument, [&](CMailboxDocument& d) {
        d.data = std::move(*data);
        d.stored = true;
      });
    });
  }
  // Stores a new document of this server in the folder, in one transaction.
  HRESULT STDMETHODCALLTYPE Add(IMailboxDocument* pDocument) override {
    if (!pDocument) return E_POINTER;
    CMailboxDocument* doc = nullptr;
    // The private interface id proves that the object is a CMailboxDocument of this server, which
    // makes direct access to its fields valid. Another implementation of IMailboxDocument is
    // refused.
    if (FAILED(pDocument->QueryInterface(IID_MailboxDocumentImpl, reinterpret_cast<void**>(&doc))))
      return E_INVALIDARG;
    // From here the object carries an extra reference. Guard lets no exception out, so the Release
    // below is reached on each path.
    const HRESULT hr = Guard([&] {
      Store& db = session->Db();
      if (doc->stored) return kErrStored;
      // put_State takes any value, so the state is checked here: a document enters the folder as
      // pending, the state from which Transfer delivers.
      if (doc->data.state != kStatePending) return E_INVALIDARG;
      // Works on a copy, so when Insert throws the caller's document is unchanged, still editable,
      // and can be added again.
      DocumentData data = doc->data;
      // The folder decides the type and the login decides the owner; a type given to NewDocument
      // is overwritten here.
      data.doctype = doctype;
      data.owner = session->user;
      db.Insert(data);
      // Insert has filled in the new id by now. It is appended only to a list already read;
      // otherwise the first call of Ids reads it from the store with the rest.
      if (ids) ids->push_back(data.id);
      doc->data = std::move(data);
      doc->stored = true;
      return S_OK;
    });
    doc->Release();
    return hr;
  }

  SessionPtr session;
  int64_t doctype = 0;

 private:
  // The ids of the folder's documents, read at the first look: a caller
  // that only adds (Store) or only fetches the collection (Send) reads
  // nothing of the documents stored before.
  const std::vector<int64_t>& Ids() {
    if (!ids) ids = session->Db().DocumentIds(doctype, session->user);
    return *ids;
  }
  // Unset means not read yet, which is different from an empty list that was read and found no
  // documents.
  std::optional<std::vector<int64_t>> ids;
};

class CMailboxFolder : public CComObjectRootEx<CComSingleThreadModel>,
                       public comrt::VtableOnly<IMailboxFolder> {
 public:
  DECLARE_NO_REGISTRY()
  BEGIN_COM_MAP(CMailboxFolder)
  COM_INTERFACE_ENTRY(IMailboxFolder)
  COM_INTERFACE_ENTRY(IDispatch)
  END_COM_MAP()
  HRESULT STDMETHODCALLTYPE get_Documents(IMailboxDocuments** ppDocuments) override {
    if (!ppDocuments) return E_POINTER;
    *ppDocuments = nullptr;
    return Guard([&] {
      session->Db();
      return Make<CMailboxDocuments>(ppDocuments, [&](CMailboxDocuments& d) {
        d.session = session;
        d.doctype = doctype;
      });
    });
  }
  // Delivers every pending document of the folder, oldest first: per
  // document a synced temporary file renamed into the delivery folder, then
  // the sent state in one transaction. A cancel from OnFileProgress stops
  // after the current chunk and puts the document back to pending.
  // Documents past their expiry are set expired and not sent; the result
  // then is kWarnExpired, and GetErrorText names how many.
  HRESULT STDMETHODCALLTYPE Transfer() override {
    // Reset before the body runs, so a transfer that fails early does not leave the counts of the
    // previous one for GetErrorText.
    session->lastExpired = 0;
    session->lastUnsynced = 0;
    const HRESULT hr = Guard([&] {
      Store& db = session->Db();
      if (!session->inTransfer) return kErrNoTransfer;
      // ClaimList also writes the number of expired documents to lastExpired. The ids it returns
      // are the ones announced through OnFileCount.
      const std::vector<int64_t> ids = db.ClaimList(doctype, session->user, &session->lastExpired);
      const LONG count = static_cast<LONG>(ids.size());
      session->Fire([&](IMailboxEvents* s) { s->OnFileCount(count); });
      session->Fire([&](IMailboxEvents* s) { s->OnTransferStart(); });
      for (const int64_t id : ids) {
        DocumentData doc;
        // A document that cannot be begun is skipped without any file event, so sinks may see
        // fewer files start than OnFileCount announced.
        if (!db.BeginDocument(id, &doc)) continue;
        const HRESULT one = SendOne(db, doc);
        // Compares with S_OK and does not use FAILED, so a cancel ends the run just as an error
        // does. The documents after this one are not begun.
        if (one != S_OK) return one;
      }
      // Expired documents win when both counts are set: with 2 expired and 1 unsynced the result
      // is kWarnExpired, and GetErrorText still names both.
      if (session->lastExpired > 0) return kWarnExpired;
      if (session->lastUnsynced > 0) return kWarnUnsynced;
      return S_OK;
    });
    session->lastTransfer = hr;
    return hr;
  }
  HRESULT STDMETHODCALLTYPE get_DocumentCount(LONG* plCount) override {
    if (!plCount) return E_POINTER;
    *plCount = 0;
    return Guard([&] {
      *plCount = session->Db().PendingCount(doctype, session->user);
      return S_OK;
    });
  }

  SessionPtr session;
  int64_t doctype = 0;

 private:
  HRESULT SendOne(Store& db, const DocumentData& doc) {
    // Owns the name while the sinks run; they receive a borrowed pointer and must not free it.
    CComBSTR name(std::u16string_view(comrt::from_utf8(doc.name)));
    const LONG size = static_cast<LONG>(doc.content.size());
    session->Fire([&](IMailboxEvents* s) { s->OnFileStart(size, name.m_str); });
    Delivery delivered = Delivery::Cancelled;
    try {
      delivered = db.Deliver(doc, [&](LONG bytes) {
        bool cancel = false;
        // Each sink is asked with a fresh flag, and one answer is enough to cancel. The remaining
        // sinks still get the progress event, because cancel is only ever switched on.
        session->Fire([&](IMailboxEvents* s) {
          VARIANT_BOOL flag = VARIANT_FALSE;
          s->OnFileProgress(bytes, &flag);
          if (flag != VARIANT_FALSE) cancel = true;
        });
        return cancel;
      });
    } catch (...) {
      // Puts the document back to pending so a later transfer can try it again, then lets the
      // error travel on to the Guard in Transfer.
      db.ResetPending(doc.id);
      throw;
    }
    if (delivered == Delivery::Cancelled) {
      db.ResetPending(doc.id);
      return kWarnCancelled;
    }
    // The sent state is written only after Deliver reported the file as delivered. The call stands
    // outside the try block, so a failure here does not reset a delivered document to pending,
    // which would send it twice.
    db.MarkSent(doc.id);
    // A delivery without the folder sync still counts as sent; it only changes the final result of
    // Transfer.
    if (delivered == Delivery::DeliveredUnsynced) ++session->lastUnsynced;
    session->Fire([&](IMailboxEvents* s) { s->OnFileDone(); });
    return S_OK;
  }
};

// ---- The mailbox ------------------------------------------------------------------------

class CMailbox : public CComObjectRootEx<CComSingleThreadModel>,
                 public CComCoClass<CMailbox, &CLSID_Mailbox>,
                 public comrt::VtableOnly<IMailbox> {
 public:
  DECLARE_REGISTRY_SCRIPT(kMailboxScript)
  BEGIN_COM_MAP(CMailbox)
  COM_INTERFACE_ENTRY(IMailbox)
  COM_INTERFACE_ENTRY(IDispatch)
  END_COM_MAP()

  HRESULT FinalConstruct() {
    session_ = std::shared_ptr<Session>(new (std::nothrow) Session());
    return session_ ? S_OK : E_OUTOFMEMORY;
  }
  // Releasing the mailbox logs it out and gives back a held transfer lock, even while a folder or
  // directory still keeps the session alive.
  void FinalRelease() { Close(); }

  HRESULT STDMETHODCALLTYPE GetDirectory(IMailboxDirectory** ppDirectory) override {
    if (!ppDirectory) return E_POINTER;
    *ppDirectory = nullptr;
    return Guard([&] {
      session_->Db();
      return Make<CMailboxDirectory>(ppDirectory,
                                     [&](CMailboxDirectory& d) { d.session = session_; });
    });
  }
  HRESULT STDMETHODCALLTYPE SelectDocumentType(LONG lId) override {
    return Guard([&] {
      // An unknown id leaves the earlier selection as it was.
      if (!session_->Db().DocTypeExists(lId)) return kErrUnknownDocType;
      session_->selectedType = lId;
      return S_OK;
    });
  }
  HRESULT STDMETHODCALLTYPE SetDebugLevel(LONG lLevel) override {
    return Guard([&] {
      session_->Db();
      session_->debugLevel = lLevel;
      return S_OK;
    });
  }
  // The user may end in "#invoiceReq#n" (n 0 to 3, the caller's language);
  // any other '#' makes the name invalid. The password is wiped after use.
  HRESULT STDMETHODCALLTYPE Login(BSTR bstrUser, BSTR bstrPassword) override {
    // Declared outside the Guard body so that the wipe below also runs when the body returns early
    // or throws.
    std::string password;
    const HRESULT hr = Guard([&] {
      // The old login ends before the new one is checked, so a refused login leaves the mailbox
      // logged out.
      Close();
      std::string user = Utf8(bstrUser);
      LONG language = 0;
      static constexpr std::string_view kSuffix = "#invoiceReq#";
      // The suffix has 12 characters and the digit is one more, so the length must exceed 13 to
      // leave a name. "anna#invoiceReq#2" has 17: the suffix is found at position 4, the language
      // becomes 2 and the name is cut to "anna".
      if (user.size() > kSuffix.size() + 1 &&
          user.compare(user.size() - kSuffix.size() - 1, kSuffix.size(), kSuffix) == 0) {
        const char digit = user.back();
        if (digit < '0' || digit > '3') return kErrBadUserName;
        language = digit - '0';
        user.resize(user.size() - kSuffix.size() - 1);
      }
      // Also catches malformed suffixes. A bare "#invoiceReq#2" is too short for the branch above,
      // and "anna#invoiceReq#12" does not match it; both still contain a '#'.
      if (user.empty() || user.find('#') != std::string::npos) return kErrBadUserName;
      const std::optional<std::string> root = RegisteredRoot();
      if (!root) return kErrNoRoot;
      std::unique_ptr<Store> store = Store::Open(*root, false);
      password = Utf8(bstrPassword);
      std::string owner;
      const LoginResult result = store->CheckLogin(user, password, &owner);
      if (result == LoginResult::Locked) return kErrAccountLocked;
      if (result != LoginResult::Ok) return kErrLoginRefused;
      // The partner list is read while the store is still local. If that throws, the session has
      // not been touched and stays logged out; the assignments after it only move or copy plain
      // values.
      session_->parties = store->Parties();
      session_->store = std::move(store);
      session_->user = std::move(user);
      session_->owner = std::move(owner);
      session_->language = language;
      return S_OK;
    });
    // sodium_memzero is used because an ordinary memset on a string about to be destroyed may be
    // optimised away.
    sodium_memzero(password.data(), password.size());
    return hr;
  }
  HRESULT STDMETHODCALLTYPE Logout() override {
    return Guard([&] {
      session_->Db();
      Close();
      return S_OK;
    });
  }
  // Takes the root's transfer lock and puts right what a killed transfer
  // left behind.
  HRESULT STDMETHODCALLTYPE BeginTransfer() override {
    return Guard([&] {
      Store& db = session_->Db();
      // A repeated call succeeds without taking the lock again and without a second OnConnected.
      if (session_->inTransfer) return S_OK;
      if (!db.LockTransfer()) return kWarnTransferBusy;
      try {
        // Runs only under the lock, so it cannot mistake the documents of another running transfer
        // for leftovers.
        db.Recover();
      } catch (...) {
        // inTransfer is not set yet, so EndTransfer would do nothing; the lock has to be given
        // back here.
        db.UnlockTransfer();
        throw;
      }
      // Set before the event, so a sink may already call Transfer from OnConnected.
      session_->inTransfer = true;
      session_->Fire([](IMailboxEvents* s) { s->OnConnected(); });
      return S_OK;
    });
  }
  HRESULT STDMETHODCALLTYPE EndTransfer() override {
    return Guard([&] {
      session_->Db();
      if (!session_->inTransfer) return S_OK;
      // The lock is free before the sinks hear of it. Close ends a transfer too, but without
      // OnDisconnected.
      session_->EndTransfer();
      session_->Fire([](IMailboxEvents* s) { s->OnDisconnected(); });
      return S_OK;
    });
  }
  HRESULT STDMETHODCALLTYPE NewDocument(LONG lType, IMailboxDocument** ppDocument) override {
    if (!ppDocument) return E_POINTER;
    *ppDocument = nullptr;
    return Guard([&] {
      Store& db = session_->Db();
      const int64_t type = lType == -1 ? session_->selectedType : lType;
      // A type taken from the selection was checked when it was selected, so only an explicit id
      // is looked up. GetFolder below checks both.
      if (lType != -1 && !db.DocTypeExists(type)) return kErrUnknownDocType;
      return Make<CMailboxDocument>(ppDocument,
                                    [&](CMailboxDocument& d) { d.data.doctype = type; });
    });
  }
  HRESULT STDMETHODCALLTYPE GetFolder(LONG lId, IMailboxFolder** ppFolder) override {
    if (!ppFolder) return E_POINTER;
    *ppFolder = nullptr;
    return Guard([&] {
      Store& db = session_->Db();
      const int64_t type = lId == -1 ? session_->selectedType : lId;
      if (!db.DocTypeExists(type)) return kErrUnknownDocType;
      return Make<CMailboxFolder>(ppFolder, [&](CMailboxFolder& f) {
        f.session = session_;
        f.doctype = type;
      });
    });
  }
  HRESULT STDMETHODCALLTYPE Advise(IMailboxEvents* pSink) override {
    if (!pSink) return E_POINTER;
    return Guard([&] {
      session_->Db();
      // A sink advised twice gets each event twice, and needs two Unadvise calls to be removed.
      session_->sinks.emplace_back(pSink);
      return S_OK;
    });
  }
  HRESULT STDMETHODCALLTYPE Unadvise(IMailboxEvents* pSink) override {
    if (!pSink) return E_POINTER;
    return Guard([&] {
      // Needs no login, so a client can take its sink back after a logout.
      auto& sinks = session_->sinks;
      // Compares interface pointers, so the caller has to pass the same pointer it gave to Advise.
      auto it = std::find_if(sinks.begin(), sinks.end(),
                             [&](const CComPtr<IMailboxEvents>& s) { return s.p == pSink; });
      if (it == sinks.end()) return E_INVALIDARG;
      sinks.erase(it);
      return S_OK;
    });
  }
  HRESULT STDMETHODCALLTYPE GetErrorText(HRESULT hrCode, LONG lLanguage, BSTR* pbstrText) override {
    if (!pbstrText) return E_POINTER;
    *pbstrText = nullptr;
    return Guard([&] {
      std::optional<std::string> text = ErrorText(hrCode, lLanguage);
      if (!text) return E_INVALIDARG;
      // The result of the last transfer also names what it left unsent.
      if (hrCode != S_OK && hrCode == session_->lastTransfer) {
        // The optional can be dereferenced: it is empty only for a language outside 0 to 3, and
        // ErrorText has already turned that away.
        const std::string report =
            *TransferReportText(session_->lastExpired, session_->lastUnsynced, lLanguage);
        // For the two counted warnings the report replaces the general sentence. For other results
        // it is appended, so a cancelled run with 2 expired documents reads "The transfer was
        // cancelled. 2 expired documents were not sent."
        if (hrCode == kWarnExpired || hrCode == kWarnUnsynced)
          text = report;
        else if (!report.empty())
          *text += " " + report;
      }
      return Out(*text, pbstrText);
    });
  }
  HRESULT STDMETHODCALLTYPE GetOwnerParty(BSTR* pbstrEan) override {
    if (!pbstrEan) return E_POINTER;
    *pbstrEan = nullptr;
    return Guard([&] {
      session_->Db();
      return Out(session_->owner, pbstrEan);
    });
  }
  HRESULT STDMETHODCALLTYPE AddDocumentType(BSTR bstrName, LONG, LONG, LONG* plId) override {
    if (!plId) return E_POINTER;
    *plId = 0;
    return Guard([&] {
      *plId = static_cast<LONG>(session_->Db().AddDocType(Utf8(bstrName)));
      return S_OK;
    });
  }
  HRESULT STDMETHODCALLTYPE GetDocumentType(BSTR bstrName, IMailboxDocType** ppType) override {
    if (!ppType) return E_POINTER;
    *ppType = nullptr;
    return Guard([&] {
      const std::optional<int64_t> id = session_->Db().FindDocType(Utf8(bstrName));
      // An unknown name gives S_OK and a null type, as FindParty does for a party.
      if (!id) return S_OK;
      return Make<CMailboxDocType>(ppType, [&](CMailboxDocType& t) { t.id = *id; });
    });
  }

 private:
  // Ends a transfer session and the login. Objects handed out keep the
  // session and answer "not logged in" from then on.
  void Close() {
    // Has to come before the store is reset, since the lock is released through the store. The
    // outcome of the last transfer is kept, so GetErrorText can still report it after a logout.
    session_->EndTransfer();
    session_->store.reset();
    session_->user.clear();
    session_->owner.clear();
    session_->parties.clear();
    session_->selectedType = 0;
  }

  // One session serves the mailbox for its whole life. Login refills it and does not replace it,
  // so objects handed out earlier share each login and logout.
  SessionPtr session_;
};

BEGIN_OBJECT_MAP(ObjectMap)
OBJECT_ENTRY(CLSID_Mailbox, CMailbox)
OBJECT_ENTRY(CLSID_MailboxDocument, CMailboxDocument)
END_OBJECT_MAP()

const comrt::TypeLibRegistration g_typeLibrary(comrt::typelibs::MailboxLib::desc);

COMRT_SERVER_MODULE(ObjectMap, LIBID_MailboxLib, comrt::typelibs::MailboxLib::desc)

}  // namespace

COMRT_SERVER_CLASS_EXPORTS()

// Registers the classes and the event library, and keeps a mailbox root
// set before or writes the default one.
COMRT_EXPORT HRESULT DllRegisterServer(void) {
  // The root is settled before anything is registered, so a missing user folder fails without
  // leaving a half-registered server.
  std::optional<std::string> root = RegisteredRoot();
  // A root that nobody could use is not written: the registration fails.
  std::string why;
  if (!root) root = DefaultRoot(&why);
  // The registering program learns why, from the thread's error info.
  if (root->empty())
    return AtlReportError(CLSID_Mailbox,
                          comrt::from_utf8("no folder for the mailbox root: " + why).c_str(),
                          GUID_NULL, HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND));
  const HRESULT hr = TheModule().RegisterServer(TRUE);
  if (FAILED(hr)) return hr;
  // Written last, so a failed class registration leaves no new root behind. A root found at the
  // start is written back unchanged.
  const LONG rc = WriteRoot(*root);
  return rc == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(rc);
}

COMRT_EXPORT HRESULT DllUnregisterServer(void) {
  HKEY key = nullptr;
  // Removes the value before the class is unregistered; a key that is already gone is simply
  // skipped. The folder on disk is not touched.
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, kClassKey, 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
    RegDeleteValueA(key, kRootValue);
    RegCloseKey(key);
  }
  return TheModule().UnregisterServer(TRUE);
}
