#ifndef ZOT_LF_FOLLOWER_AUTO_PTR_H
#define ZOT_LF_FOLLOWER_AUTO_PTR_H

// The scopes of one wait, on the waiting thread's stack, each undoing its
// step on every way out: holding a follower of the group, binding it to an
// event, and being a member of the group's follower set. The group's lock
// is held around each of them.

#include "zot/transport/LF_Event.h"
#include "zot/transport/LF_Follower.h"
#include "zot/transport/Leader_Follower.h"

// A follower taken from the group, given back at the end of the scope;
// get() is null (ENOMEM) when none could be had.
class ZOT_LF_Follower_Auto_Ptr {
public:
  explicit ZOT_LF_Follower_Auto_Ptr(ZOT_Leader_Follower &lf)
      : leader_follower_(lf), follower_(lf.allocate_follower()) {}
  ~ZOT_LF_Follower_Auto_Ptr() {
    if (follower_ != nullptr)
      leader_follower_.release_follower(follower_);
  }
  ZOT_LF_Follower_Auto_Ptr(const ZOT_LF_Follower_Auto_Ptr &) = delete;
  ZOT_LF_Follower_Auto_Ptr &
  operator=(const ZOT_LF_Follower_Auto_Ptr &) = delete;

  ZOT_LF_Follower *get() const { return follower_; }
  ZOT_LF_Follower *operator->() const { return follower_; }

private:
  ZOT_Leader_Follower &leader_follower_;
  ZOT_LF_Follower *const follower_;
};

// The event's bind(follower) now, its unbind(follower) at the end.
class ZOT_LF_Event_Binder {
public:
  ZOT_LF_Event_Binder(ZOT_LF_Event *event, ZOT_LF_Follower *follower)
      : event_(event), follower_(follower), result_(event->bind(follower)) {}
  ~ZOT_LF_Event_Binder() { event_->unbind(follower_); }
  ZOT_LF_Event_Binder(const ZOT_LF_Event_Binder &) = delete;
  ZOT_LF_Event_Binder &operator=(const ZOT_LF_Event_Binder &) = delete;

  // What bind returned.
  int result() const { return result_; }

private:
  ZOT_LF_Event *const event_;
  ZOT_LF_Follower *const follower_;
  const int result_;
};

// The follower at the tail of the group's follower set now; out of it at
// the end unless a signal has already taken it out.
class ZOT_LF_Follower_Auto_Adder {
public:
  ZOT_LF_Follower_Auto_Adder(ZOT_Leader_Follower &lf, ZOT_LF_Follower *follower)
      : leader_follower_(lf), follower_(follower) {
    lf.add_follower(follower);
  }
  ~ZOT_LF_Follower_Auto_Adder() { leader_follower_.remove_follower(follower_); }
  ZOT_LF_Follower_Auto_Adder(const ZOT_LF_Follower_Auto_Adder &) = delete;
  ZOT_LF_Follower_Auto_Adder &
  operator=(const ZOT_LF_Follower_Auto_Adder &) = delete;

private:
  ZOT_Leader_Follower &leader_follower_;
  ZOT_LF_Follower *const follower_;
};

#endif // ZOT_LF_FOLLOWER_AUTO_PTR_H
