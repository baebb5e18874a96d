// Dispatch tables and type-library descriptions from a description file.
// C++ only; for servers, which implement the interfaces.
//
//     #include "sample.h"          // the declarations (comrt/describe.h)
//     #define COMRT_DESCRIPTION "sample.desc.inc"
//     #include "comrt/describe_dispatch.hpp"
//
// makes, in namespace comrt:
//   described<I>::desc                an InterfaceDesc per interface (members in
//                                     slot order; Invoke thunks for dual ones)
//   described<E>::desc                an EnumDesc per enumeration
//   coclasses::<C>::desc              a CoClassDesc per class
//   typelibs::<L>::desc               a TypeLibDesc per library
// A description mistake (a DISPID used twice, get and put of one property
// with different DISPIDs, RETVAL not last, a type Automation cannot carry
// in a dual interface, IN with a pointer to a value or OUT without one)
// stops the compilation here.

#include "comrt/detail/describe_support.h"
#include "comrt/dispatch.hpp"

#ifdef COMRT_DESCRIPTION
#pragma push_macro("IN")
#pragma push_macro("OUT")
#pragma push_macro("RETVAL")

// Every pass reads the description inside namespace comrt; the described
// types themselves live in the global namespace.

// 1. The parameter lists, one array per member, closed by an empty entry.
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
// COMRT_IFACE is expanded where the description uses it, so it must name the current interface
// from the opening word through COMRT_END_INTERFACE. The leading :: finds that interface in the
// global namespace although the pass is read inside comrt.
#define COMRT_DESCRIBE_PARAMS_ \
  template <>                  \
  struct params_of<::COMRT_IFACE> {
// The array takes the member's C++ name, which lets pass 2 find it as params_::member. __VA_OPT__
// drops the comma when there are no parameters, and the closing entry keeps such an array from
// having length zero: two parameters make three entries, none makes one.
#define COMRT_DESCRIBE_PARAM_LIST_(member, ...) \
  static constexpr ParamDesc member[] = {__VA_ARGS__ __VA_OPT__(, ) ParamDesc{}};
#define COMRT_INTERFACE(base, guid, help) COMRT_DESCRIBE_PARAMS_
// Same expansion as for a plain interface, because being dual makes no difference until thunks and
// checks are made in pass 2.
#define COMRT_DUAL_INTERFACE(base, guid, help) COMRT_DESCRIBE_PARAMS_
// A reserved slot also arrives here, through the COMRT_RESERVED of describe_reset.h, with an empty
// parameter list.
#define COMRT_METHOD(dispid, name, help, ...) COMRT_DESCRIBE_PARAM_LIST_(name, __VA_ARGS__)
// The prefix keeps the arrays of one property apart within params_of and matches the accessor's
// C++ name, so pass 2 can use one token for array, slot and method.
#define COMRT_PROPGET(dispid, name, help, ...) COMRT_DESCRIBE_PARAM_LIST_(get_##name, __VA_ARGS__)
#define COMRT_PROPPUT(dispid, name, help, ...) COMRT_DESCRIBE_PARAM_LIST_(put_##name, __VA_ARGS__)
#define COMRT_PROPPUTREF(dispid, name, help, ...) \
  COMRT_DESCRIBE_PARAM_LIST_(putref_##name, __VA_ARGS__)
#define COMRT_END_INTERFACE \
  }                         \
  ;
// The type goes in twice, as a C++ type and as its spelling, because DATE and double are one C++
// type: IN(DATE, d) yields VT_DATE, IN(double, d) yields VT_R8. The # takes the type as written in
// the description, before macro expansion.
#define IN(type, name) ::comrt::disp::make_param<type, ::comrt::ParamDir::in>(COMRT_U(#name), #type)
// The type is written with its pointer. For OUT(DATE*, d), make_param removes the star from both
// type and spelling, so the entry describes the DATE pointed at. That the type really is a pointer
// is checked later, by direction_fits in the thunk of a dual interface.
#define OUT(type, name) \
  ::comrt::disp::make_param<type, ::comrt::ParamDir::out>(COMRT_U(#name), #type)
#define RETVAL(type, name) \
  ::comrt::disp::make_param<type, ::comrt::ParamDir::retval>(COMRT_U(#name), #type)
namespace comrt {
#include COMRT_DESCRIPTION
}
#undef COMRT_DESCRIBE_PARAMS_
#undef COMRT_DESCRIBE_PARAM_LIST_

// 2. The member tables and the interface descriptions.
#include "comrt/detail/describe_reset.h"
#undef COMRT_INTERFACE
#undef COMRT_DUAL_INTERFACE
#undef COMRT_METHOD
#undef COMRT_PROPGET
#undef COMRT_PROPPUT
#undef COMRT_PROPPUTREF
#undef COMRT_END_INTERFACE
// COMRT_END_INTERFACE takes no arguments, so base, dual and help are parked here as members for it
// to read. The braces of members stay open, and the member words that follow supply its rows.
#define COMRT_DESCRIBE_MEMBERS_(base, dual, help)           \
  template <>                                               \
  struct described<::COMRT_IFACE> {                         \
    using self_ = ::COMRT_IFACE;                            \
    using base_ = base;                                     \
    using params_ = params_of<::COMRT_IFACE>;               \
    static constexpr bool dual_ = dual;                     \
    static constexpr const char16_t* help_ = COMRT_U(help); \
    static constexpr MemberDesc members[] = {
// One row of the table. The count leaves out the closing entry, so an array of three gives
// param_count 2. The slot comes from the interface's own vtbl_slot constant, not from the row's
// position. The parameter array is also a template argument of the thunk, which lets Thunk check
// directions at compile time.
#define COMRT_DESCRIBE_MEMBER_(dispid, kind, member, name, help)    \
  MemberDesc{(dispid),                                              \
             MemberKind::kind,                                      \
             COMRT_U(#name),                                        \
             COMRT_U(help),                                         \
             params_::member,                                       \
             static_cast<uint16_t>(std::size(params_::member) - 1), \
             static_cast<uint16_t>(self_::vtbl_slot::member),       \
             ::comrt::disp::thunk_for<dual_, &self_::member, params_::member>()},
#define COMRT_INTERFACE(base, guid, help) COMRT_DESCRIBE_MEMBERS_(base, false, help)
#define COMRT_DUAL_INTERFACE(base, guid, help) COMRT_DESCRIBE_MEMBERS_(base, true, help)
#define COMRT_METHOD(dispid, name, help, ...) \
  COMRT_DESCRIBE_MEMBER_(dispid, method, name, name, help)
// The row is named without the prefix, so the accessors of one property share a name, and
// members_consistent then demands one DISPID and different kinds. In a dual interface, get and put
// of Name both with DISPID 3 pass; 3 and 4 fail the static_assert.
#define COMRT_PROPGET(dispid, name, help, ...) \
  COMRT_DESCRIBE_MEMBER_(dispid, propget, get_##name, name, help)
#define COMRT_PROPPUT(dispid, name, help, ...) \
  COMRT_DESCRIBE_MEMBER_(dispid, propput, put_##name, name, help)
#define COMRT_PROPPUTREF(dispid, name, help, ...) \
  COMRT_DESCRIBE_MEMBER_(dispid, propputref, putref_##name, name, help)
// The empty row closes the table and keeps it valid for an interface without members of its own.
// member_count leaves that row out, while slot_count includes inherited slots: two methods on top
// of IDispatch give 2 and 9. A described base must come earlier, since described_base takes the
// address of its desc. The dispatch flag follows from inheritance, so an interface can have it set
// without being dual.
#define COMRT_END_INTERFACE                                                                       \
  MemberDesc {}                                                                                   \
  }                                                                                               \
  ;                                                                                               \
  static_assert(::comrt::disp::members_consistent(members, dual_),                                \
                "description of " COMRT_STR(COMRT_IFACE) ": DISPIDs, RETVAL or types are wrong"); \
  static constexpr InterfaceDesc desc{COMRT_U(COMRT_STR(COMRT_IFACE)),                            \
                                      &::COMRT_CAT(IID_, COMRT_IFACE),                            \
                                      help_,                                                      \
                                      ::comrt::disp::described_base<base_>(),                     \
                                      std::is_base_of_v<IDispatch, self_>,                        \
                                      dual_,                                                      \
                                      members,                                                    \
                                      static_cast<uint16_t>(std::size(members) - 1),              \
                                      static_cast<uint16_t>(self_::vtbl_slot::count_)};           \
  }                                                                                               \
  ;
namespace comrt {
#include COMRT_DESCRIPTION
}
#undef COMRT_DESCRIBE_MEMBERS_
#undef COMRT_DESCRIBE_MEMBER_

// 3. Enumerations, classes and libraries.
#include "comrt/detail/describe_reset.h"
#undef COMRT_ENUM
#undef COMRT_ENUM_VALUE
#undef COMRT_END_ENUM
#undef COMRT_COCLASS
#undef COMRT_LIBRARY
#undef COMRT_LIB_INTERFACE
#undef COMRT_LIB_ENUM
#undef COMRT_LIB_COCLASS
#undef COMRT_END_LIBRARY
// Enumerations specialise the same template as interfaces. Name and help are kept as members
// because COMRT_END_ENUM has no arguments.
#define COMRT_ENUM(name, help)                               \
  template <>                                                \
  struct described<::name> {                                 \
    static constexpr const char16_t* name_ = COMRT_U(#name); \
    static constexpr const char16_t* help_ = COMRT_U(help);  \
    static constexpr EnumValueDesc values[] = {
// The cast is needed because braces reject a narrowing constant: 0x80000000 does not fit a LONG
// and is stored as -2147483648.
#define COMRT_ENUM_VALUE(name, value) EnumValueDesc{COMRT_U(#name), static_cast<LONG>(value)},
#define COMRT_END_ENUM                                                          \
  EnumValueDesc {}                                                              \
  }                                                                             \
  ;                                                                             \
  static constexpr EnumDesc desc{name_, help_, values,                          \
                                 static_cast<uint16_t>(std::size(values) - 1)}; \
  }                                                                             \
  ;
// Complete in one word, with no closing counterpart. The default interface must be described, and
// its desc already exists because pass 2 has finished. The separate namespace lets a class and a
// library share a name.
#define COMRT_COCLASS(name, guid, help, creatable, default_interface)                           \
  namespace coclasses {                                                                         \
  struct name {                                                                                 \
    static constexpr CoClassDesc desc{COMRT_U(#name), &::CLSID_##name, COMRT_U(help),           \
                                      (creatable) != 0, &described<::default_interface>::desc}; \
  };                                                                                            \
  }
// Leaves the namespace, the struct and the entries array open until COMRT_END_LIBRARY, so just the
// COMRT_LIB_ words belong in between.
#define COMRT_LIBRARY(name, guid, major, minor, help)        \
  namespace typelibs {                                       \
  struct name {                                              \
    static constexpr const char16_t* name_ = COMRT_U(#name); \
    static constexpr const GUID* libid_ = &::LIBID_##name;   \
    static constexpr WORD major_ = (major);                  \
    static constexpr WORD minor_ = (minor);                  \
    static constexpr const char16_t* help_ = COMRT_U(help);  \
    static constexpr LibEntry entries[] = {
// The position of the pointer tells the kind of entry, so the order must match the fields of
// LibEntry. Interfaces come from pass 2 and may stand anywhere in the description.
#define COMRT_LIB_INTERFACE(name) LibEntry{&described<::name>::desc, nullptr, nullptr},
#define COMRT_LIB_ENUM(name) LibEntry{nullptr, &described<::name>::desc, nullptr},
// Classes are made in this same pass, so a class must be described before the library that lists
// it; the same holds for enumerations.
#define COMRT_LIB_COCLASS(name) LibEntry{nullptr, nullptr, &coclasses::name::desc},
// The last brace closes namespace typelibs, opened by COMRT_LIBRARY. desc has static storage, so
// its address can serve as the template argument of module_type_library, and TypeLibRegistration
// can hold a reference to it.
#define COMRT_END_LIBRARY                                                           \
  LibEntry {}                                                                       \
  }                                                                                 \
  ;                                                                                 \
  static constexpr TypeLibDesc desc{name_,                                          \
                                    libid_,                                         \
                                    major_,                                         \
                                    minor_,                                         \
                                    help_,                                          \
                                    entries,                                        \
                                    static_cast<uint16_t>(std::size(entries) - 1)}; \
  }                                                                                 \
  ;                                                                                 \
  }
namespace comrt {
#include COMRT_DESCRIPTION
}

#include "comrt/detail/describe_clear.h"
#endif  // COMRT_DESCRIPTION
