#ifndef ZOT_ANY_TYPECODE_SYSTEMEXCEPTION_ANY_H
#define ZOT_ANY_TYPECODE_SYSTEMEXCEPTION_ANY_H

// The Any operators of the forty system exceptions, in namespace CORBA so
// that argument-dependent lookup finds them. Insertion copies (through the
// exception's _zot_duplicate) or takes the pointer over; extraction lends
// an exception the Any keeps, reading a CDR-held value once.

#include "zot/types/SystemException.h"
#include "zot/any_typecode/Any.h"
#include "zot/any_typecode/Standard_TypeCodes.h"

namespace CORBA {

#define ZOT_SYSTEM_EXCEPTION_ANY_OPERATORS(NAME)                               \
  void operator<<=(Any &any, const NAME &value);                               \
  void operator<<=(Any &any, NAME *value);                                     \
  Boolean operator>>=(const Any &any, const NAME *&value);
ZOT_SYSTEM_EXCEPTIONS(ZOT_SYSTEM_EXCEPTION_ANY_OPERATORS)
#undef ZOT_SYSTEM_EXCEPTION_ANY_OPERATORS

} // namespace CORBA

#endif // ZOT_ANY_TYPECODE_SYSTEMEXCEPTION_ANY_H
