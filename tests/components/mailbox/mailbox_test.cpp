// The mailbox server through its interfaces, registered into a registry
// store of the test's own, with a mailbox root under the test's folder.
#include "Mailbox.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <signal.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "MailboxErrors.h"
#include "MailboxStore.h"
#include "comrt/atl.hpp"
#include "comrt/codepage.h"
#include "comrt/com.h"
#include "comrt/oleauto.h"
#include "comrt/registry.h"

namespace {

using namespace mailbox;

// Drives the mailbox COM server, loaded with dlopen and registered in a registry store of the
// test's own, together with the Store under it. The fixture makes the root, a user and three
// parties; its helpers log in, file documents, run a transfer and read the outbox back.
// RecordingSink notes the events of a transfer and can cancel it or kill the process at a chosen
// document. Several tests also open the same database through a Store, plain SQLite or a child
// process, to bring about locks, faults and crashes that the mailbox must then cope with.
constexpr char kUser[] = "praxis";
constexpr char kPassword[] = "correct horse battery";
constexpr char kOwner[] = "7601000000001";
constexpr char kDocType[] = "Velqor_MDInvoiceRequest";

CComBSTR Utf8Text(const std::string& utf8) { return CComBSTR(comrt::from_utf8(utf8)); }
std::string ToUtf8(BSTR b) {
  // A null BSTR reads as an empty string, since SysStringLen gives 0 for it. The length comes from
  // the BSTR itself, so a zero character inside does not cut the text.
  return comrt::to_utf8(std::u16string_view(b ? b : u"", SysStringLen(b)));
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> Leaves(const std::string& folder) {
  std::vector<std::string> leaves;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    leaves.push_back(entry.path().filename().string());
  // The directory iterator promises no order, so the names are sorted. Temporary files are listed
  // too, which lets the tests that count leaves notice one left behind.
  std::sort(leaves.begin(), leaves.end());
  return leaves;
}

// While it lives, the process obeys file modes even when it runs as root:
// the capabilities that override them are dropped from its effective set
// and put back at the end.
class ObeyFileModes {
 public:
  // Version 3 of the capability header works with two data structs of 32 capabilities each. Both
  // capabilities dropped here have low numbers and sit in the first: bits 1 and 2, a mask of 6.
  // The process id stays 0, which means the calling thread.
  ObeyFileModes() {
    header_.version = _LINUX_CAPABILITY_VERSION_3;
    if (syscall(SYS_capget, &header_, saved_) != 0) return;
    __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
    const unsigned mask = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);
    // Only the effective set shrinks. The permitted set keeps both capabilities, and without them
    // there the destructor could not raise them again.
    reduced[0].effective &= ~mask;
    active_ = syscall(SYS_capset, &header_, reduced) == 0;
  }
  ~ObeyFileModes() {
    // When the capabilities could not be read or set, active_ is still false and there is nothing
    // to put back.
    if (active_) syscall(SYS_capset, &header_, saved_);
  }
  ObeyFileModes(const ObeyFileModes&) = delete;
  ObeyFileModes& operator=(const ObeyFileModes&) = delete;

 private:
  __user_cap_header_struct header_{};
  __user_cap_data_struct saved_[2]{};
  bool active_ = false;
};

// Records every event as a line; cancels or kills itself where told.
class RecordingSink : public comrt::VtableOnly<IMailboxEvents> {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IDispatch) ||
        IsEqualGUID(riid, IID_IMailboxEvents)) {
      *ppv = this;
      // The pointer handed out counts as a reference, as COM requires of QueryInterface.
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  // The count starts at 1 and reaching 0 deletes nothing, because the tests keep their sinks as
  // local variables. A sink must therefore outlive its Advise, which Send ends with Unadvise
  // before it returns.
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }
  HRESULT STDMETHODCALLTYPE OnConnected() override { return Note("connected"); }
  HRESULT STDMETHODCALLTYPE OnDisconnected() override { return Note("disconnected"); }
  HRESULT STDMETHODCALLTYPE OnFileCount(LONG n) override {
    return Note("count " + std::to_string(n));
  }
  HRESULT STDMETHODCALLTYPE OnTransferStart() override { return Note("start"); }
  HRESULT STDMETHODCALLTYPE OnFileStart(LONG size, BSTR name) override {
    // Counted before MaybeDie, so that documents are numbered from 1 and the progress and done
    // events that follow carry the number of the document they belong to.
    ++files;
    MaybeDie("start");
    return Note("file " + ToUtf8(name) + " " + std::to_string(size));
  }
  // Asks for the cancel at the first progress event of document cancelAtFile. The default 0
  // matches no document, as files is at least 1 once one has started.
  HRESULT STDMETHODCALLTYPE OnFileProgress(LONG bytes, VARIANT_BOOL* pbCancel) override {
    MaybeDie("progress");
    Note("progress " + std::to_string(bytes));
    *pbCancel = files == cancelAtFile ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE OnFileDone() override {
    MaybeDie("done");
    return Note("done");
  }

  std::vector<std::string> events;
  int files = 0;
  int cancelAtFile = 0;
  int killAtFile = 0;
  std::string killAtEvent;
  ULONG refs = 1;

 private:
  void MaybeDie(const std::string& event) const {
    // SIGKILL cannot be caught, so no destructor or exit handler runs and the files stay as they
    // were at that moment. The event that triggers it is not recorded.
    if (files == killAtFile && event == killAtEvent) raise(SIGKILL);
  }
  HRESULT Note(std::string line) {
    events.push_back(std::move(line));
    return S_OK;
  }
};

class MailboxTest : public ::testing::Test {
 protected:
  // Runs in two roles. Normally it makes a fresh folder, registers the server and fills the store.
  // With MAILBOX_CHILD_DIR set it is the child of the kill test: it takes over the parent's folder
  // and registry and stops after CoInitialize, because the registration and the user are already
  // there.
  void SetUp() override {
    const char* childDir = getenv("MAILBOX_CHILD_DIR");
    if (childDir) {
      dir_ = childDir;
    } else {
      std::string pattern = std::string(CORVANTA_TEST_DIR) + "/mailbox-XXXXXX";
      std::filesystem::create_directories(CORVANTA_TEST_DIR);
      // mkdtemp writes the final name into the pattern's own buffer and does not make the folders
      // above it, hence the line before.
      ASSERT_NE(mkdtemp(pattern.data()), nullptr);
      dir_ = pattern;
    }
    root_ = dir_ + "/root";
    // The registry store is switched before anything is registered or created, so that class
    // lookups go to the test's reg.db.
    ASSERT_EQ(comrt_RegistrySetStore((dir_ + "/reg.db").c_str()), ERROR_SUCCESS);
    ASSERT_GE(CoInitialize(nullptr), S_OK);
    if (childDir) return;
    module_ = dlopen(MAILBOX_LIBRARY, RTLD_NOW);
    ASSERT_NE(module_, nullptr) << dlerror();
    auto reg = reinterpret_cast<HRESULT (*)()>(dlsym(module_, "DllRegisterServer"));
    ASSERT_NE(reg, nullptr);
    ASSERT_EQ(reg(), S_OK);
    // Registration has just written a default root in the user's data folder; this replaces it
    // before a mailbox opens it.
    SetRoot(root_);
    auto store = Store::Open(root_, true);
    store->AddUser(kUser, kPassword, kOwner);
    store->AddParty(kOwner, "Praxis", true);
    store->AddParty("7601000000002", "Kasse", true);
    // This party is inactive, which the directory test relies on.
    store->AddParty("7601000000003", "Alt", false);
  }
  // COM lets go of the server before the fixture gives up its own handle on the library, and the
  // registry store is put back before its file is deleted. The child leaves the folder alone,
  // since the parent still has to look at it.
  void TearDown() override {
    CoFreeUnusedLibraries();
    CoUninitialize();
    if (module_) dlclose(module_);
    comrt_RegistrySetStore(nullptr);
    std::error_code ec;
    if (!getenv("MAILBOX_CHILD_DIR")) std::filesystem::remove_all(dir_, ec);
  }

  static void SetRoot(const std::string& root) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, "CLSID\\{519EE4C1-D03C-41FE-94A3-4A772EC82A4D}", 0,
                              nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // The size of a REG_SZ value includes the terminating zero, hence + 1.
    ASSERT_EQ(
        RegSetValueExA(key, "MailboxRoot", 0, REG_SZ, reinterpret_cast<const BYTE*>(root.c_str()),
                       static_cast<DWORD>(root.size() + 1)),
        ERROR_SUCCESS);
    RegCloseKey(key);
  }

  CComPtr<IMailbox> NewMailbox() {
    CComPtr<IMailbox> mailbox;
    // EXPECT rather than ASSERT, because a fatal check returns without a value and cannot stand in
    // a function that returns one. On failure the caller gets a null pointer.
    EXPECT_EQ(CoCreateInstance(CLSID_Mailbox, nullptr, CLSCTX_INPROC_SERVER, IID_IMailbox,
                               reinterpret_cast<void**>(&mailbox.p)),
              S_OK);
    return mailbox;
  }
  HRESULT Login(IMailbox* mailbox, const std::string& user, const std::string& password) {
    return mailbox->Login(Utf8Text(user), Utf8Text(password));
  }
  // A logged-in mailbox with the document type selected.
  CComPtr<IMailbox> Open(LONG* type) {
    CComPtr<IMailbox> mailbox = NewMailbox();
    // The new type's id goes back through type, which the caller needs for GetFolder and
    // StoreDocument.
    EXPECT_EQ(Login(mailbox, kUser, kPassword), S_OK);
    EXPECT_EQ(mailbox->AddDocumentType(Utf8Text(kDocType), -1, -1, type), S_OK);
    EXPECT_EQ(mailbox->SelectDocumentType(*type), S_OK);
    return mailbox;
  }
  // Stores a document the way the manager fills one; content is UTF-8.
  void StoreDocument(IMailbox* mailbox, LONG type, const std::string& name,
                     const std::string& content, DATE created) {
    CComPtr<IMailboxDocument> doc;
    // A fatal check in here leaves only this helper; the calling test goes on.
    ASSERT_EQ(CoCreateInstance(CLSID_MailboxDocument, nullptr, CLSCTX_INPROC_SERVER,
                               IID_IMailboxDocument, reinterpret_cast<void**>(&doc.p)),
              S_OK);
    ASSERT_EQ(doc->put_Name(Utf8Text(name)), S_OK);
    ASSERT_EQ(doc->put_SenderParty(Utf8Text(kOwner)), S_OK);
    ASSERT_EQ(doc->put_RecipientParty(Utf8Text("7601000000002")), S_OK);
    ASSERT_EQ(doc->put_DocumentType(Utf8Text(kDocType)), S_OK);
    // from_ansi turns each UTF-8 byte into the character of that Windows-1252 code, and the server
    // turns the characters back into bytes. So the delivered file holds the UTF-8 as given,
    // provided each byte survives the round trip, 0x81 included.
    ASSERT_EQ(doc->put_Content(CComBSTR(comrt::from_ansi(content))), S_OK);
    // A DATE counts days, so this is fourteen days from now.
    ASSERT_EQ(doc->put_Expiry(Now() + 14), S_OK);
    ASSERT_EQ(doc->put_State(kStatePending), S_OK);
    ASSERT_EQ(doc->put_Created(created), S_OK);
    ASSERT_EQ(doc->SetAttribute(Utf8Text("_QBDOC_PRINTED"), Utf8Text("0")), S_OK);
    CComPtr<IMailboxFolder> folder;
    ASSERT_EQ(mailbox->GetFolder(type, &folder), S_OK);
    CComPtr<IMailboxDocuments> docs;
    ASSERT_EQ(folder->get_Documents(&docs), S_OK);
    ASSERT_EQ(docs->Add(doc), S_OK);
  }
  LONG Pending(IMailbox* mailbox, LONG type) {
    CComPtr<IMailboxFolder> folder;
    EXPECT_EQ(mailbox->GetFolder(type, &folder), S_OK);
    // Starts at -1 so that a failed call cannot pass for an empty folder.
    LONG count = -1;
    EXPECT_EQ(folder->get_DocumentCount(&count), S_OK);
    return count;
  }
  // The sink is attached before BeginTransfer and detached after EndTransfer, so that it sees
  // "connected" and "disconnected" as well. The transfer runs only after a plain S_OK; any other
  // result of BeginTransfer is returned as it is. EndTransfer is called in either case and has to
  // succeed even when nothing was begun.
  HRESULT Send(IMailbox* mailbox, LONG type, RecordingSink* sink) {
    CComPtr<IMailboxFolder> folder;
    EXPECT_EQ(mailbox->GetFolder(type, &folder), S_OK);
    if (sink) {
      EXPECT_EQ(mailbox->Advise(sink), S_OK);
    }
    HRESULT hr = mailbox->BeginTransfer();
    if (hr == S_OK) hr = folder->Transfer();
    EXPECT_EQ(mailbox->EndTransfer(), S_OK);
    if (sink) {
      EXPECT_EQ(mailbox->Unadvise(sink), S_OK);
    }
    return hr;
  }
  // The delivered files and their bytes, and no temporary file.
  std::multiset<std::string> Delivered() {
    // A multiset, so that a document delivered twice shows up as two equal entries instead of
    // merging into one.
    std::multiset<std::string> contents;
    for (const std::string& leaf : Leaves(root_ + "/outbox")) {
      EXPECT_TRUE(leaf.size() > 4 && leaf.substr(leaf.size() - 4) == ".xml") << leaf;
      contents.insert(ReadFile(root_ + "/outbox/" + leaf));
    }
    return contents;
  }

  std::string dir_;
  std::string root_;
  void* module_ = nullptr;
};

// UTF-8 text with a byte 0x81 ("Á" is C3 81) and one bigger than a chunk.
const std::vector<std::string> kContents = {
    "<invoice>Ágnes Müller</invoice>",
    std::string(150000, 'x') + "\xC3\x81",
    "<invoice>third</invoice>",
};

// COM clients call a method by its position in the table, so a method inserted or moved breaks
// programs already built. OnFileDone shows how to count: 3 slots of IUnknown and 4 of IDispatch
// take 0 to 6, and the seven events follow as 7 to 13.
TEST_F(MailboxTest, InterfacesKeepTheirSlots) {
  EXPECT_EQ(IMailbox::vtbl_slot::GetDocumentType, 47u);
  EXPECT_EQ(IMailboxDocument::vtbl_slot::SetMailboxAddress, 44u);
  EXPECT_EQ(IMailboxEvents::vtbl_slot::OnFileDone, 13u);
  EXPECT_EQ(comrt::vtbl_mismatches(static_cast<IMailbox*>(nullptr)), 0u);
  EXPECT_EQ(comrt::vtbl_mismatches(static_cast<IMailboxDocument*>(nullptr)), 0u);
  EXPECT_EQ(comrt::vtbl_mismatches(static_cast<IMailboxEvents*>(nullptr)), 0u);
}

TEST_F(MailboxTest, RegistrationMarksTheClassAndKeepsTheRoot) {
  HKEY key = nullptr;
  EXPECT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT,
                          "CLSID\\{519EE4C1-D03C-41FE-94A3-4A772EC82A4D}\\Implemented "
                          "Categories\\" MAILBOX_CATEGORY_TEXT,
                          0, KEY_READ, &key),
            ERROR_SUCCESS);
  RegCloseKey(key);
  CLSID clsid{};
  EXPECT_EQ(CLSIDFromProgID(u"Velqor.Mailbox", &clsid), S_OK);
  EXPECT_TRUE(IsEqualGUID(clsid, CLSID_Mailbox));
  auto reg = reinterpret_cast<HRESULT (*)()>(dlsym(module_, "DllRegisterServer"));
  ASSERT_EQ(reg(), S_OK);
  CComPtr<IMailbox> mailbox = NewMailbox();
  // The user exists only in the root that SetUp registered, so a login that works shows the second
  // registration did not overwrite it.
  EXPECT_EQ(Login(mailbox, kUser, kPassword), S_OK) << "a second registration kept the root";
}

// Without a root set, registration writes the user's own data folder's
// (made 0700 whatever the umask), never one of /tmp; opening a root checks
// every folder above it: none that others may write without the sticky
// bit, none of another user's, no link of another user's.
TEST_F(MailboxTest, TheRootIsTheUsersOwnAndSoIsTheWayToIt) {
  namespace fs = std::filesystem;
  // Removes the stored root, registers again under a chosen environment and returns the root
  // written. HOME is taken away so that the result depends on XDG_DATA_HOME alone or, with neither
  // set, on what registration finds by itself.
  const auto registeredRoot = [&](const std::optional<std::string>& data) {
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "CLSID\\{519EE4C1-D03C-41FE-94A3-4A772EC82A4D}", 0,
                            KEY_ALL_ACCESS, &key),
              ERROR_SUCCESS);
    RegDeleteValueA(key, "MailboxRoot");
    const char* home = getenv("HOME");
    // Copied because the pointer from getenv need not stay valid once the variable is unset. Later
    // home only tells whether there was one.
    const std::string savedHome = home ? home : "";
    unsetenv("HOME");
    if (data)
      setenv("XDG_DATA_HOME", data->c_str(), 1);
    else
      unsetenv("XDG_DATA_HOME");
    // With a umask of 0, a folder made without an explicit mode would come out open to all, and
    // the check for 0700 below would catch it.
    const mode_t mask = umask(0);
    auto reg = reinterpret_cast<HRESULT (*)()>(dlsym(module_, "DllRegisterServer"));
    EXPECT_EQ(reg(), S_OK);
    umask(mask);
    if (home) setenv("HOME", savedHome.c_str(), 1);
    unsetenv("XDG_DATA_HOME");
    char value[4096] = {};
    DWORD size = sizeof value;
    EXPECT_EQ(RegQueryValueExA(key, "MailboxRoot", nullptr, nullptr, reinterpret_cast<BYTE*>(value),
                               &size),
              ERROR_SUCCESS);
    RegCloseKey(key);
    return std::string(value);
  };
  const std::string data = dir_ + "/data";
  EXPECT_EQ(registeredRoot(data), data + "/corvanta/mailbox");
  struct stat st {};
  ASSERT_EQ(stat((data + "/corvanta").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  // rfind with position 0 looks only at the start of the string: npos means the root does not
  // begin with /tmp.
  EXPECT_EQ(registeredRoot(std::nullopt).rfind("/tmp", 0), std::string::npos);

  struct Case {
    const char* name;
    std::function<std::string()> make;  // the root, below a folder it makes
  };
  std::vector<Case> cases = {
      {"inside a folder others may write",
       [&] {
         fs::create_directory(dir_ + "/open");
         // The mode is set separately because the umask takes bits away when the folder is
         // created.
         chmod((dir_ + "/open").c_str(), 0777);
         return dir_ + "/open/root";
       }},
  };
  // Giving a folder or link to another user takes root, so these two cases are left out in an
  // ordinary run.
  if (geteuid() == 0) {
    cases.push_back({"inside another user's folder", [&] {
                       fs::create_directory(dir_ + "/theirs");
                       EXPECT_EQ(chown((dir_ + "/theirs").c_str(), 4321, 4321), 0);
                       return dir_ + "/theirs/root";
                     }});
    cases.push_back({"through another user's link", [&] {
                       fs::create_directory(dir_ + "/real");
                       fs::create_directory_symlink(dir_ + "/real", dir_ + "/link");
                       // lchown changes the owner of the link itself; chown would follow it and
                       // change the folder behind it.
                       EXPECT_EQ(lchown((dir_ + "/link").c_str(), 4321, 4321), 0);
                       return dir_ + "/link/root";
                     }});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string root = c.make();
    try {
      Store::Open(root, true);
      ADD_FAILURE() << "the root was made";
    } catch (const StoreError& e) {
      EXPECT_EQ(e.code(), kErrNotPrivate) << e.what();
    }
    // The refusal has to come before anything is made: the root must not exist afterwards.
    EXPECT_FALSE(fs::exists(root));
  }
}

TEST_F(MailboxTest, LoginChecksUserAndPassword) {
  // A name may carry one "#invoiceReq#" part with a number: 2 is accepted, 7 is not, and neither
  // are two such parts or a # elsewhere. A malformed name has its own code even with the right
  // password, while an unknown user and a wrong password share one.
  struct Case {
    const char* user;
    const char* password;
    HRESULT expected;
  } cases[] = {
      {"praxis", kPassword, S_OK},
      {"praxis#invoiceReq#2", kPassword, S_OK},
      {"praxis", "correct horse batter", kErrLoginRefused},
      {"praxis", "", kErrLoginRefused},
      {"nobody", kPassword, kErrLoginRefused},
      {"pra#xis", kPassword, kErrBadUserName},
      {"praxis#invoiceReq#7", kPassword, kErrBadUserName},
      {"x#invoiceReq#1#invoiceReq#1", kPassword, kErrBadUserName},
      {"", kPassword, kErrBadUserName},
  };
  for (const Case& c : cases) {
    // A new mailbox per case, so that an earlier login cannot answer GetOwnerParty.
    CComPtr<IMailbox> mailbox = NewMailbox();
    EXPECT_EQ(Login(mailbox, c.user, c.password), c.expected) << c.user << " / " << c.password;
    CComBSTR owner;
    EXPECT_EQ(mailbox->GetOwnerParty(&owner), c.expected == S_OK ? S_OK : kErrNotLoggedIn);
    if (c.expected == S_OK) {
      EXPECT_EQ(ToUtf8(owner), kOwner);
    }
  }
}

// A root, delivery folder or database that group or others may write is
// refused with a reason of its own, and so is a damaged database.
TEST_F(MailboxTest, AnUnsafeOrDamagedStorageIsRefusedWithItsReason) {
  struct Case {
    std::string path;
    mode_t unsafe, safe;
  } cases[] = {
      {root_, 0777, 0700},
      {root_ + "/outbox", 0770, 0700},
      {root_ + "/mailbox.db", 0660, 0600},
  };
  CComPtr<IMailbox> mailbox = NewMailbox();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    ASSERT_EQ(chmod(c.path.c_str(), c.unsafe), 0);
    EXPECT_EQ(Login(mailbox, kUser, kPassword), kErrNotPrivate);
    ASSERT_EQ(chmod(c.path.c_str(), c.safe), 0);
    // Logging in again with the old mode back shows that the mode was the only reason for the
    // refusal.
    EXPECT_EQ(Login(mailbox, kUser, kPassword), S_OK);
  }
  // Closes this mailbox's session before the file is overwritten. The overwrite truncates the
  // existing file and so keeps its mode 0600; otherwise the answer could be kErrNotPrivate instead
  // of kErrCorrupt.
  ASSERT_EQ(mailbox->Logout(), S_OK);
  std::ofstream(root_ + "/mailbox.db", std::ios::trunc) << std::string(8192, 'x');
  EXPECT_EQ(Login(mailbox, kUser, kPassword), kErrCorrupt);
  CComBSTR text;
  ASSERT_EQ(mailbox->GetErrorText(kErrCorrupt, 0, &text), S_OK);
  EXPECT_EQ(ToUtf8(text), "Die Datenbank des Postfachs ist beschädigt.");
}

// What storing a document of content comes to: S_OK or the store's code.
HRESULT InsertResult(Store& store, LONG type, const std::string& content) {
  DocumentData doc;
  doc.doctype = type;
  doc.content = content;
  try {
    // Insert reports failure by throwing. Only StoreError becomes a code; another exception passes
    // through and fails the test.
    store.Insert(doc);
    return S_OK;
  } catch (const StoreError& e) {
    return e.code();
  }
}

// Whether another process sees a lock of this one on the database file's
// range of shared locks, where every open connection in WAL mode keeps one.
bool OthersSeeSharedLock(const std::string& db) {
  // The question needs another process: F_GETLK does not report locks held by the caller itself,
  // and a forked child does not inherit its parent's locks.
  const pid_t pid = fork();
  if (pid == 0) {
    const int fd = open(db.c_str(), O_RDWR | O_CLOEXEC);
    struct flock probe = {};
    // A write lock conflicts with shared locks too. F_GETLK sets l_type to F_UNLCK when nothing
    // stands in the way and otherwise describes the lock it met.
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = 0x40000002;  // SQLite's first shared-lock byte
    probe.l_len = 510;
    // Exits with 0 for a lock seen, 1 for none and 2 when the file could not be probed; the parent
    // takes only 0 as yes. _exit skips the exit handlers the child copied from the test program.
    _exit(fd >= 0 && fcntl(fd, F_GETLK, &probe) == 0 ? (probe.l_type == F_UNLCK ? 1 : 0) : 2);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Checking the database while a connection of the process has it open
// must leave that connection's locks in place: without them a closing
// program of another process takes the file as its own and checkpoints
// it under the open connection, and the database is damaged.
TEST_F(MailboxTest, ALoginBesideAnOpenConnectionKeepsItsLocks) {
  const std::string db = root_ + "/mailbox.db";
  LONG type = 0;
  CComPtr<IMailbox> first = Open(&type);
  StoreDocument(first, type, "R-1", "<invoice>one</invoice>", Now());
  ASSERT_TRUE(OthersSeeSharedLock(db));
  CComPtr<IMailbox> second = NewMailbox();
  ASSERT_EQ(Login(second, kUser, kPassword), S_OK);
  // POSIX locks belong to the process and the file: closing any descriptor of the file drops them
  // all, whoever opened it. A login that opened and closed the database just to check it would
  // take away the lock of the first mailbox.
  EXPECT_TRUE(OthersSeeSharedLock(db));
  // The same for the check of a store opened beside them, and after one
  // of the connections is gone.
  Store::Open(root_, false).reset();
  EXPECT_TRUE(OthersSeeSharedLock(db));
  ASSERT_EQ(second->Logout(), S_OK);
  EXPECT_TRUE(OthersSeeSharedLock(db));
  StoreDocument(first, type, "R-2", "<invoice>two</invoice>", Now());
  EXPECT_EQ(Pending(first, type), 2);
  ASSERT_EQ(first->Logout(), S_OK);
  // With the last connection closed the lock is gone, which also shows that the probe can answer
  // no.
  EXPECT_FALSE(OthersSeeSharedLock(db));
}

// A write of another program is waited for; when it lasts longer than the
// bound, the store says the mailbox is busy, not that it is damaged.
TEST_F(MailboxTest, ABusyMailboxIsWaitedForAndThenSaidToBeBusy) {
  LONG type = 0;
  CComPtr<IMailbox> mailbox = Open(&type);
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open((root_ + "/mailbox.db").c_str(), &other), SQLITE_OK);
  // BEGIN IMMEDIATE takes the write lock at once, before anything is written, so the mailbox finds
  // the database busy.
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  std::thread release([other] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
  });
  // Starts while the other connection holds the lock and can succeed only by waiting out the 200
  // ms. The join afterwards makes sure the thread is done with the connection before this one uses
  // it again.
  StoreDocument(mailbox, type, "R-1", "<invoice>waited</invoice>", Now());
  release.join();
  EXPECT_EQ(Pending(mailbox, type), 1);

  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  // This time nobody lets go of the lock, and the store waits 20 ms at most, so the insert ends in
  // kErrBusy.
  auto store = Store::Open(root_, false, std::chrono::milliseconds(20));
  EXPECT_EQ(InsertResult(*store, type, "<invoice>refused</invoice>"), kErrBusy);
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  CComBSTR text;
  ASSERT_EQ(mailbox->GetErrorText(kErrBusy, 0, &text), S_OK);
  EXPECT_EQ(ToUtf8(text),
            "Das Postfach wird von einem anderen Programm verwendet; bitte später erneut "
            "versuchen.");
}

// Each kind of SQLite failure keeps its own code: damage, a busy database,
// an I/O error of the file system, memory run out, anything else.
TEST(MailboxStoreResults, EachFailureSaysWhatHappened) {
  // Some results are extended codes that keep the primary one in their low byte:
  // SQLITE_BUSY_SNAPSHOT is 5 + 2 * 256 = 517, and 517 & 0xFF is SQLITE_BUSY again. They must map
  // like their primary code. A full, read-only or unopenable database shares the general
  // kErrStorage.
  const struct {
    int result;
    HRESULT code;
  } cases[] = {
      {SQLITE_CORRUPT, kErrCorrupt},  {SQLITE_NOTADB, kErrCorrupt},
      {SQLITE_BUSY, kErrBusy},        {SQLITE_BUSY_SNAPSHOT, kErrBusy},
      {SQLITE_LOCKED, kErrBusy},      {SQLITE_IOERR, kErrIo},
      {SQLITE_IOERR_READ, kErrIo},    {SQLITE_IOERR_FSYNC, kErrIo},
      {SQLITE_FULL, kErrStorage},     {SQLITE_READONLY, kErrStorage},
      {SQLITE_CANTOPEN, kErrStorage}, {SQLITE_NOMEM, E_OUTOFMEMORY},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CodeOfSqliteResult(c.result), c.code) << sqlite3_errstr(c.result);
}

// A document that does not read back as it was written is no success, and
// nothing of it stays.
TEST_F(MailboxTest, AStoreThatCannotBeReadBackFails) {
  LONG type = 0;
  CComPtr<IMailbox> mailbox = Open(&type);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((root_ + "/mailbox.db").c_str(), &db), SQLITE_OK);
  // The trigger is part of the database file, so it also acts on the store's connection opened
  // later. It replaces the content with a single zero byte as soon as the row is inserted, and the
  // read-back then differs from what was written.
  ASSERT_EQ(sqlite3_exec(db,
                         "CREATE TRIGGER spoil AFTER INSERT ON document BEGIN "
                         "UPDATE document SET content = x'00' WHERE id = new.id; END",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  auto store = Store::Open(root_, false);
  EXPECT_EQ(InsertResult(*store, type, "<invoice>spoilt</invoice>"), kErrCorrupt);
  // The failed insert is undone as a whole, so no row with the spoilt content is left to be sent.
  EXPECT_TRUE(store->DocumentIds(type, "").empty());
}

TEST_F(MailboxTest, EveryOperationButErrorTextNeedsALogin) {
  CComPtr<IMailbox> mailbox = NewMailbox();
  LONG id = 0;
  CComPtr<IMailboxDirectory> directory;
  CComPtr<IMailboxFolder> folder;
  CComPtr<IMailboxDocument> doc;
  RecordingSink sink;
  EXPECT_EQ(mailbox->GetDirectory(&directory), kErrNotLoggedIn);
  EXPECT_EQ(mailbox->AddDocumentType(Utf8Text(kDocType), -1, -1, &id), kErrNotLoggedIn);
  EXPECT_EQ(mailbox->GetFolder(1, &folder), kErrNotLoggedIn);
  EXPECT_EQ(mailbox->NewDocument(-1, &doc), kErrNotLoggedIn);
  EXPECT_EQ(mailbox->BeginTransfer(), kErrNotLoggedIn);
  EXPECT_EQ(mailbox->Advise(&sink), kErrNotLoggedIn);
  EXPECT_EQ(mailbox->SetDebugLevel(3), kErrNotLoggedIn);
  CComBSTR text;
  // The error text works without a login, or a client could not explain why its login failed.
  EXPECT_EQ(mailbox->GetErrorText(kErrNotLoggedIn, 3, &text), S_OK);
  // After a logout the objects handed out refuse too.
  ASSERT_EQ(Login(mailbox, kUser, kPassword), S_OK);
  ASSERT_EQ(mailbox->GetDirectory(&directory), S_OK);
  ASSERT_EQ(mailbox->Logout(), S_OK);
  // The directory was handed out while logged in and still refuses after the logout: it depends on
  // the mailbox's session, not on the moment it was created.
  EXPECT_EQ(directory->UpdatePartners(0), kErrNotLoggedIn);
}

TEST_F(MailboxTest, RepeatedFailuresLockTheAccountForAWhile) {
  CComPtr<IMailbox> mailbox = NewMailbox();
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Login(mailbox, kUser, "wrong"), kErrLoginRefused);
  // The sixth try has the right password, so only the count of failures can refuse it, and the
  // lock has a code of its own.
  EXPECT_EQ(Login(mailbox, kUser, kPassword), kErrAccountLocked);
}

TEST_F(MailboxTest, DirectoryKnowsActivePartiesAndTheDefaultRecipient) {
  CComPtr<IMailbox> mailbox = NewMailbox();
  ASSERT_EQ(Login(mailbox, kUser, kPassword), S_OK);
  CComPtr<IMailboxDirectory> directory;
  ASSERT_EQ(mailbox->GetDirectory(&directory), S_OK);
  VARIANT_BOOL known = VARIANT_FALSE;
  EXPECT_EQ(directory->IsKnownParty(Utf8Text("7601000000002"), &known), S_OK);
  EXPECT_EQ(known, VARIANT_TRUE);
  EXPECT_EQ(directory->IsKnownParty(Utf8Text("7601000000003"), &known), S_OK);
  EXPECT_EQ(known, VARIANT_FALSE) << "inactive";
  CComPtr<IMailboxParty> party;
  EXPECT_EQ(directory->FindParty(Utf8Text("unknown"), &party), S_OK);
  // An unknown party without a default recipient is no error: the call succeeds with a null
  // pointer, so callers have to check the pointer as well as the result.
  EXPECT_EQ(party.p, nullptr) << "no default recipient configured";

  {
    auto store = Store::Open(root_, false);
    // Changed through a second connection behind the directory's back. The directory answers from
    // the list it has loaded, and the new party stays unknown to it until UpdatePartners(0) reads
    // the list again.
    store->AddParty("7601000000004", "Neu", true);
    store->SetSetting(kDefaultRecipientSetting, "7601000000002");
  }
  EXPECT_EQ(directory->IsKnownParty(Utf8Text("7601000000004"), &known), S_OK);
  EXPECT_EQ(known, VARIANT_FALSE) << "not reloaded yet";
  EXPECT_EQ(directory->UpdatePartners(1), E_INVALIDARG);
  ASSERT_EQ(directory->UpdatePartners(0), S_OK);
  EXPECT_EQ(directory->IsKnownParty(Utf8Text("7601000000004"), &known), S_OK);
  EXPECT_EQ(known, VARIANT_TRUE);
  ASSERT_EQ(directory->FindParty(Utf8Text("unknown"), &party), S_OK);
  ASSERT_NE(party.p, nullptr);
  CComBSTR ean;
  ASSERT_EQ(party->get_EanParty(&ean), S_OK);
  // With the setting in place, an unknown number now leads to the default recipient instead of
  // null.
  EXPECT_EQ(ToUtf8(ean), "7601000000002");
}

TEST_F(MailboxTest, TransferDeliversEachDocumentOnceWithItsExactBytes) {
  LONG type = 0;
  CComPtr<IMailbox> mailbox = Open(&type);
  // Half a day plus whole days is exact in a double, so the dates can be compared for equality
  // after their way through the database.
  const DATE created = 46000.5;
  for (size_t i = 0; i < kContents.size(); ++i)
    StoreDocument(mailbox, type, "doc" + std::to_string(i), kContents[i], created + i);
  EXPECT_EQ(Pending(mailbox, type), 3);

  CComPtr<IMailboxDocType> found;
  ASSERT_EQ(mailbox->GetDocumentType(Utf8Text(kDocType), &found), S_OK);
  LONG foundId = 0;
  ASSERT_EQ(found->get_Id(&foundId), S_OK);
  EXPECT_EQ(foundId, type);

  RecordingSink sink;
  EXPECT_EQ(Send(mailbox, type, &sink), S_OK);
  EXPECT_EQ(Delivered(), std::multiset<std::string>(kContents.begin(), kContents.end()));
  EXPECT_EQ(Pending(mailbox, type), 0);
  // Progress gives the running total after each chunk of 65536 bytes. The second document has
  // 150000 + 2 = 150002 bytes and reports 65536, 131072 and 150002; the short ones report their
  // full size once. Sizes are bytes of UTF-8, not characters.
  const std::vector<std::string> expected = {"connected",
                                             "count 3",
                                             "start",
                                             "file doc0 " + std::to_string(kContents[0].size()),
                                             "progress " + std::to_string(kContents[0].size()),
                                             "done",
                                             "file doc1 150002",
                                             "progress 65536",
                                             "progress 131072",
                                             "progress 150002",
                                             "done",
                                             "file doc2 " + std::to_string(kContents[2].size()),
                                             "progress " + std::to_string(kContents[2].size()),
                                             "done",
                                             "disconnected"};
  EXPECT_EQ(sink.events, expected);

  // The folder lists them oldest first, sent, with name and date as written.
  CComPtr<IMailboxFolder> folder;
  ASSERT_EQ(mailbox->GetFolder(type, &folder), S_OK);
  CComPtr<IMailboxDocuments> docs;
  ASSERT_EQ(folder->get_Documents(&docs), S_OK);
  LONG count = 0;
  ASSERT_EQ(docs->get_Count(&count), S_OK);
  ASSERT_EQ(count, 3);
  for (LONG i = 0; i < count; ++i) {
    CComPtr<IMailboxDocument> doc;
    // Items are counted from 0, unlike the files in the sink, so 3 is the first index out of
    // range.
    ASSERT_EQ(docs->get_Item(i, &doc), S_OK);
    CComBSTR name;
    LONG state = 0;
    DATE date = 0;
    ASSERT_EQ(doc->get_Name(&name), S_OK);
    ASSERT_EQ(doc->get_State(&state), S_OK);
    ASSERT_EQ(doc->get_Created(&date), S_OK);
    EXPECT_EQ(ToUtf8(name), "doc" + std::to_string(i));
    EXPECT_EQ(state, kStateSent);
    EXPECT_EQ(date, created + i);
    // Once stored, a document refuses changes.
    EXPECT_EQ(doc->put_Name(Utf8Text("changed")), kErrStored);
  }
  CComPtr<IMailboxDocument> none;
  EXPECT_EQ(docs->get_Item(3, &none), E_INVALIDARG);

  // A second transfer has nothing left to send.
  RecordingSink again;
  EXPECT_EQ(Send(mailbox, type, &again), S_OK);
  EXPECT_EQ(Delivered().size(), 3u);
  // No file was even started, so the documents were passed over because they are marked sent, not
  // written a second time under the same name.
  EXPECT_EQ(again.files, 0);
}

TEST_F(MailboxTest, ContentOutsideWindows1252IsRefused) {
  CComPtr<IMailboxDocument> doc;
  ASSERT_EQ(CoCreateInstance(CLSID_MailboxDocument, nullptr, CLSCTX_INPROC_SERVER,
                             IID_IMailboxDocument, reinterpret_cast<void**>(&doc.p)),
            S_OK);
  // U+4E2D has no place in Windows-1252. The content is refused when it is set, before the
  // document reaches a folder.
  EXPECT_EQ(doc->put_Content(CComBSTR(std::u16string_view(u"price \u20AC \u4E2D"))),
            kErrContentChars);
  EXPECT_EQ(doc->put_Content(CComBSTR(std::u16string_view(u"price \u20AC"))), S_OK)
      << "the euro sign is 0x80 in 1252";
}

TEST_F(MailboxTest, CancelPutsTheDocumentBackAndLeavesNoTemporaryFile) {
  LONG type = 0;
  CComPtr<IMailbox> mailbox = Open(&type);
  for (size_t i = 0; i < kContents.size(); ++i)
    StoreDocument(mailbox, type, "doc" + std::to_string(i), kContents[i], 46000.0 + i);
  RecordingSink sink;
  // The second document is the large one, so the cancel falls after 65536 of its 150002 bytes with
  // a partly written file in the outbox. The first stays delivered; the second goes back to
  // pending beside the third, which was not begun.
  sink.cancelAtFile = 2;
  EXPECT_EQ(Send(mailbox, type, &sink), kWarnCancelled);
  EXPECT_TRUE(IsWarning(kWarnCancelled));
  EXPECT_EQ(Delivered(), std::multiset<std::string>{kContents[0]});
  EXPECT_EQ(Pending(mailbox, type), 2);
  EXPECT_EQ(sink.events.back(), "disconnected");
  EXPECT_EQ(sink.events[sink.events.size() - 2], "progress 65536") << "stops after one chunk";

  RecordingSink rest;
  EXPECT_EQ(Send(mailbox, type, &rest), S_OK);
  EXPECT_EQ(rest.files, 2);
  EXPECT_EQ(Delivered(), std::multiset<std::string>(kContents.begin(), kContents.end()));
}

TEST_F(MailboxTest, OnlyOneTransferRunsAtATime) {
  LONG type = 0;
  CComPtr<IMailbox> first = Open(&type);
  CComPtr<IMailbox> second = Open(&type);
  ASSERT_EQ(first->BeginTransfer(), S_OK);
  EXPECT_EQ(second->BeginTransfer(), kWarnTransferBusy);
  CComPtr<IMailboxFolder> folder;
  ASSERT_EQ(second->GetFolder(type, &folder), S_OK);
  // The refused mailbox holds no session of its own and cannot ride on that of the first: Transfer
  // needs a BeginTransfer that succeeded on the same mailbox.
  EXPECT_EQ(folder->Transfer(), kErrNoTransfer);
  ASSERT_EQ(first->EndTransfer(), S_OK);
  EXPECT_EQ(second->BeginTransfer(), S_OK);
  EXPECT_EQ(second->EndTransfer(), S_OK);
}

// A document delivered but not yet marked sent when the process died is
// taken as sent; one whose file never arrived goes out again.
TEST_F(MailboxTest, RecoveryTrustsTheDeliveredFile) {
  LONG type = 0;
  CComPtr<IMailbox> mailbox = Open(&type);
  StoreDocument(mailbox, type, "delivered", kContents[0], 46000.0);
  StoreDocument(mailbox, type, "cut", kContents[2], 46001.0);
  {
    // Plays a crash by calling the store's steps by hand. Both documents are claimed; the first is
    // delivered without being marked sent, the second only begun. The callback's false lets the
    // delivery run to its end.
    auto store = Store::Open(root_, false);
    const std::vector<int64_t> ids = store->ClaimList(type, kUser);
    ASSERT_EQ(ids.size(), 2u);
    DocumentData doc;
    ASSERT_TRUE(store->BeginDocument(ids[0], &doc));
    ASSERT_EQ(store->Deliver(doc, [](LONG) { return false; }), Delivery::Delivered);
    ASSERT_TRUE(store->BeginDocument(ids[1], &doc));
  }
  RecordingSink sink;
  EXPECT_EQ(Send(mailbox, type, &sink), S_OK);
  // Only "cut" is sent again. The file already in the outbox is enough to settle the other one.
  EXPECT_EQ(sink.files, 1);
  EXPECT_EQ(Delivered(), (std::multiset<std::string>{kContents[0], kContents[2]}));
  EXPECT_EQ(Pending(mailbox, type), 0);
}

// Runs only as the child of KilledTransferRunsAgainExactlyOnce: sends and
// kills itself at the event and document it is told.
TEST_F(MailboxTest, ChildTransferThatIsKilled) {
  if (!getenv("MAILBOX_CHILD_DIR")) GTEST_SKIP() << "runs as a child process only";
  // Does not use Open: the parent has already made the document type and passes its id in the
  // environment.
  CComPtr<IMailbox> mailbox = NewMailbox();
  ASSERT_EQ(Login(mailbox, kUser, kPassword), S_OK);
  RecordingSink sink;
  sink.killAtEvent = getenv("MAILBOX_CHILD_EVENT");
  sink.killAtFile = atoi(getenv("MAILBOX_CHILD_FILE"));
  Send(mailbox, atoi(getenv("MAILBOX_CHILD_TYPE")), &sink);
  // Reached only when the kill did not happen. The child then ends normally, and the parent's
  // check for SIGKILL fails.
  FAIL() << "the child was not killed";
}

// A transfer killed before, inside and after a document, then run again:
// every document arrives exactly once, and nothing stays behind.
TEST_F(MailboxTest, KilledTransferRunsAgainExactlyOnce) {
  struct Case {
    const char* event;
    int file;
    // Temporary files count here. For "progress" of document 2 that makes the first document
    // delivered plus the second one's cut file, 2 in all, while both the second and the third are
    // still to be sent. "done" comes after a document is marked sent, so after "done" of the first
    // only 2 remain.
    size_t leftInOutbox;  // files in the outbox right after the kill
    LONG resent;
  } cases[] = {
      {"start", 1, 0, 3},     // claimed, nothing written
      {"progress", 2, 2, 2},  // the second one cut off in its temporary file
      {"done", 1, 1, 2},      // the first one delivered and marked
      {"done", 3, 3, 0},      // all delivered, the session not ended
  };
  std::multiset<std::string> all;
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.event) + " of document " + std::to_string(c.file));
    LONG type = 0;
    CComPtr<IMailbox> mailbox = NewMailbox();
    ASSERT_EQ(Login(mailbox, kUser, kPassword), S_OK);
    // A type of its own per round keeps the pending counts apart, while the outbox and all grow
    // over the rounds.
    const std::string typeName = "type" + std::to_string(++round);
    ASSERT_EQ(mailbox->AddDocumentType(Utf8Text(typeName), -1, -1, &type), S_OK);
    const size_t before = Delivered().size();
    for (size_t i = 0; i < kContents.size(); ++i) {
      // The prefix makes each content unique over the rounds, so comparing Delivered() with all
      // shows a lost document as well as a doubled one.
      const std::string content = typeName + kContents[i];
      StoreDocument(mailbox, type, "doc" + std::to_string(i), content, 46000.0 + i);
      all.insert(content);
    }
    // The child replaces itself at once with a new run of this program. It must not work on with
    // the parent's SQLite connection, which may not be used across a fork.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      setenv("MAILBOX_CHILD_DIR", dir_.c_str(), 1);
      setenv("MAILBOX_CHILD_TYPE", std::to_string(type).c_str(), 1);
      setenv("MAILBOX_CHILD_EVENT", c.event, 1);
      setenv("MAILBOX_CHILD_FILE", std::to_string(c.file).c_str(), 1);
      execl("/proc/self/exe", "mailbox-child",
            "--gtest_filter=MailboxTest.ChildTransferThatIsKilled", static_cast<char*>(nullptr));
      // Reached only if the program could not be started; the parent then sees a normal exit
      // instead of a signal.
      _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    // Counted before the next transfer, which clears away the cut temporary file.
    EXPECT_EQ(Leaves(root_ + "/outbox").size(), before + c.leftInOutbox);

    RecordingSink sink;
    // The killed process never ended its session, yet BeginTransfer must succeed here: a session
    // may not outlive its process.
    EXPECT_EQ(Send(mailbox, type, &sink), S_OK);
    EXPECT_EQ(sink.files, c.resent);
    EXPECT_EQ(Delivered(), all);
    EXPECT_EQ(Pending(mailbox, type), 0);
  }
}

// Faults injected into a transfer of three documents: nothing is lost,
// nothing goes out twice, and nothing undelivered is reported as success.
TEST_F(MailboxTest, InjectedFaultsNeitherLoseNorDoubleNorHide) {
  const std::string outbox = root_ + "/outbox";
  struct Case {
    const char* fault;
    std::function<void()> inject, repair;
    DATE expiry;  // of the second document, days from now
    HRESULT result;
    const char* text;  // GetErrorText in English, empty: not checked
    // Counts every file in the outbox, so a temporary file left by the fault would make it too
    // high.
    size_t delivered;  // right after the faulty transfer
    LONG pending;
    LONG expectedState;  // of the second document after the repair and a second transfer
  };
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  // Declared before the cases because their lambdas hold references to it. The optional lets
  // inject drop the capabilities and repair give them back in separate calls.
  std::optional<ObeyFileModes> modes;
  const Case cases[] = {
      {"expired", [] {}, [] {}, -1.0, kWarnExpired, "1 expired document was not sent.", 2, 0,
       kStateExpired},
      // Read but not list: the rename goes through, the folder sync cannot.
      {"sync fails after the rename",
       [&] {
         // 0300 lets files be created and renamed in the folder, but the folder itself cannot be
         // opened for reading, which syncing it needs.
         chmod(outbox.c_str(), 0300);
         // Without this a run as root would ignore the mode, and the fault would not happen.
         modes.emplace();
       },
       [&] {
         modes.reset();
         chmod(outbox.c_str(), 0700);
       },
       14.0, kWarnUnsynced,
       "3 documents were delivered, but the delivery folder could not be synced.", 3, 0,
       kStateSent},
      {"full delivery folder",
       [&] {
         // Ignored, so that a write past the limit fails with an error instead of ending the
         // process.
         signal(SIGXFSZ, SIG_IGN);
         rlimit small = saved;
         // 100000 bytes lie between the short documents and the second one of about 150000: the
         // first goes out, the second fails, and the third is not sent, which gives 1 delivered
         // and 2 pending. Only the soft limit changes, so it can be raised again without
         // privileges.
         small.rlim_cur = 100000;
         setrlimit(RLIMIT_FSIZE, &small);
       },
       [&] {
         setrlimit(RLIMIT_FSIZE, &saved);
         signal(SIGXFSZ, SIG_DFL);
       },
       14.0, kErrDelivery, "", 1, 2, kStateSent},
      {"read-only delivery folder",
       [&] {
         chmod(outbox.c_str(), 0500);
         modes.emplace();
       },
       [&] {
         modes.reset();
         chmod(outbox.c_str(), 0700);
       },
       14.0, kErrDelivery, "", 0, 3, kStateSent},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    LONG type = 0;
    {
      CComPtr<IMailbox> filler = Open(&type);
      const std::string typeName = "type" + std::to_string(++round);
      // Overwrites the id that Open put into type: the documents of this round go under the
      // round's own type.
      ASSERT_EQ(filler->AddDocumentType(Utf8Text(typeName), -1, -1, &type), S_OK);
      for (size_t i = 0; i < kContents.size(); ++i) {
        StoreDocument(filler, type, "doc" + std::to_string(i), typeName + kContents[i],
                      46000.0 + i);
        if (i == 1) {
          // The expiry as the manager sets it, relative to the clock of now.
          auto store = Store::Open(root_, false);
          const int64_t id = store->DocumentIds(type, kUser).back();
          DocumentData doc = *store->Document(id);
          // The listing knows the size without the bytes: for "type1" it is 5 + 150002 = 150007.
          EXPECT_EQ(doc.contentSize, typeName.size() + kContents[1].size());
          EXPECT_TRUE(doc.content.empty()) << "a listing reads no content";
        }
      }
      // Only the sign of expiry is read. The other cases keep the fourteen days that StoreDocument
      // sets; here the second document's date is moved to yesterday directly in the table, since a
      // stored document refuses changes.
      if (c.expiry < 0) {
        // Expired: as if the clock stood 15 days ahead of the store.
        auto store = Store::Open(root_, false);
        const int64_t id = store->DocumentIds(type, kUser)[1];
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((root_ + "/mailbox.db").c_str(), &db), SQLITE_OK);
        const std::string sql = "UPDATE document SET expiry = " + std::to_string(Now() - 1.0) +
                                " WHERE id = " + std::to_string(id);
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
      }
    }  // the last connection closes, so the transfer starts on an empty journal
    const size_t before = Delivered().size();
    CComPtr<IMailbox> mailbox = NewMailbox();
    ASSERT_EQ(Login(mailbox, kUser, kPassword), S_OK);
    c.inject();
    const HRESULT hr = Send(mailbox, type, nullptr);
    // Repaired before anything is checked, because the checks list the outbox themselves and one
    // of the faults forbids just that.
    c.repair();
    EXPECT_EQ(hr, c.result);
    if (*c.text) {
      CComBSTR text;
      ASSERT_EQ(mailbox->GetErrorText(hr, 3, &text), S_OK);
      EXPECT_EQ(ToUtf8(text), c.text);
    }
    EXPECT_EQ(Leaves(outbox).size(), before + c.delivered) << "no temporary file stays";
    EXPECT_EQ(Pending(mailbox, type), c.pending);

    // Repaired, a second transfer sends what is left, once.
    EXPECT_EQ(Send(mailbox, type, nullptr), S_OK);
    EXPECT_EQ(Pending(mailbox, type), 0);
    // The expired document is not sent later either, so that round ends with 2 files. In the
    // others the faulty transfer and the second one together make 3.
    const size_t sent = c.expectedState == kStateExpired ? 2 : 3;
    EXPECT_EQ(Leaves(outbox).size(), before + sent);
    CComPtr<IMailboxFolder> folder;
    ASSERT_EQ(mailbox->GetFolder(type, &folder), S_OK);
    CComPtr<IMailboxDocuments> docs;
    ASSERT_EQ(folder->get_Documents(&docs), S_OK);
    CComPtr<IMailboxDocument> second;
    ASSERT_EQ(docs->get_Item(1, &second), S_OK);
    LONG state = 0;
    ASSERT_EQ(second->get_State(&state), S_OK);
    EXPECT_EQ(state, c.expectedState);
  }
  std::multiset<std::string> all = Delivered();
  // The contents are unique per type and document, so a set smaller than the multiset would mean
  // that one went out twice.
  EXPECT_EQ(std::set<std::string>(all.begin(), all.end()).size(), all.size()) << "none twice";
}

TEST_F(MailboxTest, ErrorTextsComeInFourLanguages) {
  CComPtr<IMailbox> mailbox = NewMailbox();
  for (HRESULT code : {kWarnCancelled, kErrLoginRefused, kErrNotLoggedIn, kErrBusy, kErrIo}) {
    std::set<std::string> texts;
    for (LONG language = 0; language < 4; ++language) {
      CComBSTR text;
      ASSERT_EQ(mailbox->GetErrorText(code, language, &text), S_OK);
      texts.insert(ToUtf8(text));
    }
    // Four different texts show that no language falls back on another one's wording.
    EXPECT_EQ(texts.size(), 4u) << std::hex << code;
  }
  CComBSTR text;
  EXPECT_EQ(mailbox->GetErrorText(kWarnCancelled, 0, &text), S_OK);
  EXPECT_EQ(ToUtf8(text), "Die Übermittlung wurde abgebrochen.");
  EXPECT_EQ(mailbox->GetErrorText(kWarnCancelled, 4, &text), E_INVALIDARG);
  ASSERT_EQ(mailbox->GetErrorText(static_cast<HRESULT>(0x80041234u), 3, &text), S_OK);
  // A code without a text of its own still gives a message, with the number in hex so that it can
  // be looked up.
  EXPECT_NE(ToUtf8(text).find("0x80041234"), std::string::npos);
}

TEST_F(MailboxTest, AdminToolReadsThePasswordFromStandardInput) {
  const std::string tool = std::string(CORVANTA_BIN_DIR) + "/mailbox-admin";
  // The shell's printf turns \n into the line end. The login below works without it, so the tool
  // takes it off the password.
  const std::string command =
      "printf 'second secret\\n' | " + tool + " add-user " + root_ + " clerk --owner 7601000000009";
  ASSERT_EQ(system(command.c_str()), 0);
  EXPECT_NE(system((tool + " add-user " + root_ + " clerk < /dev/null 2>/dev/null").c_str()), 0);
  CComPtr<IMailbox> mailbox = NewMailbox();
  EXPECT_EQ(Login(mailbox, "clerk", "second secret"), S_OK);
  CComBSTR owner;
  ASSERT_EQ(mailbox->GetOwnerParty(&owner), S_OK);
  EXPECT_EQ(ToUtf8(owner), "7601000000009");
  struct stat st;
  ASSERT_EQ(stat((root_ + "/mailbox.db").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// --help prints the usage on standard output and succeeds; a wrong command
// line prints it on standard error and exits 2.
TEST(MailboxAdmin, HelpOnStandardOutputAndAWrongCommandLineExitsTwo) {
  const std::string tool = std::string(CORVANTA_BIN_DIR) + "/mailbox-admin";
  // The status of a pipeline is that of its last command, so this checks the printed line through
  // grep and not the tool's own exit code.
  EXPECT_EQ(system((tool + " --help | grep -q '^usage: mailbox-admin init ROOT$'").c_str()), 0);
  for (const char* args : {"", " --bogus", " init"}) {
    SCOPED_TRACE(args);
    const int status =
        system((tool + args + " 2>&1 >/dev/null | grep -q '^usage: mailbox-admin'").c_str());
    EXPECT_EQ(status, 0);
    // Run again without a pipe, because only then does the status belong to the tool.
    const int code = system((tool + args + " >/dev/null 2>&1").c_str());
    EXPECT_TRUE(WIFEXITED(code) && WEXITSTATUS(code) == 2) << code;
  }
}

// The counted warnings speak of one document in the singular, in every
// language, and of several in the plural.
TEST(MailboxErrorTexts, CountedWarningsAgreeWithTheirNumber) {
  // The two counts are worded independently and joined: {2, 1, 3} gives a plural sentence for the
  // expired documents, then a singular one for the unsynced. A count of 0 adds no sentence.
  const struct {
    LONG expired, unsynced, language;
    const char* text;
  } cases[] = {
      {0, 1, 0,
       "1 Dokument wurde zugestellt, der Zustellordner konnte aber nicht gesichert werden."},
      {0, 2, 0,
       "2 Dokumente wurden zugestellt, der Zustellordner konnte aber nicht gesichert werden."},
      {0, 1, 1, "1 document a été livré, mais le dossier de livraison n'a pas pu être sécurisé."},
      {0, 3, 1,
       "3 documents ont été livrés, mais le dossier de livraison n'a pas pu être sécurisé."},
      {0, 1, 2,
       "1 documento è stato consegnato, ma la cartella di consegna non ha potuto essere salvata."},
      {1, 0, 2, "1 documento scaduto non è stato trasmesso."},
      {2, 1, 3,
       "2 expired documents were not sent. 1 document was delivered, but the delivery folder "
       "could not be synced."},
      {1, 0, 0, "1 abgelaufenes Dokument wurde nicht übermittelt."},
  };
  for (const auto& c : cases) {
    // A result without a text becomes "?", which equals none of the expected texts and so fails
    // the check.
    EXPECT_EQ(TransferReportText(c.expired, c.unsynced, c.language).value_or("?"), c.text)
        << c.expired << "/" << c.unsynced << " language " << c.language;
  }
}

}  // namespace
