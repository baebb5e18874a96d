// A stand-in for the print and preview control: records every call it
// receives as text ("Name" for a get, "Name=value" for a put,
// "Name(args)" for a method) and answers from a table by name (0 when the
// table has no answer). A hook may fail a call or act before it answers.
#ifndef CORVANTA_TESTS_PRINT_RECORDINGCONTROL_H
#define CORVANTA_TESTS_PRINT_RECORDINGCONTROL_H

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "LayoutEngine.h"
#include "comrt/atl.hpp"
#include "comrt/codepage.h"
#include "comrt/oleauto.h"

class RecordingControl : public IDispatch {
 public:
  // false fails the call with DISP_E_EXCEPTION.
  using Hook = std::function<bool(const std::string& call)>;

  // Only the two base interfaces are answered, so a caller that asks for another one gets
  // E_NOINTERFACE and has to go through Invoke.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IDispatch) {
      *out = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // The count starts at 1 and reaching 0 deletes nothing, so the object must outlive the pointers
  // handed out.
  ULONG STDMETHODCALLTYPE AddRef() override { return ++m_refs; }
  ULONG STDMETHODCALLTYPE Release() override { return --m_refs; }  // owned by the test
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params,
                                   VARIANT* result, EXCEPINFO* info, UINT*) override {
    // A put is known by its bit, a get only by the exact flag: METHOD and PROPERTYGET together
    // count as a method.
    const bool put = flags & DISPATCH_PROPERTYPUT;
    const bool get = flags == DISPATCH_PROPERTYGET;
    const std::string name = Name(id, put ? 'P' : get ? 'G' : 'M');
    std::string call = name;
    std::vector<std::string> args;
    // rgvarg holds the arguments last first, so it is read from the end: for (1, 2) it is {2, 1},
    // and the call becomes Name(1,2).
    for (UINT i = params ? params->cArgs : 0; i > 0; --i)
      args.push_back(Text(params->rgvarg[i - 1]));
    if (put && !args.empty()) {
      call += "=" + args.front();
    } else if (!get) {
      call += "(";
      for (std::size_t i = 0; i < args.size(); ++i) call += (i ? "," : "") + args[i];
      call += ")";
    }
    // Recorded before the hook runs, so a refused call is in the list too.
    calls.push_back(call);
    if (hook && !hook(call)) {
      if (info) *info = EXCEPINFO{};
      if (info) info->bstrDescription = SysAllocString(u"recording control: refused");
      return DISP_E_EXCEPTION;
    }
    if (result) {
      // Looked up by the bare name after the hook, which may therefore set the answer for this
      // very call. v is a copy, so the table's entry serves later calls as well.
      const auto a = answers.find(name);
      CComVariant v = a == answers.end() ? CComVariant(LONG(0), VT_I4) : a->second;
      v.Detach(result);
    }
    return S_OK;
  }

  // The calls since the last mark.
  std::vector<std::string> Since(std::size_t mark) const {
    // mark is an earlier calls.size() and must not exceed the present one; an equal mark gives an
    // empty list.
    return {calls.begin() + std::ptrdiff_t(mark), calls.end()};
  }

  std::map<std::string, CComVariant> answers;
  std::vector<std::string> calls;
  Hook hook;

 private:
  static std::string Name(DISPID id, char kind) {
    struct Entry {
      DISPID id;
      char kind;
      const char* name;
    };
    // The description is included with macros that turn each method, get and put into one entry
    // and the rest into nothing. The kind is part of the key because a property's get and put can
    // share one DISPID.
    static const Entry table[] = {
#define COMRT_DUAL_INTERFACE(base, guid, help)
#define COMRT_INTERFACE(base, guid, help)
#define COMRT_END_INTERFACE
#define COMRT_METHOD(dispid, name, help, ...) {dispid, 'M', #name},
#define COMRT_PROPGET(dispid, name, help, ...) {dispid, 'G', #name},
#define COMRT_PROPPUT(dispid, name, help, ...) {dispid, 'P', #name},
#define COMRT_COCLASS(...)
#define COMRT_LIBRARY(...)
#define COMRT_LIB_INTERFACE(...)
#define COMRT_LIB_COCLASS(...)
#define COMRT_END_LIBRARY
// clang-format off
#include "LayoutEngine.desc.inc"
#include "comrt/detail/describe_reset.h"
        // clang-format on
    };
    for (const Entry& e : table) {
      if (e.id == id && e.kind == kind) return e.name;
    }
    return "#" + std::to_string(id);
  }
  static std::string Text(const VARIANT& v) {
    switch (v.vt) {
      case VT_BSTR:
        // A null BSTR has length 0 and becomes empty text.
        return comrt::to_utf8(
            std::u16string_view(v.bstrVal ? v.bstrVal : u"", SysStringLen(v.bstrVal)));
      case VT_I2:
        return std::to_string(v.iVal);
      case VT_I4:
        return std::to_string(v.lVal);
      case VT_BOOL:
        return v.boolVal ? "1" : "0";
      default:
        return "?";
    }
  }
  ULONG m_refs = 1;
};

#endif
