#ifndef ZOT_MESSAGING_H
#define ZOT_MESSAGING_H

// The Messaging module's policy values: a policy's type and the
// encapsulation of its value, as object references carry them.

#include "zot/sequences/Basic_Sequences.h"
#include "zot/standard/Policy_Types.h"

namespace Messaging {

struct PolicyValue {
  CORBA::PolicyType ptype = 0;
  CORBA::OctetSeq pvalue;
  static void _zot_any_destructor(void *x);
};

ZOT_DECLARE_SEQUENCE(PolicyValueSeq, ZOT::unbounded_value_sequence<PolicyValue>)

[[nodiscard]] bool operator<<(ZOT_OutputCDR &strm, const PolicyValue &x);
[[nodiscard]] bool operator>>(ZOT_InputCDR &strm, PolicyValue &x);

} // namespace Messaging

#endif // ZOT_MESSAGING_H
