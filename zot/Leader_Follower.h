#ifndef ZOT_LEADER_FOLLOWER_H
#define ZOT_LEADER_FOLLOWER_H

// The group of threads of one lane that need the lane's reactor: at most a
// few lead (run the reactor), the others sleep as followers until their
// event completes or they are elected to lead.
//
// Built so far: what the events and their waiters' scopes rely on: the
// lock that guards every event state, the follower set (oldest first) and
// the free list through which followers are recycled. The waiting itself,
// the counters and the reactor arrive with the leader/follower machinery.

#include "qel/Thread_Annotations.h"
#include "qel/Thread_Mutex.h"

class ZOT_LF_Follower;
class ZOT_New_Leader_Generator;
class ZOT_ORB_Core;

class ZOT_Leader_Follower {
public:
  explicit ZOT_Leader_Follower(ZOT_ORB_Core *orb_core,
                               ZOT_New_Leader_Generator *generator = nullptr);
  // Frees the followers of the free list.
  ~ZOT_Leader_Follower();

  ZOT_Leader_Follower(const ZOT_Leader_Follower &) = delete;
  ZOT_Leader_Follower &operator=(const ZOT_Leader_Follower &) = delete;

  QEL_Thread_Mutex &lock() QEL_RETURN_CAPABILITY(lock_) { return lock_; }
  ZOT_ORB_Core *orb_core() const { return orb_core_; }
  // Asked for a new leader thread when none is left; null in the default
  // lanes.
  ZOT_New_Leader_Generator *new_leader_generator() const { return generator_; }

  // The rest is called with lock() held.

  // A follower from the free list, else a new one; null with ENOMEM.
  ZOT_LF_Follower *allocate_follower();
  void release_follower(ZOT_LF_Follower *follower);

  // Appends at the tail of the follower set; removing a follower not in
  // the set changes nothing.
  void add_follower(ZOT_LF_Follower *follower);
  void remove_follower(ZOT_LF_Follower *follower);
  bool follower_is_member(const ZOT_LF_Follower *follower) const;
  bool follower_set_empty() const { return followers_.head == nullptr; }

  // Wakes the longest-waiting follower; the set must not be empty.
  int elect_new_leader_i();

private:
  struct List {
    ZOT_LF_Follower *head = nullptr;
    ZOT_LF_Follower *tail = nullptr;
  };
  static void push_back(List &list, ZOT_LF_Follower *follower);
  static void unlink(List &list, ZOT_LF_Follower *follower);

  ZOT_ORB_Core *const orb_core_;
  QEL_Thread_Mutex lock_;
  List followers_;
  List free_;
  ZOT_New_Leader_Generator *const generator_;
};

#endif // ZOT_LEADER_FOLLOWER_H
