// The mailbox road end to end: the real mailbox component registered with
// the registration tool into a store of the test's own, an account made
// with the administration tool, invoices built through the interfaces,
// stored, listed, sent, and the delivered documents checked against the
// published schema.
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/xmlschemas.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <vector>

#include "mailbox_test_support.h"
#include "tests/FailingAllocationRoad.h"
#include "tests/HostileDocuments.h"
#include "tests/model/ManagerTestAccess.h"
#include "tests/model/late_bound.h"
#include "xml/base/XmlBase.h"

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
  EXPECT_EQ(2, ManagerTestAccess::TransferFilesDone(manager_));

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

// ---- Stored files that are no document, through IDispatch ---------------------

using late_bound::Call;
using late_bound::Code;
using late_bound::Ref;

std::string Utf8Of(BSTR text) {
  return comrt::to_utf8(std::u16string_view(text ? text : u"", SysStringLen(text)));
}

// What a late-bound caller gets from the manager's methods by name.
struct Late {
  IDispatch* manager;

  VARIANT_BOOL StatusOf(const char16_t* name, std::vector<VARIANT> args, HRESULT* hr) const {
    VARIANT status;
    VariantInit(&status);
    *hr = Call(manager, name, std::move(args), &status);
    return status.vt == VT_BOOL ? status.boolVal : VARIANT_FALSE;
  }
  // CreateMDInvoiceRequest; whether a request was handed out.
  HRESULT Create(LanguageType language, const std::string& argument, bool* handedOut) const {
    VARIANT request;
    VariantInit(&request);
    const std::u16string text = comrt::from_utf8(argument);
    const HRESULT hr = Call(manager, u"CreateMDInvoiceRequest",
                            {Code(language), late_bound::Text(text.c_str()), Code(400), Code(0)},
                            &request, DISPATCH_PROPERTYGET);
    *handedOut = request.vt == VT_DISPATCH && request.pdispVal != nullptr;
    VariantClear(&request);
    return hr;
  }
  std::string Abort() const {
    BSTR text = nullptr;
    HRESULT hr = S_OK;
    StatusOf(u"GetAbortInfo", {Ref(VT_BSTR, &text)}, &hr);
    const std::string abort = Utf8Of(text);
    SysFreeString(text);
    return abort;
  }
  // GetXmlContent, or Store after its leading arguments: the document text
  // as its bytes, and the status.
  VARIANT_BOOL Output(const char16_t* name, std::vector<VARIANT> args, std::string* bytes,
                      HRESULT* hr) const {
    BSTR xml = nullptr;
    LONG validation = 0, stamp = 0;
    IDispatch* result = nullptr;
    for (VARIANT v : {Ref(VT_BSTR, &xml), Ref(VT_I4, &validation), Ref(VT_I4, &stamp),
                      Ref(VT_DISPATCH, &result)})
      args.push_back(v);
    const VARIANT_BOOL status = StatusOf(name, std::move(args), hr);
    if (result) result->Release();
    *bytes = comrt::to_ansi(std::u16string_view(xml ? xml : u"", SysStringLen(xml)));
    SysFreeString(xml);
    return status;
  }
  VARIANT_BOOL Xml(std::string* bytes, HRESULT* hr) const {
    return Output(u"GetXmlContent", {}, bytes, hr);
  }
  VARIANT_BOOL Store(std::string* bytes, HRESULT* hr) const {
    return Output(u"Store",
                  {late_bound::Text(u"anna"), late_bound::Text(u"correct horse battery"),
                   late_bound::Text(u"Velqor.Mailbox"), Code(enDistributionAPost)},
                  bytes, hr);
  }
};

// Invoice A loaded from its file, then a damaged or foreign file given in
// its place on the same manager: the call is refused with a text in the
// caller's language that names the file, and neither GetXmlContent nor
// Store gives out anything of A afterwards. A FIFO or a device is never
// read (the call would block or not end).
TEST_F(MailboxEndToEnd, AStoredFileThatIsNoDocumentNeverGivesOutThePreviousInvoice) {
  BuildInvoice("R-A-1");
  IDispatch* manager = nullptr;
  ASSERT_EQ(S_OK, manager_->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&manager)));
  const Late late{manager};
  std::string a;
  HRESULT hr = S_OK;
  ASSERT_EQ(VARIANT_TRUE, late.Xml(&a, &hr)) << late.Abort();
  ASSERT_NE(std::string::npos, a.find("R-A-1"));
  const std::string stored = dir_ + "/a.xml";
  std::ofstream(stored, std::ios::binary) << a;
  bool handedOut = false;
  ASSERT_EQ(S_OK, late.Create(enGerman, stored, &handedOut)) << late.Abort();
  std::string out;
  ASSERT_EQ(VARIANT_TRUE, late.Store(&out, &hr)) << late.Abort();

  const auto write = [this](const char* name, const std::string& bytes) {
    const std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  };
  const std::string folder = dir_ + "/folder.xml";
  fs::create_directory(folder);
  const std::string fifo = dir_ + "/fifo.xml";
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
  const std::string zero = dir_ + "/zero.xml";
  fs::create_symlink("/dev/zero", zero);
  // A sparse file of 33 MB: refused on its size, never read.
  const std::string large = write("large.xml", a);
  ASSERT_EQ(0, truncate(large.c_str(), 65 * 1024 * 1024));
  std::string v300 = a;
  v300.replace(v300.find("MDInvoiceRequest_400"), 20, "MDInvoiceRequest_300");
  v300.replace(v300.find("<invoice:request "), 17, "<invoice:requestX ");

  struct Case {
    const char* what;
    std::string path;
    LanguageType language;
    HRESULT hr;
    bool handedOut;    // a positive code of the loader hands out the emptied request
    std::string text;  // the abort text begins so
  };
  const Case cases[] = {
      {"an empty file", write("empty.xml", ""), enGerman, 637, false,
       "Die Datei '" + dir_ + "/empty.xml' ist leer"},
      {"a text that is no markup", write("text.xml", "Rechnung Meier\n"), enGerman, 627, false,
       "Das XML-File '" + dir_ + "/text.xml' ist nicht vom Type 'msInvoiceRequest400'!"},
      {"a program",
       write("prog.xml", std::string("\x7f"
                                     "ELF\x02\x01\x01\0\0\0",
                                     10)),
       enItalian, 627, false, "L'archivio di XML '" + dir_ + "/prog.xml' non \u00e8 del tipo"},
      {"a folder", folder, enFrench, 638, false, "'" + folder + "' n'est pas un fichier ordinaire"},
      {"a FIFO", fifo, enGerman, 638, false, "'" + fifo + "' ist keine gew\u00f6hnliche Datei"},
      {"a link to /dev/zero", zero, enItalian, 638, false,
       "'" + zero + "' non \u00e8 un file normale"},
      {"a sparse file of 65 MB", large, enGerman, 639, false,
       "Die Datei '" + large +
           "' ist zu gross (68157440 Bytes, erlaubt sind h\u00f6chstens "
           "67108864 Bytes)"},
      {"the document cut short", write("cut.xml", a.substr(0, a.size() / 2)), enGerman, 626, true,
       "Der angegebene XML String ist nicht \"well formed\""},
      {"a document type declaration",
       write("laughs.xml",
             hostile::WithDeclaration(a, hostile::LaughsDeclaration("invoice:request"))),
       enFrench, 641, true, "Le document XML contient une d\u00e9claration de type de document"},
      {"schema version 300", write("v300.xml", v300), enGerman, 625, false,
       "Die im XML-File angegebene Schemaversion '300'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(S_OK, late.Create(enGerman, stored, &handedOut)) << late.Abort();
    ASSERT_EQ(S_OK,
              Call(manager, u"ModuleLanguage", {Code(c.language)}, nullptr, DISPATCH_PROPERTYPUT));
    EXPECT_EQ(c.hr, late.Create(c.language, c.path, &handedOut));
    EXPECT_EQ(c.handedOut, handedOut);
    const std::string abort = late.Abort();
    EXPECT_EQ(0u, abort.rfind(c.text, 0)) << abort;
    // Nothing of A comes out afterwards: no document, and nothing stored.
    EXPECT_EQ(VARIANT_FALSE, late.Xml(&out, &hr));
    EXPECT_EQ(std::string::npos, out.find("R-A-1"));
    EXPECT_EQ(std::string::npos, out.find("Meier"));
    EXPECT_EQ(VARIANT_FALSE, late.Store(&out, &hr));
    EXPECT_EQ(std::string::npos, out.find("R-A-1"));
  }
  // Only the one Store of A is waiting in the mailbox.
  BSTR id = nullptr, sender = nullptr;
  LONG stamp = 0;
  VARIANT_BOOL status = VARIANT_FALSE;
  ASSERT_EQ(S_OK, manager_->GetFirstDocumentInfo(0, &id, &sender, &stamp, &status));
  EXPECT_EQ("R-A-1", TakeUtf8(id));
  TakeUtf8(sender);
  EXPECT_EQ(S_FALSE, manager_->GetNextDocumentInfo(&id, &sender, &stamp, &status));
  manager->Release();
}

// Storing with allocations that fail on purpose: each failing Store says so,
// and the next Store with memory back stores the invoice. (The session
// log is off: a trace line that cannot be written after the invoice was
// stored rightly leaves the call a success.)
TEST_F(MailboxEndToEnd, StoreWithAllocationsFailingSaysSoAndStoresOnceMemoryIsBack) {
  ManagerTestAccess::Log(manager_)->m_bLogging = 0;
  BuildInvoice("R-2024-1");
  const Text user("anna"), password(kPassword), mailbox(kProgId);
  failing_allocator::FailEachAllocation({[&] {
                                          BSTR xml = nullptr;
                                          LONG validation = -1, stamp = 0;
                                          failing_allocator::Outcome o;
                                          o.hr = manager_->Store(
                                              user, password, mailbox, enDistributionAPost, &xml,
                                              &validation, &stamp, nullptr, &o.ok);
                                          SysFreeString(xml);
                                          return o;
                                        }},
                                        [this] { return AbortText(); });
}

// Storing with one allocation refused, the next ones granted: each Store
// either stores the invoice or answers E_OUTOFMEMORY and stores nothing, a
// refusal while the schema is read among them.
TEST_F(MailboxEndToEnd, StoreWithOneAllocationRefusedStoresAllOrNothing) {
  ManagerTestAccess::Log(manager_)->m_bLogging = 0;
  BuildInvoice("R-2024-1");
  const Text user("anna"), password(kPassword), mailbox(kProgId);
  LONG validation = -1;
  const auto store = [&] {
    BSTR xml = nullptr;
    LONG stamp = 0;
    validation = -1;
    failing_allocator::Outcome o;
    o.hr = manager_->Store(user, password, mailbox, enDistributionAPost, &xml, &validation, &stamp,
                           nullptr, &o.ok);
    SysFreeString(xml);
    return o;
  };
  // The documents waiting in the mailbox.
  const auto waiting = [&] {
    int count = 0;
    BSTR id = nullptr, sender = nullptr;
    LONG stamp = 0;
    VARIANT_BOOL status = VARIANT_FALSE;
    for (HRESULT hr = manager_->GetFirstDocumentInfo(0, &id, &sender, &stamp, &status); hr == S_OK;
         hr = manager_->GetNextDocumentInfo(&id, &sender, &stamp, &status)) {
      ++count;
      SysFreeString(id);
      SysFreeString(sender);
    }
    return count;
  };
  ASSERT_TRUE(store().Succeeded()) << AbortText();
  long total = 0;
  {
    failing_allocator::Armed counting(0);
    store();
    total = failing_allocator::Disarm();
  }
  ASSERT_GT(total, 0);
  int stored = waiting();
  for (long n = 1; n <= total; ++n) {
    SCOPED_TRACE("refusing allocation " + std::to_string(n) + " of " + std::to_string(total));
    failing_allocator::Outcome outcome;
    {
      failing_allocator::Armed armed(n, true);
      outcome = store();
    }
    const int now = waiting();
    if (outcome.Succeeded()) {
      ASSERT_EQ(stored + 1, now);
    } else {
      ASSERT_EQ(E_OUTOFMEMORY, outcome.hr)
          << "status " << outcome.ok << " validation " << validation << ": " << AbortText();
      ASSERT_EQ(stored, now);
    }
    stored = now;
  }
}

#else

TEST(MailboxEndToEnd, StoreListSendDeliversEachInvoiceOnce) {
  GTEST_SKIP() << "the mailbox component (libMailbox.so, mailbox-admin) is not part of this build";
}

#endif

}  // namespace
