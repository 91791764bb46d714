#ifndef ZOT_PORTABLE_SERVER_POLICY_INTERFACES_H
#define ZOT_PORTABLE_SERVER_POLICY_INTERFACES_H

// The seven object adapter policy interfaces. Each is a local policy
// holding one value; copy and destroy are always the implementing class's
// own, never the remote form of CORBA::Policy.

#include "zot/policies/Policy.h"
#include "zot/portable_server/Policy_Values.h"
#include "zot/portable_server/PortableServer_Fwd.h"

// X(interface, value type): each policy interface.
#define ZOT_PS_POLICY_INTERFACES(X)                                            \
  X(ThreadPolicy, ThreadPolicyValue)                                           \
  X(LifespanPolicy, LifespanPolicyValue)                                       \
  X(IdUniquenessPolicy, IdUniquenessPolicyValue)                               \
  X(IdAssignmentPolicy, IdAssignmentPolicyValue)                               \
  X(ImplicitActivationPolicy, ImplicitActivationPolicyValue)                   \
  X(ServantRetentionPolicy, ServantRetentionPolicyValue)                       \
  X(RequestProcessingPolicy, RequestProcessingPolicyValue)

namespace PortableServer {

#define ZOT_PS_POLICY_INTERFACE(X, V)                                          \
  class X : public virtual CORBA::Policy {                                     \
    ZOT_PS_LOCAL_INTERFACE(X)                                                  \
    CORBA::Policy_ptr copy() override = 0;                                     \
    void destroy() override = 0;                                               \
    virtual V value() = 0;                                                     \
  };                                                                           \
  extern CORBA::TypeCode_ptr const _tc_##X;
ZOT_PS_POLICY_INTERFACES(ZOT_PS_POLICY_INTERFACE)
#undef ZOT_PS_POLICY_INTERFACE

} // namespace PortableServer

#endif // ZOT_PORTABLE_SERVER_POLICY_INTERFACES_H
