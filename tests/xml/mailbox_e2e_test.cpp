// The mailbox road end to end: the real mailbox component registered with
// the registration tool into a store of the test's own, an account made
// with the administration tool, invoices built through the interfaces,
// stored, listed, sent, and the delivered documents checked against the
// published schema.
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/xmlschemas.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <vector>

#include "mailbox_test_support.h"

namespace {

using namespace mailbox_test;
namespace fs = std::filesystem;

#if defined(MAILBOX_LIBRARY) && defined(MAILBOX_ADMIN)

constexpr const char* kProgId = "Velqor.Mailbox";
constexpr const char* kPassword = "correct horse battery";

// Runs a program with its arguments, standard input from a file when given;
// its exit code.
int RunProgram(const std::string& program, std::vector<std::string> args,
               const std::string& input = {}) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (!input.empty()) {
      FILE* in = std::fopen(input.c_str(), "r");
      if (in == nullptr || dup2(fileno(in), 0) < 0) _exit(126);
    }
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class MailboxEndToEnd : public ManagerFixture {
 protected:
  void SetUp() override {
    std::string pattern = "/tmp/mailbox-e2e-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    root_ = dir_ + "/mailbox";
    const std::string store = dir_ + "/reg.db";
    // The mailbox root is set before the registration, which keeps it.
    ASSERT_EQ(comrt_RegistrySetStore(store.c_str()), ERROR_SUCCESS);
    SetRegistryValue("CLSID\\" + comrt::guid_to_string8(CLSID_Mailbox), "MailboxRoot", root_);
    comrt_RegistrySetStore(nullptr);
    ASSERT_EQ(0, RunProgram(std::string(CORVANTA_BIN_DIR) + "/regsvr",
                            {"--store", store, MAILBOX_LIBRARY}));
    ASSERT_EQ(0, RunProgram(MAILBOX_ADMIN, {"init", root_}));
    const std::string passwordFile = dir_ + "/pw";
    std::ofstream(passwordFile) << kPassword << "\n";
    ASSERT_EQ(0, RunProgram(MAILBOX_ADMIN, {"add-user", root_, "anna", "--owner", kOwnerEan},
                            passwordFile));
    ASSERT_EQ(0, RunProgram(MAILBOX_ADMIN, {"add-party", root_, kSenderEan}));
    ASSERT_EQ(0, RunProgram(MAILBOX_ADMIN, {"add-party", root_, kRecipientEan}));
    ASSERT_EQ(comrt_RegistrySetStore(store.c_str()), ERROR_SUCCESS);
    ASSERT_GE(CoInitialize(nullptr), S_OK);
    StartManager();
  }
  void TearDown() override {
    StopManager();
    CoFreeUnusedLibraries();
    CoUninitialize();
    comrt_RegistrySetStore(nullptr);
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  std::vector<fs::path> Delivered() const {
    std::vector<fs::path> files;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(root_ + "/outbox", ec))
      if (e.path().extension() == ".xml") files.push_back(e.path());
    return files;
  }
  static bool SchemaAccepts(const fs::path& file) {
    const std::string xsd = std::string(CORVANTA_BIN_DIR) + "/MDInvoiceRequest_400.xsd";
    xmlSchemaParserCtxtPtr parser = xmlSchemaNewParserCtxt(xsd.c_str());
    xmlSchemaPtr schema = parser ? xmlSchemaParse(parser) : nullptr;
    xmlSchemaValidCtxtPtr valid = schema ? xmlSchemaNewValidCtxt(schema) : nullptr;
    const bool ok = valid && xmlSchemaValidateFile(valid, file.c_str(), 0) == 0;
    if (valid) xmlSchemaFreeValidCtxt(valid);
    if (schema) xmlSchemaFree(schema);
    if (parser) xmlSchemaFreeParserCtxt(parser);
    return ok;
  }

  std::string dir_;
  std::string root_;
};

TEST_F(MailboxEndToEnd, StoreListSendDeliversEachInvoiceOnce) {
  const char* ids[] = {"R-2024-1", "R_2024_2"};
  for (const char* id : ids) {
    BuildInvoice(id);
    VARIANT_BOOL status = VARIANT_FALSE;
    ASSERT_EQ(S_OK, Store("anna", kPassword, kProgId, nullptr, &status)) << AbortText();
    EXPECT_EQ(VARIANT_TRUE, status);
  }
  // Both wait, in the order they were stored.
  BSTR id = nullptr;
  BSTR sender = nullptr;
  LONG stamp = 0;
  VARIANT_BOOL status = VARIANT_FALSE;
  ASSERT_EQ(S_OK, manager_->GetFirstDocumentInfo(0, &id, &sender, &stamp, &status)) << AbortText();
  EXPECT_EQ("R-2024-1", TakeUtf8(id));
  EXPECT_EQ(kSenderEan, TakeUtf8(sender));
  EXPECT_GT(stamp, 0);
  ASSERT_EQ(S_OK, manager_->GetNextDocumentInfo(&id, &sender, &stamp, &status));
  EXPECT_EQ("R_2024_2", TakeUtf8(id));
  TakeUtf8(sender);
  EXPECT_EQ(S_FALSE, manager_->GetNextDocumentInfo(&id, &sender, &stamp, &status));

  ASSERT_EQ(S_OK, Send("anna", kPassword, kProgId, &status)) << AbortText();
  EXPECT_EQ(VARIANT_TRUE, status);
  const std::vector<fs::path> files = Delivered();
  ASSERT_EQ(2u, files.size());
  for (const fs::path& f : files) EXPECT_TRUE(SchemaAccepts(f)) << f;
  EXPECT_EQ(2, manager_->m_lTransferFilesDone);

  // Nothing waits any more; a second Send delivers nothing new.
  EXPECT_EQ(S_FALSE, manager_->GetFirstDocumentInfo(0, &id, &sender, &stamp, &status));
  ASSERT_EQ(S_OK, Send("anna", kPassword, kProgId)) << AbortText();
  EXPECT_EQ(2u, Delivered().size());
}

// A document past its expiry is not sent, and Send says so: its warning
// code, the count in the abort text; the walk lists it as neither waiting
// nor sent, and the tool shows its state.
TEST_F(MailboxEndToEnd, AnExpiredDocumentIsReportedAndNeverSent) {
  for (const char* id : {"R-old", "R-new"}) {
    BuildInvoice(id);
    ASSERT_EQ(S_OK, Store("anna", kPassword, kProgId)) << AbortText();
  }
  {  // as if the clock stood 15 days ahead for the first one
    sqlite3* db = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open((root_ + "/mailbox.db").c_str(), &db));
    EXPECT_EQ(SQLITE_OK, sqlite3_exec(db,
                                      "UPDATE document SET expiry = created - 1 "
                                      "WHERE name LIKE '%R-old%'",
                                      nullptr, nullptr, nullptr));
    sqlite3_close(db);
  }
  VARIANT_BOOL status = VARIANT_TRUE;
  EXPECT_EQ(0x212, Send("anna", kPassword, kProgId, &status));
  EXPECT_EQ(VARIANT_FALSE, status);
  EXPECT_EQ("1 abgelaufenes Dokument wurde nicht übermittelt.", AbortText());
  EXPECT_EQ(1u, Delivered().size());

  BSTR id = nullptr;
  BSTR sender = nullptr;
  LONG stamp = 0;
  ASSERT_EQ(S_OK, manager_->GetFirstDocumentInfo(86400, &id, &sender, &stamp, &status));
  EXPECT_EQ("R-new", TakeUtf8(id));
  TakeUtf8(sender);
  EXPECT_EQ(S_FALSE, manager_->GetNextDocumentInfo(&id, &sender, &stamp, &status));
  EXPECT_EQ(S_FALSE, manager_->GetFirstDocumentInfo(0, &id, &sender, &stamp, &status));

  FILE* tool = popen((std::string(MAILBOX_ADMIN) + " list-documents " + root_).c_str(), "r");
  ASSERT_NE(nullptr, tool);
  std::string listing;
  char buffer[512];
  while (fgets(buffer, sizeof buffer, tool)) listing += buffer;
  EXPECT_EQ(0, pclose(tool));
  EXPECT_NE(std::string::npos, listing.find("\t501 expired\t")) << listing;
  EXPECT_NE(std::string::npos, listing.find("\t201 sent\t")) << listing;

  // Nothing is left to send, and nothing goes out twice.
  EXPECT_EQ(S_OK, Send("anna", kPassword, kProgId)) << AbortText();
  EXPECT_EQ(1u, Delivered().size());
}

// A refused login keeps 620 and its text first; the mailbox's own reason
// follows on the next line.
TEST_F(MailboxEndToEnd, RefusalsCarryTheirAbortTexts) {
  const std::string passwordFile = dir_ + "/pw";
  ASSERT_EQ(0, RunProgram(MAILBOX_ADMIN, {"add-user", root_, "bert"}, passwordFile));
  const std::string notInstalled = "Die Mailbox ist nicht installiert!";
  struct Case {
    const char* what;
    std::string user, password, cls;
    std::function<void()> before, after;
    std::string reason;  // the second line; empty: none
  } cases[] = {
      {"no such mailbox class", "anna", kPassword, "Velqor.NoSuchMailbox", [] {}, [] {}, ""},
      {"a wrong password", "anna", "wrong", kProgId, [] {}, [] {},
       "Benutzername oder Passwort ist falsch."},
      // The same answer as a wrong password: a caller cannot probe for names.
      {"a missing account", "nobody", kPassword, kProgId, [] {}, [] {},
       "Benutzername oder Passwort ist falsch."},
      {"a locked account", "bert", kPassword, kProgId,
       [this] {
         for (int i = 0; i < 5; ++i) Store("bert", "wrong", kProgId);
       },
       [] {}, "Zu viele fehlgeschlagene Anmeldungen; bitte später erneut versuchen."},
      {"a root writable by others", "anna", kPassword, kProgId,
       [this] { fs::permissions(root_, fs::perms::all); },
       [this] { fs::permissions(root_, fs::perms::owner_all); },
       "Die Ablage des Postfachs gehört einem anderen Benutzer oder ist für andere beschreibbar."},
      {"no mailbox set up", "anna", kPassword, kProgId,
       [this] { fs::rename(root_ + "/mailbox.db", dir_ + "/saved.db"); },
       [this] { fs::rename(dir_ + "/saved.db", root_ + "/mailbox.db"); },
       "Der Ablageordner des Postfachs ist nicht eingerichtet."},
      {"a damaged database", "anna", kPassword, kProgId,
       [this] {
         fs::copy_file(root_ + "/mailbox.db", dir_ + "/saved.db");
         std::ofstream(root_ + "/mailbox.db", std::ios::trunc) << std::string(8192, 'x');
       },
       [this] { fs::rename(dir_ + "/saved.db", root_ + "/mailbox.db"); },
       "Die Datenbank des Postfachs ist beschädigt."},
  };
  BuildInvoice("R-1");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.before();
    EXPECT_EQ(620, Store(c.user, c.password, c.cls));
    EXPECT_EQ(c.reason.empty() ? notInstalled : notInstalled + "\n" + c.reason, AbortText());
    c.after();
  }
  BuildInvoice("R-1", "7601000000035");
  EXPECT_EQ(623, Store("anna", kPassword, kProgId));
  EXPECT_EQ("Empfänger: Unbekannter Kommunikationsteilnehmer '7601000000035'", AbortText());
  // The refused password did not stick: the right one stores.
  BuildInvoice("R-1");
  EXPECT_EQ(S_OK, Store("anna", kPassword, kProgId)) << AbortText();
}

#else

TEST(MailboxEndToEnd, StoreListSendDeliversEachInvoiceOnce) {
  GTEST_SKIP() << "the mailbox component (libMailbox.so, mailbox-admin) is not part of this build";
}

#endif

}  // namespace
