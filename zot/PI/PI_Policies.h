#ifndef ZOT_PI_PI_POLICIES_H
#define ZOT_PI_PI_POLICIES_H

// A factory that makes policies of its types from Anys, and the policy
// that says for which invocations a client interceptor runs.

#include "zot/policies/Local_Interface_T.h"
#include "zot/PI/PI_Types.h"
#include "zot/policies/Policy.h"

namespace CORBA {
class Any;
}

namespace PortableInterceptor {

class PolicyFactory;
typedef PolicyFactory *PolicyFactory_ptr;
typedef ZOT_Objref_Var_T<PolicyFactory> PolicyFactory_var;
typedef ZOT_Objref_Out_T<PolicyFactory> PolicyFactory_out;
class ProcessingModePolicy;
typedef ProcessingModePolicy *ProcessingModePolicy_ptr;
typedef ZOT_Objref_Var_T<ProcessingModePolicy> ProcessingModePolicy_var;
typedef ZOT_Objref_Out_T<ProcessingModePolicy> ProcessingModePolicy_out;

extern CORBA::TypeCode_ptr const _tc_PolicyFactory;
extern CORBA::TypeCode_ptr const _tc_ProcessingModePolicy;

class PolicyFactory : public virtual CORBA::Object {
public:
  ZOT_LOCAL_INTERFACE_HELPERS(PolicyFactory)

  // A new policy owned by the caller.
  virtual CORBA::Policy_ptr create_policy(CORBA::PolicyType type,
                                          const CORBA::Any &value) = 0;
  // A new empty policy to be decoded; CORBA::PolicyError BAD_POLICY_TYPE
  // unless the factory can make one.
  virtual CORBA::Policy_ptr _create_policy(CORBA::PolicyType type);

  CORBA::Boolean _is_a(const char *logical_type_id) override;
  const char *_interface_repository_id() const override;

protected:
  PolicyFactory();
  ~PolicyFactory() override;
};

class ProcessingModePolicy : public virtual CORBA::Policy {
public:
  ZOT_LOCAL_INTERFACE_HELPERS(ProcessingModePolicy)

  CORBA::Policy_ptr copy() override = 0;
  void destroy() override = 0;
  virtual ProcessingMode processing_mode() = 0;

  // CORBA::Policy's id, then its own, LocalObject's and Object's.
  CORBA::Boolean _is_a(const char *logical_type_id) override;
  const char *_interface_repository_id() const override;

protected:
  ProcessingModePolicy();
  ~ProcessingModePolicy() override;
};

} // namespace PortableInterceptor

namespace ZOT {
template <>
struct Objref_Traits<PortableInterceptor::PolicyFactory>
    : Local_Objref_Traits<PortableInterceptor::PolicyFactory> {};
template <>
struct Objref_Traits<PortableInterceptor::ProcessingModePolicy>
    : Local_Objref_Traits<PortableInterceptor::ProcessingModePolicy> {};
} // namespace ZOT

#endif // ZOT_PI_PI_POLICIES_H
