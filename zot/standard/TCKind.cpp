/*
 * Turns type kinds into text through a table indexed by the kind's number, and passes kinds and
 * parameter modes to shared enum helpers for marshalling. A kind read from a stream may hold any
 * 32-bit number, so the text operator checks it before indexing.
 */
#include "zot/standard/TCKind.h"

#include <ostream>

#include "zot/cdr/Enum_CDR_T.h"

namespace {

// The order must follow the enumerators of TCKind, as the position is the only link: tk_long is 3,
// so its text is the fourth. A new kind needs its text at the same position.
const char *const kind_texts[] = {"CORBA::tk_null",
                                  "CORBA::tk_void",
                                  "CORBA::tk_short",
                                  "CORBA::tk_long",
                                  "CORBA::tk_ushort",
                                  "CORBA::tk_ulong",
                                  "CORBA::tk_float",
                                  "CORBA::tk_double",
                                  "CORBA::tk_boolean",
                                  "CORBA::tk_char",
                                  "CORBA::tk_octet",
                                  "CORBA::tk_any",
                                  "CORBA::tk_TypeCode",
                                  "CORBA::tk_Principal",
                                  "CORBA::tk_objref",
                                  "CORBA::tk_struct",
                                  "CORBA::tk_union",
                                  "CORBA::tk_enum",
                                  "CORBA::tk_string",
                                  "CORBA::tk_sequence",
                                  "CORBA::tk_array",
                                  "CORBA::tk_alias",
                                  "CORBA::tk_except",
                                  "CORBA::tk_longlong",
                                  "CORBA::tk_ulonglong",
                                  "CORBA::tk_longdouble",
                                  "CORBA::tk_wchar",
                                  "CORBA::tk_wstring",
                                  "CORBA::tk_fixed",
                                  "CORBA::tk_value",
                                  "CORBA::tk_value_box",
                                  "CORBA::tk_native",
                                  "CORBA::tk_abstract_interface",
                                  "CORBA::tk_local_interface",
                                  "CORBA::tk_component",
                                  "CORBA::tk_home",
                                  "CORBA::tk_event"};
// tk_event is 36, so 37 texts are required. This catches a missing or surplus text, but not two
// that are swapped, nor a kind added after tk_event.
static_assert(sizeof kind_texts / sizeof kind_texts[0] == CORBA::tk_event + 1,
              "one text per kind");

} // namespace

namespace CORBA {

std::ostream &operator<<(std::ostream &os, TCKind kind) {
  // The enumeration's underlying type is unsigned, so one upper bound is enough: 36 prints the
  // last text, 37 leaves the stream as it was.
  if (kind <= tk_event)
    os << kind_texts[kind];
  return os;
}

bool operator<<(ZOT_OutputCDR &strm, TCKind x) {
  return ZOT::write_enum(strm, x);
}
bool operator>>(ZOT_InputCDR &strm, TCKind &x) {
  return ZOT::read_enum(strm, x);
}
bool operator<<(ZOT_OutputCDR &strm, ParameterMode x) {
  return ZOT::write_enum(strm, x);
}
// Code that switches on the mode must expect numbers above PARAM_INOUT, which is 2.
bool operator>>(ZOT_InputCDR &strm, ParameterMode &x) {
  return ZOT::read_enum(strm, x);
}

} // namespace CORBA
