#ifndef ZOT_PROFILE_H
#define ZOT_PROFILE_H

// One way to reach an object: a protocol's tagged profile, reference
// counted and shared by the profile lists that hold it.
//
// Built so far: the tag, the count, the stringified form and the policies
// the protocols implement; endpoints, object keys and the CDR form arrive
// with the invocation path.

#include <atomic>

#include "zot/Policy.h"

class ZOT_Profile {
public:
  explicit ZOT_Profile(CORBA::ULong tag) : tag_(tag) {}

  ZOT_Profile(const ZOT_Profile &) = delete;
  ZOT_Profile &operator=(const ZOT_Profile &) = delete;

  CORBA::ULong tag() const { return tag_; }

  // A new string (CORBA::string_free) naming the profile's endpoint and
  // key in URL form.
  virtual char *to_string() const = 0;

  // The client-exposed policies a new reference carries in this profile.
  // Base: a protocol that carries none ignores them.
  virtual void policies(CORBA::PolicyList *policy_list) { (void)policy_list; }

  CORBA::ULong _incr_refcnt() {
    return refcount_.fetch_add(1, std::memory_order_relaxed) + 1;
  }
  // Deletes the profile with its last reference.
  CORBA::ULong _decr_refcnt() {
    const CORBA::ULong left =
        refcount_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0)
      delete this;
    return left;
  }

protected:
  virtual ~ZOT_Profile() = default;

private:
  const CORBA::ULong tag_;
  std::atomic<CORBA::ULong> refcount_{1};
};

#endif // ZOT_PROFILE_H
