/*
 * Keeps validators in a singly linked list and sends each request down it from the object it is
 * called on, so a call on the head covers the whole chain and a call on a later link covers just
 * the rest.
 */
#include "zot/policies/Policy_Validator.h"

#include "zot/types/Debug.h"

ZOT_Policy_Validator::ZOT_Policy_Validator(ZOT_ORB_Core &orb_core)
    : orb_core_(orb_core) {}

ZOT_Policy_Validator::~ZOT_Policy_Validator() {
  // One by one rather than recursively: a long chain cannot exhaust the
  // stack.
  ZOT_Policy_Validator *v = next_;
  while (v != nullptr) {
    ZOT_Policy_Validator *const next = v->next_;
    // With the link cleared, the destructor that delete runs on v finds nothing behind it, so
    // nested destructor calls go no deeper than one level.
    v->next_ = nullptr;
    delete v;
    v = next;
  }
}

void ZOT_Policy_Validator::add_validator(ZOT_Policy_Validator *validator) {
  if (validator == nullptr || validator == this)
    return;
  bool circular = false;
  ZOT_Policy_Validator *last = this;
  for (;;) {
    // Tested before stepping on, so a validator linked anywhere behind this one is caught;
    // otherwise last stops at the tail, where the new one is attached.
    if (last->next_ == validator) {
      circular = true;
      break;
    }
    if (last->next_ == nullptr)
      break;
    last = last->next_;
  }
  // Linking a chain that already leads here would close a loop as well.
  for (ZOT_Policy_Validator *v = validator; v != nullptr && !circular;
       v = v->next_)
    circular = v == this;
  if (circular) {
    ZOTLIB_TRACE(3, LM_DEBUG,
                 "(%P|%t) Skipping validator [%@] since it would create a "
                 "circular list\n",
                 validator);
    return;
  }
  last->next_ = validator;
}

void ZOT_Policy_Validator::validate(ZOT_Policy_Set &policies) {
  for (ZOT_Policy_Validator *v = this; v != nullptr; v = v->next_)
    v->validate_impl(policies);
}

void ZOT_Policy_Validator::merge_policies(ZOT_Policy_Set &policies) {
  for (ZOT_Policy_Validator *v = this; v != nullptr; v = v->next_)
    v->merge_policies_impl(policies);
}

CORBA::Boolean ZOT_Policy_Validator::legal_policy(CORBA::PolicyType type) {
  for (ZOT_Policy_Validator *v = this; v != nullptr; v = v->next_)
    if (v->legal_policy_impl(type))
      return true;
  return false;
}
