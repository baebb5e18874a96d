// The module and the four exports of a validator server. Include in one
// source file of the server, after its classes, and write
//
//   TARIFF_SERVER("Olvane", "olvane", ObjectMap)
//
// with the validator's registry name, the folder of its data under
// tariffs/ and its object map. Registration runs the classes' scripts and
// writes the "root" value; unregistration removes both.
#ifndef CORVANTA_COMPONENTS_VALIDATORS_TARIFFSERVER_H
#define CORVANTA_COMPONENTS_VALIDATORS_TARIFFSERVER_H

#include "TariffCore.h"
#include "comrt/atl.hpp"
#include "comrt/module.h"

#define TARIFF_SERVER(registryName, folderName, objectMap)                                        \
  namespace {                                                                                     \
  struct TariffServerModule {                                                                     \
    CComModule module;                                                                            \
    TariffServerModule() { module.Init(objectMap, ::comrt::this_module()); }                      \
  };                                                                                              \
  TariffServerModule& TheServer() {                                                               \
    static TariffServerModule server;                                                             \
    return server;                                                                                \
  }                                                                                               \
  }                                                                                               \
  COMRT_EXPORT HRESULT DllCanUnloadNow(void) { return TheServer().module.CanUnloadNow(); }        \
  COMRT_EXPORT HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {             \
    return TheServer().module.GetClassObject(rclsid, riid, ppv);                                  \
  }                                                                                               \
  COMRT_EXPORT HRESULT DllRegisterServer(void) {                                                  \
    HRESULT hr = TheServer().module.RegisterServer(FALSE);                                        \
    if (FAILED(hr)) return hr;                                                                    \
    return ::tariff::UpdateValidatorRoot(registryName, folderName, true, ::comrt::this_module()); \
  }                                                                                               \
  COMRT_EXPORT HRESULT DllUnregisterServer(void) {                                                \
    HRESULT hr = TheServer().module.UnregisterServer(FALSE);                                      \
    HRESULT root =                                                                                \
        ::tariff::UpdateValidatorRoot(registryName, folderName, false, ::comrt::this_module());   \
    return FAILED(hr) ? hr : root;                                                                \
  }

#endif
