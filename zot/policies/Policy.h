#ifndef ZOT_POLICY_H
#define ZOT_POLICY_H

// The root of every policy object. A local policy (derived from
// CORBA::Policy and CORBA::LocalObject) answers policy_type, copy and
// destroy itself and says where a policy set may keep it (its scope and
// cache slot); for a policy object of another process (or a servant of
// this one) CORBA::Policy itself is the client proxy, whose operations
// are invocations on the object.

#include "zot/sequences/Basic_Sequences.h"
#include "zot/types/Objref_VarOut_T.h"
#include "zot/policies/Object.h"
#include "zot/standard/Policy_Types.h"
#include "zot/sequences/Seq_VarOut_T.h"
#include "zot/sequences/Unbounded_Object_Reference_Sequence_T.h"

namespace CORBA {

class Policy;
typedef Policy *Policy_ptr;
typedef ZOT_Objref_Var_T<Policy> Policy_var;
typedef ZOT_Objref_Out_T<Policy> Policy_out;

class Policy : public virtual Object {
public:
  typedef Policy_ptr _ptr_type;
  typedef Policy_var _var_type;
  typedef Policy_out _out_type;

  // A proxy for the remote policy object named by `ior` (taken over).
  Policy(IOP::IOR *ior, ZOT_ORB_Core *orb_core);
  // A proxy sharing `stub` (whose reference it takes over).
  Policy(ZOT_Stub *stub, Boolean collocated, ZOT_Abstract_ServantBase *servant);

  static Policy_ptr _duplicate(Policy_ptr obj);
  // Nil for nil and for an object that denies being a policy; otherwise
  // _unchecked_narrow.
  static Policy_ptr _narrow(Object_ptr obj);
  // Nil for nil. A local object: itself as a policy (duplicated), nil when
  // it is not one. A reference that holds only an IOR: a new proxy taking
  // that IOR over; one with a stub: a new proxy sharing it. Allocation
  // failures (ENOMEM) and CORBA exceptions give nil.
  static Policy_ptr _unchecked_narrow(Object_ptr obj);
  static Policy_ptr _nil() { return nullptr; }
  static void _zot_release(Policy_ptr obj);
  static void _zot_any_destructor(void *x);

  virtual PolicyType policy_type();
  // A new policy owned by the caller.
  virtual Policy_ptr copy();
  virtual void destroy();

  // The ids of Policy and Object; others are the object base's question.
  Boolean _is_a(const char *logical_type_id) override;
  const char *_interface_repository_id() const override;

  // The policy's value for the policies component of object references;
  // false for a policy that does not travel.
  virtual Boolean _zot_encode(ZOT_OutputCDR &cdr);
  virtual Boolean _zot_decode(ZOT_InputCDR &cdr);
  // ZOT_CACHED_POLICY_UNCACHED and ZOT_POLICY_DEFAULT_SCOPE.
  virtual ZOT_Cached_Policy_Type _zot_cached_type() const;
  virtual ZOT_Policy_Scope _zot_scope() const;

protected:
  // A local policy.
  Policy() = default;
  ~Policy() override;
};

ZOT_DECLARE_SEQUENCE(
    PolicyList, ZOT::unbounded_object_reference_sequence<Policy, Policy_var>)
typedef ZOT_Seq_Var_T<PolicyList> PolicyList_var;
typedef ZOT_Seq_Out_T<PolicyList> PolicyList_out;

ZOT_DECLARE_SEQUENCE(PolicyTypeSeq, ZOT::unbounded_value_sequence<PolicyType>)
typedef ZOT_Seq_Var_T<PolicyTypeSeq> PolicyTypeSeq_var;
typedef ZOT_Seq_Out_T<PolicyTypeSeq> PolicyTypeSeq_out;

// The reference's CDR form (a nil policy is the nil reference).
[[nodiscard]] bool operator<<(ZOT_OutputCDR &strm, const Policy *x);
// Reads an object reference and narrows it without asking the object.
[[nodiscard]] bool operator>>(ZOT_InputCDR &strm, Policy_ptr &x);

} // namespace CORBA

namespace ZOT {

template <> struct Objref_Traits<CORBA::Policy> {
  static CORBA::Policy_ptr duplicate(CORBA::Policy_ptr p) {
    return CORBA::Policy::_duplicate(p);
  }
  static void release(CORBA::Policy_ptr p) { CORBA::Policy::_zot_release(p); }
  static CORBA::Policy_ptr nil() { return nullptr; }
  static bool marshal(const CORBA::Policy *p, ZOT_OutputCDR &cdr) {
    return CORBA::Object::marshal(const_cast<CORBA::Policy *>(p), cdr);
  }
};

} // namespace ZOT

#endif // ZOT_POLICY_H
