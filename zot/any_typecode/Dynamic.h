#ifndef ZOT_ANY_TYPECODE_DYNAMIC_H
#define ZOT_ANY_TYPECODE_DYNAMIC_H

// The dynamic invocation interface's records: a parameter (an Any and its
// direction), the list of parameters, and the list of exception TypeCodes.

#include "zot/sequences/Sequence_Definition.h"
#include "zot/standard/TCKind.h"
#include "zot/sequences/Unbounded_Object_Reference_Sequence_T.h"
#include "zot/sequences/Unbounded_Value_Sequence_T.h"
#include "zot/any_typecode/Any.h"
#include "zot/any_typecode/TypeCode.h"

namespace Dynamic {

struct Parameter {
  CORBA::Any argument;
  CORBA::ParameterMode mode = CORBA::PARAM_IN;
  static void _zot_any_destructor(void *x);
};

ZOT_DECLARE_SEQUENCE(ParameterList, ZOT::unbounded_value_sequence<Parameter>)
// Slots past the length hold nil; the sequence releases what it owns.
ZOT_DECLARE_SEQUENCE(ExceptionList, ZOT::unbounded_object_reference_sequence<
                                        CORBA::TypeCode, CORBA::TypeCode_var>)

// The Any (TypeCode, then value), then the mode as an enum.
[[nodiscard]] bool operator<<(ZOT_OutputCDR &strm, const Parameter &x);
[[nodiscard]] bool operator>>(ZOT_InputCDR &strm, Parameter &x);

} // namespace Dynamic

#endif // ZOT_ANY_TYPECODE_DYNAMIC_H
