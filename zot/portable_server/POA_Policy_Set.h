#ifndef ZOT_PORTABLE_SERVER_POA_POLICY_SET_H
#define ZOT_PORTABLE_SERVER_POA_POLICY_SET_H

// The policies of one POA: a policy set of POA scope, checked by the ORB's
// validator chain before the POA is made. No lock: it is used by one
// thread under the object adapter's lock.

#include "zot/policies/Policy_Set.h"

class ZOT_ORB_Core;
class ZOT_Policy_Validator;

class ZOT_POA_Policy_Set {
public:
  ZOT_POA_Policy_Set();
  // Copies of rhs's policies (see ZOT_Policy_Set).
  ZOT_POA_Policy_Set(const ZOT_POA_Policy_Set &rhs) = default;
  ZOT_POA_Policy_Set &operator=(const ZOT_POA_Policy_Set &) = delete;
  ~ZOT_POA_Policy_Set();

  // Lets the loaded extensions join `validator`'s chain, runs the chain,
  // then asks it whether each policy's type is legal.
  // PortableServer::POA::InvalidPolicy (index 0) for a broken rule or an
  // illegal type; the set is left as it was.
  void validate_policies(ZOT_Policy_Validator &validator,
                         ZOT_ORB_Core &orb_core);

  // Appends a copy of each client-exposed policy to `list`. An exception
  // from a copy reaches the caller, leaving the new last element nil.
  void add_client_exposed_fixed_policies(CORBA::PolicyList *list);

  ZOT_Policy_Set &policies() { return impl_; }
  const ZOT_Policy_Set &policies() const { return impl_; }

private:
  ZOT_Policy_Set impl_;
};

#endif // ZOT_PORTABLE_SERVER_POA_POLICY_SET_H
