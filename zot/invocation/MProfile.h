#ifndef ZOT_MPROFILE_H
#define ZOT_MPROFILE_H

// The profiles of one object reference, in order, with a cursor that the
// stub moves under its profile lock, the link that chains forwarded lists,
// and the reference's client-exposed policies (made once on first
// request). Each slot holds one reference to its profile; a list being
// built belongs to one thread.

#include <atomic>

#include "qel/Recursive_Thread_Mutex.h"
#include "zot/policies/Policy.h"

class ZOT_Profile;

class ZOT_MProfile {
public:
  // Room for `capacity` profiles before give_profile refuses.
  explicit ZOT_MProfile(CORBA::ULong capacity = 0);
  // Shares the other list's profiles (room for exactly those), not its
  // policy list.
  ZOT_MProfile(const ZOT_MProfile &other);
  ZOT_MProfile &operator=(const ZOT_MProfile &other);
  // Destroys the policies, then drops the profiles.
  ~ZOT_MProfile();

  // Empties the list and makes room for `capacity` (a larger array is
  // kept): the resulting size; 0 for 0; -1 (ENOMEM) leaving it empty.
  int set(CORBA::ULong capacity);
  // This list becomes a copy of other's profiles, trimmed to their count:
  // 1, or -1 when no room can be made.
  int set(const ZOT_MProfile &other);
  // Enlarges the array keeping the profiles: 0, or -1 (ENOMEM).
  int grow(CORBA::ULong capacity);

  // Appends `profile` with a new reference, growing by one slot when full:
  // its index, or -1.
  int add_profile(ZOT_Profile *profile);
  // Appends every profile of `other`: 0 or -1.
  int add_profiles(const ZOT_MProfile &other);
  // Takes over the caller's reference: the index, or -1 when the list is
  // full (the caller keeps it then). `share`: give_shared_profile.
  int give_profile(ZOT_Profile *profile, int share = 0);
  // Folds `profile` into a profile in use with the same tag and key (its
  // first endpoint is added there and its reference dropped); otherwise
  // gives it. The index, or -1 when the list is full.
  int give_shared_profile(ZOT_Profile *profile);
  // Removes the first profile equivalent to `profile`, keeping the order
  // of the rest: 0, or -1 when none is.
  int remove_profile(const ZOT_Profile *profile);
  // Removes each of other's profiles: -1 at the first not found, else 0.
  int remove_profiles(const ZOT_MProfile *other);
  // Whether some profile here is equivalent to some profile of `other`.
  CORBA::Boolean is_equivalent(const ZOT_MProfile *other);
  // The sum of the profiles' hashes modulo `max`; 0 for an empty list or a
  // maximum of 0.
  CORBA::ULong hash(CORBA::ULong max);

  // A new copy of the reference's client-exposed policies (the caller's):
  // the ones given, or those of the current profile, found once.
  // CORBA::NO_MEMORY when no list can be made; null when the lock fails.
  CORBA::PolicyList *policy_list();
  // Takes `policies` over as the reference's policies.
  void policy_list(CORBA::PolicyList *policies);

  // --- the cursor ---
  // The profile at the cursor, advancing it; null at the end.
  ZOT_Profile *get_next();
  // The profile last handed out, or the first (the cursor then moves to
  // 1); null for an empty list.
  ZOT_Profile *get_current_profile();
  // Null at or beyond the count; not duplicated.
  ZOT_Profile *get_profile(CORBA::ULong index) const {
    return index < last_ ? pfiles_[index] : nullptr;
  }
  void rewind() { current_ = 0; }

  CORBA::ULong profile_count() const { return last_; }
  CORBA::ULong size() const { return size_; }

  // The list whose current profile was forwarded to this one (null for a
  // base list).
  ZOT_MProfile *forward_from() const { return forward_from_; }
  void forward_from(ZOT_MProfile *from) { forward_from_ = from; }

  // Drops every profile and frees the array: count, size and cursor 0.
  void cleanup();

private:
  void drop_in_use();
  // Destroys every policy of the list (ignoring their exceptions) and frees
  // it.
  void destroy_policies();

  CORBA::PolicyList *policy_list_ = nullptr;
  std::atomic<bool> is_policy_list_initialized_{false};
  QEL_Recursive_Thread_Mutex lock_;
  ZOT_MProfile *forward_from_ = nullptr;
  ZOT_Profile **pfiles_ = nullptr;
  CORBA::ULong current_ = 0;
  CORBA::ULong size_ = 0;
  CORBA::ULong last_ = 0;
};

#endif // ZOT_MPROFILE_H
