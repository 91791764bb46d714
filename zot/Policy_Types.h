#ifndef ZOT_POLICY_TYPES_H
#define ZOT_POLICY_TYPES_H

// The types every policy operation uses.

#include "zot/Basic_Types.h"

namespace CORBA {

// The standard's policy type number.
typedef ULong PolicyType;

} // namespace CORBA

#endif // ZOT_POLICY_TYPES_H
