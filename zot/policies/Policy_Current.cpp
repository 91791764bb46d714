/*
 * Redirects policy operations to the override set that the calling thread's slot points at, so one
 * object serves many threads without a lock. Reads treat an unavailable slot as having no
 * overrides, while writes and swaps raise NO_MEMORY, since a lost change would otherwise go
 * unnoticed.
 */
#include "zot/policies/Policy_Current.h"

#include <cerrno>

#include "zot/types/SystemException.h"

namespace {

// The calling thread's overrides, or null when its resources cannot be
// made.
ZOT_Policy_Current_Impl *thread_impl() {
  // Two cases give null: no slot at all, or a slot that holds null.
  ZOT_Policy_Current_Impl **const slot = ZOT::thread_policy_current();
  return slot != nullptr ? *slot : nullptr;
}

// The calling thread's slot of the overrides in use; CORBA::NO_MEMORY when
// its resources cannot be made.
ZOT_Policy_Current_Impl *&required_slot() {
  ZOT_Policy_Current_Impl **const slot = ZOT::thread_policy_current();
  if (slot == nullptr)
    throw CORBA::NO_MEMORY(CORBA::SystemException::_zot_minor_code(0, ENOMEM),
                           CORBA::COMPLETED_NO);
  return *slot;
}

} // namespace

ZOT_Policy_Current::~ZOT_Policy_Current() = default;

CORBA::PolicyList *
ZOT_Policy_Current::get_policy_overrides(const CORBA::PolicyTypeSeq &ts) {
  ZOT_Policy_Current_Impl *const impl = thread_impl();
  if (impl == nullptr)
    return new CORBA::PolicyList;
  return impl->get_policy_overrides(ts);
}

void ZOT_Policy_Current::set_policy_overrides(const CORBA::PolicyList &policies,
                                              CORBA::SetOverrideType set_add) {
  required_slot()->set_policy_overrides(policies, set_add);
}

CORBA::Policy_ptr ZOT_Policy_Current::get_policy(CORBA::PolicyType type) {
  ZOT_Policy_Current_Impl *const impl = thread_impl();
  return impl != nullptr ? impl->get_policy(type) : nullptr;
}

CORBA::Policy_ptr
ZOT_Policy_Current::get_cached_policy(ZOT_Cached_Policy_Type type) {
  ZOT_Policy_Current_Impl *const impl = thread_impl();
  return impl != nullptr ? impl->get_cached_policy(type) : nullptr;
}

ZOT_Policy_Current_Impl &
ZOT_Policy_Current::implementation(ZOT_Policy_Current_Impl &impl) {
  // Bound by reference, so the assignment below repoints the thread's slot itself. With A in use,
  // passing B returns A, and passing A later restores it; B must outlive its time in the slot.
  ZOT_Policy_Current_Impl *&slot = required_slot();
  ZOT_Policy_Current_Impl &previous = *slot;
  slot = &impl;
  return previous;
}

ZOT_Policy_Current_Impl &ZOT_Policy_Current::implementation() const {
  return *required_slot();
}
