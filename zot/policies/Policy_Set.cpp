/*
 * Keeps its own copies of policies in one list and finds them by type through a linear search or
 * by slot through a table. The list owns the references; the slots borrow the same pointers, so a
 * slot has to be cleared when its policy leaves the list. Except in the copy constructor, a policy
 * passes the scope test before it is copied, stored and given its slot.
 */
#include "zot/policies/Policy_Set.h"

#include <new>

#include "zot/types/Debug.h"
#include "zot/types/SystemException.h"

namespace {

// The real-time server protocol policy: allowed once per override call.
const CORBA::PolicyType server_protocol_policy_type = 42;

// With 26 slots, 25 passes but 26 and negative values do not, which keeps the table index in
// range.
bool is_slot(ZOT_Cached_Policy_Type type) {
  return type >= 0 && type < ZOT_CACHED_POLICY_MAX_CACHED;
}

} // namespace

ZOT_Policy_Set::ZOT_Policy_Set(ZOT_Policy_Scope scope) : scope_(scope) {
  clear_slots();
}

ZOT_Policy_Set::ZOT_Policy_Set(const ZOT_Policy_Set &rhs) : scope_(rhs.scope_) {
  clear_slots();
  try {
    const CORBA::ULong n = rhs.policy_list_.length();
    policy_list_.length(n);
    for (CORBA::ULong i = 0; i < n; ++i) {
      // The list takes each copy before the next call that could throw, so a failure partway is
      // undone by emptying the list and the slots.
      CORBA::Policy_ptr const copy = rhs.policy_list_[i]->copy();
      policy_list_[i] = copy;
      cache(copy->_zot_cached_type(), copy);
    }
  } catch (const CORBA::Exception &e) {
    if (ZOT_debug_level > 4)
      e._zot_print_exception("ZOT_Policy_Set::ZOT_Policy_Set");
    // The copies made so far are only released.
    policy_list_.length(0);
    clear_slots();
  }
}

ZOT_Policy_Set::~ZOT_Policy_Set() {
  try {
    cleanup_i();
  } catch (const CORBA::Exception &) {
    // A policy that cannot be destroyed must not stop the set's end.
  }
}

void ZOT_Policy_Set::clear_slots() {
  for (CORBA::Policy_ptr &slot : cached_policies_)
    slot = nullptr;
}

// One shared bit is enough: a policy of scope 0x06 fits a thread's set (0x02), but 0x06 & 0x08 is
// 0, so an object adapter's set refuses it.
void ZOT_Policy_Set::check_scope(CORBA::Policy_ptr policy) const {
  if ((policy->_zot_scope() & scope_) == 0)
    throw CORBA::NO_PERMISSION();
}

void ZOT_Policy_Set::cache(ZOT_Cached_Policy_Type cached_type,
                           CORBA::Policy_ptr policy) {
  if (is_slot(cached_type))
    cached_policies_[cached_type] = policy;
}

void ZOT_Policy_Set::uncache(CORBA::Policy_ptr policy) {
  for (CORBA::Policy_ptr &slot : cached_policies_)
    if (slot == policy)
      slot = nullptr;
}

CORBA::ULong ZOT_Policy_Set::find(CORBA::PolicyType type) {
  const CORBA::ULong n = policy_list_.length();
  for (CORBA::ULong i = 0; i < n; ++i)
    if (policy_list_[i]->policy_type() == type)
      return i;
  return n;
}

void ZOT_Policy_Set::cleanup_i() {
  // The set is empty before any destroy() runs, so that an exception from
  // one leaves no policy behind that has left the set.
  CORBA::PolicyList leaving;
  leaving.swap(policy_list_);
  clear_slots();
  for (CORBA::ULong i = 0; i < leaving.length(); ++i)
    leaving[i]->destroy();
}

void ZOT_Policy_Set::set_policy(CORBA::Policy_ptr policy) {
  check_scope(policy);
  const CORBA::PolicyType type = policy->policy_type();
  // Held by a var so that an exception from find() or destroy() releases the copy and leaves the
  // old entry in the list.
  CORBA::Policy_var copy = policy->copy();
  const CORBA::ULong index = find(type);
  if (index < policy_list_.length()) {
    CORBA::Policy_ptr const old = policy_list_[index];
    old->destroy();
    // Has to come before the assignment below, which may free the old policy and would leave its
    // slot pointing at it.
    uncache(old);
    // The copy takes the old entry's place; the list drops its reference.
    policy_list_[index] = copy._retn();
  } else {
    policy_list_.length(index + 1);
    policy_list_[index] = copy._retn();
  }
  cache(policy->_zot_cached_type(), policy_list_[index]);
}

void ZOT_Policy_Set::set_policy_overrides(const CORBA::PolicyList &policies,
                                          CORBA::SetOverrideType set_add) {
  // Tested before anything is emptied; the unsigned cast turns a negative mode into a large
  // number, so one comparison refuses both ends.
  if (static_cast<CORBA::ULong>(set_add) > CORBA::ADD_OVERRIDE)
    throw CORBA::BAD_PARAM();
  if (set_add == CORBA::SET_OVERRIDE)
    cleanup_i();
  bool server_protocol_seen = false;
  for (CORBA::ULong i = 0; i < policies.length(); ++i) {
    CORBA::Policy_ptr const policy = policies[i];
    if (policy == nullptr)
      continue;
    // For types 42, 7, 42 the first two are stored and the third raises; for 7, 7 the second copy
    // replaces the first.
    if (policy->policy_type() == server_protocol_policy_type) {
      if (server_protocol_seen)
        throw CORBA::INV_POLICY();
      server_protocol_seen = true;
    }
    set_policy(policy);
  }
}

void ZOT_Policy_Set::copy_from(ZOT_Policy_Set *source) {
  if (source == nullptr)
    return;
  cleanup_i();
  for (CORBA::ULong i = 0; i < source->policy_list_.length(); ++i) {
    CORBA::Policy_ptr const policy = source->policy_list_[i];
    check_scope(policy);
    CORBA::Policy_var copy = policy->copy();
    // Appending without find() keeps one policy per type because the source already holds at most
    // one of each.
    const CORBA::ULong index = policy_list_.length();
    policy_list_.length(index + 1);
    policy_list_[index] = copy._retn();
    cache(policy_list_[index]->_zot_cached_type(), policy_list_[index]);
  }
}

CORBA::PolicyList *
ZOT_Policy_Set::get_policy_overrides(const CORBA::PolicyTypeSeq &types) {
  const CORBA::ULong requested = types.length();
  if (requested == 0) {
    CORBA::PolicyList *const all =
        new (std::nothrow) CORBA::PolicyList(policy_list_);
    if (all == nullptr)
      throw CORBA::NO_MEMORY();
    return all;
  }
  CORBA::PolicyList_var found = new (std::nothrow) CORBA::PolicyList(requested);
  if (found.ptr() == nullptr)
    throw CORBA::NO_MEMORY();
  CORBA::ULong n = 0;
  // A hit adds one entry and a miss adds none: asked for 5, 9, 5 with only 5 present, n ends at 2
  // and both entries refer to the same policy.
  for (CORBA::ULong t = 0; t < requested; ++t) {
    const CORBA::ULong index = find(types[t]);
    if (index == policy_list_.length())
      continue;
    found->length(n + 1);
    found.inout()[n++] = CORBA::Policy::_duplicate(policy_list_[index]);
  }
  return found._retn();
}

CORBA::Policy_ptr ZOT_Policy_Set::get_policy(CORBA::PolicyType type) {
  const CORBA::ULong index = find(type);
  if (index == policy_list_.length())
    return nullptr;
  return CORBA::Policy::_duplicate(policy_list_[index]);
}

CORBA::Policy_ptr
ZOT_Policy_Set::get_cached_policy(ZOT_Cached_Policy_Type type) const {
  return CORBA::Policy::_duplicate(get_cached_const_policy(type));
}

// The pointer is borrowed, so it may be used only while the policy stays in the set.
CORBA::Policy_ptr
ZOT_Policy_Set::get_cached_const_policy(ZOT_Cached_Policy_Type type) const {
  return is_slot(type) ? cached_policies_[type] : nullptr;
}
