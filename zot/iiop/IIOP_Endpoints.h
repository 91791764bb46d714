#ifndef ZOT_IIOP_ENDPOINTS_H
#define ZOT_IIOP_ENDPOINTS_H

// The IDL types in which IIOP endpoints travel inside IIOP profiles (the
// endpoint-list component): ZOT::IIOP_Endpoint_Info
// ("IDL:ZOT/IIOP_Endpoint_Info:1.0") and ZOT::IIOPEndpointSequence
// ("IDL:ZOT/IIOPEndpointSequence:1.0"), with their CDR form. The port
// travels as its 16-bit pattern: ports above 32767 read back negative.

#include "zot/sequences/Sequence_Definition.h"
#include "zot/types/String_Manager_T.h"
#include "zot/sequences/Unbounded_Value_Sequence_T.h"

namespace ZOT {

struct IIOP_Endpoint_Info {
  String_Manager host;
  CORBA::Short port = 0;
  CORBA::Short priority = 0;
  static void _zot_any_destructor(void *x);
};

// Reading refuses a count larger than the octets left, before allocating.
ZOT_DECLARE_SEQUENCE(IIOPEndpointSequence,
                     unbounded_value_sequence<IIOP_Endpoint_Info>)

// Stops at the first item that fails: false.
[[nodiscard]] bool operator<<(ZOT_OutputCDR &strm, const IIOP_Endpoint_Info &x);
[[nodiscard]] bool operator>>(ZOT_InputCDR &strm, IIOP_Endpoint_Info &x);

} // namespace ZOT

#endif // ZOT_IIOP_ENDPOINTS_H
