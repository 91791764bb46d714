/*
 * Generates the CDR write and read operators of the policy value enums; they forward to shared
 * enum helpers and return their success flag.
 */
#include "zot/portable_server/Policy_Values.h"

#include "zot/cdr/Enum_CDR_T.h"

namespace PortableServer {

#define ZOT_PS_POLICY_VALUE_CDR(V)                                             \
  bool operator<<(ZOT_OutputCDR &strm, V x) {                                  \
    return ZOT::write_enum(strm, x);                                           \
  }                                                                            \
  bool operator>>(ZOT_InputCDR &strm, V &x) {                                  \
    return ZOT::read_enum(strm, x);                                            \
  }
// The header's declarations expand from the same list, so an enum added there gets both operators.
ZOT_PS_POLICY_VALUES(ZOT_PS_POLICY_VALUE_CDR)
#undef ZOT_PS_POLICY_VALUE_CDR

} // namespace PortableServer
