// The sample in-process server: a creatable calculator (aggregatable, with
// error info) and the memo objects it hands out, with the four exports.
#include <string>

#include "comrt/atl.hpp"
#include "comrt/dispatch.hpp"
#include "sample_server/sample.h"
// The define comes ahead of the include below because a header sees only the macros set before it.
#define COMRT_DESCRIPTION "sample_server/sample.desc.inc"
#include "comrt/describe_dispatch.hpp"

namespace {

// The included file is itself the initializer, so it has to expand to something that converts to
// const char*, such as adjacent string literals, with no semicolon of its own.
constexpr const char* kScript =
#include "sample_server/sample.rgs.inc"
    ;

// Has no CComCoClass base and no registry script: a memo comes into being in
// CSampleCalculator::CreateMemo, not by a CLSID.
class CSampleMemo : public CComObjectRootEx<CComSingleThreadModel>,
                    public comrt::IDispatchImpl<CSampleMemo, ISampleMemo> {
 public:
  DECLARE_NO_REGISTRY()
  BEGIN_COM_MAP(CSampleMemo)
  COM_INTERFACE_ENTRY(ISampleMemo)
  COM_INTERFACE_ENTRY(IDispatch)
  END_COM_MAP()

  HRESULT STDMETHODCALLTYPE get_Text(BSTR* pVal) override { return text_.CopyTo(pVal); }

  // Public because CreateMemo fills it right after creation; the class itself offers callers only
  // the getter.
  CComBSTR text_;
};

// Each calculator keeps its own name, mode and counter. The mode changes nothing but the text of
// the memos made while it is set.
class CSampleCalculator : public CComObjectRootEx<CComSingleThreadModel>,
                          public CComCoClass<CSampleCalculator, &CLSID_SampleCalculator>,
                          public comrt::IDispatchImpl<CSampleCalculator, ISampleCalculator>,
                          public ISampleCounter,
                          public ISupportErrorInfoImpl<&IID_ISampleCalculator> {
 public:
  DECLARE_REGISTRY_SCRIPT(kScript)
  BEGIN_COM_MAP(CSampleCalculator)
  COM_INTERFACE_ENTRY(ISampleCalculator)
  COM_INTERFACE_ENTRY(IDispatch)
  COM_INTERFACE_ENTRY(ISampleCounter)
  COM_INTERFACE_ENTRY(ISupportErrorInfo)
  END_COM_MAP()

  HRESULT STDMETHODCALLTYPE Add(LONG a, LONG b, LONG* pResult) override {
    if (!pResult) return E_POINTER;
    *pResult = a + b;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Name(BSTR* pVal) override { return name_.CopyTo(pVal); }
  HRESULT STDMETHODCALLTYPE put_Name(BSTR newVal) override {
    name_ = newVal;
    return S_OK;
  }
  // A text that is not a number is an answer, not a failure: "12a" gives S_OK with VARIANT_FALSE.
  // An empty or null text also gives VARIANT_FALSE, as its length is 0.
  HRESULT STDMETHODCALLTYPE Check(BSTR bstrText, VARIANT_BOOL* pbStatus) override {
    if (!pbStatus) return E_POINTER;
    const UINT n = SysStringLen(bstrText);
    bool digits = n > 0;
    // Once digits is false the && reads no further characters, and it cannot become true again.
    for (UINT i = 0; i < n; ++i) digits = digits && bstrText[i] >= u'0' && bstrText[i] <= u'9';
    *pbStatus = digits ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  // The status is written on both paths, so a caller can read it beside SAMPLE_RULE_NEGATIVE. Zero
  // passes.
  HRESULT STDMETHODCALLTYPE Validate(LONG lValue, VARIANT_BOOL* pbStatus) override {
    if (!pbStatus) return E_POINTER;
    *pbStatus = lValue < 0 ? VARIANT_FALSE : VARIANT_TRUE;
    return lValue < 0 ? SAMPLE_RULE_NEGATIVE : S_OK;
  }
  HRESULT STDMETHODCALLTYPE Explode(BSTR bstrReason, VARIANT_BOOL* pbStatus) override {
    if (!pbStatus) return E_POINTER;
    *pbStatus = VARIANT_FALSE;
    // Error records the reason as the thread's error info and hands back E_FAIL. The
    // ISupportErrorInfo base tells callers that errors from ISampleCalculator carry such info.
    return Error(bstrReason ? bstrReason : u"", IID_ISampleCalculator, E_FAIL);
  }
  HRESULT STDMETHODCALLTYPE get_Mode(SampleMode* peMode) override {
    if (!peMode) return E_POINTER;
    *peMode = mode_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Mode(SampleMode eMode) override {
    // A caller can pass any number as the enum, so both known values are compared; a refused one
    // leaves the old mode in place.
    if (eMode != enModePlain && eMode != enModeLoud) return E_INVALIDARG;
    mode_ = eMode;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CreateMemo(BSTR bstrText, ISampleMemo** ppMemo) override {
    if (!ppMemo) return E_POINTER;
    *ppMemo = nullptr;
    CComObject<CSampleMemo>* memo = nullptr;
    const HRESULT hr = CComObject<CSampleMemo>::CreateInstance(&memo);
    if (FAILED(hr)) return hr;
    std::u16string text(bstrText ? bstrText : u"", SysStringLen(bstrText));
    if (mode_ == enModeLoud) {
      // Only ASCII letters change: u'b' (98) becomes u'B' (66), while u'ü' stays as it is.
      for (char16_t& c : text) c = c >= u'a' && c <= u'z' ? c - 32 : c;
    }
    memo->text_ = text.c_str();
    // As in ATL, CreateInstance gives an object with a count of zero; this call takes the first
    // reference, which then belongs to the caller.
    return memo->QueryInterface(IID_ISampleMemo, reinterpret_cast<void**>(ppMemo));
  }
  HRESULT STDMETHODCALLTYPE get_ObjectCount(LONG* plCount) override;

  HRESULT STDMETHODCALLTYPE Increment(LONG* plValue) override {
    if (!plValue) return E_POINTER;
    *plValue = ++counter_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Reset() override {
    counter_ = 0;
    return S_OK;
  }

 private:
  CComBSTR name_;
  SampleMode mode_ = enModePlain;
  LONG counter_ = 0;
};

CComModule _Module;

HRESULT CSampleCalculator::get_ObjectCount(LONG* plCount) {
  // The figure is the lock count of the whole module, not something this calculator keeps, which
  // is why the body stands below _Module.
  if (!plCount) return E_POINTER;
  *plCount = _Module.GetLockCount();
  return S_OK;
}

BEGIN_OBJECT_MAP(ObjectMap)
OBJECT_ENTRY(CLSID_SampleCalculator, CSampleCalculator)
OBJECT_ENTRY_NON_CREATEABLE(CSampleMemo)
END_OBJECT_MAP()

// The server's type library is known to the process while the server is
// loaded.
const comrt::TypeLibRegistration g_type_library(comrt::typelibs::SampleLib::desc);

// Its constructor runs while the library loads, after _Module and g_type_library, since globals of
// one source file are initialised in the order they are declared. The exports below therefore find
// the module set up.
struct ModuleInit {
  ModuleInit() {
    _Module.Init(ObjectMap, comrt::this_module(), &LIBID_SampleLib,
                 &comrt::module_type_library<&comrt::typelibs::SampleLib::desc>);
  }
} g_init;

}  // namespace

COMRT_EXPORT HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
  return _Module.GetClassObject(rclsid, riid, ppv);
}
COMRT_EXPORT HRESULT DllCanUnloadNow(void) { return _Module.CanUnloadNow(); }
// TRUE includes the type library in the registration, and in its removal below.
COMRT_EXPORT HRESULT DllRegisterServer(void) { return _Module.RegisterServer(TRUE); }
COMRT_EXPORT HRESULT DllUnregisterServer(void) { return _Module.UnregisterServer(TRUE); }
