#ifndef ZOT_MPROFILE_H
#define ZOT_MPROFILE_H

// The profiles of one object reference, in order. The list holds one
// reference to each profile.
//
// Built so far: the list with its room, copying, the operations that fill
// and read it, and the policies of the reference; shared profiles arrive
// with the invocation path.

#include <memory>
#include <vector>

#include "zot/Policy.h"

class ZOT_Profile;

class ZOT_MProfile {
public:
  // Room for `size` profiles before give_profile refuses.
  explicit ZOT_MProfile(CORBA::ULong size = 0);
  // Shares the other list's profiles (not its policy list).
  ZOT_MProfile(const ZOT_MProfile &other);
  ZOT_MProfile &operator=(const ZOT_MProfile &other);
  // Releases the profiles.
  ~ZOT_MProfile();

  CORBA::ULong profile_count() const {
    return static_cast<CORBA::ULong>(profiles_.size());
  }
  // Null at or beyond the count; not duplicated.
  ZOT_Profile *get_profile(CORBA::ULong i) const {
    return i < profiles_.size() ? profiles_[i] : nullptr;
  }
  // Takes over `profile` and gives its index; -1 when the list is full.
  int give_profile(ZOT_Profile *profile);
  // Appends another reference to `profile`, growing the list: its index,
  // or -1 when the list cannot grow.
  int add_profile(ZOT_Profile *profile);

  // The policies of the reference, taken over; null for none.
  void policy_list(CORBA::PolicyList *policies) {
    policy_list_.reset(policies);
  }
  CORBA::PolicyList *policy_list() const { return policy_list_.get(); }

private:
  void release_all();

  CORBA::ULong size_;
  std::vector<ZOT_Profile *> profiles_;
  std::unique_ptr<CORBA::PolicyList> policy_list_;
};

#endif // ZOT_MPROFILE_H
