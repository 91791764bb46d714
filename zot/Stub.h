#ifndef ZOT_STUB_H
#define ZOT_STUB_H

// The client-side state of an object reference, reference counted.
//
// Built so far: what the stub factory makes, the adapter registry reads
// and the ORB core's collocation decides: the repository id, the ORB core,
// the base profiles, whether the reference is collocated and its servant.
// Forwarding, policies and invocation state arrive with the invocation
// path.

#include <atomic>

#include "zot/CORBA_Fwd.h"
#include "zot/MProfile.h"

class ZOT_Stub {
public:
  // A reference count of 1; shares the profiles.
  ZOT_Stub(const char *repository_id, const ZOT_MProfile &profiles,
           ZOT_ORB_Core *orb_core);

  ZOT_Stub(const ZOT_Stub &) = delete;
  ZOT_Stub &operator=(const ZOT_Stub &) = delete;

  CORBA::ULong _incr_refcnt();
  // Deletes the stub with its last reference.
  CORBA::ULong _decr_refcnt();

  const char *type_id() const { return type_id_; }
  ZOT_ORB_Core *orb_core() const { return orb_core_; }

  const ZOT_MProfile &base_profiles() const { return base_profiles_; }
  ZOT_MProfile &base_profiles() { return base_profiles_; }
  // The profiles of a forwarded reference; none yet.
  const ZOT_MProfile *forward_profiles() const { return nullptr; }

  // Whether calls go to a servant of this process.
  bool is_collocated() const { return is_collocated_; }
  void is_collocated(bool collocated) { is_collocated_ = collocated; }

  // Set by an object adapter when the servant lives in this process.
  ZOT_Abstract_ServantBase *collocated_servant() const {
    return collocated_servant_;
  }
  void collocated_servant(ZOT_Abstract_ServantBase *servant) {
    collocated_servant_ = servant;
  }

protected:
  virtual ~ZOT_Stub();

private:
  char *type_id_;
  ZOT_ORB_Core *orb_core_;
  ZOT_MProfile base_profiles_;
  bool is_collocated_ = false;
  ZOT_Abstract_ServantBase *collocated_servant_ = nullptr;
  std::atomic<CORBA::ULong> refcount_{1};
};

#endif // ZOT_STUB_H
