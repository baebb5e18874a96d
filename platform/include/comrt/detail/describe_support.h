/* What every description pass needs: the GUID form, token helpers, the
 * inherited slots of the C form and the slot helpers of C++. */
#ifndef COMRT_DETAIL_DESCRIBE_SUPPORT_H
#define COMRT_DETAIL_DESCRIBE_SUPPORT_H

#include "comrt/com.h"
#include "comrt/oleauto.h"
#include "comrt/types.h"

#define COMRT_GUID(l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8)           \
  {                                                                     \
    (l), (w1), (w2), { (b1), (b2), (b3), (b4), (b5), (b6), (b7), (b8) } \
  }
#define COMRT_CREATABLE 1
#define COMRT_NONCREATABLE 0

#define COMRT_CAT_(a, b) a##b
#define COMRT_CAT(a, b) COMRT_CAT_(a, b)
#define COMRT_STR_(x) #x
#define COMRT_STR(x) COMRT_STR_(x)
#define COMRT_U_(s) u##s
#define COMRT_U(s) COMRT_U_(s)

/* The inherited slots of the C form, by base. */
#define COMRT_C_SLOTS_IUnknown(I)                                                      \
  HRESULT(STDMETHODCALLTYPE* QueryInterface)(I * This, REFIID riid, void** ppvObject); \
  ULONG(STDMETHODCALLTYPE* AddRef)(I * This);                                          \
  ULONG(STDMETHODCALLTYPE* Release)(I * This);
#define COMRT_C_SLOTS_IDispatch(I)                                                                 \
  COMRT_C_SLOTS_IUnknown(I)                                                                        \
      HRESULT(STDMETHODCALLTYPE* GetTypeInfoCount)(I * This, UINT * pctinfo);                      \
  HRESULT(STDMETHODCALLTYPE* GetTypeInfo)(I * This, UINT iTInfo, LCID lcid, ITypeInfo * *ppTInfo); \
  HRESULT(STDMETHODCALLTYPE* GetIDsOfNames)                                                        \
  (I * This, REFIID riid, LPOLESTR * rgszNames, UINT cNames, LCID lcid, DISPID * rgDispId);        \
  HRESULT(STDMETHODCALLTYPE* Invoke)                                                               \
  (I * This, DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS * pDispParams,   \
   VARIANT * pVarResult, EXCEPINFO * pExcepInfo, UINT * puArgErr);

#ifdef __cplusplus
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace comrt {

/* The number of vtable slots of an interface, its inherited ones included. */
template <class I>
constexpr unsigned vtbl_slot_count() {
  if constexpr (std::is_same_v<I, IUnknown>) {
    return 3;
  } else if constexpr (std::is_same_v<I, IDispatch>) {
    return 7;
  } else {
    return I::vtbl_slot::count_;
  }
}

/* The vtable slot a pointer to a virtual member function designates, read
 * from its Itanium C++ ABI form (1 + the byte offset of the vtable entry);
 * SIZE_MAX for a function that is not virtual. Only for tests: the slots
 * themselves are the constants I::vtbl_slot::<method>. */
template <class C, class R, class... A>
std::size_t vtbl_slot_of(R (C::*pmf)(A...)) noexcept {
  static_assert(sizeof(pmf) == 2 * sizeof(std::ptrdiff_t), "Itanium member pointer expected");
  std::ptrdiff_t words[2];
  std::memcpy(words, &pmf, sizeof words);
  if ((words[0] & 1) == 0) return SIZE_MAX;
  return static_cast<std::size_t>(words[0] - 1) / sizeof(void*);
}

/* Bases that answer E_NOTIMPL, made per interface by comrt/describe.h and
 * reached through comrt::VtableOnly<I> and comrt::NotImplemented<I>. Each
 * level derives from its base interface's level; Top is the interface the
 * chain ends in. */
template <class I, class Top>
struct reserved_methods;
template <class I, class Top>
struct not_implemented_methods;

/* IDispatch of an interface that nobody reaches by name. */
template <class Top>
struct no_dispatch_methods : Top {
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                   UINT*) override {
    return E_NOTIMPL;
  }
};

template <class Top>
struct reserved_methods<IUnknown, Top> : Top {};
template <class Top>
struct reserved_methods<IDispatch, Top> : no_dispatch_methods<Top> {};
template <class Top>
struct not_implemented_methods<IUnknown, Top> : Top {};
template <class Top>
struct not_implemented_methods<IDispatch, Top> : no_dispatch_methods<Top> {};

/* I with its IDispatch part and its reserved slots answering E_NOTIMPL: the
 * base of an object reached only through its vtable. */
template <class I>
using VtableOnly = reserved_methods<I, I>;
/* I with every method answering E_NOTIMPL: the base of a fake in a test. */
template <class I>
using NotImplemented = not_implemented_methods<I, I>;

}  // namespace comrt
#endif

#endif
