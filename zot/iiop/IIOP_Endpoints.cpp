/*
 * Gives the endpoint types their CDR form; both directions must keep the order host, port,
 * priority, since the octets carry no field names to match them by.
 */
#include "zot/iiop/IIOP_Endpoints.h"

#include "zot/sequences/Sequence_CDR_T.h"

namespace ZOT {

void IIOP_Endpoint_Info::_zot_any_destructor(void *x) {
  delete static_cast<IIOP_Endpoint_Info *>(x);
}

bool operator<<(ZOT_OutputCDR &strm, const IIOP_Endpoint_Info &x) {
  return (strm << x.host.in()) && (strm << x.port) && (strm << x.priority);
}

bool operator>>(ZOT_InputCDR &strm, IIOP_Endpoint_Info &x) {
  return strm.read_string(x.host.out()) && (strm >> x.port) &&
         (strm >> x.priority);
}

ZOT_DEFINE_SEQUENCE_CDR(IIOPEndpointSequence)

} // namespace ZOT
