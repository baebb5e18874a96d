// Apartments, loading in-process servers, creation and unloading.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>

#include "com_servers/test_server.hpp"
#include "com_test_support.hpp"
#include "comrt/atl.hpp"
#include "comrt/com.h"
#include "comrt/comdef.hpp"
#include "comrt/module.h"
#include "comrt/registry.h"

namespace {

// A small server library is registered, created through, swept out and loaded again, with both the
// COM results and the state of the system loader checked. The Creation fixture sets up the store,
// then COM on the test's thread, and undoes them in reverse after sweeping unused libraries. The
// helper register_server decides which path the next creation finds, and create returns an object
// the caller must release before the library can go. The last tests cover the reasons for a failed
// creation and the message a program shows for it.
const std::string kClsidKey = "CLSID\\" + comrt::guid_to_string8(CLSID_ComTestObject);

TEST(Apartment, CountsPerThreadAndRefusesAModelChange) {
  // Apartment state belongs to a thread, so a fresh one starts from zero whatever the test
  // runner's thread has done.
  std::thread([] {
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
    // The refused call is not counted. Two calls succeeded before it, so the first CoUninitialize
    // below leaves one and the next leaves none.
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
    // Another thread has an apartment of its own.
    std::thread([] {
      EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
      CoUninitialize();
    }).join();
    CoUninitialize();
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE)
        << "still initialised once";
    CoUninitialize();
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK) << "all counted down";
    CoUninitialize();
    CoUninitialize();  // one too many does no harm
    EXPECT_EQ(CoInitializeEx(nullptr, 0x100), E_INVALIDARG);
  }).join();
}

class Creation : public comtest::TempStore {
 protected:
  void SetUp() override {
    TempStore::SetUp();
    // S_OK and S_FALSE both pass, as failure codes are negative.
    ASSERT_GE(CoInitialize(nullptr), S_OK);
  }
  void TearDown() override {
    // Unused libraries are swept while COM is still initialised, so a server loaded by one test
    // does not stay for the next. One test asserts at its start that the server is not loaded.
    CoFreeUnusedLibraries();
    CoUninitialize();
    TempStore::TearDown();
  }
  void register_server(const std::string& path) {
    // The null name selects the key's default value, where the library path is kept. A second call
    // replaces the path.
    comtest::set_text(HKEY_CLASSES_ROOT, kClsidKey + "\\InprocServer32", nullptr, path);
  }
  // The count is kept in the environment and so survives unloading the server. It can already be
  // above zero when a test starts, so compare it with an earlier reading.
  static int loads() {
    const char* n = getenv(kTestServerLoadsVar);
    return n ? atoi(n) : 0;
  }
  // Whether the loader holds the server now.
  static bool server_loaded() {
    // RTLD_NOLOAD gives a handle only if the library is already loaded, but that handle adds a
    // reference. Without the dlclose the probe itself would keep the server in memory.
    void* h = dlopen(COM_TEST_SERVER, RTLD_NOW | RTLD_NOLOAD);
    if (h) dlclose(h);
    return h != nullptr;
  }
  // The caller owns the returned object; on failure the result is null and hr tells why.
  static ITestObject* create(HRESULT* hr) {
    ITestObject* obj = nullptr;
    *hr = CoCreateInstance(CLSID_ComTestObject, nullptr, CLSCTX_INPROC_SERVER, IID_ITestObject,
                           reinterpret_cast<void**>(&obj));
    return obj;
  }
};

TEST_F(Creation, LoadsOnceAndUnloadsOnlyWhenTheServerAgrees) {
  register_server(COM_TEST_SERVER);
  ASSERT_FALSE(server_loaded());
  const int before = loads();

  HRESULT hr;
  ITestObject* a = create(&hr);
  ASSERT_EQ(hr, S_OK) << comrt_LastLoadError();
  ITestObject* b = create(&hr);
  ASSERT_EQ(hr, S_OK);
  EXPECT_EQ(loads(), before + 1) << "two creations, one load";
  LONG v = 0;
  EXPECT_EQ(a->Ping(&v), S_OK);
  EXPECT_EQ(v, 42);
  void* ma = nullptr;
  void* mb = nullptr;
  a->Module(&ma);
  b->Module(&mb);
  EXPECT_EQ(ma, mb);
  // this_module() expanded inside the server names the server, not the program.
  EXPECT_EQ(comrt::module_path(ma), std::filesystem::canonical(COM_TEST_SERVER).string());

  CoFreeUnusedLibraries();
  EXPECT_TRUE(server_loaded()) << "objects alive";
  a->Release();
  CoFreeUnusedLibraries();
  EXPECT_TRUE(server_loaded()) << "one object alive";

  // A class factory in the client's hand holds the library too.
  IClassFactory* factory = nullptr;
  // The factory is taken before b is released, so the library has a holder throughout and only the
  // factory explains why it stays.
  ASSERT_EQ(CoGetClassObject(CLSID_ComTestObject, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                             reinterpret_cast<void**>(&factory)),
            S_OK);
  b->Release();
  CoFreeUnusedLibraries();
  EXPECT_TRUE(server_loaded()) << "class factory held";
  factory->Release();
  CoFreeUnusedLibraries();
  EXPECT_FALSE(server_loaded());

  // The next creation loads it again.
  a = create(&hr);
  ASSERT_EQ(hr, S_OK);
  EXPECT_EQ(loads(), before + 2);
  a->Release();
}

// A class made again finds the library the store names now: every change
// committed since, by this process or another, and the changes of an open
// group of calls, but not those the group then undid.
TEST_F(Creation, EveryCreationFollowsTheStoreAsCommitted) {
  const std::string missing = std::string(CORVANTA_TEST_DIR) + "/no-such-server.so";
  // The object is released but unused libraries are not swept, so the server may still be loaded
  // when the store changes. Creation must follow the store even then.
  const auto made = [] {
    HRESULT hr;
    ITestObject* obj = create(&hr);
    if (obj) obj->Release();
    return hr;
  };
  register_server(COM_TEST_SERVER);
  ASSERT_EQ(made(), S_OK) << comrt_LastLoadError();
  ASSERT_EQ(made(), S_OK);

  register_server(missing);
  EXPECT_EQ(made(), CO_E_DLLNOTFOUND) << "changed by this process";
  register_server(COM_TEST_SERVER);
  EXPECT_EQ(made(), S_OK) << "changed back";
  EXPECT_EQ(made(), S_OK);

  // The child changes the same store from outside, so the parent has to notice a write that did
  // not pass through its own calls.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const std::string key = kClsidKey + "\\InprocServer32";
    HKEY k = nullptr;
    const bool ok =
        RegCreateKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k,
                        nullptr) == ERROR_SUCCESS &&
        RegSetValueExA(k, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(missing.c_str()),
                       DWORD(missing.size() + 1)) == ERROR_SUCCESS;
    // Leaves at once, without running the exit handlers and test teardown inherited from the
    // parent. The result travels in the exit status.
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  // Waiting makes sure the child's write is finished before the next creation reads the store.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(made(), CO_E_DLLNOTFOUND) << "changed by another process";

  ASSERT_EQ(comrt_RegistryBeginTransaction(TRUE), ERROR_SUCCESS);
  register_server(COM_TEST_SERVER);
  EXPECT_EQ(made(), S_OK) << "changed in an open group";
  // FALSE discards the group, so the path is again the missing one written by the child, not the
  // one set inside the group.
  ASSERT_EQ(comrt_RegistryEndTransaction(FALSE), ERROR_SUCCESS);
  EXPECT_EQ(made(), CO_E_DLLNOTFOUND) << "the group undone";

  // With the key gone the error changes from a library that is not found to a class that is not
  // registered.
  ASSERT_EQ(RegDeleteTreeA(HKEY_CLASSES_ROOT, kClsidKey.c_str()), ERROR_SUCCESS);
  EXPECT_EQ(made(), REGDB_E_CLASSNOTREG) << "the class removed";
}

TEST_F(Creation, ThroughProgIdAndSmartPointers) {
  register_server(COM_TEST_SERVER);
  comtest::set_text(HKEY_CLASSES_ROOT, std::string(kTestServerProgId) + "\\CLSID", nullptr,
                    comrt::guid_to_string8(CLSID_ComTestObject));
  {
    CComPtr<ITestObject> p;
    // This literal has to match kTestServerProgId, under which the class id was stored above.
    ASSERT_EQ(p.CoCreateInstance(u"ComRuntimeTest.Object.1"), S_OK);
    LONG v = 0;
    EXPECT_EQ(p->Ping(&v), S_OK);
    EXPECT_EQ(v, 42);

    comrt::com_ptr<ITestObject> q;
    EXPECT_EQ(q.CreateInstance(CLSID_ComTestObject), S_OK);
    EXPECT_TRUE(q);
    // A failed creation also lets go of the object q held before. Together with the end of this
    // block, that leaves nothing to keep the server loaded.
    EXPECT_EQ(q.CreateInstance(u"ComRuntimeTest.Missing"), CO_E_CLASSSTRING);
    EXPECT_FALSE(q);
  }
  CoFreeUnusedLibraries();
  EXPECT_FALSE(server_loaded());
}

TEST_F(Creation, ReportsWhyAClassCannotBeMade) {
  HRESULT hr;
  EXPECT_EQ(create(&hr), nullptr);
  EXPECT_EQ(hr, REGDB_E_CLASSNOTREG) << "no registration";

  // A copy of the server in a folder others may write is never loaded.
  const std::string shared = std::string(CORVANTA_TEST_DIR) + "/creation-shared-folder";
  // Clears what an interrupted earlier run may have left, since copy_file fails if the target
  // exists.
  std::filesystem::remove_all(shared);
  std::filesystem::create_directories(shared);
  // The write permission for the group is added to the existing ones, and it is what makes the
  // loader refuse the folder.
  std::filesystem::permissions(shared, std::filesystem::perms::group_write,
                               std::filesystem::perm_options::add);
  std::filesystem::copy_file(COM_TEST_SERVER, shared + "/libcopy.so");
  // Each reason is a piece of text that comrt_LastLoadError must contain. The fourth path is a
  // real library that loads but lacks the entry point, hence a different code from the files that
  // cannot be loaded.
  struct Case {
    std::string path;
    HRESULT hr;
    const char* reason;
  } cases[] = {
      {shared + "/libcopy.so", E_ACCESSDENIED, "creation-shared-folder may be written by other"},
      {"/nonexistent/libnothing.so", CO_E_DLLNOTFOUND, "no such library"},
      {"libcomrt.so", CO_E_DLLNOTFOUND, "not absolute"},
      {std::string(CORVANTA_BIN_DIR) + "/libcomrt.so", CO_E_ERRORINDLL, "DllGetClassObject"},
      {std::string(CORVANTA_SOURCE_DIR) + "/CMakeLists.txt", CO_E_DLLNOTFOUND, "CMakeLists.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    register_server(c.path);
    ITestObject* obj = create(&hr);
    EXPECT_EQ(obj, nullptr);
    EXPECT_EQ(hr, c.hr);
    EXPECT_NE(std::string(comrt_LastLoadError()).find(c.reason), std::string::npos)
        << comrt_LastLoadError();
  }

  void* copy = dlopen((shared + "/libcopy.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
  EXPECT_EQ(copy, nullptr) << "the refused copy was loaded";
  if (copy) dlclose(copy);
  std::filesystem::remove_all(shared);

  // A good registration is put back, so the failures below come from the context, the interface or
  // the thread and not from the path.
  register_server(COM_TEST_SERVER);
  ITestObject* obj = nullptr;
  EXPECT_EQ(CoCreateInstance(CLSID_ComTestObject, nullptr, CLSCTX_LOCAL_SERVER, IID_ITestObject,
                             reinterpret_cast<void**>(&obj)),
            REGDB_E_CLASSNOTREG)
      << "only in-process servers exist";
  // Here the library loads and only the interface is refused, which is why the load error checked
  // below is empty.
  EXPECT_EQ(CoCreateInstance(CLSID_ComTestObject, nullptr, CLSCTX_ALL, IID_IDispatch,
                             reinterpret_cast<void**>(&obj)),
            E_NOINTERFACE);
  EXPECT_EQ(obj, nullptr);
  EXPECT_STREQ(comrt_LastLoadError(), "") << "the last load succeeded";

  // The new thread has not initialised COM, and the fixture's call does not count for it. The
  // non-null marker shows that the failed call clears the pointer.
  std::thread([] {
    ITestObject* o = reinterpret_cast<ITestObject*>(1);
    EXPECT_EQ(CoCreateInstance(CLSID_ComTestObject, nullptr, CLSCTX_ALL, IID_ITestObject,
                               reinterpret_cast<void**>(&o)),
              CO_E_NOTINITIALIZED);
    EXPECT_EQ(o, nullptr);
  }).join();
}

// A missing server is told in the program's words where it gave some for the
// language, else in the runtime's own English; either names the store and
// the command that registers the library.
TEST_F(Creation, TellsAMissingServerInTheProgramsWords) {
  const std::string store = comrt_RegistryStorePath();
  const auto text = [](LANGID language, HRESULT why) {
    return std::string(comrt_ServerNotRegisteredText(language, "libnothing.so", why));
  };
  const std::string english =
      "The component 'libnothing.so' is not registered in the registry "
      "store '" +
      store + "'. Register it with: ";
  EXPECT_EQ(comrt_NotRegisteredWordsSet(), nullptr);
  // Finding the text at position 0 means the message starts with it; the command that follows is
  // left open.
  EXPECT_EQ(text(0x0807, REGDB_E_CLASSNOTREG).rfind(english, 0), 0u);
  EXPECT_EQ(text(0x0409, E_FAIL), "") << "no failure of registration";

  comrt_SetNotRegisteredWords([](LANGID language, int loads) -> const char* {
    // The low ten bits of a language id hold the primary language, and 0x07 is German. So 0x0807
    // and 0x0407 both match, while 0x100C gives 0x0C, French, and falls back to English.
    if ((language & 0x3FF) != 0x07) return nullptr;
    // The pattern for a library that cannot be loaded has one more field, filled with the load
    // error between the store path and the command.
    return loads ? "[%s|%s|%s|%s]" : "<%s|%s|%s>";
  });
  const std::string german = text(0x0807, REGDB_E_CLASSNOTREG);
  EXPECT_EQ(german.rfind("<libnothing.so|" + store + "|", 0), 0u) << german;
  EXPECT_NE(german.find("libnothing.so>"), std::string::npos) << german;
  EXPECT_EQ(text(0x100C, CO_E_CLASSSTRING).rfind(english, 0), 0u) << "no words for French";

  register_server("/nonexistent/libnothing.so");
  HRESULT hr;
  // The creation has to fail for real, because the message quotes the latest load error.
  EXPECT_EQ(create(&hr), nullptr);
  ASSERT_EQ(hr, CO_E_DLLNOTFOUND);
  const std::string broken = text(0x0407, hr);
  EXPECT_EQ(broken.rfind("[libnothing.so|" + store + "|" + comrt_LastLoadError() + "|", 0), 0u)
      << broken;
  // The words apply to the whole process, so they are taken back here; the test itself expects
  // none at its start.
  comrt_SetNotRegisteredWords(nullptr);
  EXPECT_NE(text(0x0807, hr).find("with a library that cannot be loaded ("), std::string::npos);
}

}  // namespace
