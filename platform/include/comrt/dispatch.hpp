// Table-driven IDispatch for described dual interfaces.
//
// A description file (comrt/describe.h) states each interface once; from it
// comrt/describe_dispatch.hpp makes, per interface, a constant table of its
// members (DISPID, kind, name, help string, parameters with direction and
// Automation type, vtable slot) whose entries call the C++ virtual methods
// through small thunks. IDispatchImpl and the type information both work
// from these tables, so the vtable, the DISPIDs and Invoke cannot drift
// apart.
//
// Invoke follows the Automation rules:
//  - Arguments arrive in reverse order in rgvarg; named arguments (DISPIDs
//    from GetIDsOfNames, i.e. parameter positions) come first. A property
//    put takes its value as the one named argument DISPID_PROPERTYPUT.
//  - [in] arguments are coerced to the parameter's type with
//    VariantChangeType; VT_BYREF arguments are read through their pointer.
//    Interface arguments (VT_DISPATCH / VT_UNKNOWN) are asked for the
//    parameter's interface. Enumerations travel as VT_I4.
//  - [out] arguments must be VT_BYREF of the parameter's type, or
//    VT_BYREF|VT_VARIANT (interfaces: also VT_BYREF|VT_UNKNOWN). A reference
//    to a value of the parameter's type (directly, or through the VARIANT)
//    is handed to the method as it is, as DispInvoke does: the method reads
//    what the caller put there and writes in place, as through the vtable
//    (an [out] overwrites without freeing). Any other reference (a VARIANT
//    of another type, VT_BYREF|VT_UNKNOWN for an IDispatch) gets the
//    method's value only on success, replacing what it held, which is
//    freed.
//  - [retval] goes into pVarResult, which is overwritten without being
//    cleared (the caller passes an empty VARIANT); with a null pVarResult
//    the value is released.
//  - Coercion failures give the VariantChangeType result (normally
//    DISP_E_TYPEMISMATCH) with *puArgErr = the argument's index in rgvarg;
//    a wrong argument count gives DISP_E_BADPARAMCOUNT.
//  - A failing method: when the object supports error info for the
//    interface and pExcepInfo is given, DISP_E_EXCEPTION with EXCEPINFO
//    filled from GetErrorInfo (scode = the method's HRESULT); otherwise the
//    method's HRESULT, and the error info stays with the thread. The
//    thread's error info is cleared before the method runs, so what an
//    earlier call left there is never reported as this call's. Success codes (S_FALSE, positive
//    rule codes) are returned as they are, with the [out] values written.
#ifndef COMRT_DISPATCH_HPP
#define COMRT_DISPATCH_HPP

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "comrt/com.h"
#include "comrt/oleauto.h"
#include "comrt/typeinfo.h"
#include "comrt/types.h"

namespace comrt {

enum class ParamDir : uint8_t { in, out, retval };

enum class MemberKind : uint8_t {
  method = DISPATCH_METHOD,
  propget = DISPATCH_PROPERTYGET,
  propput = DISPATCH_PROPERTYPUT,
  propputref = DISPATCH_PROPERTYPUTREF
};

struct ParamDesc {
  const char16_t* name = nullptr;
  ParamDir dir = ParamDir::in;
  // The Automation type of the value: of the argument for [in], of what the
  // pointer points at for [out] and [retval]. VT_EMPTY for a type that
  // Automation cannot carry (allowed only in interfaces that are not dual).
  VARTYPE vt = VT_EMPTY;
};

struct MemberDesc;

// The most parameters a dispatched member may have.
inline constexpr unsigned kMaxParams = 32;

// Where an Invoke stopped: before the call (bad_param is the parameter that
// could not be converted) or in the method.
struct InvokeStep {
  bool called = false;
  unsigned bad_param = 0;
};

// Calls the member on `self` (the interface the member belongs to, as
// IUnknown*) with args[k] for parameter k (null for the [retval]).
using InvokeThunk = HRESULT (*)(IUnknown* self, VARIANTARG* const* args, VARIANT* result,
                                InvokeStep* step);

struct MemberDesc {
  DISPID dispid = 0;
  MemberKind kind = MemberKind::method;
  const char16_t* name = nullptr;  // as described: "Name" for get_Name and put_Name
  const char16_t* help = nullptr;
  const ParamDesc* params = nullptr;
  uint16_t param_count = 0;
  uint16_t slot = 0;             // vtable slot
  InvokeThunk invoke = nullptr;  // null in interfaces that are not dual
};

struct InterfaceDesc {
  const char16_t* name = nullptr;
  const IID* iid = nullptr;
  const char16_t* help = nullptr;
  const InterfaceDesc* base = nullptr;  // a described base; null for IUnknown or IDispatch
  bool dispatch = false;                // derives from IDispatch
  bool dual = false;
  const MemberDesc* members = nullptr;  // own members, in slot order
  uint16_t member_count = 0;
  uint16_t slot_count = 0;  // with the inherited slots
};

struct EnumValueDesc {
  const char16_t* name = nullptr;
  LONG value = 0;
};

struct EnumDesc {
  const char16_t* name = nullptr;
  const char16_t* help = nullptr;
  const EnumValueDesc* values = nullptr;
  uint16_t value_count = 0;
};

struct CoClassDesc {
  const char16_t* name = nullptr;
  const CLSID* clsid = nullptr;
  const char16_t* help = nullptr;
  bool creatable = false;
  const InterfaceDesc* default_interface = nullptr;
};

// One type of a library; exactly one pointer is set.
struct LibEntry {
  const InterfaceDesc* iface = nullptr;
  const EnumDesc* enumeration = nullptr;
  const CoClassDesc* coclass = nullptr;
};

struct TypeLibDesc {
  const char16_t* name = nullptr;
  const GUID* libid = nullptr;
  WORD major = 0;
  WORD minor = 0;
  const char16_t* help = nullptr;
  const LibEntry* entries = nullptr;  // in library order
  uint16_t entry_count = 0;
};

// Specialised by comrt/describe_dispatch.hpp: described<I>::desc for an
// interface or an enumeration. A "no member named desc" / "incomplete type"
// error here means that the description was not included through
// comrt/describe_dispatch.hpp.
template <class T>
struct described;
template <class T>
struct params_of;

// Enters a described library into the process table for as long as the
// object lives. A server keeps one as a static object, so its libraries are
// known while it is loaded (LoadRegTypeLib, registration, type info).
class COMRT_CXX_API TypeLibRegistration {
 public:
  explicit TypeLibRegistration(const TypeLibDesc& lib);
  ~TypeLibRegistration();
  TypeLibRegistration(const TypeLibRegistration&) = delete;
  TypeLibRegistration& operator=(const TypeLibRegistration&) = delete;

 private:
  const TypeLibDesc& lib_;
};

// Registers (install) or unregisters a described library for the server
// library at module_path (UTF-8): RegisterTypeLib with that path, or
// UnRegisterTypeLib, where a library that is not registered is no failure
// so that a server can be unregistered twice.
COMRT_CXX_API HRESULT register_type_library(const TypeLibDesc& lib, const char* module_path,
                                            bool install);

// The same in the form CComModule::Init takes as its type-library hook:
//   _Module.Init(ObjectMap, comrt::this_module(), &LIBID_SampleLib,
//                &comrt::module_type_library<&comrt::typelibs::SampleLib::desc>);
template <const TypeLibDesc* Lib>
HRESULT module_type_library(const char* module_path, bool install) {
  return register_type_library(*Lib, module_path, install);
}

namespace disp {

// ---- The runtime side (libcomrt) ---------------------------------------

COMRT_CXX_API HRESULT invoke(const InterfaceDesc& iface, IUnknown* self, DISPID dispid, REFIID riid,
                             WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep,
                             UINT* arg_err);
COMRT_CXX_API HRESULT get_ids_of_names(const InterfaceDesc& iface, REFIID riid, LPOLESTR* names,
                                       UINT count, DISPID* ids);
// The interface's type information: from the entered library that holds the
// interface when there is one, else standing on its own.
COMRT_CXX_API HRESULT get_type_info(const InterfaceDesc& iface, ITypeInfo** out);
// A type library object over a described library (entered or not).
COMRT_CXX_API HRESULT create_type_lib(const TypeLibDesc& lib, ITypeLib** out);

// Argument helpers the thunks call; vt is a ParamDesc::vt.
COMRT_CXX_API HRESULT coerce_in(const VARIANTARG* arg, VARTYPE vt, VARIANT* dst);
COMRT_CXX_API HRESULT interface_in(const VARIANTARG* arg, REFIID iid, void** out);
COMRT_CXX_API HRESULT variant_in(const VARIANTARG* arg, const VARIANT** out);
// Whether arg can take an [out] of type vt; *own becomes the caller's own
// storage when the reference is to a value of that type (else null).
COMRT_CXX_API HRESULT check_out(VARIANTARG* arg, VARTYPE vt, void** own);
// Both take over *value (left VT_EMPTY).
COMRT_CXX_API void store_out(VARIANTARG* arg, VARIANT* value);
COMRT_CXX_API void store_retval(VARIANT* result, VARIANT* value);

// ---- Compile-time side -----------------------------------------------

template <class T>
inline constexpr bool is_interface_v = std::is_class_v<T>&& std::is_base_of_v<IUnknown, T>;

template <class T>
inline constexpr bool is_interface_ptr_v =
    std::is_pointer_v<T>&& is_interface_v<std::remove_pointer_t<T>>;

// Types that an [in] parameter takes by value.
template <class T>
inline constexpr bool is_in_type_v =
    std::is_same_v<T, BSTR> || std::is_same_v<T, VARIANT> || std::is_arithmetic_v<T> ||
    std::is_enum_v<T> || is_interface_ptr_v<T>;

// The spelling of a parameter type without pointer stars and blanks at its
// end: "DATE*" -> "DATE". DATE and double, VARIANT_BOOL and SHORT are the
// same C++ types, so their Automation types come from the spelling.
constexpr std::string_view base_spelling(std::string_view s) {
  while (!s.empty() && (s.back() == '*' || s.back() == ' ')) s.remove_suffix(1);
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  return s;
}

template <class V>
constexpr VARTYPE value_vt(std::string_view spelling) {
  if constexpr (std::is_same_v<V, BSTR>) {
    return VT_BSTR;
  } else if constexpr (std::is_same_v<V, VARIANT>) {
    return VT_VARIANT;
  } else if constexpr (std::is_enum_v<V>) {
    return sizeof(V) == 4 ? VARTYPE(VT_I4) : VARTYPE(VT_EMPTY);
  } else if constexpr (std::is_same_v<V, int16_t>) {
    return spelling == "VARIANT_BOOL" ? VT_BOOL : VT_I2;
  } else if constexpr (std::is_same_v<V, int32_t>) {
    return VT_I4;
  } else if constexpr (std::is_same_v<V, int64_t>) {
    return VT_I8;
  } else if constexpr (std::is_same_v<V, float>) {
    return VT_R4;
  } else if constexpr (std::is_same_v<V, double>) {
    return spelling == "DATE" ? VT_DATE : VT_R8;
  } else if constexpr (is_interface_ptr_v<V>) {
    return std::is_base_of_v<IDispatch, std::remove_pointer_t<V>> ? VT_DISPATCH : VT_UNKNOWN;
  } else {
    return VT_EMPTY;
  }
}

template <class T, ParamDir D>
constexpr ParamDesc make_param(const char16_t* name, std::string_view spelling) {
  using V = std::conditional_t<D == ParamDir::in, T, std::remove_pointer_t<T>>;
  return ParamDesc{name, D, value_vt<V>(base_spelling(spelling))};
}

template <class I>
constexpr const InterfaceDesc* described_base() {
  if constexpr (std::is_same_v<I, IUnknown> || std::is_same_v<I, IDispatch>) {
    return nullptr;
  } else {
    return &described<I>::desc;
  }
}

constexpr char16_t fold_ascii(char16_t c) { return c >= u'A' && c <= u'Z' ? c + 32 : c; }

constexpr bool same_name(const char16_t* a, const char16_t* b) {
  for (; *a && *b; ++a, ++b) {
    if (fold_ascii(*a) != fold_ascii(*b)) return false;
  }
  return *a == *b;
}

constexpr bool is_property(MemberKind k) { return k != MemberKind::method; }

// A description's own consistency, checked when its table is made: one
// DISPID per name, get / put / putref of one property sharing it; [retval]
// only as the last parameter; in dual interfaces only Automation types.
template <std::size_t N>
constexpr bool members_consistent(const MemberDesc (&m)[N], bool dual) {
  for (std::size_t i = 0; i + 1 < N; ++i) {
    if (m[i].param_count > kMaxParams) return false;
    for (std::size_t k = 0; k < m[i].param_count; ++k) {
      if (m[i].params[k].dir == ParamDir::retval && k + 1 != m[i].param_count) return false;
      if (dual && m[i].params[k].vt == VT_EMPTY) return false;
    }
    for (std::size_t j = i + 1; j + 1 < N; ++j) {
      const bool same_id = m[i].dispid == m[j].dispid;
      const bool same_nm = same_name(m[i].name, m[j].name);
      if (!same_id && !same_nm) continue;
      if (!dual && !same_nm) continue;  // DISPIDs mean nothing without dispatch
      if (same_id != same_nm) return false;
      if (!is_property(m[i].kind) || !is_property(m[j].kind) || m[i].kind == m[j].kind) {
        return false;
      }
    }
  }
  return true;
}

// ---- Argument holders of the thunks ----------------------------------

// An [in] value converted from its VARIANT.
template <class A>
struct InArg {
  static_assert(is_in_type_v<A>, "not an Automation [in] type");
  VARIANT v;
  InArg() { VariantInit(&v); }
  ~InArg() { comrt::clear_variant(&v); }
  InArg(const InArg&) = delete;
  InArg& operator=(const InArg&) = delete;

  HRESULT prepare(VARIANTARG* arg, const ParamDesc& p) { return coerce_in(arg, p.vt, &v); }
  A get() const {
    if constexpr (std::is_same_v<A, BSTR>) {
      return v.bstrVal;
    } else if constexpr (std::is_enum_v<A>) {
      return static_cast<A>(v.lVal);
    } else if constexpr (std::is_same_v<A, int16_t>) {
      return v.vt == VT_BOOL ? v.boolVal : v.iVal;
    } else if constexpr (std::is_same_v<A, int32_t>) {
      return v.lVal;
    } else if constexpr (std::is_same_v<A, int64_t>) {
      return v.llVal;
    } else if constexpr (std::is_same_v<A, float>) {
      return v.fltVal;
    } else if constexpr (std::is_same_v<A, double>) {
      return v.vt == VT_DATE ? v.date : v.dblVal;
    } else {
      static_assert(sizeof(A) == 0, "not an Automation [in] type");
    }
  }
};

template <>
struct InArg<VARIANT> {
  const VARIANT* v = nullptr;
  HRESULT prepare(VARIANTARG* arg, const ParamDesc&) { return variant_in(arg, &v); }
  VARIANT get() const { return *v; }
};

template <class I>
struct InArg<I*> {
  static_assert(is_interface_v<I>, "not an Automation [in] type");
  I* p = nullptr;
  InArg() = default;
  ~InArg() {
    if (p) p->Release();
  }
  InArg(const InArg&) = delete;
  InArg& operator=(const InArg&) = delete;
  HRESULT prepare(VARIANTARG* arg, const ParamDesc&) {
    return interface_in(arg, uuidof<I>(), reinterpret_cast<void**>(&p));
  }
  I* get() const { return p; }
};

// A string argument is the caller's own when it is one, as through the
// vtable: an [in] string stays the caller's, and the method only reads it.
template <>
struct InArg<BSTR> {
  VARIANT v;
  BSTR value = nullptr;
  InArg() { VariantInit(&v); }
  ~InArg() { comrt::clear_variant(&v); }
  InArg(const InArg&) = delete;
  InArg& operator=(const InArg&) = delete;
  HRESULT prepare(VARIANTARG* arg, const ParamDesc& p) {
    if (arg && p.vt == VT_BSTR && arg->vt == VT_BSTR) {
      value = arg->bstrVal;
      return S_OK;
    }
    const HRESULT hr = coerce_in(arg, p.vt, &v);
    value = v.bstrVal;
    return hr;
  }
  BSTR get() const { return value; }
};

// Moves a produced value into a VARIANT of type vt.
template <class V>
void pack(V& value, VARTYPE vt, VARIANT* out) {
  VariantInit(out);
  out->vt = vt;
  if constexpr (std::is_same_v<V, BSTR>) {
    out->bstrVal = value;
    value = nullptr;
  } else if constexpr (std::is_same_v<V, VARIANT>) {
    *out = value;
    VariantInit(&value);
  } else if constexpr (is_interface_ptr_v<V>) {
    if constexpr (std::is_base_of_v<IDispatch, std::remove_pointer_t<V>>) {
      out->pdispVal = static_cast<IDispatch*>(value);
    } else {
      out->punkVal = static_cast<IUnknown*>(value);
    }
    value = nullptr;
  } else if constexpr (std::is_enum_v<V> || std::is_same_v<V, int32_t>) {
    out->lVal = static_cast<LONG>(value);
  } else if constexpr (std::is_same_v<V, int16_t>) {
    if (vt == VT_BOOL) {
      out->boolVal = value;
    } else {
      out->iVal = value;
    }
  } else if constexpr (std::is_same_v<V, int64_t>) {
    out->llVal = value;
  } else if constexpr (std::is_same_v<V, float>) {
    out->fltVal = value;
  } else if constexpr (std::is_same_v<V, double>) {
    if (vt == VT_DATE) {
      out->date = value;
    } else {
      out->dblVal = value;
    }
  } else {
    static_assert(sizeof(V) == 0, "not an Automation [out] type");
  }
}

// An [out] or [retval] value the method writes: in the caller's own storage
// when the reference holds the parameter's type, else in a value of its own
// that is handed on only on success.
template <class V>
struct OutArg {
  static_assert(is_in_type_v<V>, "not an Automation [out] type");
  V value{};
  V* target = &value;
  VARTYPE vt = VT_EMPTY;
  OutArg() {
    if constexpr (std::is_same_v<V, VARIANT>) VariantInit(&value);
  }
  ~OutArg() {
    if constexpr (std::is_same_v<V, BSTR>) {
      SysFreeString(value);
    } else if constexpr (std::is_same_v<V, VARIANT>) {
      VariantClear(&value);
    } else if constexpr (is_interface_ptr_v<V>) {
      if (value) value->Release();
    }
  }
  OutArg(const OutArg&) = delete;
  OutArg& operator=(const OutArg&) = delete;

  HRESULT prepare(VARIANTARG* arg, const ParamDesc& p) {
    vt = p.vt;
    if (p.dir == ParamDir::retval) return S_OK;
    void* own = nullptr;
    const HRESULT hr = check_out(arg, p.vt, &own);
    if (own) target = static_cast<V*>(own);
    return hr;
  }
  V* get() { return target; }
  void commit(VARIANTARG* arg, VARIANT* result) {
    if (target != &value) return;  // written in place
    VARIANT v;
    pack(value, vt, &v);
    if (arg) {
      store_out(arg, &v);
    } else {
      store_retval(result, &v);
    }
  }
};

template <class A>
struct ArgOf {
  using type = InArg<A>;
};
template <class V>
requires(!is_interface_v<V>) struct ArgOf<V*> {
  using type = OutArg<V>;
};
template <>
struct ArgOf<BSTR> {
  using type = InArg<BSTR>;
};

template <class A, ParamDir D>
constexpr bool direction_fits() {
  constexpr bool by_value = is_in_type_v<A>;
  return D == ParamDir::in ? by_value : (!by_value && std::is_pointer_v<A>);
}

template <class A>
void commit_arg(typename ArgOf<A>::type& slot, [[maybe_unused]] VARIANTARG* arg,
                [[maybe_unused]] VARIANT* result) {
  if constexpr (requires { slot.commit(arg, result); }) slot.commit(arg, result);
}

template <auto Pmf, const ParamDesc* P, class F = decltype(Pmf)>
struct Thunk;

template <auto Pmf, const ParamDesc* P, class C, class... A>
struct Thunk<Pmf, P, HRESULT (STDMETHODCALLTYPE C::*)(A...)> {
  static HRESULT call(IUnknown* self, VARIANTARG* const* args, VARIANT* result, InvokeStep* step) {
    return call_each(self, args, result, step, std::index_sequence_for<A...>{});
  }

  template <std::size_t... K>
  static HRESULT call_each(IUnknown* self, [[maybe_unused]] VARIANTARG* const* args,
                           [[maybe_unused]] VARIANT* result, InvokeStep* step,
                           std::index_sequence<K...>) {
    static_assert((direction_fits<A, P[K].dir>() && ...),
                  "IN takes a value; OUT and RETVAL take a pointer to one");
    std::tuple<typename ArgOf<A>::type...> slots;
    HRESULT hr = S_OK;
    const bool ready =
        ((step->bad_param = K, SUCCEEDED(hr = std::get<K>(slots).prepare(args[K], P[K]))) && ...);
    if (!ready) return hr;
    step->called = true;
    hr = (static_cast<C*>(self)->*Pmf)(std::get<K>(slots).get()...);
    if (FAILED(hr)) return hr;
    (commit_arg<A>(std::get<K>(slots), args[K], result), ...);
    return hr;
  }
};

template <bool Dual, auto Pmf, const ParamDesc* P>
constexpr InvokeThunk thunk_for() {
  if constexpr (Dual) {
    return &Thunk<Pmf, P>::call;
  } else {
    return nullptr;
  }
}

}  // namespace disp

// IDispatch over a described dual interface. T is the implementing class
// (kept for the familiar form; the table does not need it).
template <class T, class Iface>
class IDispatchImpl : public Iface {
 public:
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* pctinfo) override {
    if (!pctinfo) return E_POINTER;
    *pctinfo = 1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT iTInfo, LCID, ITypeInfo** ppTInfo) override {
    if (!ppTInfo) return E_POINTER;
    *ppTInfo = nullptr;
    if (iTInfo != 0) return DISP_E_BADINDEX;
    return disp::get_type_info(desc(), ppTInfo);
  }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID,
                                          DISPID* rgDispId) override {
    return disp::get_ids_of_names(desc(), riid, rgszNames, cNames, rgDispId);
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID dispIdMember, REFIID riid, LCID, WORD wFlags,
                                   DISPPARAMS* pDispParams, VARIANT* pVarResult,
                                   EXCEPINFO* pExcepInfo, UINT* puArgErr) override {
    return disp::invoke(desc(), static_cast<Iface*>(this), dispIdMember, riid, wFlags, pDispParams,
                        pVarResult, pExcepInfo, puArgErr);
  }

 private:
  static const InterfaceDesc& desc() {
    static_assert(described<Iface>::desc.dual, "IDispatchImpl needs a dual interface");
    return described<Iface>::desc;
  }
};

}  // namespace comrt

#endif
