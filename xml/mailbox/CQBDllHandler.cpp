/*
 * Keeps a list of mailbox entries, one per class key, and takes a class string from its text form
 * through the registry checks to a created and logged-in IMailbox object. Connect runs the whole
 * path: Register makes or finds the entry, FindEntry gives its index, the class is resolved,
 * checked and created, and SetActive marks the entry if asked. The later queries read whichever
 * entry carries bActive, so they have an answer only after a SetActive. Close ends a login but
 * keeps its entry, so indexes stay valid for the handler's lifetime. SecretText holds each entry's
 * password and overwrites it before letting it go.
 */
#include "xml/mailbox/CQBDllHandler.h"

#include <algorithm>

#include "common/CatchSet.h"
#include "comrt/com.h"
#include "comrt/comdef.hpp"
#include "comrt/registry.h"

namespace {

constexpr const OLECHAR* kPembToken = u"#pemb";
constexpr const OLECHAR* kPartnerUpdateToken = u"#partnerupdate";
// A ProgID is at most 39 characters long.
constexpr int kMaxProgIdChars = 39;

bool IsAsciiLetter(OLECHAR c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }
bool IsAsciiDigit(OLECHAR c) { return c >= u'0' && c <= u'9'; }
bool IsHexDigit(OLECHAR c) {
  return IsAsciiDigit(c) || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f');
}

bool IsClsidSyntax(std::u16string_view text) {
  // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}
  if (text.size() != 38 || text.front() != u'{' || text.back() != u'}') return false;
  // Positions 1 to 36 lie between the braces. The first group fills 1 to 8, so the dashes fall at
  // 9, 14, 19 and 24.
  for (size_t i = 1; i + 1 < text.size(); ++i) {
    const bool dash = i == 9 || i == 14 || i == 19 || i == 24;
    if (dash ? text[i] != u'-' : !IsHexDigit(text[i])) return false;
  }
  return true;
}

bool IsProgIdSyntax(std::u16string_view text) {
  if (text.empty() || text.size() > static_cast<size_t>(kMaxProgIdChars)) return false;
  if (!IsAsciiLetter(text.front())) return false;
  // '#' is not among the allowed characters, so a class string must have its tokens removed before
  // this test.
  return std::all_of(text.begin(), text.end(), [](OLECHAR c) {
    return IsAsciiLetter(c) || IsAsciiDigit(c) || c == u'.' || c == u'_';
  });
}

// The class id that a class string's key names, through our registry store.
HRESULT ResolveClassId(const CBstrEx& key, CLSID& clsid) {
  // The syntax test also rules out an empty key, which the front() below relies on.
  if (!CQBDllHandler::IsClassNameSyntax(key)) return REGDB_E_CLASSNOTREG;
  return key.View().front() == u'{' ? CLSIDFromString(key.c_str(), &clsid)
                                    : CLSIDFromProgID(key.c_str(), &clsid);
}

// True when the registry store lists clsid as an in-process server with a
// library path and marks it as a mailbox class.
bool IsRegisteredMailboxClass(const CLSID& clsid) {
  const std::string key = "CLSID\\" + comrt::guid_to_string8(clsid);
  char path[1024] = {};
  LONG size = sizeof(path);
  // The path must be absolute: an empty value or a bare library name fails the test for a leading
  // '/'.
  if (RegQueryValueA(HKEY_CLASSES_ROOT, (key + "\\InprocServer32").c_str(), path, &size) !=
          ERROR_SUCCESS ||
      path[0] != '/')
    return false;
  // The category counts by the mere existence of its key; no value is read from it.
  HKEY category = nullptr;
  const std::string categoryKey = key + "\\Implemented Categories\\" MAILBOX_CATEGORY_TEXT;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, categoryKey.c_str(), 0, KEY_READ, &category) !=
      ERROR_SUCCESS)
    return false;
  RegCloseKey(category);
  return true;
}

}  // namespace

// ---- SecretText ----------------------------------------------------------------

void SecretText::Wipe() noexcept {
  // The volatile pointer keeps the compiler from dropping writes to memory that is not read again.
  // The loop runs over the capacity, not the length, to reach characters behind the current end.
  volatile char16_t* p = text_.data();
  for (size_t i = 0; i < text_.capacity(); ++i) p[i] = u'\0';
  text_.clear();
}

void SecretText::Assign(std::u16string_view text) {
  // Wiped before the swap, because the old buffer passes to fresh and is freed on return. The
  // argument must not view this object's own text, which is zero from here on.
  Wipe();
  // Reserved up front, so that growing never leaves an unwiped copy behind.
  std::u16string fresh;
  fresh.reserve(text.size());
  fresh.assign(text);
  text_.swap(fresh);
}

bool SecretText::Equals(std::u16string_view text) const noexcept {
  if (text.size() != text_.size()) return false;
  char16_t diff = 0;
  // Differences gather by OR: "ab" against "ac" gives 0x62 ^ 0x63 = 1, and no later equal
  // character can clear that bit. Only a differing length returns early.
  for (size_t i = 0; i < text.size(); ++i) diff |= static_cast<char16_t>(text[i] ^ text_[i]);
  return diff == 0;
}

// ---- CQBDllHandler ---------------------------------------------------------------

CQBDllHandler::~CQBDllHandler() { CloseAll(); }

bool CQBDllHandler::IsClassNameSyntax(const CBstrEx& text) {
  return IsClsidSyntax(text.View()) || IsProgIdSyntax(text.View());
}

bool CQBDllHandler::CleanClsid(const CBstrEx& source, CBstrEx& target) {
  // For "Abc.Mailbox#pemb" the '#' is at 11, so target receives the 11 characters "Abc.Mailbox"
  // and the result is true.
  const int hash = source.FindChar(u'#');
  if (hash < 0) {
    target = source;
    return false;
  }
  target = source.Left(hash);
  return true;
}

bool CQBDllHandler::StripToken(const CBstrEx& source, CBstrEx& target, const OLECHAR* token) {
  // The work is done on a separate string and target is written last, so source and target may be
  // the same object, as in Register.
  CBstrEx stripped(source.View());
  const bool found = stripped.Replace(token, u"") > 0;
  target = stripped;
  return found;
}

int CQBDllHandler::FindEntry(const CBstrEx& classString) const {
  CBstrEx key;
  CleanClsid(classString, key);
  // An empty key would match any entry; it names no class.
  if (key.IsEmpty()) return -1;
  for (size_t i = 0; i < m_entries.size(); ++i) {
    // The comparison is by text: a class registered once by ProgID and once by CLSID has two
    // entries, each with its own login.
    if (m_entries[i]->bstrClsid.CompareNoCase(key) == 0) return static_cast<int>(i);
  }
  return -1;
}

HRESULT CQBDllHandler::Register(const CBstrEx& user, const CBstrEx& password,
                                const CBstrEx& classString) {
  HRESULT hr = E_FAIL;
  RunUnderCatchSetNotingMemory(CORVANTA_CATCH_SITE, hr, [&] {
    auto entry = std::make_unique<MailboxEntry>();
    // The tokens come off one after the other: "Abc#pemb#partnerupdate" becomes
    // "Abc#partnerupdate", then "Abc", which is the key stored.
    entry->bPembInClsid = StripToken(classString, entry->bstrClsid, kPembToken) ? 1 : 0;
    entry->bPartnerUpdate =
        StripToken(entry->bstrClsid, entry->bstrClsid, kPartnerUpdateToken) ? 1 : 0;
    // A known class is a success and its entry stays untouched, credentials included; Connect is
    // what brings those up to date.
    if (FindEntry(entry->bstrClsid) >= 0) {
      hr = S_OK;
      return;
    }
    entry->bPembInUser = StripToken(user, entry->bstrUser, kPembToken) ? 1 : 0;
    entry->bstrPassword.Assign(password.View());
    CLSID clsid{};
    LPOLESTR progId = nullptr;
    // A class that cannot be resolved is still registered, just without a ProgID. The failure
    // comes out in Connect, which resolves the key again.
    if (SUCCEEDED(ResolveClassId(entry->bstrClsid, clsid)) &&
        SUCCEEDED(ProgIDFromCLSID(clsid, &progId)) && progId != nullptr) {
      entry->bstrProgId = CBstrEx(progId);
    }
    if (progId) CoTaskMemFree(progId);
    m_entries.push_back(std::move(entry));
    hr = S_OK;
  });
  return hr;
}

HRESULT CQBDllHandler::Connect(const CBstrEx& user, const CBstrEx& password,
                               const CBstrEx& classString, const CBstrEx& loginSuffix,
                               bool makeActive) {
  // Reset first, so that a refusal from an earlier Connect is not taken for the reason this one
  // failed.
  m_hrLastLogin = S_OK;
  HRESULT hr = Register(user, password, classString);
  if (hr != S_OK) return hr;
  const int index = FindEntry(classString);
  if (index < 0) return E_FAIL;
  MailboxEntry& entry = *m_entries[static_cast<size_t>(index)];

  CBstrEx bareUser;
  const bool pembInUser = StripToken(user, bareUser, kPembToken);
  // An open login is reused when the user name without its token and the password both match.
  // Otherwise Close clears bConnected, and the block below logs in afresh.
  if (entry.bConnected) {
    entry.bPartnerUpdate = classString.Find(kPartnerUpdateToken) >= 0 ? 1 : 0;
    entry.bPembInUser = pembInUser ? 1 : 0;
    if (!(bareUser == entry.bstrUser) || !entry.bstrPassword.Equals(password.View())) {
      hr = Close(index);
      if (FAILED(hr)) return hr;
    }
  }
  if (!entry.bConnected) {
    // A login always uses the credentials of this call: a refused login
    // must not leave its password behind for the next caller.
    entry.bstrUser = bareUser;
    entry.bPembInUser = pembInUser ? 1 : 0;
    entry.bstrPassword.Assign(password.View());
    // '#' introduces the login suffix; a user name must not forge one.
    if (entry.bstrUser.FindChar(u'#') >= 0) return E_INVALIDARG;

    CLSID clsid{};
    hr = ResolveClassId(entry.bstrClsid, clsid);
    if (FAILED(hr)) return hr;
    // Checked before CoCreateInstance, so that the library of a class not marked as a mailbox is
    // not loaded through here.
    if (!IsRegisteredMailboxClass(clsid)) return REGDB_E_CLASSNOTREG;
    CComPtr<IMailbox> mailbox;
    hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IMailbox,
                          reinterpret_cast<void**>(&mailbox));
    if (FAILED(hr)) return hr;
    if (!mailbox) return E_NOINTERFACE;
    // Stored before the login, so that after a refusal the caller can still ask this mailbox for
    // its error text, as OpenMailbox does.
    entry.spMailbox = mailbox;
    const CBstrEx loginName = entry.bstrUser + loginSuffix;
    // A copy of our own, so that it may be wiped: the text goes at once
    // rather than with the next allocation.
    const std::u16string_view password = entry.bstrPassword.View();
    BSTR secret = SysAllocStringLen(password.data(), static_cast<UINT>(password.size()));
    if (!secret) _com_issue_error(E_OUTOFMEMORY);
    hr = mailbox->Login(loginName, secret);
    m_hrLastLogin = hr;
    // Wiped before hr is looked at, so a refused login clears the copy as well.
    volatile OLECHAR* wipe = secret;
    for (UINT i = 0; i < SysStringLen(secret); ++i) wipe[i] = u'\0';
    SysFreeString(secret);
    // Success codes other than S_OK, such as S_FALSE, also count as no login and leave bConnected
    // at 0.
    if (hr != S_OK) return hr;
    entry.bConnected = 1;
  }
  return makeActive ? SetActive(index) : S_OK;
}

HRESULT CQBDllHandler::SetActive(int index) {
  // Tested before the flags are cleared, so a bad index leaves the active entry as it was.
  // Clearing them all first keeps at most one entry active.
  if (index < 0 || index >= Count()) return E_FAIL;
  for (auto& entry : m_entries) entry->bActive = 0;
  m_entries[static_cast<size_t>(index)]->bActive = 1;
  return S_OK;
}

int CQBDllHandler::GetActiveIndex() const {
  for (size_t i = 0; i < m_entries.size(); ++i) {
    if (m_entries[i]->bActive) return static_cast<int>(i);
  }
  return -1;
}

bool CQBDllHandler::HasPembToken(const CBstrEx& classString) const {
  const int index = FindEntry(classString);
  // Answers from the token seen when the class was first registered, not from the tokens in the
  // string passed now.
  return index >= 0 && m_entries[static_cast<size_t>(index)]->bPembInClsid;
}

// A logout that fails leaves the entry closed all the same; one that ran
// out of memory (answered or thrown) is said (E_OUTOFMEMORY), any other
// failure is passed over.
HRESULT CQBDllHandler::Close(int index) {
  if (index < 0 || index >= Count()) return E_FAIL;
  MailboxEntry& entry = *m_entries[static_cast<size_t>(index)];
  HRESULT hr = S_OK;
  RunUnderCatchSetNotingMemory(CORVANTA_CATCH_SITE, hr, [&] {
    if (entry.spMailbox && entry.spMailbox->Logout() == E_OUTOFMEMORY) hr = E_OUTOFMEMORY;
  });
  // Outside the guarded call, so the flags fall whether Logout succeeds, fails or throws. The
  // mailbox pointer stays until a new login replaces it or the entry goes.
  entry.bActive = 0;
  entry.bConnected = 0;
  return hr;
}

HRESULT CQBDllHandler::CloseAll() {
  HRESULT hr = S_OK;
  for (int index = 0; index < Count(); ++index) {
    if (!m_entries[static_cast<size_t>(index)]->bConnected) continue;
    // One failure does not stop the loop: the remaining mailboxes are still logged out, and a
    // later success does not hide the E_OUTOFMEMORY.
    if (Close(index) == E_OUTOFMEMORY) hr = E_OUTOFMEMORY;
  }
  return hr;
}

const MailboxEntry* CQBDllHandler::Active() const {
  const int index = GetActiveIndex();
  return index < 0 ? nullptr : m_entries[static_cast<size_t>(index)].get();
}

IMailbox* CQBDllHandler::GetActiveMailbox() const {
  const MailboxEntry* entry = Active();
  if (!entry || !entry->spMailbox) return nullptr;
  IMailbox* mailbox = entry->spMailbox;
  // The caller owns this reference and should take it over with Attach; assigning it to a smart
  // pointer would add a second one that nobody releases.
  mailbox->AddRef();
  return mailbox;
}

CBstrEx CQBDllHandler::GetActiveProgId() const {
  const MailboxEntry* entry = Active();
  return entry ? entry->bstrProgId : CBstrEx();
}

CBstrEx CQBDllHandler::GetActiveUserName() const {
  const MailboxEntry* entry = Active();
  // The name comes without its "#pemb" token; IsActivePembUser tells whether it had one.
  return entry ? entry->bstrUser : CBstrEx();
}

bool CQBDllHandler::IsActivePembClsid() const {
  const MailboxEntry* entry = Active();
  return entry && entry->bPembInClsid;
}

bool CQBDllHandler::IsActivePembUser() const {
  const MailboxEntry* entry = Active();
  return entry && entry->bPembInUser;
}

bool CQBDllHandler::IsActivePartnerUpdate() const {
  const MailboxEntry* entry = Active();
  // For an entry already connected, this follows the class string of the latest Connect, which
  // sets the flag anew.
  return entry && entry->bPartnerUpdate;
}
