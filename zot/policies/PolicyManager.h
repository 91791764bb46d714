#ifndef ZOT_POLICYMANAGER_H
#define ZOT_POLICYMANAGER_H

// The local interface through which policy overrides are read and set at
// one level (the ORB's manager, the thread's current).

#include "zot/policies/Policy.h"

namespace CORBA {

class PolicyManager;
typedef PolicyManager *PolicyManager_ptr;
typedef ZOT_Objref_Var_T<PolicyManager> PolicyManager_var;

class PolicyManager : public virtual Object {
public:
  static PolicyManager_ptr _duplicate(PolicyManager_ptr obj);
  // Both: nil for nil, else the object as a PolicyManager (duplicated),
  // nil when it is not one. Never remote.
  static PolicyManager_ptr _narrow(Object_ptr obj);
  static PolicyManager_ptr _unchecked_narrow(Object_ptr obj);
  static PolicyManager_ptr _nil() { return nullptr; }
  static void _zot_release(PolicyManager_ptr obj);
  static void _zot_any_destructor(void *x);

  // The overrides of the given types (all of them for an empty list), as
  // a new list owned by the caller.
  virtual PolicyList *get_policy_overrides(const PolicyTypeSeq &ts) = 0;
  virtual void set_policy_overrides(const PolicyList &policies,
                                    SetOverrideType set_add) = 0;

  // Its own id and those of LocalObject and Object.
  Boolean _is_a(const char *logical_type_id) override;
  const char *_interface_repository_id() const override;
  // False: a local object is never written to a stream.
  Boolean marshal(ZOT_OutputCDR &cdr) override;

protected:
  PolicyManager() = default;
  ~PolicyManager() override;
};

} // namespace CORBA

namespace ZOT {

template <> struct Objref_Traits<CORBA::PolicyManager> {
  static CORBA::PolicyManager_ptr duplicate(CORBA::PolicyManager_ptr p) {
    return CORBA::PolicyManager::_duplicate(p);
  }
  static void release(CORBA::PolicyManager_ptr p) {
    CORBA::PolicyManager::_zot_release(p);
  }
  static CORBA::PolicyManager_ptr nil() { return nullptr; }
  static bool marshal(const CORBA::PolicyManager *, ZOT_OutputCDR &) {
    return false;
  }
};

} // namespace ZOT

#endif // ZOT_POLICYMANAGER_H
