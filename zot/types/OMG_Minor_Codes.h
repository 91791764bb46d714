#ifndef ZOT_OMG_MINOR_CODES_H
#define ZOT_OMG_MINOR_CODES_H

// What the standard minor values of the system exceptions mean, for the
// descriptions users read: "TRANSIENT" with 2 is "No usable profile in
// IOR.". Values of the interface repository, of transactions and of other
// services that this system does not have are left out.

#include "zot/types/Basic_Types.h"

namespace ZOT {

// The meaning of the OMG minor value `value` (the minor code without its
// vendor id) of the system exception named `exception` ("TRANSIENT"), or
// null when the table has none.
const char *omg_minor_code_meaning(const char *exception, CORBA::ULong value);

} // namespace ZOT

#endif // ZOT_OMG_MINOR_CODES_H
