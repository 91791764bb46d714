#ifndef ZOT_ANY_TYPECODE_TYPECODE_CONSTANTS_H
#define ZOT_ANY_TYPECODE_TYPECODE_CONSTANTS_H

// The TypeCodes of the basic kinds, of unbounded strings and of the three
// well-known interfaces. Each pointer is valid from before the first static
// initialiser of any library runs until the process ends; counting a
// constant does nothing.

#include "zot/any_typecode/TypeCode.h"

namespace CORBA {

extern TypeCode_ptr const _tc_null;
extern TypeCode_ptr const _tc_void;
extern TypeCode_ptr const _tc_boolean;
extern TypeCode_ptr const _tc_char;
extern TypeCode_ptr const _tc_wchar;
extern TypeCode_ptr const _tc_short;
extern TypeCode_ptr const _tc_ushort;
extern TypeCode_ptr const _tc_long;
extern TypeCode_ptr const _tc_ulong;
extern TypeCode_ptr const _tc_longlong;
extern TypeCode_ptr const _tc_ulonglong;
extern TypeCode_ptr const _tc_float;
extern TypeCode_ptr const _tc_double;
extern TypeCode_ptr const _tc_longdouble;
extern TypeCode_ptr const _tc_octet;
extern TypeCode_ptr const _tc_any;
extern TypeCode_ptr const _tc_TypeCode;
extern TypeCode_ptr const _tc_Principal;
extern TypeCode_ptr const _tc_string;
extern TypeCode_ptr const _tc_wstring;
extern TypeCode_ptr const _tc_Object;
extern TypeCode_ptr const _tc_Component;
extern TypeCode_ptr const _tc_Home;

} // namespace CORBA

#endif // ZOT_ANY_TYPECODE_TYPECODE_CONSTANTS_H
