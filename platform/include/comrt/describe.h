/* Interfaces, enumerations, classes and type libraries, each described once.
 * Plain C and C++.
 *
 * A description file lists the types in the vocabulary below. A header makes
 * the declarations from it by naming the file and including this header:
 *
 *     #define COMRT_DESCRIPTION "sample.desc.inc"
 *     #include "comrt/describe.h"
 *
 * In C++ that declares, per interface, the abstract class (methods in slot
 * order, no virtual destructor, `static const IID& iid()`), the constant
 * IID_<I> with C linkage, `I::vtbl_slot::<method>` (the vtable slot of each
 * method, as constants) and comrt::vtbl_mismatches(const I*) for tests; per
 * enumeration a 32-bit enum; per class CLSID_<C>; per library LIBID_<L>.
 * It also makes two bases to implement an interface on:
 * comrt::VtableOnly<I>, I with its IDispatch part and its reserved slots
 * answering E_NOTIMPL, for objects reached only through their vtables; and
 * comrt::NotImplemented<I>, I with every method answering E_NOTIMPL, for
 * fakes in tests that override the few methods they play.
 * In C it declares the same types as structs whose first member is
 * `const <I>Vtbl* lpVtbl`, the Vtbl listing the inherited slots first, each
 * function taking `<I>* This`; the identifiers are declared extern, and one
 * C file of the program defines them by defining COMRT_INIT_GUIDS before it
 * includes the header. (In C++ the identifiers need no definition file.)
 * Servers make the dispatch tables and type information from the same file
 * with comrt/describe_dispatch.hpp.
 *
 * The vocabulary (a description file has no include guard: it is read once
 * per pass):
 *
 *   #define COMRT_IFACE IName          -- names the interface that follows
 *   COMRT_DUAL_INTERFACE(Base, guid, "help")   or   COMRT_INTERFACE(Base, guid, "help")
 *     COMRT_METHOD(dispid, Name, "help", params...)      -> HRESULT Name(params)
 *     COMRT_RESERVED(dispid, Name)                       -> HRESULT Name(), a slot kept
 *                                                           for a caller's layout that
 *                                                           answers E_NOTIMPL
 *     COMRT_PROPGET(dispid, Name, "help", params...)     -> HRESULT get_Name(params)
 *     COMRT_PROPPUT(dispid, Name, "help", params...)     -> HRESULT put_Name(params)
 *     COMRT_PROPPUTREF(dispid, Name, "help", params...)  -> HRESULT putref_Name(params)
 *   COMRT_END_INTERFACE
 *   #undef COMRT_IFACE
 *
 *   params: IN(type, name), OUT(type*, name), RETVAL(type*, name)
 *
 *   COMRT_ENUM(EName, "help")
 *     COMRT_ENUM_VALUE(enValue, number)
 *   COMRT_END_ENUM
 *
 *   COMRT_COCLASS(CName, guid, "help", COMRT_CREATABLE or COMRT_NONCREATABLE, IDefault)
 *
 *   COMRT_LIBRARY(LName, guid, major, minor, "help")
 *     COMRT_LIB_INTERFACE(IName)  COMRT_LIB_ENUM(EName)  COMRT_LIB_COCLASS(CName)
 *   COMRT_END_LIBRARY
 *
 *   guid: COMRT_GUID(0x12345678, 0x1234, 0x1234, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0)
 *         for {12345678-1234-1234-1234-56789ABCDEF0}
 *
 * Rules: Base is IUnknown, IDispatch or an interface described before (in C
 * only IUnknown and IDispatch). Methods are declared in slot order: the
 * first one takes the slot after the base's last. Types are declared before
 * they are used (enumerations before the interfaces that take them); the
 * library lists its types in library order. A dual interface takes only
 * Automation types: BSTR, LONG, SHORT, VARIANT_BOOL, LONGLONG, FLOAT,
 * DOUBLE, DATE, VARIANT, described enumerations (carried as VT_I4) and
 * interface pointers, and pointers to these for OUT and RETVAL; RETVAL only
 * as the last parameter. The interface name is given by COMRT_IFACE because
 * C has no other way to name the This type of each member. */

#include "comrt/detail/describe_support.h"

/* ---- The passes over one description ---------------------------------------- */
#ifdef COMRT_DESCRIPTION
#pragma push_macro("IN")
#pragma push_macro("OUT")
#pragma push_macro("RETVAL")

#ifdef __cplusplus

/* 1. Interface names, so that interfaces can refer to each other. */
#include "comrt/detail/describe_reset.h"
#undef COMRT_INTERFACE
#undef COMRT_DUAL_INTERFACE
#define COMRT_INTERFACE(base, guid, help) struct COMRT_IFACE;
#define COMRT_DUAL_INTERFACE(base, guid, help) struct COMRT_IFACE;
#include COMRT_DESCRIPTION

/* 2. Enumerations, 32 bits wide as Automation carries them. */
#include "comrt/detail/describe_reset.h"
#undef COMRT_ENUM
#undef COMRT_ENUM_VALUE
#undef COMRT_END_ENUM
#define COMRT_ENUM(name, help) enum name : LONG {
#define COMRT_ENUM_VALUE(name, value) name = (value),
#define COMRT_END_ENUM \
  }                    \
  ;
#include COMRT_DESCRIPTION

/* 3. Identifiers, with C linkage. */
#include "comrt/detail/describe_reset.h"
#undef COMRT_INTERFACE
#undef COMRT_DUAL_INTERFACE
#undef COMRT_COCLASS
#undef COMRT_LIBRARY
#define COMRT_DESCRIBE_ID_(type, name, ...) \
  extern "C" {                              \
  inline constexpr type name = __VA_ARGS__; \
  }
#define COMRT_INTERFACE(base, guid, help) \
  COMRT_DESCRIBE_ID_(IID, COMRT_CAT(IID_, COMRT_IFACE), guid)
#define COMRT_DUAL_INTERFACE(base, guid, help) \
  COMRT_DESCRIBE_ID_(IID, COMRT_CAT(IID_, COMRT_IFACE), guid)
#define COMRT_COCLASS(name, guid, help, creatable, default_interface) \
  COMRT_DESCRIBE_ID_(CLSID, CLSID_##name, guid)
#define COMRT_LIBRARY(name, guid, major, minor, help) COMRT_DESCRIBE_ID_(GUID, LIBID_##name, guid)
#include COMRT_DESCRIPTION
#undef COMRT_DESCRIBE_ID_

/* 4. The abstract classes. */
#include "comrt/detail/describe_reset.h"
#undef COMRT_INTERFACE
#undef COMRT_DUAL_INTERFACE
#undef COMRT_METHOD
#undef COMRT_PROPGET
#undef COMRT_PROPPUT
#undef COMRT_PROPPUTREF
#undef COMRT_END_INTERFACE
#define COMRT_DESCRIBE_CLASS_(base)                                           \
  struct COMRT_IFACE : base {                                                 \
    static const IID& iid() noexcept { return COMRT_CAT(IID_, COMRT_IFACE); } \
    struct vtbl_slot;
#define COMRT_INTERFACE(base, guid, help) COMRT_DESCRIBE_CLASS_(base)
#define COMRT_DUAL_INTERFACE(base, guid, help) COMRT_DESCRIBE_CLASS_(base)
#define COMRT_METHOD(dispid, name, help, ...) \
  virtual HRESULT STDMETHODCALLTYPE name(__VA_ARGS__) = 0;
#define COMRT_PROPGET(dispid, name, help, ...) \
  virtual HRESULT STDMETHODCALLTYPE get_##name(__VA_ARGS__) = 0;
#define COMRT_PROPPUT(dispid, name, help, ...) \
  virtual HRESULT STDMETHODCALLTYPE put_##name(__VA_ARGS__) = 0;
#define COMRT_PROPPUTREF(dispid, name, help, ...) \
  virtual HRESULT STDMETHODCALLTYPE putref_##name(__VA_ARGS__) = 0;
#define COMRT_END_INTERFACE \
  }                         \
  ;
#include COMRT_DESCRIPTION
#undef COMRT_DESCRIBE_CLASS_

/* 5. The slot of every method, counted on from the base's last slot. */
#include "comrt/detail/describe_reset.h"
#undef COMRT_INTERFACE
#undef COMRT_DUAL_INTERFACE
#undef COMRT_METHOD
#undef COMRT_PROPGET
#undef COMRT_PROPPUT
#undef COMRT_PROPPUTREF
#undef COMRT_END_INTERFACE
#define COMRT_DESCRIBE_SLOTS_(base) \
  struct COMRT_IFACE::vtbl_slot {   \
    enum : unsigned { base_slot_ = ::comrt::vtbl_slot_count<base>() - 1,
#define COMRT_INTERFACE(base, guid, help) COMRT_DESCRIBE_SLOTS_(base)
#define COMRT_DUAL_INTERFACE(base, guid, help) COMRT_DESCRIBE_SLOTS_(base)
#define COMRT_METHOD(dispid, name, help, ...) name,
#define COMRT_PROPGET(dispid, name, help, ...) get_##name,
#define COMRT_PROPPUT(dispid, name, help, ...) put_##name,
#define COMRT_PROPPUTREF(dispid, name, help, ...) putref_##name,
#define COMRT_END_INTERFACE \
  count_                    \
  }                         \
  ;                         \
  }                         \
  ;
#include COMRT_DESCRIPTION
#undef COMRT_DESCRIBE_SLOTS_

/* 6. A check of the slot constants against the real vtable, for tests. */
#include "comrt/detail/describe_reset.h"
#undef COMRT_INTERFACE
#undef COMRT_DUAL_INTERFACE
#undef COMRT_METHOD
#undef COMRT_PROPGET
#undef COMRT_PROPPUT
#undef COMRT_PROPPUTREF
#undef COMRT_END_INTERFACE
#define COMRT_DESCRIBE_CHECK_                                              \
  namespace comrt {                                                        \
  [[maybe_unused]] inline unsigned vtbl_mismatches(const ::COMRT_IFACE*) { \
    using self_ = ::COMRT_IFACE;                                           \
    unsigned bad = 0;
#define COMRT_DESCRIBE_CHECK_ONE_(member) \
  bad += ::comrt::vtbl_slot_of(&self_::member) != self_::vtbl_slot::member;
#define COMRT_INTERFACE(base, guid, help) COMRT_DESCRIBE_CHECK_
#define COMRT_DUAL_INTERFACE(base, guid, help) COMRT_DESCRIBE_CHECK_
#define COMRT_METHOD(dispid, name, help, ...) COMRT_DESCRIBE_CHECK_ONE_(name)
#define COMRT_PROPGET(dispid, name, help, ...) COMRT_DESCRIBE_CHECK_ONE_(get_##name)
#define COMRT_PROPPUT(dispid, name, help, ...) COMRT_DESCRIBE_CHECK_ONE_(put_##name)
#define COMRT_PROPPUTREF(dispid, name, help, ...) COMRT_DESCRIBE_CHECK_ONE_(putref_##name)
#define COMRT_END_INTERFACE \
  return bad;               \
  }                         \
  }
#include COMRT_DESCRIPTION
#undef COMRT_DESCRIBE_CHECK_
#undef COMRT_DESCRIBE_CHECK_ONE_

/* 7. The reserved slots answering E_NOTIMPL: comrt::VtableOnly<I>. */
#include "comrt/detail/describe_reset.h"
#undef COMRT_INTERFACE
#undef COMRT_DUAL_INTERFACE
#undef COMRT_RESERVED
#undef COMRT_END_INTERFACE
#define COMRT_DESCRIBE_RESERVED_(base) \
  namespace comrt {                    \
  template <class Top>                 \
  struct reserved_methods<::COMRT_IFACE, Top> : reserved_methods<::base, Top> {
#define COMRT_INTERFACE(base, guid, help) COMRT_DESCRIBE_RESERVED_(base)
#define COMRT_DUAL_INTERFACE(base, guid, help) COMRT_DESCRIBE_RESERVED_(base)
#define COMRT_RESERVED(dispid, name) \
  HRESULT STDMETHODCALLTYPE name() override { return E_NOTIMPL; }
#define COMRT_END_INTERFACE \
  }                         \
  ;                         \
  }
#include COMRT_DESCRIPTION

#undef COMRT_DESCRIBE_RESERVED_

/* 8. Every method answering E_NOTIMPL: comrt::NotImplemented<I>. */
#include "comrt/detail/describe_reset.h"
#undef COMRT_INTERFACE
#undef COMRT_DUAL_INTERFACE
#undef COMRT_METHOD
#undef COMRT_PROPGET
#undef COMRT_PROPPUT
#undef COMRT_PROPPUTREF
#undef COMRT_END_INTERFACE
#undef IN
#undef OUT
#undef RETVAL
#define COMRT_DESCRIBE_STUBS_(base) \
  namespace comrt {                 \
  template <class Top>              \
  struct not_implemented_methods<::COMRT_IFACE, Top> : not_implemented_methods<::base, Top> {
#define COMRT_INTERFACE(base, guid, help) COMRT_DESCRIBE_STUBS_(base)
#define COMRT_DUAL_INTERFACE(base, guid, help) COMRT_DESCRIBE_STUBS_(base)
#define COMRT_DESCRIBE_STUB_(member, ...) \
  HRESULT STDMETHODCALLTYPE member(__VA_ARGS__) override { return E_NOTIMPL; }
#define COMRT_METHOD(dispid, name, help, ...) COMRT_DESCRIBE_STUB_(name, __VA_ARGS__)
#define COMRT_PROPGET(dispid, name, help, ...) COMRT_DESCRIBE_STUB_(get_##name, __VA_ARGS__)
#define COMRT_PROPPUT(dispid, name, help, ...) COMRT_DESCRIBE_STUB_(put_##name, __VA_ARGS__)
#define COMRT_PROPPUTREF(dispid, name, help, ...) COMRT_DESCRIBE_STUB_(putref_##name, __VA_ARGS__)
#define COMRT_END_INTERFACE \
  }                         \
  ;                         \
  }
#define IN(type, name) type
#define OUT(type, name) type
#define RETVAL(type, name) type
#include COMRT_DESCRIPTION
#undef COMRT_DESCRIBE_STUBS_
#undef COMRT_DESCRIBE_STUB_

#else /* plain C */

/* 1. Interface type names. */
#include "comrt/detail/describe_reset.h"
#undef COMRT_INTERFACE
#undef COMRT_DUAL_INTERFACE
#define COMRT_INTERFACE(base, guid, help) typedef struct COMRT_IFACE COMRT_IFACE;
#define COMRT_DUAL_INTERFACE(base, guid, help) typedef struct COMRT_IFACE COMRT_IFACE;
#include COMRT_DESCRIPTION

/* 2. Enumerations. */
#include "comrt/detail/describe_reset.h"
#undef COMRT_ENUM
#undef COMRT_ENUM_VALUE
#undef COMRT_END_ENUM
#define COMRT_ENUM(name, help) enum name {
#define COMRT_ENUM_VALUE(name, value) name = (value),
#define COMRT_END_ENUM \
  }                    \
  ;
#include COMRT_DESCRIPTION

/* 3. Their type names, 32 bits wide as in C++. */
#include "comrt/detail/describe_reset.h"
#undef COMRT_ENUM
#define COMRT_ENUM(name, help) \
  typedef enum name name;      \
  _Static_assert(sizeof(name) == 4, #name " must be 32 bits wide");
#include COMRT_DESCRIPTION

/* 4. Identifiers. */
#include "comrt/detail/describe_reset.h"
#undef COMRT_INTERFACE
#undef COMRT_DUAL_INTERFACE
#undef COMRT_COCLASS
#undef COMRT_LIBRARY
#ifdef COMRT_INIT_GUIDS
#define COMRT_DESCRIBE_ID_(type, name, ...) const type name = __VA_ARGS__;
#else
#define COMRT_DESCRIBE_ID_(type, name, ...) extern const type name;
#endif
#define COMRT_INTERFACE(base, guid, help) \
  COMRT_DESCRIBE_ID_(IID, COMRT_CAT(IID_, COMRT_IFACE), guid)
#define COMRT_DUAL_INTERFACE(base, guid, help) \
  COMRT_DESCRIBE_ID_(IID, COMRT_CAT(IID_, COMRT_IFACE), guid)
#define COMRT_COCLASS(name, guid, help, creatable, default_interface) \
  COMRT_DESCRIBE_ID_(CLSID, CLSID_##name, guid)
#define COMRT_LIBRARY(name, guid, major, minor, help) COMRT_DESCRIBE_ID_(GUID, LIBID_##name, guid)
#include COMRT_DESCRIPTION
#undef COMRT_DESCRIBE_ID_

/* 5. The function tables and the interface structs. */
#include "comrt/detail/describe_reset.h"
#undef COMRT_INTERFACE
#undef COMRT_DUAL_INTERFACE
#undef COMRT_METHOD
#undef COMRT_PROPGET
#undef COMRT_PROPPUT
#undef COMRT_PROPPUTREF
#undef COMRT_END_INTERFACE
#define COMRT_DESCRIBE_VTBL_(base)              \
  typedef struct COMRT_CAT(COMRT_IFACE, Vtbl) { \
    COMRT_CAT(COMRT_C_SLOTS_, base)(COMRT_IFACE)
#define COMRT_INTERFACE(base, guid, help) COMRT_DESCRIBE_VTBL_(base)
#define COMRT_DUAL_INTERFACE(base, guid, help) COMRT_DESCRIBE_VTBL_(base)
#define COMRT_METHOD(dispid, name, help, ...) \
  HRESULT(STDMETHODCALLTYPE* name)(COMRT_IFACE * This __VA_OPT__(, ) __VA_ARGS__);
#define COMRT_PROPGET(dispid, name, help, ...) \
  HRESULT(STDMETHODCALLTYPE* get_##name)(COMRT_IFACE * This __VA_OPT__(, ) __VA_ARGS__);
#define COMRT_PROPPUT(dispid, name, help, ...) \
  HRESULT(STDMETHODCALLTYPE* put_##name)(COMRT_IFACE * This __VA_OPT__(, ) __VA_ARGS__);
#define COMRT_PROPPUTREF(dispid, name, help, ...) \
  HRESULT(STDMETHODCALLTYPE* putref_##name)(COMRT_IFACE * This __VA_OPT__(, ) __VA_ARGS__);
#define COMRT_END_INTERFACE                      \
  }                                              \
  COMRT_CAT(COMRT_IFACE, Vtbl);                  \
  struct COMRT_IFACE {                           \
    const COMRT_CAT(COMRT_IFACE, Vtbl) * lpVtbl; \
  };
#include COMRT_DESCRIPTION
#undef COMRT_DESCRIBE_VTBL_

#endif /* __cplusplus */

#include "comrt/detail/describe_clear.h"
#endif /* COMRT_DESCRIPTION */
