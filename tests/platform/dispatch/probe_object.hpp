// An object implementing the probe interfaces, and a small builder for
// IDispatch::Invoke calls.
#ifndef CORVANTA_TESTS_PLATFORM_DISPATCH_PROBE_OBJECT_HPP
#define CORVANTA_TESTS_PLATFORM_DISPATCH_PROBE_OBJECT_HPP

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "comrt/atl.hpp"
#include "comrt/dispatch.hpp"
#include "dispatch/probe.hpp"

namespace probe {

// Raised by the constructor and lowered by the destructor, so tests can check that references
// balance. It is a plain int, so probes must not be created or destroyed on several threads at
// once.
inline int g_alive = 0;

// Implements the described interfaces with methods whose results follow simply from their input,
// and keeps what a call received in the seen_ fields. A test can thus tell a refused call from one
// that arrived with wrong values. error_info_ and report_ choose how failures are reported.
class CProbe : public CComObjectRootEx<CComSingleThreadModel>,
               public comrt::IDispatchImpl<CProbe, IProbeEx>,
               public IProbeRaw,
               public ISupportErrorInfo {
 public:
  CProbe() { ++g_alive; }
  ~CProbe() { --g_alive; }

  BEGIN_COM_MAP(CProbe)
  COM_INTERFACE_ENTRY(IProbeEx)
  COM_INTERFACE_ENTRY(IProbe)
  COM_INTERFACE_ENTRY(IDispatch)
  COM_INTERFACE_ENTRY(IProbeRaw)
  COM_INTERFACE_ENTRY(ISupportErrorInfo)
  END_COM_MAP()

  // A new object with one reference, asked for I.
  template <class I = IProbeEx>
  static I* make(const char16_t* name = u"probe") {
    CComObject<CProbe>* p = nullptr;
    if (FAILED(CComObject<CProbe>::CreateInstance(&p))) return nullptr;
    p->name_ = name;
    I* out = nullptr;
    // CreateInstance leaves the reference count at 0, so the reference added here is the only one
    // and belongs to the caller.
    p->QueryInterface(comrt::uuidof<I>(), reinterpret_cast<void**>(&out));
    return out;
  }

  HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID riid) override {
    return error_info_ && (riid == IID_IProbe || riid == IID_IProbeEx) ? S_OK : S_FALSE;
  }

  HRESULT STDMETHODCALLTYPE Echo(BSTR text, LONG count, DOUBLE factor, DATE when, VARIANT_BOOL flag,
                                 ProbeColor color, SHORT small, BSTR* pText, LONG* pCount,
                                 DOUBLE* pFactor, DATE* pWhen, ProbeColor* pColor,
                                 VARIANT_BOOL* pbStatus) override {
    // Copied because the string belongs to the caller and may be freed after the call.
    seen_text_ = text ? std::u16string(text, SysStringLen(text)) : std::u16string();
    seen_count_ = count;
    seen_factor_ = factor;
    seen_when_ = when;
    seen_flag_ = flag;
    seen_color_ = color;
    seen_small_ = small;
    *pText = SysAllocString((seen_text_ + u"!").c_str());
    *pCount = count * 2;
    *pFactor = factor * 2;
    *pWhen = when + 1;
    *pColor = color;
    *pbStatus = flag ? VARIANT_FALSE : VARIANT_TRUE;
    return S_OK;
  }
  // Negative codes fail with error info; positive ones are rule codes.
  HRESULT STDMETHODCALLTYPE Fail(LONG code, VARIANT_BOOL* pbStatus) override {
    *pbStatus = code == 0 ? VARIANT_TRUE : VARIANT_FALSE;
    // AtlReportError sets the thread's error info and returns the code it was given, so the caller
    // gets the same HRESULT with report_ on or off.
    if (code < 0 && report_)
      return AtlReportError(CLSID_Probe, u"probe failed", IID_IProbeEx, code);
    return code;
  }
  HRESULT STDMETHODCALLTYPE get_Name(BSTR* pVal) override { return name_.CopyTo(pVal); }
  HRESULT STDMETHODCALLTYPE put_Name(BSTR newVal) override {
    name_ = newVal;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Child(LONG index, IProbe** ppChild) override {
    // Makes a single character from the index, so only 0 to 9 give a digit: 2 becomes "child 2".
    const std::u16string name = u"child " + std::u16string(1, static_cast<char16_t>(u'0' + index));
    *ppChild = make<IProbe>(name.c_str());
    return *ppChild ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT STDMETHODCALLTYPE Take(IProbe* other, VARIANT any, BSTR* pDescription) override {
    std::u16string d = u"null";
    if (other) {
      BSTR n = nullptr;
      other->get_Name(&n);
      d = std::u16string(n, SysStringLen(n));
      // get_Name hands out a copy, which Take must free.
      SysFreeString(n);
    }
    d += u"/";
    // Adds the type and not the value, so a test sees how the VARIANT arrived: VT_I4 gives "/3"
    // and VT_BSTR "/8".
    for (char c : std::to_string(any.vt)) d += static_cast<char16_t>(c);
    *pDescription = SysAllocString(d.c_str());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Nothing() override {
    ++nothing_calls_;
    // A success code other than S_OK, so a test can see whether Invoke passes it on.
    return S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Twice(LONG value, LONG* pResult) override {
    *pResult = 2 * value;
    return S_OK;
  }
  // Takes what the references held, as an [in, out] callee does: it sees
  // the caller's own values and frees them.
  HRESULT STDMETHODCALLTYPE Swap(VARIANT* pAny, IDispatch** ppSelf) override {
    // Must come before VariantClear, which frees the string being copied.
    seen_text_ = pAny->vt == VT_BSTR ? std::u16string(pAny->bstrVal, SysStringLen(pAny->bstrVal))
                                     : std::u16string();
    VariantClear(pAny);
    // Ends the reference the caller passed in; the pointer written below carries a new one.
    if (*ppSelf) (*ppSelf)->Release();
    pAny->vt = VT_BSTR;
    pAny->bstrVal = SysAllocString(u"swapped");
    *ppSelf = static_cast<IProbeEx*>(this);
    (*ppSelf)->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Bytes(const char* data, unsigned* size) override {
    *size = static_cast<unsigned>(std::char_traits<char>::length(data));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Count(LONG* pCount) override {
    *pCount = g_alive;
    return S_OK;
  }

  CComBSTR name_;
  bool error_info_ = true;  // answers InterfaceSupportsErrorInfo with S_OK
  bool report_ = true;      // sets error info when failing
  // Written by Echo and Swap; it is empty until one of them has received text.
  std::u16string seen_text_;
  LONG seen_count_ = 0;
  DOUBLE seen_factor_ = 0;
  DATE seen_when_ = 0;
  VARIANT_BOOL seen_flag_ = 0;
  ProbeColor seen_color_ = enProbeGreen;
  SHORT seen_small_ = 0;
  int nothing_calls_ = 0;
};

// The implementation behind an interface pointer made by CProbe::make.
template <class I>
CProbe* impl(I* p) {
  // Goes up to IProbe and then down step by step, since a cast across the several bases has to
  // adjust the pointer. Nothing is checked at run time, so p must point to a CProbe.
  return static_cast<CProbe*>(static_cast<IProbeEx*>(static_cast<IProbe*>(p)));
}

// The other builders start from this one, so their VARIANTs are initialised before the type and
// value are replaced.
inline VARIANT v_i4(LONG v) {
  VARIANT r;
  VariantInit(&r);
  r.vt = VT_I4;
  r.lVal = v;
  return r;
}
inline VARIANT v_r8(DOUBLE v) {
  VARIANT r = v_i4(0);
  r.vt = VT_R8;
  r.dblVal = v;
  return r;
}
inline VARIANT v_bool(bool v) {
  VARIANT r = v_i4(0);
  r.vt = VT_BOOL;
  r.boolVal = v ? VARIANT_TRUE : VARIANT_FALSE;
  return r;
}
inline VARIANT v_bstr(const char16_t* s) {
  VARIANT r = v_i4(0);
  r.vt = VT_BSTR;
  r.bstrVal = SysAllocString(s);
  return r;
}
// The VARIANT only points at p: clearing it frees nothing, and p must outlive the call.
inline VARIANT v_ref(VARTYPE vt, void* p) {
  VARIANT r = v_i4(0);
  r.vt = VT_BYREF | vt;
  r.byref = p;
  return r;
}
// The added reference belongs to the VARIANT and is released by VariantClear, so the caller keeps
// its own.
inline VARIANT v_disp(IDispatch* p) {
  VARIANT r = v_i4(0);
  r.vt = VT_DISPATCH;
  r.pdispVal = p;
  if (p) p->AddRef();
  return r;
}

// The arguments of one Invoke in the order of the parameters; they go into
// rgvarg reversed, as Automation passes them. Owns and clears them.
class Call {
 public:
  Call() = default;
  // The VARIANTs are copied bit by bit, so their strings and references pass to this object and
  // the caller must not clear them.
  Call(std::initializer_list<VARIANT> args) : args_(args) {
    std::reverse(args_.begin(), args_.end());
  }
  ~Call() {
    for (VARIANT& v : args_) VariantClear(&v);
    VariantClear(&result);
    SysFreeString(excep.bstrSource);
    SysFreeString(excep.bstrDescription);
    SysFreeString(excep.bstrHelpFile);
  }
  // A copy would free the same strings and release the same references twice.
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;

  // The DISPIDs of named arguments; they come first in rgvarg, in this order.
  Call& named(std::vector<DISPID> ids) {
    named_ = std::move(ids);
    return *this;
  }
  HRESULT invoke(IDispatch* d, DISPID id, WORD flags = DISPATCH_METHOD, bool want_result = true,
                 bool want_excep = true) {
    // Points straight at the stored arguments, so a method that writes through them changes what
    // arg() returns afterwards.
    DISPPARAMS dp{args_.data(), named_.empty() ? nullptr : named_.data(),
                  static_cast<UINT>(args_.size()), static_cast<UINT>(named_.size())};
    return d->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &dp, want_result ? &result : nullptr,
                     want_excep ? &excep : nullptr, &arg_err);
  }
  // An argument by parameter position (without named arguments).
  VARIANT& arg(std::size_t k) { return args_[args_.size() - 1 - k]; }

  VARIANT result{};
  EXCEPINFO excep{};
  // Larger than any index used here, so a test can tell that Invoke set it.
  UINT arg_err = 999;

 private:
  std::vector<VARIANT> args_;
  std::vector<DISPID> named_;
};

}  // namespace probe

#endif
