// The object layer for in-process servers: object roots, COM maps, object
// creators with FinalConstruct / FinalRelease, aggregation, the class
// factory, the server module with its object map and lock count, error
// reporting and the smart pointer and value wrappers.
//
// An implementation class derives from its interfaces and from
// CComObjectRootEx; CComObject<T> (or CComAggObject<T> when aggregated)
// adds the IUnknown implementation:
//
//   class CSample : public CComObjectRootEx<CComSingleThreadModel>,
//                   public CComCoClass<CSample, &CLSID_Sample>,
//                   public ISample {
//    public:
//     DECLARE_REGISTRY_SCRIPT(kSampleScript)
//     BEGIN_COM_MAP(CSample)
//       COM_INTERFACE_ENTRY(ISample)
//     END_COM_MAP()
//   };
//
//   CComModule _Module;
//   BEGIN_OBJECT_MAP(ObjectMap)
//     OBJECT_ENTRY(CLSID_Sample, CSample)
//   END_OBJECT_MAP()
//
// Every object alive counts in the module lock count of the library it was
// created in, and so does LockServer(TRUE); DllCanUnloadNow answers from it.
// The lock count and module state are per library: they have hidden
// visibility, so two servers loaded into one process never share them.
#ifndef COMRT_ATL_HPP
#define COMRT_ATL_HPP

#include <atomic>
#include <cstddef>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "comrt/com.h"
#include "comrt/module.h"
#include "comrt/oleauto.h"
#include "comrt/registrar.hpp"
#include "comrt/registry.h"
#include "comrt/types.h"

// ---- Error reporting ------------------------------------------------------

// Creates an error info (description, source = the class's ProgID, or its
// CLSID text when it has none; GUID = the interface) and sets it as the
// calling thread's error info. Returns hRes, or DISP_E_EXCEPTION when hRes
// is 0.
COMRT_CXX_API HRESULT AtlReportError(const CLSID& clsid, const char16_t* lpszDesc,
                                     const IID& iid = GUID_NULL, HRESULT hRes = 0);

// ---- Threading models -----------------------------------------------------

// Objects live in single-threaded apartments and are called on the thread
// that created them, so their own reference counts need no atomics.
class CComSingleThreadModel {
 public:
  static ULONG Increment(LONG* p) noexcept { return static_cast<ULONG>(++(*p)); }
  static ULONG Decrement(LONG* p) noexcept { return static_cast<ULONG>(--(*p)); }
  typedef CComSingleThreadModel ThreadModelNoCS;
};
// For the few objects that several threads may reach, such as class
// factories.
class CComMultiThreadModel {
 public:
  static ULONG Increment(LONG* p) noexcept {
    return static_cast<ULONG>(__atomic_add_fetch(p, 1, __ATOMIC_ACQ_REL));
  }
  static ULONG Decrement(LONG* p) noexcept {
    return static_cast<ULONG>(__atomic_sub_fetch(p, 1, __ATOMIC_ACQ_REL));
  }
  typedef CComMultiThreadModel ThreadModelNoCS;
};
typedef CComSingleThreadModel CComObjectThreadModel;
typedef CComMultiThreadModel CComGlobalsThreadModel;

namespace comrt::atl {

// The state of the server module of one library. Hidden so that each
// library has its own.
struct ModuleState {
  std::atomic<LONG> lock_count{0};
  std::mutex factory_mutex;
};
__attribute__((visibility("hidden"))) inline ModuleState g_module_state;

inline LONG module_lock() noexcept { return ++g_module_state.lock_count; }
inline LONG module_unlock() noexcept { return --g_module_state.lock_count; }

}  // namespace comrt::atl

// ---- COM maps ---------------------------------------------------------------

// One entry of a COM map: the interface id and the cast from the object to
// that interface. The first entry also answers IID_IUnknown.
struct _ATL_INTMAP_ENTRY {
  const IID* piid;
  void* (*pfnCast)(void* pThis);
};

namespace comrt::atl {
template <class T, class I>
void* cast_to(void* pThis) noexcept {
  return static_cast<I*>(static_cast<T*>(pThis));
}
template <class T, class I, class Via>
void* cast_via(void* pThis) noexcept {
  return static_cast<I*>(static_cast<Via*>(static_cast<T*>(pThis)));
}
}  // namespace comrt::atl

#define BEGIN_COM_MAP(x)                                                                        \
 public:                                                                                        \
  typedef x _ComMapClass;                                                                       \
  IUnknown* _GetRawUnknown() { return static_cast<IUnknown*>(_GetEntries()[0].pfnCast(this)); } \
  HRESULT _InternalQueryInterface(REFIID iid, void** ppvObject) {                               \
    return this->InternalQueryInterface(this, _GetEntries(), iid, ppvObject);                   \
  }                                                                                             \
  static const ::_ATL_INTMAP_ENTRY* _GetEntries() {                                             \
    static const ::_ATL_INTMAP_ENTRY _entries[] = {
#define COM_INTERFACE_ENTRY(x) {&::comrt::uuidof<x>(), &::comrt::atl::cast_to<_ComMapClass, x>},
#define COM_INTERFACE_ENTRY_IID(iid, x) {&(iid), &::comrt::atl::cast_to<_ComMapClass, x>},
/* Interface x reached through base x2, for an interface the class inherits
 * more than once (IDispatch of two dual interfaces). */
#define COM_INTERFACE_ENTRY2(x, x2) \
  {&::comrt::uuidof<x>(), &::comrt::atl::cast_via<_ComMapClass, x, x2>},
// The pure redeclarations make AddRef/Release/QueryInterface callable
// unambiguously inside a class with several interfaces.
#define END_COM_MAP()                                                                   \
  { nullptr, nullptr }                                                                  \
  }                                                                                     \
  ;                                                                                     \
  return _entries;                                                                      \
  }                                                                                     \
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override = 0; \
  ULONG STDMETHODCALLTYPE AddRef() override = 0;                                        \
  ULONG STDMETHODCALLTYPE Release() override = 0;

// ---- Object roots -----------------------------------------------------------

class CComObjectRootBase {
 public:
  CComObjectRootBase() noexcept = default;
  CComObjectRootBase(const CComObjectRootBase&) = delete;
  CComObjectRootBase& operator=(const CComObjectRootBase&) = delete;

  HRESULT FinalConstruct() { return S_OK; }
  void FinalRelease() {}
  void InternalFinalConstructAddRef() {}
  void InternalFinalConstructRelease() {}
  void SetVoid(void*) {}

  static HRESULT InternalQueryInterface(void* pThis, const _ATL_INTMAP_ENTRY* pEntries, REFIID iid,
                                        void** ppvObject) {
    if (!ppvObject) return E_POINTER;
    *ppvObject = nullptr;
    if (!pThis || !pEntries || !pEntries->piid) return E_NOINTERFACE;
    // Every object answers IUnknown with the same pointer: its first entry.
    if (IsEqualGUID(iid, IID_IUnknown)) {
      auto* unk = static_cast<IUnknown*>(pEntries->pfnCast(pThis));
      unk->AddRef();
      *ppvObject = unk;
      return S_OK;
    }
    for (const _ATL_INTMAP_ENTRY* e = pEntries; e->piid; ++e) {
      if (IsEqualGUID(iid, *e->piid)) {
        auto* unk = static_cast<IUnknown*>(e->pfnCast(pThis));
        unk->AddRef();
        *ppvObject = unk;
        return S_OK;
      }
    }
    return E_NOINTERFACE;
  }

  // Delegation to the outer object of an aggregate.
  ULONG OuterAddRef() { return m_pOuterUnknown->AddRef(); }
  ULONG OuterRelease() { return m_pOuterUnknown->Release(); }
  HRESULT OuterQueryInterface(REFIID iid, void** ppvObject) {
    return m_pOuterUnknown->QueryInterface(iid, ppvObject);
  }

  LONG m_dwRef = 0;
  IUnknown* m_pOuterUnknown = nullptr;
};

template <class ThreadModel>
class CComObjectRootEx : public CComObjectRootBase {
 public:
  typedef ThreadModel _ThreadModel;
  ULONG InternalAddRef() { return ThreadModel::Increment(&m_dwRef); }
  ULONG InternalRelease() { return ThreadModel::Decrement(&m_dwRef); }
};

// Holds an extra reference while FinalConstruct runs, so that an inner
// AddRef/Release pair there cannot destroy the half-made object.
#define DECLARE_PROTECT_FINAL_CONSTRUCT()                   \
  void InternalFinalConstructAddRef() { InternalAddRef(); } \
  void InternalFinalConstructRelease() { InternalRelease(); }

// A large negative count marks an object being destroyed, so that a stray
// AddRef/Release pair in FinalRelease cannot delete it a second time.
#define COMRT_ATL_DESTRUCT_REF (-(LONG)0x3FFFFFFF)

// ---- Objects ----------------------------------------------------------------

// A creatable object: the IUnknown implementation on top of Base. It counts
// in the module lock count from construction to destruction.
template <class Base>
class CComObject : public Base {
 public:
  typedef Base _BaseClass;
  explicit CComObject(void* = nullptr) { comrt::atl::module_lock(); }
  virtual ~CComObject() {
    this->m_dwRef = COMRT_ATL_DESTRUCT_REF;
    this->FinalRelease();
    comrt::atl::module_unlock();
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return this->InternalAddRef(); }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG l = this->InternalRelease();
    if (l == 0) delete this;
    return l;
  }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** ppvObject) override {
    return this->_InternalQueryInterface(iid, ppvObject);
  }
  template <class Q>
  HRESULT QueryInterface(Q** pp) {
    return QueryInterface(comrt::uuidof<Q>(), reinterpret_cast<void**>(pp));
  }

  // Makes an object with reference count 0 and runs FinalConstruct. When it
  // fails, the object is destroyed (which runs FinalRelease, so resources
  // FinalConstruct took are given back) and its error returned.
  static HRESULT CreateInstance(CComObject<Base>** pp) {
    if (!pp) return E_POINTER;
    *pp = nullptr;
    auto* p = new (std::nothrow) CComObject<Base>();
    if (!p) return E_OUTOFMEMORY;
    p->SetVoid(nullptr);
    p->InternalFinalConstructAddRef();
    HRESULT hr = p->FinalConstruct();
    p->InternalFinalConstructRelease();
    if (FAILED(hr)) {
      delete p;
      return hr;
    }
    *pp = p;
    return hr;
  }
};

// The same without the module lock: for objects whose life must not keep
// the library loaded.
template <class Base>
class CComObjectNoLock : public Base {
 public:
  typedef Base _BaseClass;
  explicit CComObjectNoLock(void* = nullptr) {}
  virtual ~CComObjectNoLock() {
    this->m_dwRef = COMRT_ATL_DESTRUCT_REF;
    this->FinalRelease();
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return this->InternalAddRef(); }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG l = this->InternalRelease();
    if (l == 0) delete this;
    return l;
  }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** ppvObject) override {
    return this->_InternalQueryInterface(iid, ppvObject);
  }
};

// The class factory the module keeps: the module's own reference does not
// hold the library, every reference a client holds does, so a factory in a
// client's hand keeps its code loaded.
template <class Base>
class CComObjectCached : public Base {
 public:
  typedef Base _BaseClass;
  explicit CComObjectCached(void* = nullptr) {}
  virtual ~CComObjectCached() {
    this->m_dwRef = COMRT_ATL_DESTRUCT_REF;
    this->FinalRelease();
  }
  ULONG STDMETHODCALLTYPE AddRef() override {
    ULONG l = this->InternalAddRef();
    if (l == 2) comrt::atl::module_lock();
    return l;
  }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG l = this->InternalRelease();
    if (l == 0)
      delete this;
    else if (l == 1)
      comrt::atl::module_unlock();
    return l;
  }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** ppvObject) override {
    return this->_InternalQueryInterface(iid, ppvObject);
  }
};

// The inner object of an aggregate: its IUnknown delegates to the outer.
template <class Base>
class CComContainedObject : public Base {
 public:
  typedef Base _BaseClass;
  explicit CComContainedObject(void* pv) { this->m_pOuterUnknown = static_cast<IUnknown*>(pv); }
  ULONG STDMETHODCALLTYPE AddRef() override { return this->OuterAddRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return this->OuterRelease(); }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** ppvObject) override {
    return this->OuterQueryInterface(iid, ppvObject);
  }
  IUnknown* GetControllingUnknown() { return this->m_pOuterUnknown; }
};

// An aggregated object: this IUnknown is the non-delegating one the outer
// object holds; every other interface comes from the contained object and
// delegates to the outer.
template <class contained>
class CComAggObject : public IUnknown,
                      public CComObjectRootEx<typename contained::_ThreadModel::ThreadModelNoCS> {
 public:
  explicit CComAggObject(void* pv) : m_contained(pv) { comrt::atl::module_lock(); }
  virtual ~CComAggObject() {
    this->m_dwRef = COMRT_ATL_DESTRUCT_REF;
    FinalRelease();
    comrt::atl::module_unlock();
  }
  HRESULT FinalConstruct() { return m_contained.FinalConstruct(); }
  void FinalRelease() { m_contained.FinalRelease(); }
  void SetVoid(void* pv) { m_contained.SetVoid(pv); }
  void InternalFinalConstructAddRef() { this->InternalAddRef(); }
  void InternalFinalConstructRelease() { this->InternalRelease(); }

  ULONG STDMETHODCALLTYPE AddRef() override { return this->InternalAddRef(); }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG l = this->InternalRelease();
    if (l == 0) delete this;
    return l;
  }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** ppvObject) override {
    if (!ppvObject) return E_POINTER;
    *ppvObject = nullptr;
    if (IsEqualGUID(iid, IID_IUnknown)) {
      *ppvObject = static_cast<IUnknown*>(this);
      AddRef();
      return S_OK;
    }
    return m_contained._InternalQueryInterface(iid, ppvObject);
  }

  CComContainedObject<contained> m_contained;
};

// ---- Creators ---------------------------------------------------------------

typedef HRESULT(_ATL_CREATORFUNC)(void* pv, REFIID riid, void** ppv);

// Allocation, FinalConstruct, then QueryInterface for riid; pv is the outer
// unknown (or, for a class factory, its instance creator).
template <class T1>
class CComCreator {
 public:
  static HRESULT CreateInstance(void* pv, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    T1* p = new (std::nothrow) T1(pv);
    if (!p) return E_OUTOFMEMORY;
    p->SetVoid(pv);
    p->InternalFinalConstructAddRef();
    HRESULT hr = p->FinalConstruct();
    p->InternalFinalConstructRelease();
    if (SUCCEEDED(hr)) hr = p->QueryInterface(riid, ppv);
    if (FAILED(hr)) delete p;
    return hr;
  }
};

// T1 without an outer unknown, T2 with one.
template <class T1, class T2>
class CComCreator2 {
 public:
  static HRESULT CreateInstance(void* pv, REFIID riid, void** ppv) {
    return pv == nullptr ? T1::CreateInstance(nullptr, riid, ppv)
                         : T2::CreateInstance(pv, riid, ppv);
  }
};

template <HRESULT hr>
class CComFailCreator {
 public:
  static HRESULT CreateInstance(void*, REFIID, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    return hr;
  }
};

#define DECLARE_AGGREGATABLE(x)                                                             \
 public:                                                                                    \
  typedef ::CComCreator2<::CComCreator<::CComObject<x>>, ::CComCreator<::CComAggObject<x>>> \
      _CreatorClass;
#define DECLARE_NOT_AGGREGATABLE(x)                                                                \
 public:                                                                                           \
  typedef ::CComCreator2<::CComCreator<::CComObject<x>>, ::CComFailCreator<CLASS_E_NOAGGREGATION>> \
      _CreatorClass;
#define DECLARE_CLASSFACTORY() \
 public:                       \
  typedef ::CComCreator<::CComObjectCached<::CComClassFactory>> _ClassFactoryCreatorClass;

// The registry script a class registers with (%MODULE% is the server's
// path), or none. OBJECT_ENTRY needs one of the two.
#define DECLARE_REGISTRY_SCRIPT(script)                                           \
  static const char* GetRegistryScript() { return (script); }                     \
  static HRESULT UpdateRegistry(BOOL bRegister) {                                 \
    return ::comrt::atl::update_registry(GetRegistryScript(), bRegister != FALSE, \
                                         ::comrt::this_module());                 \
  }
// The standard script of a class (comrt::StandardClassScript), made once.
#define DECLARE_STANDARD_REGISTRY(prog_id, description, clsid)                                   \
  static const char* GetRegistryScript() {                                                       \
    static const std::string script = ::comrt::StandardClassScript(prog_id, description, clsid); \
    return script.c_str();                                                                       \
  }                                                                                              \
  static HRESULT UpdateRegistry(BOOL bRegister) {                                                \
    return ::comrt::atl::update_registry(GetRegistryScript(), bRegister != FALSE,                \
                                         ::comrt::this_module());                                \
  }
#define DECLARE_NO_REGISTRY()                                \
  static const char* GetRegistryScript() { return nullptr; } \
  static HRESULT UpdateRegistry(BOOL) { return S_OK; }

namespace comrt::atl {
// Runs a class's registry script; defined in the runtime.
COMRT_CXX_API HRESULT update_registry(const char* script, bool install, const void* module_address);
}  // namespace comrt::atl

// ---- Class factory ----------------------------------------------------------

class CComClassFactory : public IClassFactory, public CComObjectRootEx<CComGlobalsThreadModel> {
 public:
  BEGIN_COM_MAP(CComClassFactory)
  COM_INTERFACE_ENTRY(IClassFactory)
  END_COM_MAP()

  // An outer object may only ask for IUnknown: it must hold the inner
  // object's non-delegating unknown.
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* pUnkOuter, REFIID riid,
                                           void** ppvObj) override {
    if (!ppvObj) return E_POINTER;
    *ppvObj = nullptr;
    if (pUnkOuter && !IsEqualGUID(riid, IID_IUnknown)) return CLASS_E_NOAGGREGATION;
    if (!m_pfnCreateInstance) return E_UNEXPECTED;
    return m_pfnCreateInstance(pUnkOuter, riid, ppvObj);
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL fLock) override {
    if (fLock)
      comrt::atl::module_lock();
    else
      comrt::atl::module_unlock();
    return S_OK;
  }
  void SetVoid(void* pv) { m_pfnCreateInstance = reinterpret_cast<_ATL_CREATORFUNC*>(pv); }

  _ATL_CREATORFUNC* m_pfnCreateInstance = nullptr;
};

// ---- Coclasses --------------------------------------------------------------

template <class T, const CLSID* pclsid = &CLSID_NULL>
class CComCoClass {
 public:
  DECLARE_CLASSFACTORY()
  DECLARE_AGGREGATABLE(T)

  static const CLSID& GetObjectCLSID() { return *pclsid; }
  static const char16_t* GetObjectDescription() { return nullptr; }

  // Sets the thread's error info for this class and returns hRes
  // (DISP_E_EXCEPTION when 0).
  static HRESULT Error(const char16_t* lpszDesc, const IID& iid = GUID_NULL, HRESULT hRes = 0) {
    return AtlReportError(GetObjectCLSID(), lpszDesc, iid, hRes);
  }

  template <class Q>
  static HRESULT CreateInstance(IUnknown* punkOuter, Q** pp) {
    return T::_CreatorClass::CreateInstance(punkOuter, comrt::uuidof<Q>(),
                                            reinterpret_cast<void**>(pp));
  }
  template <class Q>
  static HRESULT CreateInstance(Q** pp) {
    return CreateInstance(nullptr, pp);
  }
};

// ---- Error info support -----------------------------------------------------

// Answers S_OK for each of the listed interfaces.
template <const IID*... piids>
class ISupportErrorInfoImpl : public ISupportErrorInfo {
 public:
  HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID riid) override {
    return ((IsEqualGUID(riid, *piids)) || ...) ? S_OK : S_FALSE;
  }
};

// ---- The server module ------------------------------------------------------

struct _ATL_OBJMAP_ENTRY {
  const CLSID* pclsid;
  HRESULT (*pfnUpdateRegistry)(BOOL bRegister);
  const char* (*pfnGetRegistryScript)();
  _ATL_CREATORFUNC* pfnGetClassObject;  // null: not creatable
  _ATL_CREATORFUNC* pfnCreateInstance;
  IUnknown* pCF;  // the class factory, made on first request
};

#define BEGIN_OBJECT_MAP(x) static ::_ATL_OBJMAP_ENTRY x[] = {
#define OBJECT_ENTRY(clsid, class)                     \
  {&(clsid),                                           \
   &class ::UpdateRegistry,                            \
   &class ::GetRegistryScript,                         \
   &class ::_ClassFactoryCreatorClass::CreateInstance, \
   &class ::_CreatorClass::CreateInstance,             \
   nullptr},
#define OBJECT_ENTRY_NON_CREATEABLE(class) \
  {&CLSID_NULL, &class ::UpdateRegistry, &class ::GetRegistryScript, nullptr, nullptr, nullptr},
#define END_OBJECT_MAP()                                   \
  { nullptr, nullptr, nullptr, nullptr, nullptr, nullptr } \
  }                                                        \
  ;

// Defines TheModule(), the module of a server library with one described
// type library, initialised on first use with the object map, the library's
// identifier and its description (comrt::typelibs::<Lib>::desc). Expands
// in the server's own source, so the module address is the server's.
#define COMRT_SERVER_MODULE(map, libid, typelib_desc)            \
  CComModule& TheModule() {                                      \
    static CComModule module;                                    \
    static const bool ready = [] {                               \
      module.Init(map, ::comrt::this_module(), &libid,           \
                  &::comrt::module_type_library<&typelib_desc>); \
      return true;                                               \
    }();                                                         \
    (void)ready;                                                 \
    return module;                                               \
  }

// The server's entry points on the module of COMRT_SERVER_MODULE, expanded
// at file scope after it: the class-object pair, and with it registration
// for a server that registers nothing of its own.
#define COMRT_SERVER_CLASS_EXPORTS()                                                  \
  COMRT_EXPORT HRESULT DllCanUnloadNow(void) { return TheModule().CanUnloadNow(); }   \
  COMRT_EXPORT HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) { \
    return TheModule().GetClassObject(rclsid, riid, ppv);                             \
  }
#define COMRT_SERVER_EXPORTS()                                                              \
  COMRT_SERVER_CLASS_EXPORTS()                                                              \
  COMRT_EXPORT HRESULT DllRegisterServer(void) { return TheModule().RegisterServer(TRUE); } \
  COMRT_EXPORT HRESULT DllUnregisterServer(void) { return TheModule().UnregisterServer(TRUE); }

// Registers (install) or unregisters the type library of the module at
// module_path; supplied by the server, called by Register/UnregisterServer.
typedef HRESULT (*_ATL_REGTYPELIBFUNC)(const char* module_path, bool install);

// The module of one server library; each server has exactly one instance.
// The four exports of the server call GetClassObject, CanUnloadNow,
// RegisterServer and UnregisterServer.
class CComModule {
 public:
  CComModule() = default;
  CComModule(const CComModule&) = delete;
  CComModule& operator=(const CComModule&) = delete;
  ~CComModule() { Term(); }

  // module_address: any address inside the server library, usually
  // comrt::this_module().
  HRESULT Init(_ATL_OBJMAP_ENTRY* p, HINSTANCE module_address, const GUID* plibid = nullptr,
               _ATL_REGTYPELIBFUNC pfnRegisterTypeLib = nullptr) {
    m_pObjMap = p;
    m_hInst = module_address;
    m_libid = plibid ? *plibid : GUID_NULL;
    m_pfnRegisterTypeLib = pfnRegisterTypeLib;
    return S_OK;
  }

  // Releases the class factories and forgets the object map.
  void Term() {
    std::lock_guard<std::mutex> guard(comrt::atl::g_module_state.factory_mutex);
    if (!m_pObjMap) return;
    for (_ATL_OBJMAP_ENTRY* e = m_pObjMap; e->pclsid; ++e) {
      if (e->pCF) {
        IUnknown* cf = e->pCF;
        e->pCF = nullptr;
        cf->Release();
      }
    }
    m_pObjMap = nullptr;
  }

  LONG Lock() { return comrt::atl::module_lock(); }
  LONG Unlock() { return comrt::atl::module_unlock(); }
  LONG GetLockCount() const { return comrt::atl::g_module_state.lock_count.load(); }

  HINSTANCE GetModuleInstance() const { return m_hInst; }
  HINSTANCE GetResourceInstance() const { return m_hInst; }
  const GUID& GetTypeLibId() const { return m_libid; }
  _ATL_OBJMAP_ENTRY* GetObjectMap() const { return m_pObjMap; }
  // Absolute path of the server library.
  std::string GetModulePath() const { return comrt::module_path(m_hInst); }

  HRESULT GetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (!m_pObjMap) return CLASS_E_CLASSNOTAVAILABLE;
    for (_ATL_OBJMAP_ENTRY* e = m_pObjMap; e->pclsid; ++e) {
      if (!e->pfnGetClassObject || !IsEqualGUID(rclsid, *e->pclsid)) continue;
      std::lock_guard<std::mutex> guard(comrt::atl::g_module_state.factory_mutex);
      if (!e->pCF) {
        void* cf = nullptr;
        HRESULT hr =
            e->pfnGetClassObject(reinterpret_cast<void*>(e->pfnCreateInstance), IID_IUnknown, &cf);
        if (FAILED(hr)) return hr;
        e->pCF = static_cast<IUnknown*>(cf);
      }
      return e->pCF->QueryInterface(riid, ppv);
    }
    return CLASS_E_CLASSNOTAVAILABLE;
  }

  // S_OK when no object is alive and no LockServer holds the library.
  HRESULT CanUnloadNow() const { return GetLockCount() == 0 ? S_OK : S_FALSE; }

  // Runs the registry script of every entry (or of pCLSID's only), then
  // registers the type library when asked; the first failure is returned.
  // All of it is one transaction of the registry store, so a client that
  // creates one of the classes meanwhile finds it registered before or
  // after, and a failure leaves the store as it was.
  HRESULT RegisterServer(BOOL bRegTypeLib = FALSE, const CLSID* pCLSID = nullptr) {
    return InOneTransaction([&]() -> HRESULT {
      HRESULT hr = UpdateRegistries(TRUE, pCLSID);
      if (FAILED(hr)) return hr;
      if (bRegTypeLib) return TypeLib(true);
      return S_OK;
    });
  }
  HRESULT UnregisterServer(BOOL bUnRegTypeLib = FALSE, const CLSID* pCLSID = nullptr) {
    return InOneTransaction([&]() -> HRESULT {
      HRESULT hr = UpdateRegistries(FALSE, pCLSID);
      if (FAILED(hr)) return hr;
      if (bUnRegTypeLib) return TypeLib(false);
      return S_OK;
    });
  }

  // Runs a script with %MODULE% set to this module's path.
  HRESULT UpdateRegistryFromScript(const char* script, BOOL bRegister) {
    return comrt::atl::update_registry(script, bRegister != FALSE, m_hInst);
  }

 private:
  template <class F>
  static HRESULT InOneTransaction(F&& body) {
    if (LONG rc = comrt_RegistryBeginTransaction(TRUE))
      return HRESULT_FROM_WIN32(static_cast<DWORD>(rc));
    HRESULT hr = body();
    LONG rc = comrt_RegistryEndTransaction(SUCCEEDED(hr));
    if (SUCCEEDED(hr) && rc != ERROR_SUCCESS) hr = HRESULT_FROM_WIN32(static_cast<DWORD>(rc));
    return hr;
  }

  HRESULT UpdateRegistries(BOOL bRegister, const CLSID* pCLSID) {
    if (!m_pObjMap) return E_UNEXPECTED;
    for (_ATL_OBJMAP_ENTRY* e = m_pObjMap; e->pclsid; ++e) {
      if (pCLSID && !IsEqualGUID(*pCLSID, *e->pclsid)) continue;
      if (!e->pfnUpdateRegistry) continue;
      HRESULT hr = e->pfnUpdateRegistry(bRegister);
      if (FAILED(hr)) return hr;
    }
    return S_OK;
  }
  HRESULT TypeLib(bool install) {
    if (!m_pfnRegisterTypeLib) return TYPE_E_CANTLOADLIBRARY;
    std::string path = GetModulePath();
    if (path.empty()) return TYPE_E_CANTLOADLIBRARY;
    return m_pfnRegisterTypeLib(path.c_str(), install);
  }

  _ATL_OBJMAP_ENTRY* m_pObjMap = nullptr;
  HINSTANCE m_hInst = nullptr;
  GUID m_libid = {};
  _ATL_REGTYPELIBFUNC m_pfnRegisterTypeLib = nullptr;
};

// ---- Smart pointers ---------------------------------------------------------

template <class T>
class CComPtr {
 public:
  CComPtr() noexcept = default;
  CComPtr(std::nullptr_t) noexcept {}
  CComPtr(T* lp) noexcept : p(lp) {
    if (p) p->AddRef();
  }
  CComPtr(const CComPtr& lp) noexcept : CComPtr(lp.p) {}
  CComPtr(CComPtr&& lp) noexcept : p(lp.p) { lp.p = nullptr; }
  ~CComPtr() { Release(); }

  CComPtr& operator=(T* lp) noexcept {
    if (lp) lp->AddRef();
    T* old = p;
    p = lp;
    if (old) old->Release();
    return *this;
  }
  CComPtr& operator=(const CComPtr& lp) noexcept { return *this = lp.p; }
  CComPtr& operator=(CComPtr&& lp) noexcept {
    if (this != std::addressof(lp)) {
      T* old = p;
      p = lp.p;
      lp.p = nullptr;
      if (old) old->Release();
    }
    return *this;
  }

  operator T*() const noexcept { return p; }
  T& operator*() const noexcept { return *p; }
  T* operator->() const noexcept { return p; }
  // For out parameters: releases what the pointer held, so that nothing leaks.
  T** operator&() noexcept {
    Release();
    return &p;
  }
  // Comparisons go through the conversion to T*.
  bool operator!() const noexcept { return p == nullptr; }

  void Release() noexcept {
    T* old = p;
    p = nullptr;
    if (old) old->Release();
  }
  // Takes over a reference without AddRef.
  void Attach(T* p2) noexcept {
    if (p) p->Release();
    p = p2;
  }
  // Hands the reference out without Release.
  T* Detach() noexcept {
    T* pt = p;
    p = nullptr;
    return pt;
  }
  HRESULT CopyTo(T** ppT) const noexcept {
    if (!ppT) return E_POINTER;
    *ppT = p;
    if (p) p->AddRef();
    return S_OK;
  }
  template <class Q>
  HRESULT QueryInterface(Q** pp) const noexcept {
    if (!pp) return E_POINTER;
    *pp = nullptr;
    if (!p) return E_POINTER;
    return p->QueryInterface(comrt::uuidof<Q>(), reinterpret_cast<void**>(pp));
  }
  // True when both pointers reach the same object (same IUnknown).
  bool IsEqualObject(IUnknown* pOther) const noexcept {
    if (!p && !pOther) return true;
    if (!p || !pOther) return false;
    IUnknown* a = nullptr;
    IUnknown* b = nullptr;
    p->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&a));
    pOther->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&b));
    bool same = a && a == b;
    if (a) a->Release();
    if (b) b->Release();
    return same;
  }
  HRESULT CoCreateInstance(REFCLSID rclsid, IUnknown* pUnkOuter = nullptr,
                           DWORD dwClsContext = CLSCTX_ALL) noexcept {
    Release();
    return ::CoCreateInstance(rclsid, pUnkOuter, dwClsContext, comrt::uuidof<T>(),
                              reinterpret_cast<void**>(&p));
  }
  // szProgID: a ProgID or a braced CLSID text.
  HRESULT CoCreateInstance(LPCOLESTR szProgID, IUnknown* pUnkOuter = nullptr,
                           DWORD dwClsContext = CLSCTX_ALL) noexcept {
    CLSID clsid;
    HRESULT hr = ::CLSIDFromString(szProgID, &clsid);
    if (FAILED(hr)) {
      Release();
      return hr;
    }
    return CoCreateInstance(clsid, pUnkOuter, dwClsContext);
  }

  T* p = nullptr;
};

// A pointer that takes its interface by QueryInterface from whatever it is
// given.
template <class T>
class CComQIPtr : public CComPtr<T> {
 public:
  CComQIPtr() noexcept = default;
  CComQIPtr(std::nullptr_t) noexcept {}
  CComQIPtr(T* lp) noexcept : CComPtr<T>(lp) {}
  CComQIPtr(const CComQIPtr& lp) noexcept : CComPtr<T>(lp.p) {}
  CComQIPtr(IUnknown* lp) noexcept requires(!std::is_same_v<T, IUnknown>) { Query(lp); }
  template <class U>
  CComQIPtr(const CComPtr<U>& lp) noexcept requires(!std::is_same_v<T, U>) {
    Query(lp.p);
  }
  CComQIPtr& operator=(T* lp) noexcept {
    CComPtr<T>::operator=(lp);
    return *this;
  }
  CComQIPtr& operator=(const CComQIPtr& lp) noexcept {
    CComPtr<T>::operator=(lp.p);
    return *this;
  }
  CComQIPtr& operator=(IUnknown* lp) noexcept requires(!std::is_same_v<T, IUnknown>) {
    this->Release();
    Query(lp);
    return *this;
  }

 private:
  void Query(IUnknown* lp) noexcept {
    if (lp) lp->QueryInterface(comrt::uuidof<T>(), reinterpret_cast<void**>(&this->p));
  }
};

// ---- BSTR -------------------------------------------------------------------

namespace comrt::atl {
// Windows-1252 text to a new BSTR (null for null); defined in the runtime.
COMRT_CXX_API BSTR alloc_bstr_from_ansi(const char* text);
inline UINT length16(const char16_t* s) noexcept {
  return s ? static_cast<UINT>(std::char_traits<char16_t>::length(s)) : 0;
}
}  // namespace comrt::atl

// An owned BSTR. A null m_str is the empty text.
class CComBSTR {
 public:
  CComBSTR() noexcept = default;
  CComBSTR(std::nullptr_t) noexcept {}
  CComBSTR(const char16_t* psz) : m_str(psz ? ::SysAllocString(psz) : nullptr) {}
  CComBSTR(UINT nSize, const char16_t* sz) : m_str(::SysAllocStringLen(sz, nSize)) {}
  CComBSTR(std::u16string_view text)
      : m_str(::SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))) {}
  // From 8-bit text in the ANSI code page (Windows-1252).
  explicit CComBSTR(const char* pstr) : m_str(comrt::atl::alloc_bstr_from_ansi(pstr)) {}
  CComBSTR(const CComBSTR& src) : m_str(src.Copy()) {}
  CComBSTR(CComBSTR&& src) noexcept : m_str(src.m_str) { src.m_str = nullptr; }
  ~CComBSTR() { ::SysFreeString(m_str); }

  CComBSTR& operator=(const CComBSTR& src) {
    if (this != std::addressof(src)) Assign(src.Copy());
    return *this;
  }
  CComBSTR& operator=(CComBSTR&& src) noexcept {
    if (this != std::addressof(src)) {
      ::SysFreeString(m_str);
      m_str = src.m_str;
      src.m_str = nullptr;
    }
    return *this;
  }
  CComBSTR& operator=(const char16_t* psz) {
    Assign(psz ? ::SysAllocString(psz) : nullptr);
    return *this;
  }
  CComBSTR& operator=(const char* pstr) {
    Assign(comrt::atl::alloc_bstr_from_ansi(pstr));
    return *this;
  }

  operator BSTR() const noexcept { return m_str; }
  // For out parameters: frees what was held, so that nothing leaks.
  BSTR* operator&() noexcept {
    Empty();
    return &m_str;
  }
  bool operator!() const noexcept { return m_str == nullptr; }

  UINT Length() const noexcept { return ::SysStringLen(m_str); }
  UINT ByteLength() const noexcept { return ::SysStringByteLen(m_str); }
  std::u16string_view view() const noexcept { return {m_str ? m_str : u"", Length()}; }

  HRESULT Append(const char16_t* lpsz, UINT nLen) {
    if (nLen == 0) return S_OK;
    if (!lpsz) return E_INVALIDARG;
    UINT old = Length();
    BSTR b = ::SysAllocStringLen(nullptr, old + nLen);
    if (!b) return E_OUTOFMEMORY;
    if (old) std::memcpy(b, m_str, old * sizeof(char16_t));
    std::memcpy(b + old, lpsz, nLen * sizeof(char16_t));
    Assign(b);
    return S_OK;
  }
  HRESULT Append(const char16_t* lpsz) { return Append(lpsz, comrt::atl::length16(lpsz)); }
  HRESULT Append(const CComBSTR& s) { return Append(s.m_str, s.Length()); }
  HRESULT Append(char16_t ch) { return Append(&ch, 1); }
  HRESULT Append(const char* pstr) {
    CComBSTR t(pstr);
    return Append(t);
  }
  HRESULT AppendBSTR(BSTR p) { return Append(p, ::SysStringLen(p)); }
  CComBSTR& operator+=(const CComBSTR& s) {
    Append(s);
    return *this;
  }
  CComBSTR& operator+=(const char16_t* s) {
    Append(s);
    return *this;
  }

  // A new copy for the caller (embedded zeros kept); null for null.
  BSTR Copy() const { return m_str ? ::SysAllocStringLen(m_str, ::SysStringLen(m_str)) : nullptr; }
  HRESULT CopyTo(BSTR* pbstr) const {
    if (!pbstr) return E_POINTER;
    *pbstr = Copy();
    return (m_str && !*pbstr) ? E_OUTOFMEMORY : S_OK;
  }
  void Attach(BSTR src) noexcept { Assign(src); }
  BSTR Detach() noexcept {
    BSTR s = m_str;
    m_str = nullptr;
    return s;
  }
  void Empty() noexcept { Assign(nullptr); }

  bool operator==(const CComBSTR& o) const noexcept { return view() == o.view(); }
  bool operator==(const char16_t* psz) const noexcept {
    return view() == std::u16string_view(psz ? psz : u"");
  }

  BSTR m_str = nullptr;

 private:
  void Assign(BSTR b) noexcept {
    if (b == m_str) return;
    ::SysFreeString(m_str);
    m_str = b;
  }
};

// ---- VARIANT ----------------------------------------------------------------

// A VARIANT that owns its value. Same size and layout as VARIANT.
class CComVariant : public tagVARIANT {
 public:
  CComVariant() noexcept { ::VariantInit(this); }
  ~CComVariant() { Clear(); }
  CComVariant(const VARIANT& src) {
    ::VariantInit(this);
    InternalCopy(&src);
  }
  CComVariant(const CComVariant& src) : CComVariant(static_cast<const VARIANT&>(src)) {}
  CComVariant(CComVariant&& src) noexcept {
    std::memcpy(static_cast<VARIANT*>(this), static_cast<VARIANT*>(&src), sizeof(VARIANT));
    ::VariantInit(&src);
  }
  CComVariant(const char16_t* lpszSrc) {
    ::VariantInit(this);
    *this = lpszSrc;
  }
  // From 8-bit text in the ANSI code page (Windows-1252).
  explicit CComVariant(const char* lpszSrc) {
    ::VariantInit(this);
    *this = lpszSrc;
  }
  CComVariant(const CComBSTR& s) {
    ::VariantInit(this);
    vt = VT_BSTR;
    bstrVal = s.Copy();
  }
  CComVariant(bool bSrc) noexcept {
    ::VariantInit(this);
    vt = VT_BOOL;
    boolVal = bSrc ? VARIANT_TRUE : VARIANT_FALSE;
  }
  // vtSrc is VT_I4 or VT_ERROR.
  CComVariant(LONG nSrc, VARTYPE vtSrc = VT_I4) noexcept {
    ::VariantInit(this);
    vt = (vtSrc == VT_ERROR) ? VARTYPE(VT_ERROR) : VARTYPE(VT_I4);
    lVal = nSrc;
  }
  CComVariant(short nSrc) noexcept {
    ::VariantInit(this);
    vt = VT_I2;
    iVal = nSrc;
  }
  CComVariant(double dblSrc, VARTYPE vtSrc = VT_R8) noexcept {
    ::VariantInit(this);
    vt = (vtSrc == VT_DATE) ? VARTYPE(VT_DATE) : VARTYPE(VT_R8);
    dblVal = dblSrc;
  }
  CComVariant(IDispatch* pSrc) noexcept {
    ::VariantInit(this);
    vt = VT_DISPATCH;
    pdispVal = pSrc;
    if (pSrc) pSrc->AddRef();
  }
  CComVariant(IUnknown* pSrc) noexcept {
    ::VariantInit(this);
    vt = VT_UNKNOWN;
    punkVal = pSrc;
    if (pSrc) pSrc->AddRef();
  }

  CComVariant& operator=(const CComVariant& src) {
    if (this != &src) InternalCopy(&src);
    return *this;
  }
  CComVariant& operator=(const VARIANT& src) {
    if (static_cast<const VARIANT*>(this) != &src) InternalCopy(&src);
    return *this;
  }
  CComVariant& operator=(CComVariant&& src) noexcept {
    if (this != &src) {
      Clear();
      std::memcpy(static_cast<VARIANT*>(this), static_cast<VARIANT*>(&src), sizeof(VARIANT));
      ::VariantInit(&src);
    }
    return *this;
  }
  CComVariant& operator=(const char16_t* lpszSrc) {
    Clear();
    vt = VT_BSTR;
    bstrVal = ::SysAllocString(lpszSrc ? lpszSrc : u"");
    if (!bstrVal) SetError(E_OUTOFMEMORY);
    return *this;
  }
  CComVariant& operator=(const char* lpszSrc) {
    Clear();
    vt = VT_BSTR;
    bstrVal = comrt::atl::alloc_bstr_from_ansi(lpszSrc ? lpszSrc : "");
    if (!bstrVal) SetError(E_OUTOFMEMORY);
    return *this;
  }

  HRESULT Clear() { return comrt::clear_variant(this); }
  HRESULT Copy(const VARIANT* pSrc) { return ::VariantCopy(this, pSrc); }
  // Moves the value of pSrc in; pSrc becomes empty.
  HRESULT Attach(VARIANT* pSrc) {
    if (!pSrc) return E_INVALIDARG;
    HRESULT hr = Clear();
    if (FAILED(hr)) return hr;
    std::memcpy(static_cast<VARIANT*>(this), pSrc, sizeof(VARIANT));
    pSrc->vt = VT_EMPTY;
    return S_OK;
  }
  // Moves the value out into pDest (whose old value is cleared).
  HRESULT Detach(VARIANT* pDest) {
    if (!pDest) return E_POINTER;
    HRESULT hr = ::VariantClear(pDest);
    if (FAILED(hr)) return hr;
    std::memcpy(pDest, static_cast<VARIANT*>(this), sizeof(VARIANT));
    vt = VT_EMPTY;
    return S_OK;
  }
  // Converts pSrc (or this value, in place) to vtNew; on failure this value
  // stays as it was.
  HRESULT ChangeType(VARTYPE vtNew, const VARIANT* pSrc = nullptr) {
    CComVariant converted;
    HRESULT hr = ::VariantChangeType(&converted, pSrc ? pSrc : this, 0, vtNew);
    if (SUCCEEDED(hr)) *this = std::move(converted);
    return hr;
  }

 private:
  void InternalCopy(const VARIANT* pSrc) {
    HRESULT hr = Copy(pSrc);
    if (FAILED(hr)) SetError(hr);
  }
  void SetError(HRESULT hr) {
    ::VariantClear(this);
    vt = VT_ERROR;
    scode = hr;
  }
};
static_assert(sizeof(CComVariant) == sizeof(VARIANT), "CComVariant adds no state");

#endif
