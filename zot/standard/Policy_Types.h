#ifndef ZOT_POLICY_TYPES_H
#define ZOT_POLICY_TYPES_H

// The types every policy operation uses: policy type numbers, override
// modes, policy error reasons, and the two enumerations through which a
// policy tells a policy set where it may be stored (its scope) and in
// which cache slot.

#include "zot/types/Basic_Types.h"

namespace CORBA {

// The standard's policy type number.
typedef ULong PolicyType;

enum SetOverrideType : ULong {
  // Replace all overrides.
  SET_OVERRIDE = 0,
  // Add to, or replace within, the existing overrides.
  ADD_OVERRIDE = 1
};

typedef Short PolicyErrorCode;
const PolicyErrorCode BAD_POLICY = 0;
const PolicyErrorCode UNSUPPORTED_POLICY = 1;
const PolicyErrorCode BAD_POLICY_TYPE = 2;
const PolicyErrorCode BAD_POLICY_VALUE = 3;
const PolicyErrorCode UNSUPPORTED_POLICY_VALUE = 4;

} // namespace CORBA

// At which levels a policy may be set (bits).
enum ZOT_Policy_Scope : unsigned {
  ZOT_POLICY_OBJECT_SCOPE = 0x01,
  ZOT_POLICY_THREAD_SCOPE = 0x02,
  ZOT_POLICY_ORB_SCOPE = 0x04,
  ZOT_POLICY_POA_SCOPE = 0x08,
  // The object adapter exports such a policy to clients in its references.
  ZOT_POLICY_CLIENT_EXPOSED = 0x10,
  ZOT_POLICY_DEFAULT_SCOPE = 0x0F
};

// The cache slot of a policy set that holds a policy, or none.
enum ZOT_Cached_Policy_Type : int {
  ZOT_CACHED_POLICY_UNCACHED = -1,
  ZOT_CACHED_POLICY_LIFESPAN = 6,
  ZOT_CACHED_POLICY_ID_UNIQUENESS = 7,
  ZOT_CACHED_POLICY_ID_ASSIGNMENT = 8,
  ZOT_CACHED_POLICY_THREAD = 9,
  ZOT_CACHED_POLICY_IMPLICIT_ACTIVATION = 10,
  ZOT_CACHED_POLICY_SERVANT_RETENTION = 11,
  ZOT_CACHED_POLICY_REQUEST_PROCESSING = 12,
  ZOT_CACHED_POLICY_BIDIRECTIONAL_GIOP = 17,
  // The number of slots: 0 to 25.
  ZOT_CACHED_POLICY_MAX_CACHED = 26
};

class ZOT_OutputCDR;
class ZOT_InputCDR;

namespace CORBA {

// As an unsigned long; a value read is stored without a range test (the
// operations that use it check it).
[[nodiscard]] bool operator<<(ZOT_OutputCDR &strm, SetOverrideType x);
[[nodiscard]] bool operator>>(ZOT_InputCDR &strm, SetOverrideType &x);

} // namespace CORBA

#endif // ZOT_POLICY_TYPES_H
