/*
 * Keeps an ordered list of counted profile pointers in which each entry stands for one reference:
 * copying the list adds one per entry, and release_all drops them.
 */
#include "zot/MProfile.h"

#include <new>

#include "zot/Profile.h"

ZOT_MProfile::ZOT_MProfile(CORBA::ULong size) : size_(size) {}

ZOT_MProfile::ZOT_MProfile(const ZOT_MProfile &other)
    : size_(other.size_), profiles_(other.profiles_) {
  for (ZOT_Profile *profile : profiles_)
    profile->_incr_refcnt();
}

ZOT_MProfile &ZOT_MProfile::operator=(const ZOT_MProfile &other) {
  if (this != &other) {
    // The copy takes its references before the old ones are dropped, so a profile in both lists
    // cannot reach zero in between.
    ZOT_MProfile copy(other);
    std::swap(size_, copy.size_);
    profiles_.swap(copy.profiles_);
    policy_list_.reset();
  }
  return *this;
}

ZOT_MProfile::~ZOT_MProfile() {
  release_all();
}

void ZOT_MProfile::release_all() {
  for (ZOT_Profile *profile : profiles_)
    profile->_decr_refcnt();
  profiles_.clear();
}

int ZOT_MProfile::give_profile(ZOT_Profile *profile) {
  // On -1 the caller still owns its reference.
  if (profile == nullptr || profiles_.size() >= size_)
    return -1;
  try {
    profiles_.push_back(profile);
  } catch (const std::bad_alloc &) {
    return -1;
  }
  return static_cast<int>(profiles_.size() - 1);
}

int ZOT_MProfile::add_profile(ZOT_Profile *profile) {
  if (profile == nullptr)
    return -1;
  // With 2 of 2 in use, size_ becomes 3 and give_profile accepts the third.
  if (profiles_.size() >= size_)
    ++size_;
  const int index = give_profile(profile);
  if (index != -1)
    profile->_incr_refcnt();
  return index;
}
