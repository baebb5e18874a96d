// The manager's mailbox connections: every mailbox class the manager has
// used, its mailbox object, its login, and which of them is the active one.
//
// A class string names a mailbox class by CLSID in braces or by ProgID and
// may carry the tokens "#pemb" and "#partnerupdate". Only classes that our
// registry store lists as in-process servers are created, and only when
// they answer for IMailbox. The password is kept for re-login and
// comparison only: it is wiped when replaced or dropped and never written
// anywhere.
#ifndef CORVANTA_XML_CQBDLLHANDLER_H
#define CORVANTA_XML_CQBDLLHANDLER_H

#include <memory>
#include <string>
#include <vector>

#include "Mailbox.h"
#include "common/CBstrEx.h"
#include "comrt/atl.hpp"
#include "comrt/types.h"

// Text that does not outlive its owner in memory: wiped when it is
// replaced and when it goes.
class SecretText {
 public:
  SecretText() = default;
  ~SecretText() { Wipe(); }
  SecretText(const SecretText&) = delete;
  SecretText& operator=(const SecretText&) = delete;

  void Assign(std::u16string_view text);
  // Compares without stopping at the first difference.
  bool Equals(std::u16string_view text) const noexcept;
  const std::u16string& View() const noexcept { return text_; }

 private:
  void Wipe() noexcept;
  std::u16string text_;
};

struct MailboxEntry {
  CBstrEx bstrProgId;
  CBstrEx bstrClsid;
  CBstrEx bstrUser;
  SecretText bstrPassword;
  BYTE bConnected = 0;
  BYTE bPembInClsid = 0;
  BYTE bPembInUser = 0;
  BYTE bPartnerUpdate = 0;
  CComPtr<IMailbox> spMailbox;
  BYTE bActive = 0;
};

class CQBDllHandler {
 public:
  CQBDllHandler() = default;
  virtual ~CQBDllHandler();
  CQBDllHandler(const CQBDllHandler&) = delete;
  CQBDllHandler& operator=(const CQBDllHandler&) = delete;

  HRESULT Register(const CBstrEx& user, const CBstrEx& password, const CBstrEx& classString);
  HRESULT Connect(const CBstrEx& user, const CBstrEx& password, const CBstrEx& classString,
                  const CBstrEx& loginSuffix, bool makeActive);
  HRESULT SetActive(int index);
  int GetActiveIndex() const;
  bool HasPembToken(const CBstrEx& classString) const;
  HRESULT Close(int index);
  HRESULT CloseAll();
  // The entry whose key equals the class string up to its first '#'
  // without regard to case; -1 when none, also for an empty key.
  int FindEntry(const CBstrEx& classString) const;
  static bool CleanClsid(const CBstrEx& source, CBstrEx& target);
  static bool StripToken(const CBstrEx& source, CBstrEx& target, const OLECHAR* token);

  // True when text has the form of a CLSID in braces or of a ProgID; a
  // class string of any other form is never resolved.
  static bool IsClassNameSyntax(const CBstrEx& text);

  // The active entry; one reference added to the mailbox handed out.
  IMailbox* GetActiveMailbox() const;
  CBstrEx GetActiveProgId() const;
  CBstrEx GetActiveUserName() const;
  bool IsActivePembClsid() const;
  bool IsActivePembUser() const;
  bool IsActivePartnerUpdate() const;

  // What the mailbox answered to the login of the latest Connect; S_OK
  // when that Connect logged in or failed before asking the mailbox.
  HRESULT LastLoginResult() const { return m_hrLastLogin; }

  int Count() const { return static_cast<int>(m_entries.size()); }
  const MailboxEntry& Entry(int index) const { return *m_entries[static_cast<size_t>(index)]; }

 private:
  const MailboxEntry* Active() const;
  // Entries stay where they were made, so a password is never copied.
  std::vector<std::unique_ptr<MailboxEntry>> m_entries;
  HRESULT m_hrLastLogin = S_OK;
};

#endif
