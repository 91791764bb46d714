/*
 * Keeps the state behind an object reference: the profiles it can be reached by, the one in use,
 * its policy overrides and its ORB core. The base profiles lie at the bottom; a location forward
 * stacks a further list on them, linked back through forward_from(), and a permanent forward
 * becomes the floor for later ones. Invocations walk with next_profile() or next_profile_retry(),
 * which use up the top list, drop it and go on below, while reset_profiles() starts over. The walk
 * changes the lists under profile_lock_, which the helpers ending in _i and the forward helpers
 * expect to be held already.
 */
#include "zot/invocation/Stub.h"

#include <cerrno>
#include <cstdint>
#include <memory>
#include <new>

#include "qel/Guard_T.h"
#include "zot/types/CORBA_String.h"
#include "zot/types/Debug.h"
#include "zot/standard/IOP.h"
#include "zot/orb/Adapter_Registry.h"
#include "zot/orb/ORB.h"
#include "zot/standard/ObjectKey.h"
#include "zot/policies/Object.h"
#include "zot/policies/Object_Proxy_Broker.h"
#include "zot/cdr/OutputCDR.h"
#include "zot/policies/Policy_Set.h"
#include "zot/invocation/Invocation_Utils.h"
#include "zot/invocation/Profile.h"
#include "zot/invocation/Remote_Object_Proxy_Broker.h"
#include "zot/requests/ServerRequest_Slots.h"
#include "zot/types/SystemException.h"

namespace {

typedef QEL_Guard<QEL_Thread_Mutex> Profile_Guard;

// Logs a lock step at debug level 6 and above; the stub shows as the low
// 32 bits of its address.
void trace_lock(const char *what, const ZOT_Stub *stub) {
  ZOTLIB_TRACE(5, LM_DEBUG, "ZOT (%P|%t) - Stub::%s this = 0x%x\n", what,
               static_cast<unsigned>(reinterpret_cast<uintptr_t>(stub)));
}

} // namespace

// Starts as a remote reference with the remote broker; is_collocated() may switch that later. The
// profile list is set last, through base_profiles(), which also puts the first profile in use.
ZOT_Stub::ZOT_Stub(const char *repository_id, const ZOT_MProfile &profiles,
                   ZOT_ORB_Core *orb_core)
    : type_id_(repository_id),
      object_proxy_broker_(ZOT::the_zot_remote_object_proxy_broker()) {
  if (orb_core == nullptr) {
    ZOTLIB_TRACE(0, LM_DEBUG,
                 "ZOT: (%P|%t) ZOT_Stub created with default ORB core\n");
    orb_core = ZOT_ORB_Core_instance();
  }
  if (orb_core != nullptr) {
    collocation_opt_ = orb_core->optimize_collocation_objects();
    // The added reference is the one orb_core_ takes over in the reset; orb_ holds its own
    // duplicate, released in the destructor.
    orb_core->_incr_refcnt();
    orb_core_.reset(orb_core);
    orb_ = CORBA::ORB::_duplicate(orb_core->orb());
    (void)orb_core->client_factory();
  }
  base_profiles(profiles);
}

ZOT_Stub::~ZOT_Stub() {
  // Popping needs the base list and the profiles' forward marks intact, so the forward lists go
  // first. reset_profiles() takes the lock itself, so it must run before the guard below.
  if (forward_profiles_ != nullptr)
    reset_profiles();
  {
    Profile_Guard guard(profile_lock_);
    // What can remain is the permanent list. forward_back_one() unlinks it without freeing it,
    // since the bookmark still points to it, and the delete after this block frees it once.
    while (forward_profiles_ != nullptr)
      forward_back_one();
  }
  delete forward_profiles_perm_;
  ZOT_Profile *const in_use = profile_in_use_.exchange(nullptr);
  if (in_use != nullptr)
    in_use->_decr_refcnt();
  delete policies_;
  delete ior_info_;
  delete forwarded_ior_info_;
  CORBA::release(orb_);
}

// Relaxed order is enough for adding a reference, because the caller already holds one that keeps
// the stub alive.
CORBA::ULong ZOT_Stub::_incr_refcnt() {
  return refcount_.fetch_add(1, std::memory_order_relaxed) + 1;
}

// The thread that drops the last reference destroys the stub; acquire-release order lets it see
// what other threads wrote before dropping theirs. After a return of 0 the stub is gone.
CORBA::ULong ZOT_Stub::_decr_refcnt() {
  const CORBA::ULong left =
      refcount_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0)
    delete this;
  return left;
}

// The result is not duplicated, so a caller that keeps it must duplicate it.
CORBA::ORB_ptr ZOT_Stub::servant_orb() const {
  // The core's ORB object lives as long as the core.
  return servant_core_.get() != nullptr ? servant_core_->orb() : nullptr;
}

void ZOT_Stub::servant_orb(CORBA::ORB_ptr orb) {
  servant_core(orb != nullptr ? orb->orb_core() : nullptr);
}

void ZOT_Stub::servant_core(ZOT_ORB_Core *core) {
  if (core == servant_core_.get())
    return;
  // The reference is added before servant_core_ takes the pointer over. Null leaves the stub
  // without a servant core.
  if (core != nullptr)
    core->_incr_refcnt();
  servant_core_.reset(core);
}

void ZOT_Stub::base_profiles(const ZOT_MProfile &profiles) {
  Profile_Guard guard(profile_lock_);
  if (!guard.locked())
    return;
  trace_lock("base_profiles, acquired profile lock", this);
  // Must precede replacing the base list: popping clears the forward mark on the current profile
  // of the list below, which has to be the old list still.
  pop_transient_forwards();
  (void)base_profiles_.set(profiles);
  reset_base();
}

// Makes the first base profile the one in use; an empty base list leaves none in use. The success
// flag is cleared because it spoke of the earlier profile.
void ZOT_Stub::reset_base() {
  base_profiles_.rewind();
  profile_success_ = false;
  set_profile_in_use_i(base_profiles_.get_next());
}

// Swaps the profile in use and moves the stub's reference with it. The new reference is taken
// before the old one is dropped, so setting the same profile again cannot bring its count to zero.
// Null clears the profile in use; when the reference cannot be taken, the old profile stays.
ZOT_Profile *ZOT_Stub::set_profile_in_use_i(ZOT_Profile *profile) {
  if (profile != nullptr && profile->_incr_refcnt() == 0) {
    ZOTLIB_LOG(LM_ERROR, "(%P|%t) unable to increment profile ref!\n");
    return nullptr;
  }
  ZOT_Profile *const old =
      profile_in_use_.exchange(profile, std::memory_order_acq_rel);
  if (old != nullptr)
    old->_decr_refcnt();
  return profile;
}

// Loading and counting under one lock keeps a concurrent walk from dropping the stub's reference
// in between. The caller gives a non-null result back with _decr_refcnt().
ZOT_Profile *ZOT_Stub::profile_in_use_duplicate() {
  Profile_Guard guard(profile_lock_);
  if (!guard.locked())
    return nullptr;
  ZOT_Profile *const profile = profile_in_use_.load(std::memory_order_acquire);
  if (profile != nullptr)
    profile->_incr_refcnt();
  return profile;
}

// Pops the top forward list and clears the mark that led to it from the list below. The caller
// holds the lock and has checked that there is a top list.
void ZOT_Stub::forward_back_one() {
  ZOT_MProfile *const top = forward_profiles_;
  ZOT_MProfile *const from = top->forward_from();
  if (top != forward_profiles_perm_)
    delete top;
  ZOT_Profile *const current =
      from != nullptr ? from->get_current_profile() : nullptr;
  if (current != nullptr)
    current->forward_to(nullptr);
  // Null stands for the base list, so loops over the forward lists end here and base_profiles_ is
  // never deleted as one of them.
  forward_profiles_ = from == &base_profiles_ ? nullptr : from;
}

// Stops at the permanent list, or empties the stack when there is none.
void ZOT_Stub::pop_transient_forwards() {
  while (forward_profiles_ != nullptr &&
         forward_profiles_ != forward_profiles_perm_)
    forward_back_one();
}

// Stacks a copy of the list on the current one. A permanent forward first clears the whole stack,
// so its list rests directly on the base profiles; a transient one goes on top of whatever is
// there.
void ZOT_Stub::add_forward_profiles(const ZOT_MProfile &profiles,
                                    CORBA::Boolean permanent) {
  Profile_Guard guard(profile_lock_);
  if (!guard.locked())
    return;
  trace_lock("add_forward_profiles, acquired profile lock", this);
  if (permanent) {
    // Without the bookmark every list is popped and freed, the earlier
    // permanent one too.
    forward_profiles_perm_ = nullptr;
    while (forward_profiles_ != nullptr)
      forward_back_one();
  }
  ZOT_MProfile *const now =
      forward_profiles_ != nullptr ? forward_profiles_ : &base_profiles_;
  ZOT_MProfile *const added = new (std::nothrow) ZOT_MProfile(profiles);
  if (added == nullptr) {
    forward_profiles_ = nullptr;
    errno = ENOMEM;
    return;
  }
  forward_profiles_ = added;
  if (permanent)
    forward_profiles_perm_ = added;
  ZOT_Profile *const in_use = profile_in_use_.load(std::memory_order_acquire);
  // The profile in use points to the list that replaces it, while forward_from() gives the way
  // back; forward_back_one() undoes the first when it drops the second.
  if (in_use != nullptr)
    in_use->forward_to(added);
  added->forward_from(now);
  added->rewind();
  profile_success_ = false;
  // A permanent list has just become the only one on the stack, so only transient forwards can
  // exceed the limit.
  if (!permanent)
    drop_oldest_forward();
}

// Bounds the chain when an object keeps being forwarded. With lists A, B and C stacked in that
// order on the floor, the loop ends with lists 3, oldest A and above B; were the limit 2, A would
// be deleted and B linked to the floor.
void ZOT_Stub::drop_oldest_forward() {
  // The forward lists stand on the permanent forward's, else on the base.
  ZOT_MProfile *const floor = forward_profiles_perm_ != nullptr
                                  ? forward_profiles_perm_
                                  : &base_profiles_;
  ZOT_MProfile *above = nullptr;
  ZOT_MProfile *oldest = forward_profiles_;
  int lists = 1;
  for (; oldest->forward_from() != floor && oldest->forward_from() != nullptr;
       ++lists) {
    above = oldest;
    oldest = oldest->forward_from();
  }
  if (lists <= ZOT::max_forwards)
    return;
  // Falling back from `above` now goes straight to the floor.
  if (ZOT_Profile *const current = oldest->get_current_profile())
    current->forward_to(nullptr);
  // Only reached with more lists than the limit, so with a limit of at least one the loop has run
  // and above is set.
  above->forward_from(floor);
  if (ZOT_Profile *const current = floor->get_current_profile())
    current->forward_to(above);
  delete oldest;
}

// Takes the next profile from the top list, popping each list that is used up. The permanent list
// is never popped: when it is used up the result is null, as it is when no forward list is left.
ZOT_Profile *ZOT_Stub::next_forward_profile() {
  ZOT_Profile *found = nullptr;
  while (forward_profiles_ != nullptr &&
         (found = forward_profiles_->get_next()) == nullptr &&
         forward_profiles_ != forward_profiles_perm_)
    forward_back_one();
  return found;
}

ZOT_Profile *ZOT_Stub::next_profile() {
  Profile_Guard guard(profile_lock_);
  if (!guard.locked())
    return nullptr;
  trace_lock("next_profile, acquired profile lock", this);
  return next_profile_i(guard);
}

// One step of the walk, with the lock held. Null means that all profiles have been tried; the walk
// has then been rewound and its first profile put in use, so a later call attempts the list
// afresh.
ZOT_Profile *ZOT_Stub::next_profile_i(Profile_Guard &guard) {
  ZOT_Profile *found = nullptr;
  // With a permanent forward the base profiles take no part in the walk.
  if (forward_profiles_perm_ != nullptr) {
    found = next_forward_profile();
    if (found == nullptr) {
      forward_profiles_perm_->rewind();
      profile_success_ = false;
      set_profile_in_use_i(forward_profiles_perm_->get_next());
    } else {
      set_profile_in_use_i(found);
    }
    if (orb_core_.get() != nullptr)
      orb_core_->reinitialize_object(this);
    return found;
  }
  if (forward_profiles_ != nullptr) {
    found = next_forward_profile();
    // Once the transient lists are used up, the base list goes on from where it stood when the
    // forward came, not from its start.
    if (found == nullptr)
      found = base_profiles_.get_next();
    // The ORB core's collocation walk takes the ORB table's lock and may
    // reach other stubs: not under this one's profile lock.
    if (guard.release() == -1)
      return nullptr;
    trace_lock("next_profile_i, released profile lock to reinitialize", this);
    if (orb_core_.get() != nullptr)
      orb_core_->reinitialize_object(this);
    if (guard.acquire() == -1)
      return nullptr;
    trace_lock("next_profile_i, reacquired profile lock on object", this);
  } else {
    found = base_profiles_.get_next();
  }
  if (found == nullptr)
    reset_base();
  else
    set_profile_in_use_i(found);
  return found;
}

CORBA::Boolean ZOT_Stub::next_profile_retry() {
  Profile_Guard guard(profile_lock_);
  if (!guard.locked())
    return false;
  trace_lock("next_profile_retry, acquired profile lock", this);
  // The forwarded location worked before and now fails, so the reference starts over from its
  // first profile instead of trying the next one. The reset clears the success flag, so another
  // failure without a success between walks on and the retries come to an end.
  if (profile_success_ && forward_profiles_ != nullptr) {
    reset_profiles_i();
    return true;
  }
  return next_profile_i(guard) != nullptr;
}

void ZOT_Stub::reset_profiles() {
  Profile_Guard guard(profile_lock_);
  if (!guard.locked())
    return;
  trace_lock("reset_profiles, acquired profile lock", this);
  reset_profiles_i();
}

// With a permanent forward, its first profile replaces the base profile that reset_base() has just
// put in use. The base list is still rewound.
void ZOT_Stub::reset_profiles_i() {
  pop_transient_forwards();
  reset_base();
  if (forward_profiles_perm_ != nullptr) {
    forward_profiles_ = forward_profiles_perm_;
    forward_profiles_->rewind();
    set_profile_in_use_i(forward_profiles_->get_next());
  }
}

// Prefers the profile in use, then the first of the top forward list, then the first base profile;
// null when there is none.
ZOT::ObjectKey *ZOT_Stub::object_key() {
  ZOT_Profile *profile = nullptr;
  {
    Profile_Guard guard(profile_lock_);
    if (!guard.locked())
      return nullptr;
    profile = profile_in_use_.load(std::memory_order_acquire);
    if (profile == nullptr && forward_profiles_ != nullptr)
      profile = forward_profiles_->get_profile(0);
    if (profile == nullptr)
      profile = base_profiles_.get_profile(0);
    if (profile == nullptr)
      return nullptr;
    // Kept alive past the lock: a concurrent walk may drop the stub's own
    // reference to it.
    profile->_incr_refcnt();
  }
  ZOT::ObjectKey *const key = profile->_key();
  profile->_decr_refcnt();
  return key;
}

void ZOT_Stub::is_collocated(bool collocated) {
  if (is_collocated_ == collocated)
    return;
  // A collocated reference gets the collocated broker only if a factory is installed; otherwise
  // the remote broker serves it, though the flag still becomes true.
  if (collocated &&
      _ZOT_Object_Proxy_Broker_Factory_function_pointer != nullptr)
    object_proxy_broker_ = _ZOT_Object_Proxy_Broker_Factory_function_pointer();
  else
    object_proxy_broker_ = ZOT::the_zot_remote_object_proxy_broker();
  is_collocated_ = collocated;
}

bool ZOT_Stub::forwarded_on_exception() const {
  QEL_Guard<QEL_Thread_Mutex> guard(forwarded_on_exception_lock_);
  return forwarded_on_exception_;
}

void ZOT_Stub::forwarded_on_exception(bool forwarded) {
  QEL_Guard<QEL_Thread_Mutex> guard(forwarded_on_exception_lock_);
  forwarded_on_exception_ = forwarded;
}

// Hashes the base profiles only, so a forward does not change the value.
CORBA::ULong ZOT_Stub::hash(CORBA::ULong max) {
  return base_profiles_.hash(max);
}

// Compares only the two profiles in use, not the whole lists. A nil object, one without a stub, or
// a side without a profile in use makes the answer false.
CORBA::Boolean ZOT_Stub::is_equivalent(CORBA::Object_ptr other) {
  if (CORBA::is_nil(other))
    return false;
  ZOT_Stub *const that = other->_stubobj();
  if (that == nullptr)
    return false;
  // Each profile kept alive while compared (see object_key).
  ZOT_Profile *const mine = profile_in_use_duplicate();
  ZOT_Profile *const theirs = that->profile_in_use_duplicate();
  const CORBA::Boolean equivalent =
      mine != nullptr && theirs != nullptr && mine->is_equivalent(theirs);
  if (mine != nullptr)
    mine->_decr_refcnt();
  if (theirs != nullptr)
    theirs->_decr_refcnt();
  return equivalent;
}

// Writes the count and then each profile, the sequence form in which an IOR carries them. An
// encode() result of 0 is a failure.
bool ZOT_Stub::marshal_profiles(const ZOT_MProfile &list, ZOT_OutputCDR &cdr) {
  const CORBA::ULong count = list.profile_count();
  if (!(cdr << count))
    return false;
  for (CORBA::ULong i = 0; i < count; ++i)
    if (list.get_profile(i)->encode(cdr) == 0)
      return false;
  return cdr.good_bit();
}

// Writes the type id and one profile list: the permanent forward's if there is one, else the base
// list. Transient forwards are left out, since they hold only for this stub's present walk.
CORBA::Boolean ZOT_Stub::marshal(ZOT_OutputCDR &cdr) {
  const char *const id = type_id_.in();
  if (!(cdr << (id != nullptr ? id : "")))
    return false;
  if (forward_profiles_perm_ == nullptr)
    return marshal_profiles(base_profiles_, cdr);
  Profile_Guard guard(profile_lock_);
  if (!guard.locked())
    return false;
  trace_lock("marshal, acquired profile lock", this);
  return marshal_profiles(*forward_profiles_perm_, cdr);
}

bool ZOT_Stub::index_of(const ZOT_MProfile &list, const ZOT_Profile *profile,
                        CORBA::ULong &index) {
  for (CORBA::ULong i = 0; i < list.profile_count(); ++i)
    if (list.get_profile(i) == profile) {
      index = i;
      return true;
    }
  return false;
}

// Finds the profile in use by identity, first in the top forward list and then in the base list;
// if it is the third entry, index becomes 2. The IOR stays the stub's property. The result is -1
// when neither list holds the profile.
int ZOT_Stub::create_ior_info(IOP::IOR *&ior_info, CORBA::ULong &index) {
  Profile_Guard guard(profile_lock_);
  if (!guard.locked())
    return -1;
  trace_lock("create_ior_info, acquired profile lock", this);
  const ZOT_Profile *const in_use = profile_in_use_.load();
  if (forward_profiles_ != nullptr) {
    if (forwarded_ior_info_ == nullptr)
      get_profile_ior_info(*forward_profiles_, forwarded_ior_info_);
    if (index_of(*forward_profiles_, in_use, index)) {
      ior_info = forwarded_ior_info_;
      return 0;
    }
  }
  if (ior_info_ == nullptr)
    get_profile_ior_info(base_profiles_, ior_info_);
  if (index_of(base_profiles_, in_use, index)) {
    ior_info = ior_info_;
    return 0;
  }
  return -1;
}

int ZOT_Stub::get_profile_ior_info(ZOT_MProfile &profiles,
                                   IOP::IOR *&ior_info) {
  // Held by the unique_ptr until complete, so an exception on the way frees the partial IOR and
  // leaves the caller's pointer unchanged.
  std::unique_ptr<IOP::IOR> made(new (std::nothrow) IOP::IOR);
  if (made == nullptr)
    throw CORBA::NO_MEMORY(0, CORBA::COMPLETED_NO);
  made->type_id = "";
  const CORBA::ULong count = profiles.profile_count();
  made->profiles.length(count);
  for (CORBA::ULong i = 0; i < count; ++i) {
    const IOP::TaggedProfile *const tagged =
        profiles.get_profile(i)->create_tagged_profile();
    if (tagged == nullptr)
      throw CORBA::NO_MEMORY(0, CORBA::COMPLETED_NO);
    made->profiles[i] = *tagged;
  }
  ior_info = made.release();
  return 0;
}

// The stub's own override wins; otherwise the ORB core is asked, and without a core the result is
// null.
CORBA::Policy_ptr ZOT_Stub::get_policy(CORBA::PolicyType type) {
  if (policies_ != nullptr) {
    CORBA::Policy_ptr const own = policies_->get_policy(type);
    if (own != nullptr)
      return own;
  }
  return orb_core_.get() != nullptr
             ? orb_core_->get_policy_including_current(type)
             : nullptr;
}

CORBA::Policy_ptr ZOT_Stub::get_cached_policy(ZOT_Cached_Policy_Type type) {
  if (policies_ != nullptr) {
    CORBA::Policy_ptr const own = policies_->get_cached_policy(type);
    if (own != nullptr)
      return own;
  }
  return orb_core_.get() != nullptr
             ? orb_core_->get_cached_policy_including_current(type)
             : nullptr;
}

CORBA::PolicyList *
ZOT_Stub::get_policy_overrides(const CORBA::PolicyTypeSeq &types) {
  // Without overrides the result is an empty list, not null.
  if (policies_ != nullptr)
    return policies_->get_policy_overrides(types);
  CORBA::PolicyList *const none = new (std::nothrow) CORBA::PolicyList;
  if (none == nullptr)
    throw CORBA::NO_MEMORY(0, CORBA::COMPLETED_NO);
  return none;
}

// Leaves this stub as it is and returns a new one over the same base profiles, so forwards are not
// carried over. ADD_OVERRIDE starts from a copy of the present overrides; SET_OVERRIDE, or having
// none yet, starts from an empty set.
ZOT_Stub *ZOT_Stub::set_policy_overrides(const CORBA::PolicyList &policies,
                                         CORBA::SetOverrideType set_add) {
  std::unique_ptr<ZOT_Policy_Set> overrides(
      new (std::nothrow) ZOT_Policy_Set(ZOT_POLICY_OBJECT_SCOPE));
  if (overrides == nullptr)
    throw CORBA::NO_MEMORY(0, CORBA::COMPLETED_NO);
  if (set_add == CORBA::ADD_OVERRIDE && policies_ != nullptr) {
    overrides->copy_from(policies_);
    overrides->set_policy_overrides(policies, CORBA::ADD_OVERRIDE);
  } else {
    overrides->set_policy_overrides(policies, CORBA::SET_OVERRIDE);
  }
  if (orb_core_.get() == nullptr)
    throw CORBA::INTERNAL(0, CORBA::COMPLETED_NO);
  ZOT_Stub *const stub = orb_core_->create_stub(type_id_.in(), base_profiles_);
  // Released only once the new stub exists, so a throw from create_stub() still frees the set;
  // from here on the new stub's destructor deletes it.
  stub->policies_ = overrides.release();
  stub->servant_core(servant_core_.get());
  return stub;
}

bool ZOT::has_collocated_servant(const ZOT_Stub &stub) {
  return stub.collocated_servant() != nullptr;
}

const ZOT::ObjectKey *ZOT::stub_object_key(CORBA::Object *target) {
  ZOT_Stub *const stub = target != nullptr ? target->_stubobj() : nullptr;
  if (stub == nullptr)
    return nullptr;
  // Before any profile is in use, the first base profile supplies the key. Null comes back for a
  // null target, a missing stub or profile, or a profile without a key.
  ZOT_Profile *profile = stub->profile_in_use();
  if (profile == nullptr)
    profile = stub->base_profiles().get_profile(0);
  return profile != nullptr && profile->has_key() ? &profile->object_key()
                                                  : nullptr;
}
