#ifndef ZOT_TCKIND_H
#define ZOT_TCKIND_H

// The kinds of TypeCode, and the direction of an operation parameter.

#include <iosfwd>

#include "zot/types/CORBA_Fwd.h"

namespace CORBA {

// A 32-bit value on the wire; a value read from a stream is kept whatever
// it is.
enum TCKind : ULong {
  tk_null,
  tk_void,
  tk_short,
  tk_long,
  tk_ushort,
  tk_ulong,
  tk_float,
  tk_double,
  tk_boolean,
  tk_char,
  tk_octet,
  tk_any,
  tk_TypeCode,
  tk_Principal,
  tk_objref,
  tk_struct,
  tk_union,
  tk_enum,
  tk_string,
  tk_sequence,
  tk_array,
  tk_alias,
  tk_except,
  tk_longlong,
  tk_ulonglong,
  tk_longdouble,
  tk_wchar,
  tk_wstring,
  tk_fixed,
  tk_value,
  tk_value_box,
  tk_native,
  tk_abstract_interface,
  tk_local_interface,
  tk_component,
  tk_home,
  tk_event
};

enum ParameterMode : ULong { PARAM_IN, PARAM_OUT, PARAM_INOUT };

// "CORBA::tk_..."; a value beyond tk_event writes nothing.
std::ostream &operator<<(std::ostream &os, TCKind kind);

// As an unsigned long; reading stores only a value that was read, with no
// range test.
[[nodiscard]] bool operator<<(ZOT_OutputCDR &strm, TCKind x);
[[nodiscard]] bool operator>>(ZOT_InputCDR &strm, TCKind &x);
[[nodiscard]] bool operator<<(ZOT_OutputCDR &strm, ParameterMode x);
[[nodiscard]] bool operator>>(ZOT_InputCDR &strm, ParameterMode &x);

} // namespace CORBA

#endif // ZOT_TCKIND_H
