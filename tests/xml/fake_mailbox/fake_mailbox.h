// A scripted stand-in for the mailbox component. The test reaches the
// script of the loaded module through fake_mailbox_script, sets the answers
// before the calls and reads what the fake was given: every call and every
// put of a document in the order they came.
#ifndef CORVANTA_TESTS_XML_FAKE_MAILBOX_H
#define CORVANTA_TESTS_XML_FAKE_MAILBOX_H

#include <string>
#include <vector>

#include "Mailbox.h"

// The fake's own class; its ProgID is "FakeMailbox.Mailbox".
inline constexpr GUID CLSID_FakeMailbox =
    COMRT_GUID(0x2B0C5E61, 0x7A4D, 0x4E8B, 0x9C, 0x11, 0x5D, 0x3E, 0x6F, 0x70, 0x81, 0x92);

struct FakeDocument {
  std::u16string name;
  LONG state = 0;
  DATE created = 0.0;
  std::u16string content;
  DATE expiry = 0.0;
  DATE submitted = 0.0;
  // "put_Name=...", "put_SenderKind=2", ... in the order they came.
  std::vector<std::string> puts;
};

struct FakeMailboxScript {
  // Answers.
  std::u16string password = u"secret";
  HRESULT setDebugLevelResult = S_OK;
  bool documentTypeKnown = true;
  LONG documentTypeId = 7;
  HRESULT selectResult = S_OK;
  std::u16string ownerParty = u"7601000000004";
  std::vector<std::u16string> knownParties;
  // The party FindParty("unknown") gives; empty: none.
  std::u16string defaultRecipient;
  HRESULT beginTransferResult = S_OK;
  HRESULT logoutResult = S_OK;
  // The error text of every code: "text of 0x<code>".
  // Documents of the folder, oldest first; Transfer sends the pending ones.
  std::vector<FakeDocument> documents;

  // Records.
  std::vector<std::string> calls;
  std::vector<std::u16string> passwordsTried;
  int mailboxesMade = 0;
  int logins = 0;
  int logouts = 0;
  int beginTransfers = 0;
  // What the sink answered to each OnFileProgress.
  std::vector<VARIANT_BOOL> cancelAnswers;
};

#endif
