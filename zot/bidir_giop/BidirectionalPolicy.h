#ifndef ZOT_BIDIR_GIOP_BIDIRECTIONALPOLICY_H
#define ZOT_BIDIR_GIOP_BIDIRECTIONALPOLICY_H

// The bidirectional GIOP policy: whether a connection may carry requests
// from its server back to its client (BOTH) or not (NORMAL).

#include "zot/policies/Local_Interface_T.h"
#include "zot/policies/Policy.h"

namespace BiDirPolicy {

typedef CORBA::UShort BidirectionalPolicyValue;
constexpr BidirectionalPolicyValue NORMAL = 0;
constexpr BidirectionalPolicyValue BOTH = 1;
constexpr CORBA::PolicyType BIDIRECTIONAL_POLICY_TYPE = 37U;

class BidirectionalPolicy;
typedef BidirectionalPolicy *BidirectionalPolicy_ptr;
typedef ZOT_Objref_Var_T<BidirectionalPolicy> BidirectionalPolicy_var;
typedef ZOT_Objref_Out_T<BidirectionalPolicy> BidirectionalPolicy_out;

class BidirectionalPolicy : public virtual CORBA::Policy {
public:
  ZOT_LOCAL_INTERFACE_HELPERS(BidirectionalPolicy)

  CORBA::Policy_ptr copy() override = 0;
  void destroy() override = 0;
  virtual BidirectionalPolicyValue value() = 0;

  // CORBA::Policy's id, then its own, LocalObject's and Object's.
  CORBA::Boolean _is_a(const char *logical_type_id) override;
  const char *_interface_repository_id() const override;

protected:
  BidirectionalPolicy();
  ~BidirectionalPolicy() override;
};

} // namespace BiDirPolicy

namespace ZOT {
template <>
struct Objref_Traits<BiDirPolicy::BidirectionalPolicy>
    : Local_Objref_Traits<BiDirPolicy::BidirectionalPolicy> {};
} // namespace ZOT

#endif // ZOT_BIDIR_GIOP_BIDIRECTIONALPOLICY_H
