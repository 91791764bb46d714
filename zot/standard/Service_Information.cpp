/*
 * Marshals the two structures member by member in declaration order, each && stopping at the first
 * failure, and defines the stream operators of their sequences.
 */
#include "zot/standard/Service_Information.h"

#include "zot/sequences/Sequence_CDR_T.h"

namespace CORBA {

// The cast is unchecked, so x must be null or a ServiceDetail made with new.
void ServiceDetail::_zot_any_destructor(void *x) {
  delete static_cast<ServiceDetail *>(x);
}
void ServiceInformation::_zot_any_destructor(void *x) {
  delete static_cast<ServiceInformation *>(x);
}

bool operator<<(ZOT_OutputCDR &strm, const ServiceDetail &x) {
  return (strm << x.service_detail_type) && (strm << x.service_detail);
}
bool operator>>(ZOT_InputCDR &strm, ServiceDetail &x) {
  // A failure here leaves x with its new type but without complete data.
  return (strm >> x.service_detail_type) && (strm >> x.service_detail);
}

bool operator<<(ZOT_OutputCDR &strm, const ServiceInformation &x) {
  return (strm << x.service_options) && (strm << x.service_details);
}
bool operator>>(ZOT_InputCDR &strm, ServiceInformation &x) {
  return (strm >> x.service_options) && (strm >> x.service_details);
}

ZOT_DEFINE_SEQUENCE_CDR(ServiceOptionSeq)
ZOT_DEFINE_SEQUENCE_CDR(ServiceDetailSeq)

} // namespace CORBA
