// The real library registered with the registration tool into a store of
// its own: the keys it writes and removes, the ProgIDs, the type library,
// and the class objects it hands out.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <string>
#include <vector>

#include "Corvanta400.h"
#include "common/CFileVersionInfo.h"
#include "comrt/com.h"
#include "comrt/comdef.hpp"
#include "comrt/registry.h"
#include "comrt/typeinfo.h"
#include "temp_dir.hpp"

namespace {

// The directory macro must be a string literal, as it is joined to the file name at compile time.
// The same path is later expected in the registry as the server's location.
const std::string kLibrary = CORVANTA_BIN_DIR "/libCorvanta400.so";
// Both identifiers are spelled out instead of being formatted from the header's constants, so a
// changed constant shows up as a difference in the keys.
const std::u16string kClsid = u"{2034F536-4F96-494C-97C7-6CF181E397C2}";
const std::u16string kLibid = u"{9CF655C1-DFF2-4E41-AAF2-B70EF8692AB6}";

// Widens byte by byte, which suits ASCII text such as the library path.
std::u16string u16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Every key below root with its values, as "path" -> "name=value; ..."
// ("@" names the default value); keys in name order.
using Dump = std::map<std::u16string, std::u16string>;

// Records one key and then calls itself for each subkey. The name is opened relative to parent,
// while path is only the label under which the key appears in the dump. A key that cannot be
// opened leaves no entry.
void DumpKey(HKEY parent, const std::u16string& path, const std::u16string& name, Dump& out) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(parent, name.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return;
  std::u16string values;
  for (DWORD i = 0;; ++i) {
    char16_t vname[256];
    // The call overwrites both lengths with the sizes it found, so they are set afresh in each
    // round; kept outside the loop, a short name would shrink the buffer offered for the next one.
    DWORD nlen = 256;
    BYTE data[2048];
    DWORD dlen = sizeof data;
    DWORD type = 0;
    if (RegEnumValueW(key, i, vname, &nlen, nullptr, &type, data, &dlen) != ERROR_SUCCESS) break;
    // A name of length zero is the key's default value. Only REG_SZ data is written out; a value
    // of another type appears as its name and an equals sign.
    values += (nlen ? std::u16string(vname) : u"@") + u"=";
    if (type == REG_SZ) values += reinterpret_cast<const char16_t*>(data);
    values += u";";
  }
  // A key without values is recorded with an empty string, so its existence still counts in
  // comparisons, as with Programmable.
  out[path] = values;
  for (DWORD i = 0;; ++i) {
    char16_t sub[256];
    DWORD len = 256;
    if (RegEnumKeyExW(key, i, sub, &len, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
      break;
    }
    // The root has an empty path and adds no backslash, so the first level reads "CLSID" and the
    // next "CLSID\{...}".
    DumpKey(key, path.empty() ? sub : path + u"\\" + sub, sub, out);
  }
  RegCloseKey(key);
}

Dump DumpClassesRoot() {
  Dump out;
  DumpKey(HKEY_CLASSES_ROOT, u"", u"", out);
  // The root itself is recorded under the empty path and is taken out here, so that expected
  // tables list only real keys.
  out.erase(u"");
  return out;
}

// A null name sets the default value. The byte count includes the terminator: "old" is stored as
// (3 + 1) * 2 = 8 bytes.
void SetValue(const std::u16string& path, const char16_t* name, const std::u16string& value) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyW(HKEY_CLASSES_ROOT, path.c_str(), &key), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                           static_cast<DWORD>((value.size() + 1) * sizeof(char16_t))),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

// Runs the registration tool on the library against the store; its exit code.
int Regsvr(const std::string& store, bool unregister) {
  std::vector<std::string> args = {CORVANTA_BIN_DIR "/regsvr", "--store", store};
  if (unregister) args.push_back("/u");
  args.push_back(kLibrary);
  const pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> argv;
    // The pointers lead into the strings of args, which must stay unchanged until execv; the null
    // added afterwards marks the end of the list.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    // Reached only when execv fails. _exit leaves the child without running the exit handlers or
    // flushing the buffers it copied from the test process.
    _exit(127);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  // A tool killed by a signal has no exit code and gives -1, as a failed fork or wait does, so
  // none of these can pass for success.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class ModuleRegistration : public ::testing::Test {
 protected:
  void SetUp() override {
    store_ = dir_.file("reg.db");
    // From here on this process uses the test's own store file. Child processes are given the path
    // and select the store themselves.
    ASSERT_EQ(comrt_RegistrySetStore(store_.c_str()), ERROR_SUCCESS);
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
  }
  void TearDown() override {
    // Unused servers are unloaded while COM is still running, and the store is reset last. The
    // temporary directory goes away only afterwards, with the fixture's members.
    CoFreeUnusedLibraries();
    CoUninitialize();
    comrt_RegistrySetStore(nullptr);
  }

  TempDir dir_;
  std::string store_;
};

TEST_F(ModuleRegistration, WritesExactlyTheTableAndRemovesAllButTheClassesKey) {
  // Another server's class, and leftovers of an older registration inside
  // the class key and its Programmable key.
  const std::u16string other = u"CLSID\\{11111111-2222-3333-4444-555555555555}";
  SetValue(other, nullptr, u"Other Class");
  SetValue(u"CLSID\\" + kClsid, u"Stale", u"old");
  SetValue(u"CLSID\\" + kClsid + u"\\Programmable", u"Stale", u"old");
  SetValue(u"CLSID\\" + kClsid + u"\\Programmable\\Old", nullptr, u"old");
  // This is the state expected after unregistering, not the state at this moment: the stale values
  // seeded under the library's own class are missing because removal has to take them too.
  const Dump before = {{u"CLSID", u""}, {other, u"@=Other Class;"}};

  ASSERT_EQ(Regsvr(store_, false), 0);
  Dump after = DumpClassesRoot();
  const std::u16string cls = u"CLSID\\" + kClsid;
  // The stale entries are absent, so registering has to replace the contents of the class key and
  // of Programmable, not just add to them.
  const Dump expected = {
      {u"CLSID", u""},
      {other, u"@=Other Class;"},
      {cls, u"@=Corvanta Class;"},
      {cls + u"\\InprocServer32", u"@=" + u16(kLibrary) + u";ThreadingModel=Apartment;"},
      {cls + u"\\ProgID", u"@=Corvanta400.Corvanta.1;"},
      {cls + u"\\Programmable", u""},
      {cls + u"\\TypeLib", u"@=" + kLibid + u";"},
      {cls + u"\\VersionIndependentProgID", u"@=Corvanta400.Corvanta;"},
      {u"Corvanta400.Corvanta", u"@=Corvanta Class;"},
      {u"Corvanta400.Corvanta\\CLSID", u"@=" + kClsid + u";"},
      {u"Corvanta400.Corvanta\\CurVer", u"@=Corvanta400.Corvanta.1;"},
      {u"Corvanta400.Corvanta.1", u"@=Corvanta Class;"},
      {u"Corvanta400.Corvanta.1\\CLSID", u"@=" + kClsid + u";"},
  };
  // The type library's keys are checked on their own below.
  Dump typelib;
  for (auto it = after.begin(); it != after.end();) {
    // Matches from the start of the path, so the TypeLib subkey inside the class key stays in the
    // main table. Erasing yields the next position, which is why only the other branch advances.
    if (it->first.starts_with(u"TypeLib") || it->first.starts_with(u"Interface")) {
      typelib.insert(*it);
      it = after.erase(it);
    } else {
      ++it;
    }
  }
  // The whole map is compared, so an extra key or value fails just as a missing one does.
  EXPECT_EQ(after, expected);
  // Looking up a path that is not there yields an empty string, so a missing key shows as a failed
  // comparison. The path runs through version, locale 0 and platform.
  EXPECT_EQ(typelib[u"TypeLib\\" + kLibid + u"\\1.0"], u"@=Corvanta400 1.0 Type Library;");
  EXPECT_EQ(typelib[u"TypeLib\\" + kLibid + u"\\1.0\\0\\linux"], u"@=" + u16(kLibrary) + u";");
  for (const IID* iid : {&IID_ICorvanta, &IID_IAddress, &IID_IMDInvoiceResult,
                         &IID_IMDInvoiceRequest, &IID_ITarmedInput}) {
    const std::u16string key = u"Interface\\" + comrt::guid_to_string(*iid);
    EXPECT_TRUE(typelib.count(key)) << comrt::guid_to_string8(*iid);
    EXPECT_EQ(typelib[key + u"\\TypeLib"], u"@=" + kLibid + u";Version=1.0;");
  }
  // The non-creatable classes get no keys at all.
  for (const CLSID* clsid :
       {&CLSID_MDInvoiceRequest, &CLSID_Address, &CLSID_TarmedInput, &CLSID_MDInvoiceResult}) {
    EXPECT_FALSE(typelib.count(u"CLSID\\" + comrt::guid_to_string(*clsid)));
  }

  // Registering again changes nothing; unregistering takes away all the
  // library wrote, the type library too, but leaves the classes' key.
  ASSERT_EQ(Regsvr(store_, false), 0);
  ASSERT_EQ(Regsvr(store_, true), 0);
  Dump removed = DumpClassesRoot();
  EXPECT_FALSE(removed.count(u"TypeLib\\" + kLibid));
  for (auto it = removed.begin(); it != removed.end();) {
    // Empty roots of the type-library keys may stay, as the classes' key does.
    const bool empty_root = (it->first == u"TypeLib" || it->first == u"Interface");
    // Only the two bare roots are dropped. A key left anywhere below them stays in the map and
    // fails the comparison with before.
    it = empty_root ? removed.erase(it) : std::next(it);
  }
  EXPECT_EQ(removed, before);
  // A second removal finds nothing to remove and is no failure.
  EXPECT_EQ(Regsvr(store_, true), 0);
}

// Unregisters and registers the library again in one transaction of the
// store, in a process of its own as the tool would; its exit code.
int ReregisterInOneTransaction(const std::string& store) {
  // The child's exit code names the step that failed: 2 for loading, 3 for the exports or COM, 4
  // for opening the transaction, 5 for the work or for closing it.
  const pid_t pid = fork();
  if (pid == 0) {
    comrt_RegistrySetStore(store.c_str());
    void* library = dlopen(kLibrary.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) _exit(2);
    using Entry = HRESULT (*)();
    auto unregister = reinterpret_cast<Entry>(dlsym(library, "DllUnregisterServer"));
    auto reg = reinterpret_cast<Entry>(dlsym(library, "DllRegisterServer"));
    if (!unregister || !reg || FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) _exit(3);
    if (comrt_RegistryBeginTransaction(TRUE) != ERROR_SUCCESS) _exit(4);
    // Registration is not tried once unregistration has failed. The transaction is ended in either
    // case, with done telling whether both halves succeeded.
    const bool done = SUCCEEDED(unregister()) && SUCCEEDED(reg());
    if (comrt_RegistryEndTransaction(done) != ERROR_SUCCESS || !done) _exit(5);
    _exit(0);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Clients that create the manager in a loop while the server is registered
// again and again, by the tool and by an unregistration and registration in
// one transaction, never find the class missing.
TEST_F(ModuleRegistration, CreationNeverFailsWhileTheServerIsRegisteredAgain) {
  // The class must exist before the first client starts; otherwise a client could count a failure
  // that has nothing to do with registering again.
  ASSERT_EQ(Regsvr(store_, false), 0);
  int stop[2];
  ASSERT_EQ(pipe(stop), 0);
  constexpr int kClients = 3;
  std::vector<pid_t> clients;
  for (int c = 0; c < kClients; ++c) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // The client must give up its copy of the writing end. While any process holds one, the pipe
      // never reports its end and the loop below would not stop.
      close(stop[1]);
      // Without blocking, read fails with EAGAIN while the writer is open and returns 0 once it is
      // closed, so the pipe can be polled between two creations.
      fcntl(stop[0], F_SETFL, O_NONBLOCK);
      comrt_RegistrySetStore(store_.c_str());
      int failures = 0, made = 0;
      char byte = 0;
      // Until the writer closes its end of the pipe.
      while (read(stop[0], &byte, 1) < 0 && errno == EAGAIN) {
        ICorvanta* manager = nullptr;
        if (FAILED(CoCreateInstance(CLSID_Corvanta, nullptr, CLSCTX_INPROC_SERVER, IID_ICorvanta,
                                    reinterpret_cast<void**>(&manager))) ||
            !manager) {
          ++failures;
          continue;
        }
        ++made;
        manager->Release();
      }
      // An exit status keeps only eight bits, so 256 failures would come back as 0. The cap at 100
      // prevents that and leaves 101 free for a client that created nothing.
      _exit(failures ? std::min(failures, 100) : made == 0 ? 101 : 0);
    }
    clients.push_back(pid);
  }
  close(stop[0]);
  // Each round registers over the existing entries and then removes and rewrites them in one
  // transaction, which makes 16 changes under the running clients. Both helpers wait for their
  // child, so no copy of the pipe's writing end outlives the loop.
  for (int round = 0; round < 8; ++round) {
    EXPECT_EQ(Regsvr(store_, false), 0);
    EXPECT_EQ(ReregisterInOneTransaction(store_), 0);
  }
  // Closes the last writing end, which ends the clients' loops. It has to come before waitpid, or
  // the parent would wait for children that never stop.
  close(stop[1]);
  for (pid_t pid : clients) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "failed creations (101: none made)";
  }
}

TEST_F(ModuleRegistration, ProgIdsResolveToTheManager) {
  CLSID clsid{};
  // Shows that the store starts without the ProgID, so the later success comes from the
  // registration in this test.
  EXPECT_EQ(CLSIDFromProgID(u"Corvanta400.Corvanta", &clsid), CO_E_CLASSSTRING);
  ASSERT_EQ(Regsvr(store_, false), 0);

  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyW(HKEY_CLASSES_ROOT, u"Corvanta400.Corvanta\\CurVer", &key), ERROR_SUCCESS);
  char16_t curver[64] = {};
  // The size is given in bytes, 128 for 64 characters. The zeroed buffer keeps the text terminated
  // for the comparison.
  DWORD bytes = sizeof curver;
  ASSERT_EQ(
      RegQueryValueExW(key, nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(curver), &bytes),
      ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_EQ(std::u16string(curver), u"Corvanta400.Corvanta.1");

  for (const char16_t* progid : {u"Corvanta400.Corvanta", u"Corvanta400.Corvanta.1"}) {
    // Cleared in each round so that the second ProgID cannot pass on the result of the first.
    clsid = CLSID{};
    EXPECT_EQ(CLSIDFromProgID(progid, &clsid), S_OK);
    EXPECT_TRUE(IsEqualGUID(clsid, CLSID_Corvanta));
  }
}

TEST_F(ModuleRegistration, TypeLibraryIsFoundOnceRegistered) {
  ITypeLib* lib = nullptr;
  EXPECT_EQ(LoadRegTypeLib(LIBID_CORVANTA400Lib, 1, 0, 0, &lib), TYPE_E_LIBNOTREGISTERED);
  ASSERT_EQ(Regsvr(store_, false), 0);
  ASSERT_EQ(LoadRegTypeLib(LIBID_CORVANTA400Lib, 1, 0, 0, &lib), S_OK);
  ASSERT_NE(lib, nullptr);
  // The same 34 entries as in the library description: 5 interfaces, 24 enumerations and 5
  // classes.
  EXPECT_EQ(lib->GetTypeInfoCount(), 34u);
  BSTR name = nullptr;
  BSTR help = nullptr;
  // Index -1 asks for the library itself and not for one of its types. The two strings returned
  // belong to the caller and are freed below.
  ASSERT_EQ(lib->GetDocumentation(-1, &name, &help, nullptr, nullptr), S_OK);
  EXPECT_EQ(std::u16string(name, SysStringLen(name)), u"CORVANTA400Lib");
  EXPECT_EQ(std::u16string(help, SysStringLen(help)), u"Corvanta400 1.0 Type Library");
  SysFreeString(name);
  SysFreeString(help);
  ITypeInfo* info = nullptr;
  ASSERT_EQ(lib->GetTypeInfoOfGuid(IID_ICorvanta, &info), S_OK);
  info->Release();
  lib->Release();
}

// The class objects, straight from the library's export.
class ModuleExports : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    // Loading the file directly bypasses the registry, so these tests need neither a store nor a
    // registered server.
    handle_ = dlopen(kLibrary.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle_, nullptr) << dlerror();
    get_ = reinterpret_cast<LPFNGETCLASSOBJECT>(dlsym(handle_, "DllGetClassObject"));
    can_unload_ = reinterpret_cast<LPFNCANUNLOADNOW>(dlsym(handle_, "DllCanUnloadNow"));
    ASSERT_NE(get_, nullptr);
    ASSERT_NE(can_unload_, nullptr);
  }
  void TearDown() override {
    // TearDown also runs after a failed SetUp, when the handle may still be null. Tests must have
    // released their objects by now, since the code behind them goes away with the library.
    if (handle_) dlclose(handle_);
    CoUninitialize();
  }

  void* handle_ = nullptr;
  LPFNGETCLASSOBJECT get_ = nullptr;
  LPFNCANUNLOADNOW can_unload_ = nullptr;
};

TEST_F(ModuleExports, OnlyTheManagerHasAClassObject) {
  const CLSID random = {
      0x6B1E3C2Au, 0x77D0, 0x4F4B, {0x9E, 0x21, 0x0C, 0x5D, 0x8A, 0x41, 0x13, 0x99}};
  for (const CLSID* clsid : {&CLSID_MDInvoiceRequest, &CLSID_Address, &CLSID_TarmedInput,
                             &CLSID_MDInvoiceResult, &random, &CLSID_NULL}) {
    // Starts as a non-null value so that the check below proves the call itself cleared the
    // pointer.
    void* factory = reinterpret_cast<void*>(1);
    EXPECT_EQ(get_(*clsid, IID_IClassFactory, &factory), CLASS_E_CLASSNOTAVAILABLE)
        << comrt::guid_to_string8(*clsid);
    EXPECT_EQ(factory, nullptr);
  }
  IClassFactory* factory = nullptr;
  ASSERT_EQ(get_(CLSID_Corvanta, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
  ASSERT_NE(factory, nullptr);
  // An outer object may only ask for the inner unknown.
  void* inner = nullptr;
  // The factory merely serves as some non-null outer object. Asking for ICorvanta instead of
  // IUnknown under aggregation has to be refused, with the result left null.
  EXPECT_EQ(factory->CreateInstance(reinterpret_cast<IUnknown*>(factory), IID_ICorvanta, &inner),
            CLASS_E_NOAGGREGATION);
  EXPECT_EQ(inner, nullptr);
  factory->Release();
  EXPECT_EQ(can_unload_(), S_OK);
}

// Every object the library hands out keeps it loaded, whoever made it.
TEST_F(ModuleExports, CannotUnloadWhileAnyObjectLives) {
  IClassFactory* factory = nullptr;
  ASSERT_EQ(get_(CLSID_Corvanta, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
  ICorvanta* manager = nullptr;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_ICorvanta, reinterpret_cast<void**>(&manager)),
            S_OK);
  // With the factory gone, the manager is the one object left, so the S_FALSE that follows is due
  // to it alone.
  factory->Release();
  EXPECT_EQ(can_unload_(), S_FALSE);

  BSTR package = SysAllocString(u"Praxis 2000");
  IMDInvoiceRequest* request = nullptr;
  ASSERT_EQ(manager->get_CreateMDInvoiceRequest(enGerman, package, 400, 0, &request), S_OK);
  SysFreeString(package);
  ASSERT_NE(request, nullptr);
  IAddress* address = nullptr;
  ASSERT_EQ(request->get_CreateAddress(&address), S_OK);
  ASSERT_NE(address, nullptr);

  // Releases run from creator to created. A request must keep the library loaded without its
  // manager, and an address without its request; the reverse order would not show that.
  manager->Release();
  EXPECT_EQ(can_unload_(), S_FALSE);  // the request and the address
  request->Release();
  EXPECT_EQ(can_unload_(), S_FALSE);  // the address
  address->Release();
  EXPECT_EQ(can_unload_(), S_OK);
}

TEST(ModuleVersion, TheLibraryCarriesItsVersionBlock) {
  CFileVersionInfo info;
  ASSERT_TRUE(info.Open(kLibrary));
  const VS_FIXEDFILEINFO& fixed = info.GetFixedInfo();
  EXPECT_EQ(fixed.dwFileVersionMS, 0x00040000u);
  EXPECT_EQ(fixed.dwFileVersionLS, 0x0000000Cu);
  EXPECT_EQ(fixed.dwProductVersionMS, 0x00040000u);
  EXPECT_EQ(fixed.dwProductVersionLS, 0x0000000Cu);
  EXPECT_EQ(fixed.dwFileType, 2u);  // a library
  EXPECT_EQ(info.GetLanguage(), 0x0409);
  EXPECT_EQ(info.GetCodePage(), 1200);
  const std::pair<const char*, const char*> strings[] = {{"ProductName", "Corvanta 4.00"},
                                                         {"ProductVersion", "4.00.012"},
                                                         {"FileVersion", "4.00.012"},
                                                         {"FileDescription", "Corvanta ATL Module"},
                                                         {"InternalName", "Corvanta ATL Module"},
                                                         {"OriginalFilename", "Corvanta400.dll"},
                                                         {"OLESelfRegister", "No"}};
  for (const auto& [name, value] : strings) {
    EXPECT_EQ(std::string(info.GetString(name).GetAnsi()), value) << name;
  }
}

}  // namespace
