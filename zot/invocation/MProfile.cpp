/*
 * Keeps an ordered array of reference-counted profiles, with a cursor for trying them in turn and
 * a policy list built on demand. Slots below last_ are in use and size_ is the room allocated;
 * current_ is one past the index of the current profile, or 0 before the first is taken.
 * add_profile takes a reference of its own, while give_profile takes over the caller's; cleanup
 * and set give the held ones back.
 */
#include "zot/invocation/MProfile.h"

#include <cerrno>
#include <memory>
#include <new>

#include "qel/Guard_T.h"
#include "zot/types/Debug.h"
#include "zot/invocation/Profile.h"
#include "zot/transport/Profile_Slots.h"
#include "zot/types/SystemException.h"

ZOT_MProfile::ZOT_MProfile(CORBA::ULong capacity) {
  (void)set(capacity);
}

ZOT_MProfile::ZOT_MProfile(const ZOT_MProfile &other) {
  (void)set(other);
}

ZOT_MProfile &ZOT_MProfile::operator=(const ZOT_MProfile &other) {
  // Self-assignment has to be skipped: set() drops the held references and clears the slots before
  // reading the other's, which would be the same ones.
  if (this != &other)
    (void)set(other);
  return *this;
}

ZOT_MProfile::~ZOT_MProfile() {
  destroy_policies();
  cleanup();
}

void ZOT_MProfile::destroy_policies() {
  if (policy_list_ == nullptr)
    return;
  for (CORBA::ULong i = 0; i < policy_list_->length(); ++i) {
    CORBA::Policy_ptr const policy = (*policy_list_)[i];
    if (policy == nullptr)
      continue;
    try {
      policy->destroy();
    } catch (const CORBA::Exception &) {
      // The others are destroyed all the same.
    }
  }
  delete policy_list_;
  // Null marks the list as gone, so a repeated call does nothing.
  policy_list_ = nullptr;
}

// Clears each slot after its release, so a second pass releases nothing twice. last_ is left for
// the callers to reset.
void ZOT_MProfile::drop_in_use() {
  for (CORBA::ULong i = 0; i < last_; ++i) {
    if (pfiles_[i] != nullptr)
      pfiles_[i]->_decr_refcnt();
    pfiles_[i] = nullptr;
  }
}

void ZOT_MProfile::cleanup() {
  drop_in_use();
  delete[] pfiles_;
  pfiles_ = nullptr;
  current_ = size_ = last_ = 0;
}

int ZOT_MProfile::set(CORBA::ULong capacity) {
  if (capacity == 0) {
    cleanup();
    return 0;
  }
  drop_in_use();
  // An array that is large enough is reused and size_ does not shrink: set(2) on an array of 4
  // empties it and returns 4.
  if (size_ < capacity) {
    delete[] pfiles_;
    pfiles_ = new (std::nothrow) ZOT_Profile *[capacity];
    if (pfiles_ == nullptr) {
      size_ = last_ = current_ = 0;
      errno = ENOMEM;
      return -1;
    }
    size_ = capacity;
  }
  last_ = current_ = 0;
  for (CORBA::ULong i = 0; i < size_; ++i)
    pfiles_[i] = nullptr;
  return static_cast<int>(size_);
}

int ZOT_MProfile::set(const ZOT_MProfile &other) {
  if (other.last_ != 0 && set(other.last_) == -1)
    return -1;
  if (other.last_ == 0) {
    cleanup();
    return 1;
  }
  for (CORBA::ULong i = 0; i < other.last_; ++i) {
    pfiles_[i] = other.pfiles_[i];
    // The profile objects are shared between the two sets, so each needs one more reference.
    if (pfiles_[i] != nullptr)
      pfiles_[i]->_incr_refcnt();
  }
  last_ = other.last_;
  return 1;
}

int ZOT_MProfile::grow(CORBA::ULong capacity) {
  if (capacity <= size_)
    return 0;
  // Allocated before the old array is given up, so a failure leaves the set unchanged. The
  // references move with the pointers, so no count changes.
  ZOT_Profile **const larger = new (std::nothrow) ZOT_Profile *[capacity];
  if (larger == nullptr) {
    errno = ENOMEM;
    return -1;
  }
  for (CORBA::ULong i = 0; i < capacity; ++i)
    larger[i] = i < last_ ? pfiles_[i] : nullptr;
  delete[] pfiles_;
  pfiles_ = larger;
  size_ = capacity;
  return 0;
}

int ZOT_MProfile::add_profile(ZOT_Profile *profile) {
  if (last_ == size_ && grow(size_ + 1) == -1)
    return -1;
  pfiles_[last_++] = profile;
  if (profile != nullptr && profile->_incr_refcnt() == 0) {
    ZOTLIB_LOG(LM_ERROR, "(%P|%t) Unable to increment reference count in "
                         "add_profile!\n");
    return -1;
  }
  return static_cast<int>(last_ - 1);
}

int ZOT_MProfile::add_profiles(const ZOT_MProfile &other) {
  // Makes the room in one step: with size_ 4, last_ 3 and 2 to add, 1 free slot is too few and the
  // array grows to 5.
  if (size_ - last_ < other.last_ && grow(last_ + other.last_) == -1)
    return -1;
  for (CORBA::ULong i = 0; i < other.last_; ++i)
    if (add_profile(other.pfiles_[i]) == -1)
      return -1;
  return 0;
}

int ZOT_MProfile::give_profile(ZOT_Profile *profile, int share) {
  if (share != 0)
    return give_shared_profile(profile);
  // This path does not grow the array: the room has to exist already, for example from set(). On
  // -1 the reference is still the caller's.
  if (profile == nullptr || last_ == size_)
    return -1;
  pfiles_[last_++] = profile;
  return static_cast<int>(last_ - 1);
}

int ZOT_MProfile::give_shared_profile(ZOT_Profile *profile) {
  for (CORBA::ULong i = 0; i < last_; ++i) {
    ZOT_Profile *const held = pfiles_[i];
    if (held != nullptr && held->tag() == profile->tag() &&
        held->compare_key(profile)) {
      // The given profile is merged into the held one and its reference dropped, so the caller
      // must go on with the profile at the returned index.
      held->add_generic_endpoint(profile->endpoint());
      profile->_decr_refcnt();
      return static_cast<int>(i);
    }
  }
  return give_profile(profile);
}

int ZOT_MProfile::remove_profile(const ZOT_Profile *profile) {
  for (CORBA::ULong i = 0; i < last_; ++i) {
    if (pfiles_[i] == nullptr || !pfiles_[i]->is_equivalent(profile))
      continue;
    pfiles_[i]->_decr_refcnt();
    for (CORBA::ULong j = i; j + 1 < last_; ++j)
      pfiles_[j] = pfiles_[j + 1];
    pfiles_[--last_] = nullptr;
    // get_next() stops on current_ == last_, so the cursor must not pass the end: with both at 3,
    // a removal brings both to 2.
    if (current_ > last_)
      current_ = last_;
    return 0;
  }
  return -1;
}

int ZOT_MProfile::remove_profiles(const ZOT_MProfile *other) {
  for (CORBA::ULong i = 0; i < other->last_; ++i)
    if (remove_profile(other->pfiles_[i]) == -1)
      return -1;
  return 0;
}

// One profile in common is enough; an empty set is therefore equivalent to nothing, not even to
// another empty one.
CORBA::Boolean ZOT_MProfile::is_equivalent(const ZOT_MProfile *other) {
  for (CORBA::ULong i = 0; i < last_; ++i)
    for (CORBA::ULong j = 0; j < other->last_; ++j)
      if (pfiles_[i] != nullptr && pfiles_[i]->is_equivalent(other->pfiles_[j]))
        return true;
  return false;
}

CORBA::ULong ZOT_MProfile::hash(CORBA::ULong max) {
  // A maximum of 0 would divide by zero.
  if (last_ == 0 || max == 0)
    return 0;
  CORBA::ULong sum = 0;
  for (CORBA::ULong i = 0; i < last_; ++i)
    if (pfiles_[i] != nullptr)
      sum += pfiles_[i]->hash(max);
  // Reduced again because the sum can exceed the range: hashes 5 and 6 with max 8 give 11, and so
  // 3.
  return sum % max;
}

CORBA::PolicyList *ZOT_MProfile::policy_list() {
  // The acquire load pairs with the release store below: a thread that sees true also sees the
  // finished list and skips the lock. The null test under the lock keeps a thread that waited from
  // building the list again.
  if (!is_policy_list_initialized_.load(std::memory_order_acquire)) {
    QEL_Guard<QEL_Recursive_Thread_Mutex> guard(lock_);
    if (!guard.locked())
      return nullptr;
    if (policy_list_ == nullptr) {
      policy_list_ = new (std::nothrow) CORBA::PolicyList;
      if (policy_list_ == nullptr)
        throw CORBA::NO_MEMORY(0, CORBA::COMPLETED_NO);
      ZOT_Profile *const profile = get_current_profile();
      if (profile != nullptr)
        profile->get_policies(*policy_list_);
    }
    is_policy_list_initialized_.store(true, std::memory_order_release);
  }
  // The caller gets a copy to delete; the list itself stays here.
  CORBA::PolicyList *const copy =
      new (std::nothrow) CORBA::PolicyList(*policy_list_);
  if (copy == nullptr)
    throw CORBA::NO_MEMORY(0, CORBA::COMPLETED_NO);
  return copy;
}

void ZOT_MProfile::policy_list(CORBA::PolicyList *policies) {
  destroy_policies();
  // Ownership passes to this object. The cleared flag sends the next read through the lock, where
  // a non-null list is kept and a null one is replaced by the current profile's policies.
  policy_list_ = policies;
  is_policy_list_initialized_.store(false, std::memory_order_release);
}

ZOT_Profile *ZOT_MProfile::get_next() {
  // With two profiles, the calls return slots 0 and 1 and then null, until the cursor is reset.
  if (last_ == 0 || current_ == last_)
    return nullptr;
  return pfiles_[current_++];
}

ZOT_Profile *ZOT_MProfile::get_current_profile() {
  if (last_ == 0)
    return nullptr;
  // Makes the first profile current when none was taken yet, so a get_next() after this returns
  // the second.
  if (current_ == 0)
    current_ = 1;
  return pfiles_[current_ - 1];
}

CORBA::ULong ZOT::profile_count(const ZOT_MProfile &mprofile) {
  return mprofile.profile_count();
}

bool ZOT::profile_endpoints(const ZOT_MProfile &mprofile, CORBA::ULong index,
                            CORBA::ULong &tag, ZOT_Endpoint *&endpoints) {
  ZOT_Profile *const profile = mprofile.get_profile(index);
  if (profile == nullptr)
    return false;
  tag = profile->tag();
  endpoints = profile->endpoint();
  return true;
}

int ZOT::reserve_profiles(ZOT_MProfile &mprofile, CORBA::ULong count) {
  return mprofile.set(count);
}

int ZOT::add_parsed_profile(ZOT_MProfile &mprofile, ZOT_Profile *profile,
                            const char *text) {
  try {
    profile->parse_string(text);
  } catch (...) {
    // The caller's reference is used up on each way out: released here and when the set is full,
    // taken over by give_profile on success.
    profile->_decr_refcnt();
    throw;
  }
  if (mprofile.give_profile(profile) == -1) {
    profile->_decr_refcnt();
    return -1;
  }
  return 0;
}
