// A server library for the registration tool's test: registration writes one
// key, unregistration removes it, and a mark in the registry makes
// registration fail.
#include <dlfcn.h>

#include <cstring>

#include "comrt/registry.h"

COMRT_EXPORT HRESULT DllRegisterServer() {
  HKEY key = nullptr;
  if (RegOpenKeyA(HKEY_CURRENT_USER, "RegsvrTest\\Fail", &key) == ERROR_SUCCESS) {
    RegCloseKey(key);
    return SELFREG_E_CLASS;
  }
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&DllRegisterServer), &info) || !info.dli_fname) return E_FAIL;
  LONG rc = RegSetValueA(HKEY_CLASSES_ROOT, "RegsvrTest.Server\\InprocServer32", REG_SZ,
                         info.dli_fname, 0);
  return rc == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(rc);
}

COMRT_EXPORT HRESULT DllUnregisterServer() {
  LONG rc = RegDeleteTreeA(HKEY_CLASSES_ROOT, "RegsvrTest.Server");
  return rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND ? S_OK : HRESULT_FROM_WIN32(rc);
}
