/*
 * Gives each system exception its three Any operators, all thin wrappers that pair the class with
 * its own `_tc_` constant and its own destructor function. Insertion goes straight to
 * Any_SystemException, while extraction passes through the local template, which adds a check of
 * the C++ class.
 */
#include "zot/any_typecode/SystemException_Any.h"

#include "zot/any_typecode/Any_SystemException.h"

namespace {

// Lends the exception only when it is of the asked class: a TypeCode
// relabelled by hand must not make one class pass for another.
template <class E>
CORBA::Boolean extract(const CORBA::Any &any, CORBA::TypeCode_ptr tc,
                       const E *&value) {
  // Cleared first, so a caller that gets false finds null and not an old pointer.
  value = nullptr;
  const CORBA::SystemException *held = nullptr;
  if (!ZOT::Any_SystemException::extract(any, &E::_zot_any_destructor, tc, held,
                                         &E::_zot_create))
    return false;
  // A held exception of another class turns into null here, and the result follows from that.
  value = dynamic_cast<const E *>(held);
  return value != nullptr;
}

} // namespace

namespace CORBA {

// The overload decides ownership: a reference is copied, whereas a pointer is handed to the Any
// and must not be deleted by the caller.
#define ZOT_SYSTEM_EXCEPTION_ANY_OPERATORS(NAME)                               \
  void operator<<=(Any &any, const NAME &value) {                              \
    ZOT::Any_SystemException::insert_copy(any, &NAME::_zot_any_destructor,     \
                                          _tc_##NAME, value);                  \
  }                                                                            \
  void operator<<=(Any &any, NAME *value) {                                    \
    ZOT::Any_SystemException::insert(any, &NAME::_zot_any_destructor,          \
                                     _tc_##NAME, value);                       \
  }                                                                            \
  Boolean operator>>=(const Any &any, const NAME *&value) {                    \
    return extract(any, _tc_##NAME, value);                                    \
  }
ZOT_SYSTEM_EXCEPTIONS(ZOT_SYSTEM_EXCEPTION_ANY_OPERATORS)
#undef ZOT_SYSTEM_EXCEPTION_ANY_OPERATORS

} // namespace CORBA
