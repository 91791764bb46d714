#ifndef ZOT_PORTABLE_SERVER_POA_POLICIES_H
#define ZOT_PORTABLE_SERVER_POA_POLICIES_H

// The seven object adapter policy objects: local policies of POA scope,
// each holding one value that never changes. The POA's factory
// operations make them; the policy set of a POA keeps them in the cache
// slot each names.

#include <new>

#include "zot/policies/LocalObject.h"
#include "zot/types/SystemException.h"
#include "zot/portable_server/Policy_Interfaces.h"

namespace ZOT {
namespace Portable_Server {

template <class Self, class Interface, typename Value, CORBA::PolicyType Type,
          ZOT_Cached_Policy_Type Cached>
class POA_Policy_T : public virtual Interface,
                     public virtual CORBA::LocalObject {
public:
  explicit POA_Policy_T(Value value) : value_(value) {}

  CORBA::PolicyType policy_type() override { return Type; }
  // A new policy with the same value; CORBA::NO_MEMORY when none can be
  // made.
  CORBA::Policy_ptr copy() override {
    Self *const made = new (std::nothrow) Self(value_);
    if (made == nullptr)
      throw CORBA::NO_MEMORY(0, CORBA::COMPLETED_NO);
    return made;
  }
  // Nothing to give back: the last release frees the object.
  void destroy() override {}
  ZOT_Cached_Policy_Type _zot_cached_type() const override { return Cached; }
  ZOT_Policy_Scope _zot_scope() const override { return ZOT_POLICY_POA_SCOPE; }
  Value value() override { return value_; }

protected:
  ~POA_Policy_T() override = default;

private:
  const Value value_;
};

#define ZOT_PS_POA_POLICY(X, TYPE, SLOT)                                       \
  class X final : public POA_Policy_T<X, PortableServer::X,                    \
                                      PortableServer::X##Value, TYPE, SLOT> {  \
  public:                                                                      \
    using POA_Policy_T::POA_Policy_T;                                          \
                                                                               \
  private:                                                                     \
    ~X() override = default;                                                   \
  };
ZOT_PS_POA_POLICY(ThreadPolicy, 16, ZOT_CACHED_POLICY_THREAD)
ZOT_PS_POA_POLICY(LifespanPolicy, 17, ZOT_CACHED_POLICY_LIFESPAN)
ZOT_PS_POA_POLICY(IdUniquenessPolicy, 18, ZOT_CACHED_POLICY_ID_UNIQUENESS)
ZOT_PS_POA_POLICY(IdAssignmentPolicy, 19, ZOT_CACHED_POLICY_ID_ASSIGNMENT)
ZOT_PS_POA_POLICY(ImplicitActivationPolicy, 20,
                  ZOT_CACHED_POLICY_IMPLICIT_ACTIVATION)
ZOT_PS_POA_POLICY(ServantRetentionPolicy, 21,
                  ZOT_CACHED_POLICY_SERVANT_RETENTION)
ZOT_PS_POA_POLICY(RequestProcessingPolicy, 22,
                  ZOT_CACHED_POLICY_REQUEST_PROCESSING)
#undef ZOT_PS_POA_POLICY

} // namespace Portable_Server
} // namespace ZOT

#endif // ZOT_PORTABLE_SERVER_POA_POLICIES_H
