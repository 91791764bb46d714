/*
 * Moves a policy value to and from CDR, type before value; pvalue travels as plain octets, and
 * nothing here looks inside it.
 */
#include "zot/standard/Messaging.h"

#include "zot/sequences/Sequence_CDR_T.h"

namespace Messaging {

void PolicyValue::_zot_any_destructor(void *x) {
  delete static_cast<PolicyValue *>(x);
}

bool operator<<(ZOT_OutputCDR &strm, const PolicyValue &x) {
  return (strm << x.ptype) && (strm << x.pvalue);
}
bool operator>>(ZOT_InputCDR &strm, PolicyValue &x) {
  return (strm >> x.ptype) && (strm >> x.pvalue);
}

ZOT_DEFINE_SEQUENCE_CDR(PolicyValueSeq)

} // namespace Messaging
