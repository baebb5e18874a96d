// A minimal in-process server: one creatable class, registered by its own
// script, with the four exports.
#include "com_servers/test_server.hpp"

#include <stdlib.h>

#include <string>

#include "comrt/atl.hpp"

namespace {

// An in-process COM server with one class, loaded as a library by the runtime tests. Loading it
// constructs g_init, which gives _Module the object map; the four exports then forward to _Module.
// _Module must stay defined above g_init, since objects in one file are constructed in order of
// definition and g_init uses it.
constexpr const char* kScript = R"(HKCR
{
  ComRuntimeTest.Object.1 = s 'Test Object'
  {
    CLSID = s '{6E0C4B1A-2F4D-4C8E-9A51-3B7D2E8F1C01}'
  }
  NoRemove CLSID
  {
    ForceRemove {6E0C4B1A-2F4D-4C8E-9A51-3B7D2E8F1C01} = s 'Test Object'
    {
      ProgID = s 'ComRuntimeTest.Object.1'
      InprocServer32 = s '%MODULE%'
      {
        val ThreadingModel = s 'Apartment'
      }
    }
  }
}
)";

class CTestObject : public CComObjectRootEx<CComSingleThreadModel>,
                    public CComCoClass<CTestObject, &CLSID_ComTestObject>,
                    public ITestObject {
 public:
  DECLARE_REGISTRY_SCRIPT(kScript)
  BEGIN_COM_MAP(CTestObject)
  COM_INTERFACE_ENTRY(ITestObject)
  END_COM_MAP()

  HRESULT STDMETHODCALLTYPE Ping(LONG* value) override {
    if (!value) return E_POINTER;
    *value = 42;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Module(void** address) override {
    if (!address) return E_POINTER;
    *address = comrt::this_module();
    return S_OK;
  }
};

CComModule _Module;

BEGIN_OBJECT_MAP(ObjectMap)
OBJECT_ENTRY(CLSID_ComTestObject, CTestObject)
END_OBJECT_MAP()

struct ModuleInit {
  ModuleInit() {
    _Module.Init(ObjectMap, comrt::this_module());
    const char* loads = getenv(kTestServerLoadsVar);
    int n = loads ? atoi(loads) : 0;
    // The count lives in the environment because a static variable would start afresh after an
    // unload. An unset variable counts as 0, so the first load stores 1 and a reload stores 2.
    setenv(kTestServerLoadsVar, std::to_string(n + 1).c_str(), 1);
  }
} g_init;

}  // namespace

COMRT_EXPORT HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
  return _Module.GetClassObject(rclsid, riid, ppv);
}
COMRT_EXPORT HRESULT DllCanUnloadNow(void) { return _Module.CanUnloadNow(); }
COMRT_EXPORT HRESULT DllRegisterServer(void) { return _Module.RegisterServer(FALSE); }
COMRT_EXPORT HRESULT DllUnregisterServer(void) { return _Module.UnregisterServer(FALSE); }
