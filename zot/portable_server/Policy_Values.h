#ifndef ZOT_PORTABLE_SERVER_POLICY_VALUES_H
#define ZOT_PORTABLE_SERVER_POLICY_VALUES_H

// The values of the seven object adapter policies. Each travels as an
// unsigned long; a number read is stored without a range test, so the
// fixed underlying type keeps every number a defined value of the enum,
// and whoever switches on it checks it.

#include "zot/types/Basic_Types.h"
#include "zot/types/CORBA_Fwd.h"

class ZOT_OutputCDR;
class ZOT_InputCDR;

namespace PortableServer {

enum ThreadPolicyValue : CORBA::ULong { ORB_CTRL_MODEL, SINGLE_THREAD_MODEL };
enum LifespanPolicyValue : CORBA::ULong { TRANSIENT, PERSISTENT };
enum IdUniquenessPolicyValue : CORBA::ULong { UNIQUE_ID, MULTIPLE_ID };
enum IdAssignmentPolicyValue : CORBA::ULong { USER_ID, SYSTEM_ID };
enum ImplicitActivationPolicyValue : CORBA::ULong {
  IMPLICIT_ACTIVATION,
  NO_IMPLICIT_ACTIVATION
};
enum ServantRetentionPolicyValue : CORBA::ULong { RETAIN, NON_RETAIN };
enum RequestProcessingPolicyValue : CORBA::ULong {
  USE_ACTIVE_OBJECT_MAP_ONLY,
  USE_DEFAULT_SERVANT,
  USE_SERVANT_MANAGER
};

// X(V): each policy value enum.
#define ZOT_PS_POLICY_VALUES(X)                                                \
  X(ThreadPolicyValue)                                                         \
  X(LifespanPolicyValue)                                                       \
  X(IdUniquenessPolicyValue)                                                   \
  X(IdAssignmentPolicyValue)                                                   \
  X(ImplicitActivationPolicyValue)                                             \
  X(ServantRetentionPolicyValue)                                               \
  X(RequestProcessingPolicyValue)

// Writing asks the stream's fragmentation hook first; reading leaves the
// target unchanged when it fails.
#define ZOT_PS_POLICY_VALUE_DECLARE(V)                                         \
  extern CORBA::TypeCode_ptr const _tc_##V;                                    \
  [[nodiscard]] bool operator<<(ZOT_OutputCDR &strm, V x);                     \
  [[nodiscard]] bool operator>>(ZOT_InputCDR &strm, V &x);
ZOT_PS_POLICY_VALUES(ZOT_PS_POLICY_VALUE_DECLARE)
#undef ZOT_PS_POLICY_VALUE_DECLARE

} // namespace PortableServer

#endif // ZOT_PORTABLE_SERVER_POLICY_VALUES_H
