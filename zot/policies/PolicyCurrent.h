#ifndef ZOT_POLICYCURRENT_H
#define ZOT_POLICYCURRENT_H

// The local interface of the calling thread's policy overrides.

#include "zot/policies/Current.h"
#include "zot/policies/PolicyManager.h"

namespace CORBA {

class PolicyCurrent;
typedef PolicyCurrent *PolicyCurrent_ptr;
typedef ZOT_Objref_Var_T<PolicyCurrent> PolicyCurrent_var;

class PolicyCurrent : public virtual PolicyManager, public virtual Current {
public:
  static PolicyCurrent_ptr _duplicate(PolicyCurrent_ptr obj);
  // Both: nil for nil, else the object as a PolicyCurrent (duplicated),
  // nil when it is not one. Never remote.
  static PolicyCurrent_ptr _narrow(Object_ptr obj);
  static PolicyCurrent_ptr _unchecked_narrow(Object_ptr obj);
  static PolicyCurrent_ptr _nil() { return nullptr; }
  static void _zot_release(PolicyCurrent_ptr obj);
  static void _zot_any_destructor(void *x);

  // The ids of PolicyManager, Current, PolicyCurrent, LocalObject and
  // Object.
  Boolean _is_a(const char *logical_type_id) override;
  const char *_interface_repository_id() const override;
  Boolean marshal(ZOT_OutputCDR &cdr) override;

protected:
  PolicyCurrent() = default;
  ~PolicyCurrent() override;
};

} // namespace CORBA

namespace ZOT {

template <> struct Objref_Traits<CORBA::PolicyCurrent> {
  static CORBA::PolicyCurrent_ptr duplicate(CORBA::PolicyCurrent_ptr p) {
    return CORBA::PolicyCurrent::_duplicate(p);
  }
  static void release(CORBA::PolicyCurrent_ptr p) {
    CORBA::PolicyCurrent::_zot_release(p);
  }
  static CORBA::PolicyCurrent_ptr nil() { return nullptr; }
  static bool marshal(const CORBA::PolicyCurrent *, ZOT_OutputCDR &) {
    return false;
  }
};

} // namespace ZOT

#endif // ZOT_POLICYCURRENT_H
