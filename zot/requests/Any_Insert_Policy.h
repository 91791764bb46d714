#ifndef ZOT_ANY_INSERT_POLICY_H
#define ZOT_ANY_INSERT_POLICY_H

// How an argument holder shows its value to request interceptors (its
// `interceptor_value`): a policy with one operation,
// `any_insert(CORBA::Any *, const T &value)`. Holders are instantiated in
// the application's stubs and skeletons, which need not link the Any
// library, so the library's own policy reaches it through the
// "AnyTypeCode_Adapter" service, and only when an interceptor asks.

#include <type_traits>
#include <utility>

#include "qel/OutputCDR.h"
#include "zot/types/AnyTypeCode_Adapter.h"

namespace ZOT {

namespace any_insert {

// The form the adapter takes a value in: booleans, characters, wide
// characters and octets in their CDR wrappers (they share C++ types with
// the integers), everything else as it is.
inline QEL_OutputCDR::from_boolean form(CORBA::Boolean v) {
  return QEL_OutputCDR::from_boolean(v);
}
inline QEL_OutputCDR::from_char form(CORBA::Char v) {
  return QEL_OutputCDR::from_char(v);
}
inline QEL_OutputCDR::from_wchar form(CORBA::WChar v) {
  return QEL_OutputCDR::from_wchar(v);
}
inline QEL_OutputCDR::from_octet form(CORBA::Octet v) {
  return QEL_OutputCDR::from_octet(v);
}
template <typename T> const T &form(const T &v) {
  return v;
}

// Whether the adapter has an insertion for T. An enumeration would pass as
// an integer and is left out, as is any type the adapter does not know.
template <typename T, typename = void> struct By_Adapter : std::false_type {};
template <typename T>
struct By_Adapter<
    T, std::void_t<
           decltype(std::declval<ZOT_AnyTypeCode_Adapter &>().insert_into_any(
               std::declval<CORBA::Any *>(), form(std::declval<const T &>())))>>
    : std::bool_constant<!std::is_enum_v<T>> {};

} // namespace any_insert

// A copy of the value through the "AnyTypeCode_Adapter" service; without
// that service (an error line in the log), or for a type it cannot insert,
// the Any stays as it was.
struct Any_Insert_Policy_AnyTypeCode_Adapter {
  template <typename T>
  static void any_insert(CORBA::Any *any, const T &value) {
    if constexpr (any_insert::By_Adapter<T>::value)
      if (ZOT_AnyTypeCode_Adapter *const adapter = any_insertion_adapter())
        adapter->insert_into_any(any, any_insert::form(value));
  }
};

// Shows nothing: the Any stays as it was.
struct Any_Insert_Policy_Noop {
  template <typename T> static void any_insert(CORBA::Any *, const T &) {}
};

} // namespace ZOT

#endif // ZOT_ANY_INSERT_POLICY_H
