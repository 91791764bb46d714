#ifndef ZOT_STUB_H
#define ZOT_STUB_H

// The client-side state behind an object reference: its repository id,
// the profiles it was made with, the stack of lists it was forwarded to,
// the profile requests go to, the object-scope policy overrides, the
// collocation state and the broker of the standard object operations.
// Reference counted.
//
// The profile lock guards the forward stack, the lists' cursors, the
// profile in use, the success flag and the IOR data; it is never held
// while a request is sent or a reply awaited. The profile in use is an
// atomic pointer, so that readers without the lock see a whole one; they
// take their own reference to it under the lock before using it.

#include <atomic>

#include "qel/Guard_T.h"
#include "qel/Thread_Annotations.h"
#include "qel/Thread_Mutex.h"
#include "zot/types/CORBA_Fwd.h"
#include "zot/invocation/MProfile.h"
#include "zot/orb/ORB_Core_Auto_Ptr.h"
#include "zot/policies/Policy.h"

namespace IOP {
struct IOR;
}
namespace ZOT {
class Object_Proxy_Broker;
class ObjectKey;
} // namespace ZOT
class ZOT_Policy_Set;

class ZOT_Stub {
public:
  // A reference count of 1; shares the profiles. A null ORB core is the
  // process's default one.
  ZOT_Stub(const char *repository_id, const ZOT_MProfile &profiles,
           ZOT_ORB_Core *orb_core);

  ZOT_Stub(const ZOT_Stub &) = delete;
  ZOT_Stub &operator=(const ZOT_Stub &) = delete;

  // --- policies (object scope overrides, else the ORB's) ---
  virtual CORBA::Policy_ptr get_policy(CORBA::PolicyType type);
  virtual CORBA::Policy_ptr get_cached_policy(ZOT_Cached_Policy_Type type);
  // A new stub for the same profiles carrying the overrides; this one is
  // unchanged.
  virtual ZOT_Stub *set_policy_overrides(const CORBA::PolicyList &policies,
                                         CORBA::SetOverrideType set_add);
  virtual CORBA::PolicyList *
  get_policy_overrides(const CORBA::PolicyTypeSeq &types);

  CORBA::ULong _incr_refcnt();
  // Deletes the stub with its last reference.
  CORBA::ULong _decr_refcnt();

  const char *type_id() const { return type_id_.in(); }
  ZOT_ORB_Core *orb_core() const { return orb_core_.get(); }
  // The ORB whose servant the reference reaches directly or through its
  // POA (another ORB of the process, for a reference another ORB read), or
  // null. The stub holds a counted reference to its core, so that a call
  // can ask it, without a race, whether it has shut down (or been
  // destroyed): its servants are then gone with its POAs.
  CORBA::ORB_ptr servant_orb() const;
  ZOT_ORB_Core *servant_core() const { return servant_core_.get(); }
  // Holds `orb`'s core (none when it was destroyed), letting go of the
  // previous one.
  void servant_orb(CORBA::ORB_ptr orb);

  // --- profiles ---
  const ZOT_MProfile &base_profiles() const { return base_profiles_; }
  ZOT_MProfile &base_profiles() { return base_profiles_; }
  // Replaces the base profiles and starts again from their first.
  void base_profiles(const ZOT_MProfile &profiles);
  // The top of the forward stack, or null.
  const ZOT_MProfile *forward_profiles() const { return forward_profiles_; }
  ZOT_MProfile *forward_profiles() { return forward_profiles_; }
  // The profile requests go to (not duplicated), or null.
  ZOT_Profile *profile_in_use() const {
    return profile_in_use_.load(std::memory_order_acquire);
  }
  // A new reference to the profile in use, taken under the profile lock
  // (the caller drops it), or null.
  ZOT_Profile *profile_in_use_duplicate();
  // With the profile lock held: `profile` (may be null) becomes the
  // profile in use; null when its count cannot be raised (unchanged).
  ZOT_Profile *set_profile_in_use_i(ZOT_Profile *profile)
      QEL_REQUIRES(profile_lock_);

  // Pushes a copy of `profiles` as the list the profile in use was
  // forwarded to; a permanent forward replaces the whole stack. The stack
  // keeps at most ZOT::max_forwards transient lists: one forward more
  // drops the oldest, so that forwards that keep coming, call after call,
  // do not pile up.
  void add_forward_profiles(const ZOT_MProfile &profiles,
                            CORBA::Boolean permanent = false);
  // Pops the top forward list (a forward list must exist).
  void forward_back_one() QEL_REQUIRES(profile_lock_);
  // The next profile to try, or null (the base list starts again).
  ZOT_Profile *next_profile();
  // True when there is a profile to try again on; a forward that once
  // worked is dropped and the base list starts again.
  CORBA::Boolean next_profile_retry();
  // Back to the first profile of the permanent forward list, else of the
  // base list.
  void reset_profiles();

  // A request went out on the profile in use.
  CORBA::Boolean valid_profile() const {
    return profile_success_.load(std::memory_order_relaxed);
  }
  // Set by every call through the stub, from any thread: written only
  // when it changes.
  void set_valid_profile() {
    if (!profile_success_.load(std::memory_order_relaxed))
      profile_success_.store(true, std::memory_order_relaxed);
  }
  // The success flag with a forward list present.
  CORBA::Boolean valid_forward_profile() const {
    return profile_success_ && forward_profiles_ != nullptr;
  }

  // A new copy of the key of the profile in use (else of the first
  // profile of the top list), the caller's; null when there is none.
  ZOT::ObjectKey *object_key();

  // --- collocation and the standard operations ---
  bool is_collocated() const { return is_collocated_; }
  // A change selects the collocated broker (when the object adapter
  // library installed one) or the remote broker.
  void is_collocated(bool collocated);
  ZOT_Abstract_ServantBase *collocated_servant() const {
    return collocated_servant_;
  }
  void collocated_servant(ZOT_Abstract_ServantBase *servant) {
    collocated_servant_ = servant;
  }
  ZOT::Object_Proxy_Broker *object_proxy_broker() const {
    return object_proxy_broker_;
  }
  void object_proxy_broker(ZOT::Object_Proxy_Broker *broker) {
    object_proxy_broker_ = broker;
  }
  bool optimize_collocation_objects() const { return collocation_opt_; }

  bool forwarded_on_exception() const;
  void forwarded_on_exception(bool forwarded);

  // --- comparison and the CORBA form ---
  // The base profiles' hash modulo `max` (0 for 0).
  CORBA::ULong hash(CORBA::ULong max);
  // Whether both references' profiles in use are equivalent.
  CORBA::Boolean is_equivalent(CORBA::Object_ptr other);
  // The IOR: type id, then the permanent forward list's profiles if any,
  // else the base profiles (never a transient forward). The good bit.
  CORBA::Boolean marshal(ZOT_OutputCDR &cdr);
  // The IOR data of the list holding the profile in use and that
  // profile's index in it (owned by the stub): 0, or -1 when it is in
  // neither list or the lock fails.
  int create_ior_info(IOP::IOR *&ior_info, CORBA::ULong &index);
  // A new IOR (empty type id) of `profiles`' tagged profiles: 0.
  // CORBA::NO_MEMORY when it cannot be built.
  int get_profile_ior_info(ZOT_MProfile &profiles, IOP::IOR *&ior_info);

protected:
  virtual ~ZOT_Stub();

private:
  // Holds a reference to `core` (may be null), letting go of the previous.
  void servant_core(ZOT_ORB_Core *core);
  // With the lock held.
  void reset_base() QEL_REQUIRES(profile_lock_);
  void pop_transient_forwards() QEL_REQUIRES(profile_lock_);
  // After a transient forward list was pushed: the oldest one goes when
  // there are more than ZOT::max_forwards.
  void drop_oldest_forward() QEL_REQUIRES(profile_lock_);
  ZOT_Profile *next_forward_profile() QEL_REQUIRES(profile_lock_);
  // May release and take the lock again through `guard` (the analysis
  // cannot follow a guard passed in, so the body is not checked; the
  // guard records whether it holds the lock).
  ZOT_Profile *next_profile_i(QEL_Guard<QEL_Thread_Mutex> &guard)
      QEL_REQUIRES(profile_lock_) QEL_NO_THREAD_SAFETY_ANALYSIS;
  void reset_profiles_i() QEL_REQUIRES(profile_lock_);
  // With the lock held: whether `profile` is in `list`, and where.
  static bool index_of(const ZOT_MProfile &list, const ZOT_Profile *profile,
                       CORBA::ULong &index);
  bool marshal_profiles(const ZOT_MProfile &list, ZOT_OutputCDR &cdr);

  CORBA::String_var type_id_;
  ZOT_ORB_Core_Auto_Ptr orb_core_;
  CORBA::ORB_ptr orb_ = nullptr;
  bool is_collocated_ = false;
  ZOT_ORB_Core_Auto_Ptr servant_core_;
  ZOT_Abstract_ServantBase *collocated_servant_ = nullptr;
  ZOT::Object_Proxy_Broker *object_proxy_broker_;
  ZOT_MProfile base_profiles_;
  ZOT_MProfile *forward_profiles_ = nullptr;
  ZOT_MProfile *forward_profiles_perm_ = nullptr;
  std::atomic<ZOT_Profile *> profile_in_use_{nullptr};
  QEL_Thread_Mutex profile_lock_;
  std::atomic<bool> profile_success_{false};
  std::atomic<CORBA::ULong> refcount_{1};
  ZOT_Policy_Set *policies_ = nullptr;
  IOP::IOR *ior_info_ = nullptr;
  IOP::IOR *forwarded_ior_info_ = nullptr;
  bool collocation_opt_ = false;
  mutable QEL_Thread_Mutex forwarded_on_exception_lock_;
  bool forwarded_on_exception_ = false;
};

#endif // ZOT_STUB_H
