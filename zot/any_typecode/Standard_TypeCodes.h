#ifndef ZOT_ANY_TYPECODE_STANDARD_TYPECODES_H
#define ZOT_ANY_TYPECODE_STANDARD_TYPECODES_H

// The TypeCode constants of the standard modules' types and of the forty
// system exceptions (`CORBA::_tc_ServiceDetail`, `IOP::_tc_IOR`,
// `CORBA::_tc_BAD_PARAM`, ...). As the basic constants, each is valid from
// before the first static initialiser runs and ignores counting.

#include "zot/types/SystemException_List.h"
#include "zot/any_typecode/Standard_TypeCode_Table.h"
#include "zot/any_typecode/TypeCode_Constants.h"

#define ZOT_TC_DECLARE(M, N, ...)                                              \
  namespace M {                                                                \
  extern CORBA::TypeCode_ptr const _tc_##N;                                    \
  }
ZOT_STANDARD_TYPECODES(ZOT_TC_DECLARE, ZOT_TC_DECLARE, ZOT_TC_DECLARE,
                       ZOT_TC_DECLARE, ZOT_TC_DECLARE, ZOT_TC_DECLARE,
                       ZOT_TC_DECLARE, ZOT_TC_DECLARE)
ZOT_TC_DECLARE(GIOP, TargetAddress)
#undef ZOT_TC_DECLARE

namespace CORBA {
#define ZOT_TC_DECLARE_SYSTEM_EXCEPTION(NAME)                                  \
  extern TypeCode_ptr const _tc_##NAME;
ZOT_SYSTEM_EXCEPTIONS(ZOT_TC_DECLARE_SYSTEM_EXCEPTION)
#undef ZOT_TC_DECLARE_SYSTEM_EXCEPTION
} // namespace CORBA

#endif // ZOT_ANY_TYPECODE_STANDARD_TYPECODES_H
