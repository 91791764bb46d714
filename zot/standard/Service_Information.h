/*
 * Groups option numbers and typed octet blobs into one value, ServiceInformation, and declares the
 * operators that marshal it.
 */
#ifndef ZOT_SERVICE_INFORMATION_H
#define ZOT_SERVICE_INFORMATION_H

// The service-information types of the CORBA module: which optional
// services an ORB offers, with their details.

#include "zot/sequences/Basic_Sequences.h"

namespace CORBA {

// Both names are aliases of ULong, so the compiler does not catch an option passed as a detail
// type.
typedef ULong ServiceOption;
typedef ULong ServiceDetailType;

ZOT_DECLARE_SEQUENCE(ServiceOptionSeq,
                     ZOT::unbounded_value_sequence<ServiceOption>)

struct ServiceDetail {
  ServiceDetailType service_detail_type = 0;
  OctetSeq service_detail;
  // Taking void * lets code that holds the value only as an untyped pointer delete it as its real
  // type.
  static void _zot_any_destructor(void *x);
};

ZOT_DECLARE_SEQUENCE(ServiceDetailSeq,
                     ZOT::unbounded_value_sequence<ServiceDetail>)

struct ServiceInformation {
  ServiceOptionSeq service_options;
  ServiceDetailSeq service_details;
  static void _zot_any_destructor(void *x);
};

[[nodiscard]] bool operator<<(ZOT_OutputCDR &strm, const ServiceDetail &x);
[[nodiscard]] bool operator>>(ZOT_InputCDR &strm, ServiceDetail &x);
[[nodiscard]] bool operator<<(ZOT_OutputCDR &strm, const ServiceInformation &x);
[[nodiscard]] bool operator>>(ZOT_InputCDR &strm, ServiceInformation &x);

} // namespace CORBA

#endif // ZOT_SERVICE_INFORMATION_H
