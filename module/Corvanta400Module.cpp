// The server module of the library, its object table and its four exports.
#include "module/Corvanta400Module.h"

#include "Corvanta400.h"
#include "Corvanta400_dispatch.hpp"
#include "model/CAddress.h"
#include "model/CCorvanta.h"
#include "model/CMDInvoiceRequest.h"
#include "model/CMDInvoiceResult.h"
#include "model/CTarmedInput.h"
#include "module/CCorvanta400App.h"

namespace {

CComModule g_module;

// Only the manager can be created by a caller; the other classes are made
// inside the component and have neither a class factory nor registry keys.
BEGIN_OBJECT_MAP(ObjectMap)
OBJECT_ENTRY(CLSID_Corvanta, CCorvanta)
OBJECT_ENTRY_NON_CREATEABLE(CMDInvoiceRequest)
OBJECT_ENTRY_NON_CREATEABLE(CAddress)
OBJECT_ENTRY_NON_CREATEABLE(CTarmedInput)
OBJECT_ENTRY_NON_CREATEABLE(CMDInvoiceResult)
END_OBJECT_MAP()

// The type library is known to the process while the library is loaded.
const comrt::TypeLibRegistration g_typeLibrary(comrt::typelibs::CORVANTA400Lib::desc);

// Loading the library starts the application, unloading ends it. Defined
// after the module and the table, so it is made after them and ends first.
struct LibraryLifetime {
  LibraryLifetime() {
    WireManagerSubsystems();
    theApp.InitInstance();
  }
  ~LibraryLifetime() { theApp.ExitInstance(); }
  LibraryLifetime(const LibraryLifetime&) = delete;
  LibraryLifetime& operator=(const LibraryLifetime&) = delete;
} g_lifetime;

}  // namespace

CComModule& ServerModule() { return g_module; }

HRESULT InitServerModule() {
  return g_module.Init(ObjectMap, comrt::this_module(), &LIBID_CORVANTA400Lib,
                       &comrt::module_type_library<&comrt::typelibs::CORVANTA400Lib::desc>);
}

void TermServerModule() { g_module.Term(); }

// ---- The exports ---------------------------------------------------------------

COMRT_EXPORT HRESULT DllCanUnloadNow(void) {
  return theApp.CanUnloadNow() && g_module.GetLockCount() == 0 ? S_OK : S_FALSE;
}

COMRT_EXPORT HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
  return g_module.GetClassObject(rclsid, riid, ppv);
}

COMRT_EXPORT HRESULT DllRegisterServer(void) { return g_module.RegisterServer(TRUE); }

COMRT_EXPORT HRESULT DllUnregisterServer(void) { return g_module.UnregisterServer(TRUE); }
