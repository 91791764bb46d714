#ifndef ZOT_POLICY_SET_H
#define ZOT_POLICY_SET_H

// The broker's container of policies at every level: an object
// reference's overrides (scope 0x01), a thread's (0x02), the ORB's manager
// and default policies (0x04), an object adapter's (0x08). It holds copies
// it made itself, at most one per policy type, in the order they came; a
// table of 26 cache slots gives selected policies without a search; the
// scope decides which policies the set accepts.
//
// No lock: each owner serialises access to its set.

#include "zot/policies/Policy.h"

class ZOT_Policy_Set {
public:
  explicit ZOT_Policy_Set(ZOT_Policy_Scope scope);
  // Copies of rhs's policies, with no scope test. A CORBA exception while
  // copying leaves this set empty (printed at debug level 5 and above);
  // it does not leave the constructor.
  ZOT_Policy_Set(const ZOT_Policy_Set &rhs);
  // Every policy is told destroy() (exceptions ignored) and released.
  ~ZOT_Policy_Set();

  ZOT_Policy_Set &operator=(const ZOT_Policy_Set &) = delete;

  // Replaces the contents by copies of source's policies; null changes
  // nothing. CORBA::NO_PERMISSION for a policy outside this set's scope,
  // after the set was emptied (the copies made before it stay).
  void copy_from(ZOT_Policy_Set *source);

  // SET_OVERRIDE empties the set first; ADD_OVERRIDE keeps it. Nil entries
  // are skipped; a second policy of type 42 in one call raises
  // CORBA::INV_POLICY; a mode other than the two raises CORBA::BAD_PARAM
  // and changes nothing. An exception stops the walk; what was stored
  // before it stays.
  void set_policy_overrides(const CORBA::PolicyList &policies,
                            CORBA::SetOverrideType set_add);
  // Stores a copy of `policy` (the caller keeps its own), in place of the
  // policy of the same type, which is told destroy() first.
  // CORBA::NO_PERMISSION when the scopes share no bit.
  void set_policy(CORBA::Policy_ptr policy);

  // A new list owned by the caller: every policy for an empty `types`,
  // else the policy of each requested type that is present, in request
  // order. CORBA::NO_MEMORY when the list cannot be made.
  CORBA::PolicyList *get_policy_overrides(const CORBA::PolicyTypeSeq &types);
  // A new reference to the policy of that type, or nil.
  CORBA::Policy_ptr get_policy(CORBA::PolicyType type);
  // A new reference to the policy in that slot; nil for an empty slot and
  // for a type outside 0 to 25.
  CORBA::Policy_ptr get_cached_policy(ZOT_Cached_Policy_Type type) const;
  // The same without a new reference.
  CORBA::Policy_ptr get_cached_const_policy(ZOT_Cached_Policy_Type type) const;

  // Empties the set: every policy told destroy() and released, every slot
  // nil. An exception from destroy() reaches the caller; the set is empty
  // then too (the remaining policies are only released).
  void cleanup_i();

  CORBA::ULong num_policies() const { return policy_list_.length(); }
  // A new reference to the policy at `index` (below num_policies()).
  CORBA::Policy_ptr get_policy_by_index(CORBA::ULong index) const {
    return CORBA::Policy::_duplicate(policy_list_[index]);
  }
  ZOT_Policy_Scope scope() const { return scope_; }

private:
  // CORBA::NO_PERMISSION unless the policy's scope meets the set's.
  void check_scope(CORBA::Policy_ptr policy) const;
  // Points the slot named by `cached_type` at `policy`, when it names one.
  void cache(ZOT_Cached_Policy_Type cached_type, CORBA::Policy_ptr policy);
  void uncache(CORBA::Policy_ptr policy);
  // The index of the first policy of that type, or the list's length.
  CORBA::ULong find(CORBA::PolicyType type);
  void clear_slots();

  CORBA::PolicyList policy_list_;
  CORBA::Policy_ptr cached_policies_[ZOT_CACHED_POLICY_MAX_CACHED];
  const ZOT_Policy_Scope scope_;
};

#endif // ZOT_POLICY_SET_H
