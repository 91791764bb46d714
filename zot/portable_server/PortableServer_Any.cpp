/*
 * Puts `ForwardRequest` and the policy value enums into a `CORBA::Any` and gets them out again.
 * The exception goes through the dual implementation template, with its destructor function and
 * type code, and the enums through the basic one, with a type code alone.
 */
#include "zot/portable_server/PortableServer_Any.h"

#include "zot/any_typecode/Any_Basic_Impl_T.h"
#include "zot/any_typecode/Any_Dual_Impl_T.h"

using PortableServer::ForwardRequest;

void operator<<=(CORBA::Any &any, const ForwardRequest &value) {
  ZOT::Any_Dual_Impl_T<ForwardRequest>::insert_copy(
      any, &ForwardRequest::_zot_any_destructor,
      PortableServer::_tc_ForwardRequest, value);
}

// Passing a pointer instead of a reference selects this form, which hands over the object itself,
// so the caller must not delete it afterwards.
void operator<<=(CORBA::Any &any, ForwardRequest *value) {
  ZOT::Any_Dual_Impl_T<ForwardRequest>::insert(
      any, &ForwardRequest::_zot_any_destructor,
      PortableServer::_tc_ForwardRequest, value);
}

CORBA::Boolean operator>>=(const CORBA::Any &any,
                           const ForwardRequest *&value) {
  return ZOT::Any_Dual_Impl_T<ForwardRequest>::extract(
      any, &ForwardRequest::_zot_any_destructor,
      PortableServer::_tc_ForwardRequest, value);
}

CORBA::Boolean operator>>=(const CORBA::Any &any, ForwardRequest *&value) {
  const ForwardRequest *lent = nullptr;
  // `lent` is a pointer to const, so this picks the const overload and does not call itself.
  const CORBA::Boolean found = any >>= lent;
  // Assigned even on failure. The object still belongs to the Any, so the caller must not delete
  // it, although the const is gone.
  value = const_cast<ForwardRequest *>(lent);
  return found;
}

// The header undefines its declaring macro of this name, which lets the name be reused here for
// the definitions.
#define ZOT_PS_ANY_ENUM_OPERATORS(V)                                           \
  void operator<<=(CORBA::Any &any, PortableServer::V value) {                 \
    ZOT::Any_Basic_Impl_T<PortableServer::V>::insert(                          \
        any, PortableServer::_tc_##V, value);                                  \
  }                                                                            \
  CORBA::Boolean operator>>=(const CORBA::Any &any,                            \
                             PortableServer::V &value) {                       \
    return ZOT::Any_Basic_Impl_T<PortableServer::V>::extract(                  \
        any, PortableServer::_tc_##V, value);                                  \
  }
ZOT_PS_POLICY_VALUES(ZOT_PS_ANY_ENUM_OPERATORS)
