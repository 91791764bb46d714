/*
 * Defines the Any insertion and extraction operators by expanding the header's type lists, one
 * macro per category. Each generated operator passes the type's TypeCode constant to a holder
 * template, which does the storing and extracting. Exceptions inserted by base class are written
 * out by hand, because their TypeCode has to be asked of the object and may be missing.
 */
#include "zot/any_typecode/Standard_Any.h"

#include <cerrno>

#include "zot/any_typecode/Any_Basic_Impl_T.h"
#include "zot/any_typecode/Any_Dual_Impl_T.h"
#include "zot/any_typecode/Any_Impl_T.h"

namespace ZOT {
// These specializations have to stand before the interface operators below: specializing a
// template after its first implicit instantiation is ill-formed.
#define ZOT_LOCAL_INTERFACE(M, N)                                              \
  template <> struct Is_Local_Interface<M::N> : std::true_type {};
// The row X(CORBA, Current) becomes Is_Local_Interface<CORBA::Current>, derived from
// std::true_type.
ZOT_STANDARD_LOCAL_INTERFACES(ZOT_LOCAL_INTERFACE)
#undef ZOT_LOCAL_INTERFACE
} // namespace ZOT

// Defines what the header declared from the same list, so a type added there gets both declaration
// and definition.
ZOT_STANDARD_VALUE_TYPES(ZOT_DEFINE_ANY_VALUE_OPERATORS)

#define ZOT_ANY_ENUM_OPERATORS(M, N)                                           \
  void operator<<=(CORBA::Any &any, M::N value) {                              \
    ZOT::Any_Basic_Impl_T<M::N>::insert(any, M::_tc_##N, value);               \
  }                                                                            \
  CORBA::Boolean operator>>=(const CORBA::Any &any, M::N &value) {             \
    return ZOT::Any_Basic_Impl_T<M::N>::extract(any, M::_tc_##N, value);       \
  }
ZOT_STANDARD_ENUMS(ZOT_ANY_ENUM_OPERATORS)
#undef ZOT_ANY_ENUM_OPERATORS

// The copy goes in through the consuming form; if no holder can be made,
// the copy is released again.
#define ZOT_ANY_INTERFACE_OPERATORS(M, N)                                      \
  void operator<<=(CORBA::Any &any, M::N##_ptr value) {                        \
    M::N##_ptr copy = M::N::_duplicate(value);                                 \
    if (!ZOT::Any_Impl_T<M::N>::insert(any, &M::N::_zot_any_destructor,        \
                                       M::_tc_##N, copy))                      \
      CORBA::release(copy);                                                    \
  }                                                                            \
  void operator<<=(CORBA::Any &any, M::N##_ptr *value) {                       \
    ZOT::Any_Impl_T<M::N>::insert(any, &M::N::_zot_any_destructor, M::_tc_##N, \
                                  *value);                                     \
  }                                                                            \
  CORBA::Boolean operator>>=(const CORBA::Any &any, M::N##_ptr &value) {       \
    return ZOT::Any_Impl_T<M::N>::extract(any, &M::N::_zot_any_destructor,     \
                                          M::_tc_##N, value);                  \
  }
ZOT_STANDARD_INTERFACES(ZOT_ANY_INTERFACE_OPERATORS)
ZOT_STANDARD_LOCAL_INTERFACES(ZOT_ANY_INTERFACE_OPERATORS)
#undef ZOT_ANY_INTERFACE_OPERATORS

namespace {

// The exception's own TypeCode; nil (errno EINVAL) when it has none, as an
// exception's whose TypeCode comes through a service that is not loaded:
// an Any must never hold a value it cannot describe.
CORBA::TypeCode_ptr exception_type(const CORBA::Exception *e) {
  // The null test comes first because the pointer form of the operator may pass a null exception.
  CORBA::TypeCode_ptr const tc = e != nullptr ? e->_zot_type() : nullptr;
  if (tc == nullptr)
    errno = EINVAL;
  return tc;
}

} // namespace

// The TypeCode is declared in the condition, so a nil one skips the insertion and the Any keeps
// its former content. The holder is typed on the base class, while the TypeCode comes from the
// object: a CORBA::Bounds passed as CORBA::Exception goes in under its own type.
void operator<<=(CORBA::Any &any, const CORBA::Exception &value) {
  if (CORBA::TypeCode_ptr const tc = exception_type(&value))
    ZOT::Any_Dual_Impl_T<CORBA::Exception>::insert_copy(
        any, &CORBA::Exception::_zot_any_destructor, tc, value);
}

// The TypeCode is fetched before the object is handed over, so when there is none, insert() is not
// reached and the caller still owns the exception and has to free it.
void operator<<=(CORBA::Any &any, CORBA::Exception *value) {
  if (CORBA::TypeCode_ptr const tc = exception_type(value))
    ZOT::Any_Dual_Impl_T<CORBA::Exception>::insert(
        any, &CORBA::Exception::_zot_any_destructor, tc, value);
}
