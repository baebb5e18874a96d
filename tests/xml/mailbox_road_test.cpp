// The manager's mailbox road against a scripted fake mailbox registered in
// a registry store of the test's own: opening and re-opening mailboxes,
// the class strings that are refused, the error report, Store's document,
// Send with its events and the walk through the stored documents.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "comrt/widgets.hpp"
#include "fake_mailbox/fake_mailbox.h"
#include "mailbox_test_support.h"
#include "tests/model/ManagerTestAccess.h"

// Qt last: its keyword macros would change the platform's headers.
#include <QPushButton>
#include <QTimer>

namespace {

using namespace mailbox_test;

const std::string kClsid = comrt::guid_to_string8(CLSID_FakeMailbox);
constexpr const char* kProgId = "FakeMailbox.Mailbox";

class MailboxRoad : public ManagerFixture {
 protected:
  // The manager's progress window, null before the first Send.
  QWidget* ProgressWindow() const {
    return comrt::WidgetFromHandle(ManagerTestAccess::Progress(manager_).Window());
  }
  void SetUp() override {
    std::string pattern = "/tmp/mailbox-road-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    ASSERT_EQ(comrt_RegistrySetStore((dir_ + "/reg.db").c_str()), ERROR_SUCCESS);
    ASSERT_GE(CoInitialize(nullptr), S_OK);
    module_ = dlopen(FAKE_MAILBOX, RTLD_NOW);
    ASSERT_NE(module_, nullptr) << dlerror();
    auto reset = reinterpret_cast<void (*)()>(dlsym(module_, "fake_mailbox_reset"));
    auto script = reinterpret_cast<FakeMailboxScript* (*)()>(dlsym(module_, "fake_mailbox_script"));
    ASSERT_TRUE(reset && script);
    reset();
    s_ = script();
    s_->knownParties = {u"7601000000004", u"7601003000016"};
    s_->ownerParty = u"7601000000028";
    Register(CLSID_FakeMailbox, kProgId, true);
    ASSERT_TRUE(comrt::EnsureApplication());
    ClearAbortInfo();
    StartManager();
  }
  void TearDown() override {
    StopManager();
    CoFreeUnusedLibraries();
    CoUninitialize();
    if (module_) dlclose(module_);
    comrt_RegistrySetStore(nullptr);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  static void Register(const CLSID& clsid, const char* progId, bool mailboxCategory) {
    const std::string key = "CLSID\\" + comrt::guid_to_string8(clsid);
    SetRegistryValue(key + "\\InprocServer32", nullptr, FAKE_MAILBOX);
    SetRegistryValue(key + "\\ProgID", nullptr, progId);
    SetRegistryValue(std::string(progId) + "\\CLSID", nullptr, comrt::guid_to_string8(clsid));
    if (mailboxCategory)
      SetRegistryValue(key + "\\Implemented Categories\\" MAILBOX_CATEGORY_TEXT, nullptr, "");
  }
  size_t Calls(const std::string& what) const {
    size_t n = 0;
    for (const std::string& c : s_->calls) n += c == what ? 1 : 0;
    return n;
  }
  void AddDocument(const char16_t* name, LONG state, DATE created) {
    FakeDocument d;
    d.name = name;
    d.state = state;
    d.created = created;
    d.content = u"<x/>";
    s_->documents.push_back(d);
  }
  static DATE Now() { return static_cast<double>(time(nullptr)) / 86400.0 + 25569.0; }

  std::string dir_;
  void* module_ = nullptr;
  FakeMailboxScript* s_ = nullptr;
};

// ---- Opening the mailbox --------------------------------------------------------

TEST_F(MailboxRoad, TokensLoginSuffixAndReusedLogins) {
  BuildInvoice("R-1");
  // A CLSID with "#pemb" and a user with "#pemb": the user goes in without
  // the token and with the suffix of the German module language.
  ASSERT_EQ(S_OK, Store("anna#pemb", "secret", kClsid + "#pemb")) << AbortText();
  EXPECT_EQ(1, s_->logins);
  EXPECT_EQ("Login:anna#invoiceReq#0", s_->calls.front());
  EXPECT_EQ(1u, Calls("Documents.Add"));
  // A "#pemb" class string takes the document from the mailbox, named after
  // the mailbox user, and addresses it to the mailbox.
  EXPECT_EQ(1u, Calls("NewDocument"));
  ASSERT_EQ(1u, s_->documents.size());
  EXPECT_EQ(0u, s_->documents[0].name.find(u"anna_R-1_"));
  EXPECT_EQ("MailboxAddress=anna,invoiceReq#0", s_->documents[0].puts.back());

  // The same class in other case with the same credentials keeps the login.
  std::string lower = kClsid;
  for (char& c : lower) c = static_cast<char>(tolower(c));
  ASSERT_EQ(S_OK, Store("anna#pemb", "secret", lower + "#pemb")) << AbortText();
  EXPECT_EQ(1, s_->logins);
  EXPECT_EQ(1, s_->mailboxesMade);

  // A new password logs out and in again with it.
  s_->password = u"fresh";
  ASSERT_EQ(S_OK, Store("anna#pemb", "fresh", kClsid + "#pemb")) << AbortText();
  EXPECT_EQ(2, s_->logins);
  EXPECT_EQ(1, s_->logouts);
  EXPECT_EQ(u"fresh", s_->passwordsTried.back());
  // A new login comes with a fresh mailbox object.
  EXPECT_EQ(2, s_->mailboxesMade);

  // The ProgID names the class as well: a new entry, a new mailbox.
  ASSERT_EQ(S_OK, Store("anna", "fresh", kProgId)) << AbortText();
  EXPECT_EQ(3, s_->mailboxesMade);
  EXPECT_EQ(3, s_->logins);
  EXPECT_EQ(1u, Calls("Login:anna"));
}

// A logout for new credentials that runs out of memory ends the store with
// E_OUTOFMEMORY, not as a mailbox that is not installed; the next store logs
// in afresh with the credentials it is given.
TEST_F(MailboxRoad, ALogoutOutOfMemoryIsSaid) {
  BuildInvoice("R-1");
  ASSERT_EQ(S_OK, Store("anna", "secret", kClsid)) << AbortText();
  s_->logoutResult = E_OUTOFMEMORY;
  s_->password = u"fresh";
  EXPECT_EQ(E_OUTOFMEMORY, Store("anna", "fresh", kClsid));
  EXPECT_EQ(std::string::npos, AbortText().find("Die Mailbox ist nicht installiert!"));
  s_->logoutResult = S_OK;
  ASSERT_EQ(S_OK, Store("anna", "fresh", kClsid)) << AbortText();
  EXPECT_EQ(2, s_->logins);
  EXPECT_EQ(u"fresh", s_->passwordsTried.back());
}

TEST_F(MailboxRoad, AWrongPasswordIsRefusedAndDoesNotStick) {
  BuildInvoice("R-1");
  const std::string wrong = "wrong-" + std::to_string(getpid());
  EXPECT_EQ(620, Store("anna", wrong, kClsid));
  EXPECT_NE(std::string::npos, AbortText().find("Die Mailbox ist nicht installiert!"));
  // The next call logs in with the password it is given.
  EXPECT_EQ(S_OK, Store("anna", "secret", kClsid)) << AbortText();
  ASSERT_EQ(2u, s_->passwordsTried.size());
  EXPECT_EQ(u"secret", s_->passwordsTried[1]);
  // Neither password reaches the session log.
  std::ifstream in(std::string(CORVANTA_BIN_DIR) + "/" + std::string(InvoiceBase::kSessionLogName));
  std::stringstream log;
  log << in.rdbuf();
  EXPECT_EQ(std::string::npos, log.str().find(wrong));
}

TEST_F(MailboxRoad, OnlyRegisteredInProcessMailboxClassesAreCreated) {
  // A class registered without the mailbox category.
  const CLSID other = {
      0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}};
  Register(other, "Other.Class", false);
  BuildInvoice("R-1");
  const std::string refused[] = {
      "",
      "#pemb",
      "#partnerupdate",
      FAKE_MAILBOX,
      "../lib/x.so",
      "{00000000-0000-0000-0000-000000000001}",
      "Not.Registered",
      kClsid + "#other",
      comrt::guid_to_string8(other),
      "Other.Class",
  };
  for (const std::string& cls : refused) {
    SCOPED_TRACE(cls);
    EXPECT_EQ(620, Store("anna", "secret", cls));
    EXPECT_NE(std::string::npos, AbortText().find("Die Mailbox ist nicht installiert!"));
  }
  EXPECT_EQ(0, s_->mailboxesMade);
  // '#' would forge the login suffix.
  EXPECT_EQ(620, Store("anna#invoiceReq#3", "secret", kClsid));
  EXPECT_EQ(0, s_->logins);
}

TEST_F(MailboxRoad, DebugLevelAndMailboxWarnings) {
  BuildInvoice("R-1");
  ASSERT_EQ(S_OK, manager_->put_Modus(enDebug));
  s_->setDebugLevelResult = E_NOTIMPL;
  EXPECT_EQ(S_OK, Store("anna", "secret", kClsid)) << AbortText();
  EXPECT_EQ(1u, Calls("SetDebugLevel:3"));
  // A warning of the mailbox is mapped into 0x201-0x4FF with its own text.
  s_->selectResult = static_cast<HRESULT>(0xE0040205u);
  EXPECT_EQ(0x205, Store("anna", "secret", kClsid));
  EXPECT_NE(std::string::npos, AbortText().find("text of 0xe0040205 in 0"));
  // An error stays negative and ends the call.
  s_->selectResult = static_cast<HRESULT>(0x80040001u);
  const size_t stored = s_->documents.size();
  EXPECT_EQ(static_cast<HRESULT>(0x80040001u), Store("anna", "secret", kClsid));
  EXPECT_EQ(stored, s_->documents.size());
}

// ---- Store -------------------------------------------------------------------------

TEST_F(MailboxRoad, StoreFillsTheDocumentInOrder) {
  BuildInvoice("R_7");
  ASSERT_EQ(S_OK, manager_->put_Modus(enTest));
  std::string xml;
  ASSERT_EQ(S_OK, Store("anna", "secret", kClsid, &xml)) << AbortText();
  ASSERT_EQ(1u, s_->documents.size());
  const FakeDocument& d = s_->documents[0];
  const std::string name = comrt::to_utf8(d.name);
  EXPECT_EQ(0u, name.find("7601000000004_R_7_")) << name;
  const std::vector<std::string> expected = {"Name=" + name,
                                             "SenderKind=2",
                                             "SenderParty=7601000000004",
                                             "RecipientKind=2",
                                             "RecipientParty=7601003000016",
                                             "DocumentType=Velqor_MDInvoiceRequest",
                                             "Priority=0",
                                             "Content",
                                             "Packing=0",
                                             "TestFlag=-1",
                                             "Expiry",
                                             "State=101",
                                             "Created",
                                             "Tiers=2",
                                             "Distribution=1",
                                             "Language=0",
                                             "SubmitDate",
                                             "Attribute:_QBDOC_PRINTED=true"};
  EXPECT_EQ(expected, d.puts);
  EXPECT_EQ(101, d.state);
  EXPECT_EQ(d.created, d.submitted);
  EXPECT_NEAR(Now(), d.created, 1.0 / 1440);
  // The content is the document's exact UTF-8 bytes, carried as 1252.
  const std::string bytes = comrt::to_ansi(d.content);
  EXPECT_TRUE(comrt::is_valid_utf8(bytes));
  EXPECT_NE(std::string::npos, bytes.find("Z\xC3\xBCrich"));
  EXPECT_EQ(xml, bytes);
  // The owner became the intermediate.
  EXPECT_NE(std::string::npos, bytes.find("7601000000028"));
}

TEST_F(MailboxRoad, StoreDatesFollowTheMode) {
  struct Case {
    ModusType modus;
    double days;
    bool testFlag;
  };
  for (const Case& c :
       {Case{enProduction, 14.0, false}, Case{enDebug, 1.0, false}, Case{enTest, 1.0, true}}) {
    SCOPED_TRACE(c.modus);
    s_->documents.clear();
    BuildInvoice("R-1");
    ASSERT_EQ(S_OK, manager_->put_Modus(c.modus));
    ASSERT_EQ(S_OK, Store("anna", "secret", kClsid)) << AbortText();
    ASSERT_EQ(1u, s_->documents.size());
    const FakeDocument& d = s_->documents[0];
    EXPECT_DOUBLE_EQ(c.days, d.expiry - d.created);
    bool flag = false;
    for (const std::string& p : d.puts) flag |= p == "TestFlag=-1";
    EXPECT_EQ(c.testFlag, flag);
  }
}

TEST_F(MailboxRoad, UnknownPartiesAreRefused) {
  BuildInvoice("R-1", "7601000000035");
  EXPECT_EQ(623, Store("anna", "secret", kClsid));
  EXPECT_EQ("Empfänger: Unbekannter Kommunikationsteilnehmer '7601000000035'", AbortText());
  EXPECT_TRUE(s_->documents.empty());

  // An unknown recipient asks the directory for its default party.
  s_->defaultRecipient = u"7601003000016";
  BuildInvoice("R-1", "unknown");
  EXPECT_EQ(S_OK, Store("anna", "secret", kClsid)) << AbortText();
  EXPECT_EQ(1u, Calls("FindParty:unknown"));
  ASSERT_EQ(1u, s_->documents.size());
  EXPECT_EQ("RecipientParty=7601003000016", s_->documents[0].puts[4]);

  s_->knownParties = {u"7601003000016"};
  EXPECT_EQ(623, Store("anna", "secret", kClsid));
  EXPECT_EQ("Absender: Unbekannter Kommunikationsteilnehmer '7601000000004'", AbortText());

  // An owner that is no EAN party number.
  s_->knownParties = {u"7601000000004", u"7601003000016"};
  s_->ownerParty = u"12345";
  EXPECT_EQ(614, Store("anna", "secret", kClsid));
  EXPECT_NE(std::string::npos, AbortText().find("Intermediär"));

  // A mailbox without the document type of invoices.
  s_->ownerParty = u"7601000000028";
  s_->documentTypeKnown = false;
  s_->documentTypeId = -1;
  EXPECT_EQ(620, Store("anna", "secret", kClsid));
  EXPECT_EQ(1u, s_->documents.size());
}

// A tiers garant invoice whose coding line cannot be made goes out nowhere:
// SetESR refuses a transaction code the line cannot carry, and
// GetXmlContent and Store fail with the abort text and leave nothing in the
// mailbox, also for an amount due the line cannot hold. One that can be
// made goes out valid, with the caller's own line in the demand's token.
TEST_F(MailboxRoad, NoDocumentGoesOutWithoutItsCodingLine) {
  struct Case {
    const char* token;
    double due;
    bool taken;        // SetESR takes the token
    const char* line;  // the demand's token; null: nothing goes out
    const char* text;  // a part of the abort text when nothing goes out
  };
  const Case cases[] = {
      {" 1", 10.0, false, nullptr, "Transaktionscode ' 1'"},
      {"AB", 10.0, false, nullptr, "Transaktionscode 'AB'"},
      {"1", 10.0, true, "100000010008>000000000000000000000000000+ 010123453>", nullptr},
      {"123", 10.0, true, "12300000010000>000000000000000000000000000+ 010123453>", nullptr},
      {"04", 9999999.95, true, "0409999999959>000000000000000000000000000+ 010123453>", nullptr},
      {"04", 10000000.00, true, nullptr, "Der fällige Betrag von 10000000.00 CHF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("'") + c.token + "', " + std::to_string(c.due));
    s_->documents.clear();
    BuildInvoice("R-1", kRecipientEan, "Zürich", enPaymentGarant);
    VARIANT_BOOL ok = VARIANT_FALSE;
    request_->SetESR(en9to16or27, Text("010123453"), Text("000000000000000000000000000"),
                     Text("01-12345-3"), Text(c.token), nullptr, 30, &ok);
    EXPECT_EQ(c.taken ? VARIANT_TRUE : VARIANT_FALSE, ok) << AbortText();
    if (c.due > 10.0) {
      LONG status = 0;
      ASSERT_EQ(S_OK, request_->AddUnclassifiedService(
                          Text("999"), Text("X1"), 1.0, 1, 45292.0, Text("Leistung"), c.due - 10.0,
                          1.0, 1.0, c.due - 10.0, 0.0, enObligationAutomatic, Text(""),
                          Text("ContractName"), enYes, 0, &status, &ok))
          << AbortText();
    }
    BSTR raw = nullptr;
    LONG validation = -1, timestamp = 0;
    VARIANT_BOOL status = VARIANT_FALSE;
    const HRESULT hr = manager_->GetXmlContent(&raw, &validation, &timestamp, nullptr, &status);
    const std::string xml = TakeUtf8(raw);
    std::string stored;
    VARIANT_BOOL storedStatus = VARIANT_FALSE;
    const HRESULT storedHr = Store("anna", "secret", kClsid, &stored, &storedStatus);
    if (c.line == nullptr) {
      EXPECT_NE(S_OK, hr);
      EXPECT_EQ(VARIANT_FALSE, status);
      EXPECT_EQ("", xml);
      EXPECT_NE(S_OK, storedHr);
      EXPECT_EQ(VARIANT_FALSE, storedStatus);
      EXPECT_EQ("", stored);
      EXPECT_TRUE(s_->documents.empty());
      EXPECT_NE(std::string::npos, AbortText().find(c.text)) << AbortText();
      continue;
    }
    EXPECT_EQ(S_OK, hr) << AbortText();
    EXPECT_EQ(VARIANT_TRUE, status);
    EXPECT_EQ(0, validation);
    std::string token = std::string("tc_token=\"") + c.line + "\"";
    for (std::size_t gt; (gt = token.find('>')) != std::string::npos;) token.replace(gt, 1, "&gt;");
    EXPECT_NE(std::string::npos, xml.find(token)) << xml;
    EXPECT_EQ(S_OK, storedHr) << AbortText();
    ASSERT_EQ(1u, s_->documents.size());
    EXPECT_NE(std::string::npos, comrt::to_ansi(s_->documents[0].content).find(token));
    EXPECT_EQ(std::string::npos, AbortText().find("Kodierzeile")) << AbortText();
  }
}

// ---- Send ------------------------------------------------------------------------

TEST_F(MailboxRoad, SendWithAnEmptyFolderNeverBeginsATransfer) {
  VARIANT_BOOL status = VARIANT_FALSE;
  EXPECT_EQ(S_OK, Send("anna", "secret", kClsid, &status)) << AbortText();
  EXPECT_EQ(VARIANT_TRUE, status);
  EXPECT_EQ(0, s_->beginTransfers);
  EXPECT_EQ(0u, Calls("Advise"));
  // The window opened and closed again.
  ASSERT_NE(nullptr, ProgressWindow());
  EXPECT_FALSE(ProgressWindow()->isVisible());
}

TEST_F(MailboxRoad, SendTransfersWithEventsAndPartnerUpdate) {
  AddDocument(u"7601000000004_A_1", 101, Now());
  AddDocument(u"7601000000004_B_2", 101, Now());
  AddDocument(u"7601000000004_C_3", 201, Now());
  EXPECT_EQ(S_OK, Send("anna", "secret", kClsid + "#partnerupdate")) << AbortText();
  EXPECT_EQ(1, s_->beginTransfers);
  for (const FakeDocument& d : s_->documents) EXPECT_EQ(201, d.state);
  const std::vector<std::string> tail(s_->calls.end() - 6, s_->calls.end());
  EXPECT_EQ((std::vector<std::string>{"Advise", "BeginTransfer", "Transfer", "UpdatePartners",
                                      "EndTransfer", "Unadvise"}),
            tail);
  EXPECT_EQ(2, ManagerTestAccess::TransferFilesDone(manager_));
  EXPECT_EQ(2, ManagerTestAccess::TransferFiles(manager_));

  // A refused start is reported with the mailbox's text.
  AddDocument(u"7601000000004_D_4", 101, Now());
  s_->beginTransferResult = static_cast<HRESULT>(0x80040002u);
  EXPECT_EQ(static_cast<HRESULT>(0x80040002u), Send("anna", "secret", kClsid));
  EXPECT_NE(std::string::npos, AbortText().find("text of 0x80040002"));
  EXPECT_EQ("Unadvise", s_->calls.back());
}

TEST_F(MailboxRoad, CancelGoesThroughTheProgressEvents) {
  AddDocument(u"7601000000004_A_1", 101, Now());
  // The Cancel button, pressed while the first event pumps the events.
  QTimer::singleShot(0, [this] { ProgressWindow()->findChild<QPushButton*>("cancel")->click(); });
  VARIANT_BOOL status = VARIANT_TRUE;
  EXPECT_EQ(0x210, Send("anna", "secret", kClsid, &status));
  EXPECT_EQ(VARIANT_FALSE, status);
  ASSERT_FALSE(s_->cancelAnswers.empty());
  EXPECT_EQ(VARIANT_TRUE, s_->cancelAnswers.back());
  EXPECT_EQ(101, s_->documents[0].state);
  // The next Send shows the window with the flag cleared and sends.
  EXPECT_EQ(S_OK, Send("anna", "secret", kClsid)) << AbortText();
  EXPECT_EQ(VARIANT_FALSE, s_->cancelAnswers.back());
  EXPECT_EQ(201, s_->documents[0].state);
}

TEST_F(MailboxRoad, StoreOrSendDuringATransferIsRefused) {
  AddDocument(u"7601000000004_A_1", 101, Now());
  BuildInvoice("R-9");
  HRESULT nestedStore = S_OK;
  HRESULT nestedSend = S_OK;
  std::string refusal;
  QTimer::singleShot(0, [&] {
    nestedStore = Store("anna", "secret", kClsid);
    manager_->put_ModuleLanguage(enFrench);
    nestedSend = Send("anna", "secret", kClsid);
    refusal = AbortText();
    manager_->put_ModuleLanguage(enGerman);
  });
  EXPECT_EQ(S_OK, Send("anna", "secret", kClsid)) << AbortText();
  EXPECT_EQ(static_cast<HRESULT>(0x800700AAu), nestedStore);
  EXPECT_EQ(static_cast<HRESULT>(0x800700AAu), nestedSend);
  // The refusal comes in the session's language, as the other texts do.
  EXPECT_EQ(
      "Une transmission de la boîte aux lettres est en cours ; veuillez réessayer "
      "lorsqu'elle sera terminée.",
      refusal);
  EXPECT_EQ(1u, s_->documents.size());
  // Afterwards Store works again.
  EXPECT_EQ(S_OK, Store("anna", "secret", kClsid)) << AbortText();
}

TEST_F(MailboxRoad, SendWithPembShowsNoWindow) {
  AddDocument(u"7601000000004_A_1", 101, Now());
  EXPECT_EQ(S_OK, Send("anna", "secret", kClsid + "#pemb")) << AbortText();
  EXPECT_EQ(nullptr, ProgressWindow());
  EXPECT_EQ(201, s_->documents[0].state);
  EXPECT_EQ(1, ManagerTestAccess::TransferFilesDone(manager_));
}

// ---- Enumeration ---------------------------------------------------------------------

struct Info {
  HRESULT hr;
  std::string invoiceId, sender;
  LONG timestamp;
};

TEST_F(MailboxRoad, EnumerationFiltersAndSplitsNames) {
  BSTR id = nullptr;
  BSTR sender = nullptr;
  LONG stamp = -1;
  VARIANT_BOOL status = VARIANT_TRUE;
  EXPECT_EQ(621, manager_->GetNextDocumentInfo(&id, &sender, &stamp, &status));
  EXPECT_EQ("Die Mailbox ist nicht offen!", AbortText());
  EXPECT_EQ(621, manager_->GetFirstDocumentInfo(0, &id, &sender, &stamp, &status));

  AddDocument(u"7601000000004_OLD_1", 201, Now() - 2.0);
  AddDocument(u"7601000000004_SENT_2", 201, Now() - 0.5);
  AddDocument(u"7601000000004_R_2024_17_1700000000", 101, Now());
  AddDocument(u"nounderscore", 101, Now());
  AddDocument(u"7601000000004_FUTURE_3", 502, Now() + 3.0);
  // Store or Send leaves the mailbox open for the walk.
  ASSERT_EQ(S_OK, Send("anna", "secret", kClsid + "#pemb"));
  // Send delivered the pending ones; set them back.
  s_->documents[2].state = 101;
  s_->documents[3].state = 101;

  auto first = [&](LONG filter) {
    Info i{manager_->GetFirstDocumentInfo(filter, &id, &sender, &stamp, &status), TakeUtf8(id),
           TakeUtf8(sender), stamp};
    id = sender = nullptr;
    return i;
  };
  auto next = [&] {
    Info i{manager_->GetNextDocumentInfo(&id, &sender, &stamp, &status), TakeUtf8(id),
           TakeUtf8(sender), stamp};
    id = sender = nullptr;
    return i;
  };
  Info i = first(0);
  EXPECT_EQ(S_OK, i.hr);
  EXPECT_EQ("R_2024_17", i.invoiceId);
  EXPECT_EQ("7601000000004", i.sender);
  EXPECT_EQ(1700000000, i.timestamp);
  i = next();
  EXPECT_EQ(S_OK, i.hr);
  EXPECT_EQ("nounderscore", i.invoiceId);
  EXPECT_EQ("", i.sender);
  EXPECT_EQ(0, i.timestamp);
  i = next();
  EXPECT_EQ(S_FALSE, i.hr);
  EXPECT_EQ(VARIANT_FALSE, status);

  // One day: the sent ones of the last day and the one dated ahead.
  i = first(86400);
  EXPECT_EQ("SENT", i.invoiceId);
  EXPECT_EQ(2, i.timestamp);
  EXPECT_EQ("FUTURE", next().invoiceId);
  EXPECT_EQ(S_FALSE, next().hr);
}

}  // namespace
