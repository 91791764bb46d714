#ifndef ZOT_PORTABLE_SERVER_PORTABLESERVER_ANY_H
#define ZOT_PORTABLE_SERVER_PORTABLESERVER_ANY_H

// The Any operators of ForwardRequest and of the seven policy values, by
// the rules of the standard types (zot/any_typecode/Standard_Any.h):
//   any <<= e (a copy), any <<= new ForwardRequest (taken over),
//   any >>= const ForwardRequest* / ForwardRequest* (lent);
//   any <<= v, any >>= v (copied out; unchanged on false).

#include "zot/any_typecode/Any.h"
#include "zot/portable_server/ForwardRequest.h"
#include "zot/portable_server/Policy_Values.h"

void operator<<=(CORBA::Any &any, const PortableServer::ForwardRequest &value);
void operator<<=(CORBA::Any &any, PortableServer::ForwardRequest *value);
CORBA::Boolean operator>>=(const CORBA::Any &any,
                           const PortableServer::ForwardRequest *&value);
CORBA::Boolean operator>>=(const CORBA::Any &any,
                           PortableServer::ForwardRequest *&value);

#define ZOT_PS_ANY_ENUM_OPERATORS(V)                                           \
  void operator<<=(CORBA::Any &any, PortableServer::V value);                  \
  CORBA::Boolean operator>>=(const CORBA::Any &any, PortableServer::V &value);
ZOT_PS_POLICY_VALUES(ZOT_PS_ANY_ENUM_OPERATORS)
#undef ZOT_PS_ANY_ENUM_OPERATORS

#endif // ZOT_PORTABLE_SERVER_PORTABLESERVER_ANY_H
