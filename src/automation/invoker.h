#pragma once

// Builds a dispatch Invoker from a pointer to an interface member, so that the type library's
// table can name the vtable entry each DISPID calls:
//   fw::InvokerFor<&IFramewright::put_Quality>
// The arguments arrive already converted to the declared types; a trailing pointer parameter of
// a value type is the [out, retval] value and goes to the result.

#include <tuple>
#include <type_traits>
#include <utility>

#include "automation/type_description.h"

namespace fw {
namespace invoker_detail {

template <typename T, typename = void>
struct Slot;  // where a parameter type lives in a VARIANT

template <>
struct Slot<int16_t> {
  static int16_t In(const VARIANT& v) { return v.iVal; }
  static void Out(VARIANT& v, int16_t x) { v.iVal = x; }
};
template <>
struct Slot<int32_t> {
  static int32_t In(const VARIANT& v) { return v.lVal; }
  static void Out(VARIANT& v, int32_t x) { v.lVal = x; }
};
template <>
struct Slot<double> {
  static double In(const VARIANT& v) { return v.dblVal; }
  static void Out(VARIANT& v, double x) { v.dblVal = x; }
};
template <typename E>
struct Slot<E, std::enable_if_t<std::is_enum_v<E>>> {
  static E In(const VARIANT& v) { return static_cast<E>(v.lVal); }
  static void Out(VARIANT& v, E x) { v.lVal = static_cast<int32_t>(x); }
};
template <>
struct Slot<BSTR> {
  static BSTR In(const VARIANT& v) { return v.bstrVal; }
  static void Out(VARIANT& v, BSTR x) { v.bstrVal = x; }  // the result owns the string
};
template <>
struct Slot<VARIANT> {
  static void Out(VARIANT& v, VARIANT x) { v = x; }  // the result owns what x holds, type included
};
template <>
struct Slot<IUnknown*> {
  static IUnknown* In(const VARIANT& v) { return v.punkVal; }
};
template <typename I>
struct Slot<I*, std::enable_if_t<std::is_base_of_v<IDispatch, I>>> {
  static void Out(VARIANT& v, I* x) { v.pdispVal = x; }  // the result owns the reference
};

template <typename T, typename = void>
struct IsOut : std::false_type {};
template <typename T>
struct IsOut<T*, std::void_t<decltype(Slot<T>::Out)>> : std::true_type {};

template <typename C, typename... A, size_t... I>
HRESULT CallIn(C* self, HRESULT (C::*member)(A...), const VARIANT* arguments,
               std::index_sequence<I...>) {
  return (self->*member)(Slot<A>::In(arguments[I])...);
}

template <typename Out, typename C, typename... A, size_t... I>
HRESULT CallOut(C* self, HRESULT (C::*member)(A...), const VARIANT* arguments, VARIANT* result,
                std::index_sequence<I...>) {
  Out value{};
  const HRESULT hr =
      (self->*member)(Slot<std::tuple_element_t<I, std::tuple<A...>>>::In(arguments[I])..., &value);
  if (hr >= 0) Slot<Out>::Out(*result, value);
  return hr;
}

template <auto Member>
struct Call;

template <typename C, typename... A, HRESULT (C::*Member)(A...)>
struct Call<Member> {
  static HRESULT Run(IDispatch* object, const VARIANT* arguments, VARIANT* result) {
    C* self = static_cast<C*>(object);
    if constexpr (sizeof...(A) == 0) {
      return (self->*Member)();
    } else {
      using Last = std::tuple_element_t<sizeof...(A) - 1, std::tuple<A...>>;
      if constexpr (IsOut<Last>::value) {
        return CallOut<std::remove_pointer_t<Last>>(self, Member, arguments, result,
                                                    std::make_index_sequence<sizeof...(A) - 1>{});
      } else {
        return CallIn(self, Member, arguments, std::index_sequence_for<A...>{});
      }
    }
  }
};

}  // namespace invoker_detail

template <auto Member>
inline constexpr Invoker InvokerFor = &invoker_detail::Call<Member>::Run;

}  // namespace fw
