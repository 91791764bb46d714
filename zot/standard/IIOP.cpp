/*
 * Moves listen points to and from CDR, the host string before the port, and the service context as
 * nothing more than its list. When the port cannot be read the result is false, though the host
 * may already be replaced.
 */
#include "zot/standard/IIOP.h"

#include "zot/sequences/Sequence_CDR_T.h"

namespace IIOP {

void ListenPoint::_zot_any_destructor(void *x) {
  delete static_cast<ListenPoint *>(x);
}
void BiDirIIOPServiceContext::_zot_any_destructor(void *x) {
  delete static_cast<BiDirIIOPServiceContext *>(x);
}

bool operator<<(ZOT_OutputCDR &strm, const ListenPoint &x) {
  return (strm << x.host.in()) && (strm << x.port);
}
bool operator>>(ZOT_InputCDR &strm, ListenPoint &x) {
  return strm.read_string(x.host.out()) && (strm >> x.port);
}

bool operator<<(ZOT_OutputCDR &strm, const BiDirIIOPServiceContext &x) {
  return strm << x.listen_points;
}
bool operator>>(ZOT_InputCDR &strm, BiDirIIOPServiceContext &x) {
  return strm >> x.listen_points;
}

ZOT_DEFINE_SEQUENCE_CDR(ListenPointList)

} // namespace IIOP
