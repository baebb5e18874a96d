// Apartments and the creation of in-process servers.
//
// The registry store names the library of each class; the store is the
// owner's alone, so loading what it names is the point here. The name must
// be an absolute path, so that no search path decides which file runs, and
// the file must be one the user can trust (comrt::CheckTrustedLibrary): a
// library that another user may have put there or changed never runs in
// this process, whatever the store says.
#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include <map>
#include <mutex>
#include <string>

#include "com/regread.hpp"
#include "comrt/codepage.h"
#include "comrt/com.h"
#include "comrt/dynamic_library.hpp"
#include "comrt/module.h"
#include "comrt/private_files.hpp"
#include "comrt/registry.h"

namespace {

// ---- Apartments -------------------------------------------------------------

struct Apartment {
  int count = 0;
  DWORD model = COINIT_APARTMENTTHREADED;
};
thread_local Apartment t_apartment;

constexpr DWORD kModelBits = COINIT_APARTMENTTHREADED;
// COINIT_DISABLE_OLE1DDE and COINIT_SPEED_OVER_MEMORY change nothing here.
constexpr DWORD kKnownFlags = kModelBits | 0x4 | 0x8;

// ---- Loaded libraries -------------------------------------------------------

struct Library {
  void* handle = nullptr;
  LPFNGETCLASSOBJECT get_class_object = nullptr;
  LPFNCANUNLOADNOW can_unload_now = nullptr;
};

// Recursive: a server's DllGetClassObject may itself create objects of
// other servers on the same thread.
std::recursive_mutex g_libraries_mutex;
std::map<std::string, Library>& libraries() {
  static auto* table = new std::map<std::string, Library>();  // outlives every user
  return *table;
}

thread_local std::string t_load_error;

HRESULT load_error(HRESULT hr, std::string text) {
  t_load_error = std::move(text);
  return hr;
}

// The libraries of the classes looked up, with the store's stamp as it was
// before each lookup: a class created again finds its library here while
// nothing was committed to the store since.
struct KnownServer {
  comrt::detail::RegistryStamp stamp;
  std::string path;
};
std::mutex g_known_mutex;
std::map<std::string, KnownServer>& known_servers() {
  static auto* table = new std::map<std::string, KnownServer>();  // outlives every user
  return *table;
}

std::string class_key(REFCLSID rclsid) {
  return std::string(reinterpret_cast<const char*>(&rclsid), sizeof rclsid);
}

HRESULT read_server_path(REFCLSID rclsid, std::string* path);

// The library of a class: the InprocServer32 default value, '\' read as '/'.
HRESULT server_path(REFCLSID rclsid, std::string* path) {
  comrt::detail::RegistryStamp stamp;
  const bool stamped = comrt::detail::registry_stamp(&stamp);
  if (stamped) {
    std::lock_guard<std::mutex> guard(g_known_mutex);
    const auto it = known_servers().find(class_key(rclsid));
    if (it != known_servers().end() && it->second.stamp == stamp) {
      *path = it->second.path;
      return S_OK;
    }
  }
  const HRESULT hr = read_server_path(rclsid, path);
  if (SUCCEEDED(hr) && stamped) {
    std::lock_guard<std::mutex> guard(g_known_mutex);
    known_servers()[class_key(rclsid)] = KnownServer{std::move(stamp), *path};
  }
  return hr;
}

HRESULT read_server_path(REFCLSID rclsid, std::string* path) {
  std::u16string text;
  if (!comrt::detail::read_default_text(
          HKEY_CLASSES_ROOT, comrt::detail::clsid_key_path(rclsid) + u"\\InprocServer32", &text) ||
      text.empty()) {
    // A store that could not be read says nothing about the class.
    if (const std::string why = comrt_RegistryLastError(); !why.empty())
      return load_error(HRESULT_FROM_WIN32(ERROR_CANTREAD), why);
    return REGDB_E_CLASSNOTREG;
  }
  *path = comrt::to_utf8(text);
  for (char& c : *path) {
    if (c == '\\') c = '/';
  }
  return S_OK;
}

// Finds or loads the library; the caller holds g_libraries_mutex.
HRESULT find_library(const std::string& path, Library** lib) {
  if (path.empty() || path.front() != '/') {
    return load_error(CO_E_DLLNOTFOUND, path + ": the server path is not absolute");
  }
  char resolved[PATH_MAX];
  if (!realpath(path.c_str(), resolved)) {
    return load_error(CO_E_DLLNOTFOUND, path + ": no such library");
  }
  auto& table = libraries();
  auto it = table.find(resolved);
  if (it != table.end()) {
    *lib = &it->second;
    return S_OK;
  }
  comrt::DynamicLibrary library(resolved, comrt::DynamicLibrary::Trusted{});
  if (library.Refused()) return load_error(E_ACCESSDENIED, library.Error());
  if (!library.Loaded()) {
    const std::string& why = library.Error();
    return load_error(CO_E_DLLNOTFOUND, why.empty() ? std::string(resolved) : why);
  }
  Library entry;
  if (!library.Resolve(entry.get_class_object, "DllGetClassObject")) {
    const std::string& why = library.Error();
    return load_error(CO_E_ERRORINDLL,
                      why.empty() ? std::string(resolved) + ": no DllGetClassObject" : why);
  }
  // A server that cannot tell whether it is in use is never unloaded.
  library.Resolve(entry.can_unload_now, "DllCanUnloadNow");
  entry.handle = library.Keep();
  *lib = &table.emplace(resolved, entry).first->second;
  return S_OK;
}

}  // namespace

const char* comrt_LastLoadError(void) { return t_load_error.c_str(); }

HRESULT comrt_ServerRegistration(REFCLSID rclsid) {
  std::string path;
  if (FAILED(server_path(rclsid, &path))) return REGDB_E_CLASSNOTREG;
  char resolved[PATH_MAX];
  if (path.front() != '/' || !realpath(path.c_str(), resolved)) return CO_E_DLLNOTFOUND;
  std::string why;
  if (comrt::CheckTrustedLibrary(resolved, nullptr, &why) != comrt::FileDistrust::kNone)
    return load_error(E_ACCESSDENIED, why);
  return S_OK;
}

HRESULT CoInitialize(LPVOID pvReserved) {
  return CoInitializeEx(pvReserved, COINIT_APARTMENTTHREADED);
}

HRESULT CoInitializeEx(LPVOID, DWORD dwCoInit) {
  if (dwCoInit & ~kKnownFlags) return E_INVALIDARG;
  DWORD model = dwCoInit & kModelBits;
  Apartment& a = t_apartment;
  if (a.count == 0) {
    a.model = model;
    a.count = 1;
    return S_OK;
  }
  if (a.model != model) return RPC_E_CHANGED_MODE;
  ++a.count;
  return S_FALSE;
}

void CoUninitialize(void) {
  if (t_apartment.count > 0) --t_apartment.count;
}

HRESULT CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, LPVOID, REFIID riid, LPVOID* ppv) {
  if (!ppv) return E_INVALIDARG;
  *ppv = nullptr;
  if (t_apartment.count == 0) return CO_E_NOTINITIALIZED;
  // Only in-process servers exist on this system.
  if (!(dwClsContext & CLSCTX_INPROC_SERVER)) return REGDB_E_CLASSNOTREG;
  std::string path;
  HRESULT hr = server_path(rclsid, &path);
  if (FAILED(hr)) return hr;

  std::lock_guard<std::recursive_mutex> guard(g_libraries_mutex);
  Library* lib = nullptr;
  hr = find_library(path, &lib);
  if (FAILED(hr)) return hr;
  t_load_error.clear();
  // Called under the lock so that CoFreeUnusedLibraries cannot unload the
  // library while its class factory is being handed out.
  return lib->get_class_object(rclsid, riid, ppv);
}

HRESULT CoCreateInstance(REFCLSID rclsid, IUnknown* pUnkOuter, DWORD dwClsContext, REFIID riid,
                         LPVOID* ppv) {
  if (!ppv) return E_INVALIDARG;
  *ppv = nullptr;
  IClassFactory* factory = nullptr;
  HRESULT hr = CoGetClassObject(rclsid, dwClsContext, nullptr, IID_IClassFactory,
                                reinterpret_cast<void**>(&factory));
  if (FAILED(hr)) return hr;
  if (!factory) return E_UNEXPECTED;
  hr = factory->CreateInstance(pUnkOuter, riid, ppv);
  factory->Release();
  if (FAILED(hr)) *ppv = nullptr;
  return hr;
}

void CoFreeUnusedLibraries(void) {
  std::lock_guard<std::recursive_mutex> guard(g_libraries_mutex);
  auto& table = libraries();
  for (auto it = table.begin(); it != table.end();) {
    Library& lib = it->second;
    if (lib.can_unload_now && lib.can_unload_now() == S_OK) {
      dlclose(lib.handle);
      it = table.erase(it);
    } else {
      ++it;
    }
  }
}
