// The trace line of every method of the component's interfaces, made from
// their description (Corvanta400.desc.inc), so that a method whose
// parameters change there traces its new list:
//
//   return frame.Finish(pbStatus, report, Log(), m_lResetCount, [&] {
//     return method_trace::TraceOf<IMDInvoiceRequest>::SetHeader::Line(
//         frame.hr, bstrSenderEanParty, bstrIntermediateEanParty, bstrRecipientEanParty,
//         ePrintOut);
//   });
//
// gives "<hr>\tIMDInvoiceRequest\tSetHeader\t%ls\t%ls\t%ls\t%d" filled in:
// the result, the interface, the method (get_X, put_X and putref_X for a
// property), then one TAB-separated field per parameter in the order of the
// description: %d for an integer or an enumeration, %f for a DOUBLE, FLOAT
// or DATE, %ls for a BSTR and %x for an interface pointer. An [out] or
// [retval] parameter shows the value handed out (the caller passes that
// value, not the pointer); a VARIANT_BOOL [retval] is the call's status,
// which the result already says, and has no field.
//
// Line takes exactly one value per field, each of the field's kind (a
// number, a floating value, a text, a pointer), or does not compile.
// InputsLine takes the [in] parameters only, for a call that ends before it
// makes any of its outputs.
#ifndef CORVANTA_MODEL_METHODTRACE_H
#define CORVANTA_MODEL_METHODTRACE_H

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>

#include "Corvanta400.h"
#include "comrt/format.hpp"
#include "comrt/types.h"

namespace method_trace {

// What one parameter shows in the line.
enum class Field : char { None, Number, Real, Text, Pointer };

template <class T>
constexpr Field FieldOf() {
  using V = std::remove_cv_t<T>;
  if constexpr (std::is_same_v<V, BSTR>) {
    return Field::Text;
  } else if constexpr (std::is_floating_point_v<V>) {
    return Field::Real;
  } else if constexpr (std::is_pointer_v<V>) {
    return Field::Pointer;
  } else {
    static_assert(std::is_integral_v<V> || std::is_enum_v<V>, "a type the trace cannot show");
    return Field::Number;
  }
}

template <class T>
struct In {
  static constexpr Field field = FieldOf<T>();
  static constexpr bool input = true;
};

template <class T>
struct Out {
  static constexpr Field field = FieldOf<std::remove_pointer_t<T>>();
  static constexpr bool input = false;
};

template <class T>
struct Retval {
  using Value = std::remove_pointer_t<T>;
  static constexpr Field field =
      std::is_same_v<Value, VARIANT_BOOL> ? Field::None : FieldOf<Value>();
  static constexpr bool input = false;
};

// A name as a template argument.
template <std::size_t N>
struct Name {
  constexpr Name(const char (&s)[N]) {
    for (std::size_t i = 0; i < N; ++i) text[i] = s[i];
  }
  constexpr std::string_view view() const { return {text, N - 1}; }
  char text[N]{};
};

constexpr std::string_view Conversion(Field field) {
  switch (field) {
    case Field::Number:
      return "%d";
    case Field::Real:
      return "%f";
    case Field::Text:
      return "%ls";
    case Field::Pointer:
      return "%x";
    case Field::None:
      break;
  }
  return "";
}

template <class V>
constexpr bool IsText = std::is_convertible_v<const V&, std::u16string_view> ||
                        std::is_convertible_v<const V&, std::string_view>;

// Whether a value of type V may fill a field.
template <class V>
constexpr bool Fits(Field field) {
  using D = std::decay_t<V>;
  switch (field) {
    case Field::Number:
      return std::is_integral_v<D> || std::is_enum_v<D>;
    case Field::Real:
      return std::is_floating_point_v<D>;
    case Field::Text:
      return IsText<D>;
    case Field::Pointer:
      return std::is_null_pointer_v<D> || (std::is_pointer_v<D> && !IsText<D>);
    case Field::None:
      break;
  }
  return false;
}

template <std::size_t N, class... V>
constexpr bool AllFit([[maybe_unused]] const std::array<Field, N>& fields) {
  [[maybe_unused]] std::size_t i = 0;
  return (Fits<V>(fields[i++]) && ...);
}

// The fields of a parameter list, all of them or the [in] ones only.
template <bool InputsOnly, class... Params>
constexpr auto FieldsOf() {
  constexpr std::size_t count =
      (std::size_t{0} + ... + (Params::field != Field::None && (!InputsOnly || Params::input)));
  std::array<Field, count> fields{};
  [[maybe_unused]] std::size_t i = 0;
  ((Params::field != Field::None && (!InputsOnly || Params::input) ? fields[i++] = Params::field
                                                                   : Field::None),
   ...);
  return fields;
}

// "%d\t<interface>\t<member>" and a conversion per field.
template <std::size_t Capacity>
struct Format {
  constexpr void Append(std::string_view s) {
    for (char c : s) text[size++] = c;
  }
  constexpr std::string_view view() const { return {text.data(), size}; }
  std::array<char, Capacity> text{};
  std::size_t size = 0;
};

template <Name Interface, Name Member, auto Fields>
constexpr auto FormatOf() {
  constexpr std::size_t capacity = [] {
    std::size_t size = 3 + Interface.view().size() + 1 + Member.view().size();
    for (Field field : Fields) size += 1 + Conversion(field).size();
    return size;
  }();
  Format<capacity> format;
  format.Append("%d\t");
  format.Append(Interface.view());
  format.Append("\t");
  format.Append(Member.view());
  for (Field field : Fields) {
    format.Append("\t");
    format.Append(Conversion(field));
  }
  return format;
}

template <Name Interface, Name Member, class... Params>
struct Method {
  static constexpr auto kFields = FieldsOf<false, Params...>();
  static constexpr auto kInputFields = FieldsOf<true, Params...>();
  static constexpr auto kFormat = FormatOf<Interface, Member, kFields>();
  static constexpr auto kInputFormat = FormatOf<Interface, Member, kInputFields>();

  template <class... V>
  static std::string Line(HRESULT hr, const V&... values) {
    static_assert(sizeof...(V) == kFields.size(), "one value per described parameter");
    static_assert(AllFit<kFields.size(), V...>(kFields), "a value of another kind than described");
    return comrt::format_utf8(kFormat.view(), hr, values...);
  }

  template <class... V>
  static std::string InputsLine(HRESULT hr, const V&... values) {
    static_assert(sizeof...(V) == kInputFields.size(), "one value per described [in] parameter");
    static_assert(AllFit<kInputFields.size(), V...>(kInputFields),
                  "a value of another kind than described");
    return comrt::format_utf8(kInputFormat.view(), hr, values...);
  }
};

// TraceOf<I>::<member>, one per method and property accessor of I.
template <class I>
struct TraceOf;

}  // namespace method_trace

#pragma push_macro("IN")
#pragma push_macro("OUT")
#pragma push_macro("RETVAL")
#include "comrt/detail/describe_reset.h"
#undef COMRT_INTERFACE
#undef COMRT_DUAL_INTERFACE
#undef COMRT_METHOD
#undef COMRT_RESERVED
#undef COMRT_PROPGET
#undef COMRT_PROPPUT
#undef COMRT_PROPPUTREF
#undef COMRT_END_INTERFACE
#undef IN
#undef OUT
#undef RETVAL
#define CORVANTA_TRACE_OF_ \
  template <>              \
  struct TraceOf<::COMRT_IFACE> {
#define CORVANTA_TRACE_MEMBER_(member, ...) \
  using member = Method<COMRT_STR(COMRT_IFACE), #member __VA_OPT__(, ) __VA_ARGS__>;
#define COMRT_INTERFACE(base, guid, help) CORVANTA_TRACE_OF_
#define COMRT_DUAL_INTERFACE(base, guid, help) CORVANTA_TRACE_OF_
#define COMRT_METHOD(dispid, name, help, ...) CORVANTA_TRACE_MEMBER_(name, __VA_ARGS__)
#define COMRT_RESERVED(dispid, name)
#define COMRT_PROPGET(dispid, name, help, ...) CORVANTA_TRACE_MEMBER_(get_##name, __VA_ARGS__)
#define COMRT_PROPPUT(dispid, name, help, ...) CORVANTA_TRACE_MEMBER_(put_##name, __VA_ARGS__)
#define COMRT_PROPPUTREF(dispid, name, help, ...) CORVANTA_TRACE_MEMBER_(putref_##name, __VA_ARGS__)
#define COMRT_END_INTERFACE \
  }                         \
  ;
#define IN(type, name) In<type>
#define OUT(type, name) Out<type>
#define RETVAL(type, name) Retval<type>
#define COMRT_DESCRIPTION "Corvanta400.desc.inc"
namespace method_trace {
#include COMRT_DESCRIPTION
}
#undef CORVANTA_TRACE_OF_
#undef CORVANTA_TRACE_MEMBER_
#include "comrt/detail/describe_clear.h"

#endif
