// IDispatch::Invoke and GetIDsOfNames over the member tables of described
// interfaces, and the argument helpers the per-member thunks call.
#include <array>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

#include "com/errorinfo_held.hpp"
#include "comrt/com.h"
#include "comrt/dispatch.hpp"
#include "comrt/oleauto.h"

namespace comrt::disp {
namespace {

template <class F>
void for_each_member(const InterfaceDesc& d, F&& f) {
  if (d.base) for_each_member(*d.base, f);
  for (unsigned i = 0; i < d.member_count; ++i) f(d.members[i]);
}

// The members of each DISPID by kind (method, get, put, putref), the
// first of each kind in slot order. Built once per interface and thread.
// An interface's table lives in its server's library, which can be
// unloaded and another loaded in its place: an index is kept only while
// the table at that address is the one it was built from. Calls come in
// runs on one interface, which is tried first, and most DISPIDs are small:
// those find their members by place.
using ByKind = std::array<const MemberDesc*, 4>;
constexpr DISPID kDirectIds = 512;
struct MemberIndex {
  const MemberDesc* members = nullptr;
  const InterfaceDesc* base = nullptr;
  uint16_t count = 0;
  std::unordered_map<DISPID, ByKind> by_dispid;
  std::vector<const ByKind*> direct;  // by DISPID, below kDirectIds
};
struct MemberIndexes {
  std::unordered_map<const InterfaceDesc*, MemberIndex> by_interface;
  const InterfaceDesc* last = nullptr;
  MemberIndex* last_index = nullptr;
};
// The thread's indexes: reached through a plain thread-local pointer (no
// guard of a thread-local object on every call), made at the thread's first
// call and freed with the thread.
MemberIndexes& thread_indexes() {
  thread_local MemberIndexes* t_indexes = nullptr;
  if (t_indexes) return *t_indexes;
  thread_local std::unique_ptr<MemberIndexes> owner = std::make_unique<MemberIndexes>();
  t_indexes = owner.get();
  return *t_indexes;
}
const ByKind* members_of(const InterfaceDesc& d, DISPID dispid) {
  MemberIndexes& indexes = thread_indexes();
  MemberIndex& index = indexes.last == &d ? *indexes.last_index : indexes.by_interface[&d];
  indexes.last = &d;
  indexes.last_index = &index;
  if (index.members != d.members || index.base != d.base || index.count != d.member_count ||
      index.by_dispid.empty()) {
    index = MemberIndex{d.members, d.base, d.member_count, {}, {}};
    for_each_member(d, [&](const MemberDesc& m) {
      const int k = m.kind == MemberKind::method    ? 0
                    : m.kind == MemberKind::propget ? 1
                    : m.kind == MemberKind::propput ? 2
                                                    : 3;
      ByKind& slot = index.by_dispid[m.dispid];
      if (!slot[k]) slot[k] = &m;
    });
    for (const auto& [id, slot] : index.by_dispid) {
      if (id < 0 || id >= kDirectIds) continue;
      if (index.direct.size() <= std::size_t(id)) index.direct.resize(std::size_t(id) + 1);
      index.direct[std::size_t(id)] = &slot;
    }
  }
  if (dispid >= 0 && dispid < kDirectIds) {
    return std::size_t(dispid) < index.direct.size() ? index.direct[std::size_t(dispid)] : nullptr;
  }
  const auto found = index.by_dispid.find(dispid);
  return found == index.by_dispid.end() ? nullptr : &found->second;
}

// The member a call means: a put or putref when the flags ask for one,
// else the method, else the property get (clients send METHOD|PROPERTYGET
// for either).
const MemberDesc* find_member(const InterfaceDesc& d, DISPID dispid, WORD flags) {
  const ByKind* found = members_of(d, dispid);
  if (!found) return nullptr;
  const ByKind& by_kind = *found;
  if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
    if ((flags & DISPATCH_PROPERTYPUT) && by_kind[2]) return by_kind[2];
    if ((flags & DISPATCH_PROPERTYPUTREF) && by_kind[3]) return by_kind[3];
    return nullptr;
  }
  if ((flags & DISPATCH_METHOD) && by_kind[0]) return by_kind[0];
  if ((flags & DISPATCH_PROPERTYGET) && by_kind[1]) return by_kind[1];
  return nullptr;
}

bool same_text(const char16_t* a, const char16_t* b) { return a && b && same_name(a, b); }

// A failing method: its error info travels in EXCEPINFO when the object
// says it sets error info for this interface; otherwise the HRESULT itself
// goes back and the error info stays with the thread.
HRESULT report_failure(const InterfaceDesc& d, IUnknown* self, HRESULT hr, EXCEPINFO* excep) {
  if (!excep) return hr;
  ISupportErrorInfo* support = nullptr;
  if (FAILED(self->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(&support))) ||
      !support) {
    return hr;
  }
  const bool supports = support->InterfaceSupportsErrorInfo(*d.iid) == S_OK;
  support->Release();
  if (!supports) return hr;

  std::memset(excep, 0, sizeof *excep);
  excep->scode = hr;
  IErrorInfo* info = nullptr;
  if (GetErrorInfo(0, &info) == S_OK && info) {
    info->GetSource(&excep->bstrSource);
    info->GetDescription(&excep->bstrDescription);
    info->GetHelpFile(&excep->bstrHelpFile);
    info->GetHelpContext(&excep->dwHelpContext);
    info->Release();
  }
  return DISP_E_EXCEPTION;
}

}  // namespace

HRESULT invoke(const InterfaceDesc& d, IUnknown* self, DISPID dispid, REFIID riid, WORD flags,
               DISPPARAMS* dp, VARIANT* result, EXCEPINFO* excep, UINT* arg_err) {
  if (!IsEqualGUID(riid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
  if (!self || !dp) return E_INVALIDARG;
  if ((dp->cArgs && !dp->rgvarg) || dp->cNamedArgs > dp->cArgs ||
      (dp->cNamedArgs && !dp->rgdispidNamedArgs)) {
    return E_INVALIDARG;
  }
  const MemberDesc* m = find_member(d, dispid, flags);
  if (!m || !m->invoke) return DISP_E_MEMBERNOTFOUND;
  if (m->param_count > kMaxParams) return E_NOTIMPL;

  const bool has_retval = m->param_count && m->params[m->param_count - 1].dir == ParamDir::retval;
  const unsigned passed = m->param_count - (has_retval ? 1u : 0u);
  const bool put = m->kind == MemberKind::propput || m->kind == MemberKind::propputref;
  if (put && (dp->cNamedArgs != 1 || dp->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT)) {
    return DISP_E_PARAMNOTFOUND;
  }
  if (dp->cArgs != passed) return DISP_E_BADPARAMCOUNT;

  // Parameter k's argument and its index in rgvarg. Positional arguments
  // come last in rgvarg and in reverse order; named ones come first. Every
  // entry below param_count is set: the positional ones, then the put's
  // value or the named ones (as many as the parameters left, each once),
  // then the [retval]'s null.
  static_assert(kMaxParams <= 64, "the named parameters are marked in one word");
  VARIANTARG* args[kMaxParams];
  UINT where[kMaxParams];
  const UINT positional = dp->cArgs - dp->cNamedArgs;
  for (UINT i = 0; i < positional; ++i) {
    where[i] = dp->cArgs - 1 - i;
    args[i] = &dp->rgvarg[where[i]];
  }
  if (put) {
    where[passed - 1] = 0;
    args[passed - 1] = &dp->rgvarg[0];
  } else {
    uint64_t named = 0;
    for (UINT j = 0; j < dp->cNamedArgs; ++j) {
      const DISPID k = dp->rgdispidNamedArgs[j];
      if (k < static_cast<DISPID>(positional) || k >= static_cast<DISPID>(passed) ||
          (named & (uint64_t(1) << k))) {
        if (arg_err) *arg_err = j;
        return DISP_E_PARAMNOTFOUND;
      }
      named |= uint64_t(1) << k;
      where[k] = j;
      args[k] = &dp->rgvarg[j];
    }
  }
  if (has_retval) {
    where[passed] = 0;
    args[passed] = nullptr;
  }

  // Error info left over from an earlier call must not be reported as this
  // call's.
  if (comrt::detail::AnyErrorInfoHeld()) SetErrorInfo(0, nullptr);
  InvokeStep step;
  const HRESULT hr = m->invoke(self, args, result, &step);
  if (!step.called) {
    if (FAILED(hr) && arg_err && step.bad_param < passed) *arg_err = where[step.bad_param];
    return hr;
  }
  if (SUCCEEDED(hr)) return hr;
  return report_failure(d, self, hr, excep);
}

HRESULT get_ids_of_names(const InterfaceDesc& d, REFIID riid, LPOLESTR* names, UINT count,
                         DISPID* ids) {
  if (!IsEqualGUID(riid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
  if (count == 0) return S_OK;
  if (!names || !ids) return E_INVALIDARG;
  for (UINT i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;

  // Parameter names are looked for in every member of that name (get and
  // put of a property), [retval] excepted: it is never passed.
  bool found = false;
  for_each_member(d, [&](const MemberDesc& m) {
    if (!same_text(names[0], m.name)) return;
    if (!found) ids[0] = m.dispid;
    found = true;
    for (UINT i = 1; i < count; ++i) {
      if (ids[i] != DISPID_UNKNOWN) continue;
      for (unsigned k = 0; k < m.param_count; ++k) {
        if (m.params[k].dir != ParamDir::retval && same_text(names[i], m.params[k].name)) {
          ids[i] = static_cast<DISPID>(k);
          break;
        }
      }
    }
  });
  for (UINT i = 0; i < count; ++i) {
    if (ids[i] == DISPID_UNKNOWN) return DISP_E_UNKNOWNNAME;
  }
  return S_OK;
}

// ---- Argument helpers ---------------------------------------------------

HRESULT coerce_in(const VARIANTARG* arg, VARTYPE vt, VARIANT* dst) {
  if (!arg || !dst) return E_INVALIDARG;
  // A number or flag already of its parameter's type is taken as it is
  // (what the conversion would make of it), into the holder's empty value.
  if (arg->vt == vt && dst->vt == VT_EMPTY) {
    switch (vt) {
      case VT_I2:
      case VT_I4:
      case VT_BOOL:
      case VT_R4:
      case VT_R8:
      case VT_DATE:
      case VT_I8:
        *dst = *arg;
        return S_OK;
      default:
        break;
    }
  }
  // VariantChangeType reads VT_BYREF sources through their pointer.
  return VariantChangeType(dst, arg, 0, vt);
}

HRESULT interface_in(const VARIANTARG* arg, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!arg) return E_INVALIDARG;
  const VARIANT* v = arg;
  if (v->vt == (VT_BYREF | VT_VARIANT)) {
    v = v->pvarVal;
    if (!v) return E_POINTER;
  }
  IUnknown* p = nullptr;
  switch (v->vt) {
    case VT_DISPATCH:
      p = v->pdispVal;
      break;
    case VT_UNKNOWN:
      p = v->punkVal;
      break;
    case VT_BYREF | VT_DISPATCH:
      if (!v->ppdispVal) return E_POINTER;
      p = *v->ppdispVal;
      break;
    case VT_BYREF | VT_UNKNOWN:
      if (!v->ppunkVal) return E_POINTER;
      p = *v->ppunkVal;
      break;
    default:
      return DISP_E_TYPEMISMATCH;
  }
  if (!p) return S_OK;  // Nothing: a null interface is a valid argument
  if (FAILED(p->QueryInterface(iid, out)) || !*out) {
    *out = nullptr;
    return DISP_E_TYPEMISMATCH;
  }
  return S_OK;
}

HRESULT variant_in(const VARIANTARG* arg, const VARIANT** out) {
  if (!arg || !out) return E_INVALIDARG;
  if (arg->vt == (VT_BYREF | VT_VARIANT)) {
    if (!arg->pvarVal) return E_POINTER;
    *out = arg->pvarVal;
    return S_OK;
  }
  *out = arg;
  return S_OK;
}

HRESULT check_out(VARIANTARG* arg, VARTYPE vt, void** own) {
  if (!arg || !own) return E_INVALIDARG;
  *own = nullptr;
  const bool fits = arg->vt == (VT_BYREF | VT_VARIANT) || arg->vt == (VT_BYREF | vt) ||
                    (vt == VT_DISPATCH && arg->vt == (VT_BYREF | VT_UNKNOWN));
  if (!fits) return DISP_E_TYPEMISMATCH;
  if (!arg->byref) return E_POINTER;
  // The caller's own storage where it holds the parameter's type, so that
  // the method reads what the caller put there, as through the vtable.
  if (arg->vt == (VT_BYREF | vt)) {
    *own = arg->byref;
  } else if (arg->vt == (VT_BYREF | VT_VARIANT)) {
    VARIANT* target = arg->pvarVal;
    if (vt == VT_VARIANT) {
      *own = target;
    } else if (target->vt == vt) {
      *own = &target->llVal;  // the value union
    }
  }
  return S_OK;
}

void store_out(VARIANTARG* arg, VARIANT* value) {
  if (arg->vt == (VT_BYREF | VT_VARIANT)) {
    VariantClear(arg->pvarVal);
    *arg->pvarVal = *value;
    VariantInit(value);
    return;
  }
  switch (value->vt) {
    case VT_BSTR:
      SysFreeString(*arg->pbstrVal);
      *arg->pbstrVal = value->bstrVal;
      break;
    case VT_DISPATCH:
    case VT_UNKNOWN: {
      IUnknown* p = value->vt == VT_DISPATCH ? value->pdispVal : value->punkVal;
      if (arg->vt == (VT_BYREF | VT_DISPATCH)) {
        if (*arg->ppdispVal) (*arg->ppdispVal)->Release();
        *arg->ppdispVal = value->pdispVal;
      } else {
        if (*arg->ppunkVal) (*arg->ppunkVal)->Release();
        *arg->ppunkVal = p;
      }
      break;
    }
    case VT_I2:
      *arg->piVal = value->iVal;
      break;
    case VT_BOOL:
      *arg->pboolVal = value->boolVal;
      break;
    case VT_I4:
      *arg->plVal = value->lVal;
      break;
    case VT_I8:
      *static_cast<LONGLONG*>(arg->byref) = value->llVal;
      break;
    case VT_R4:
      *static_cast<FLOAT*>(arg->byref) = value->fltVal;
      break;
    case VT_R8:
      *arg->pdblVal = value->dblVal;
      break;
    case VT_DATE:
      *arg->pdate = value->date;
      break;
    default:
      VariantClear(value);
      break;
  }
  VariantInit(value);
}

void store_retval(VARIANT* result, VARIANT* value) {
  if (result) {
    *result = *value;
    VariantInit(value);
  } else {
    VariantClear(value);
  }
}

}  // namespace comrt::disp
