#include "zot/transport/LF_Event.h"

#include "qel/Guard_T.h"
#include "zot/transport/LF_Follower.h"
#include "zot/transport/Leader_Follower.h"

int ZOT_LF_Event::bind(ZOT_LF_Follower *follower) {
  if (follower_ != nullptr)
    return -1;
  follower_ = follower;
  return 0;
}

int ZOT_LF_Event::unbind(ZOT_LF_Follower *) {
  if (follower_ == nullptr)
    return -1;
  follower_ = nullptr;
  return 0;
}

void ZOT_LF_Event::state_changed(int new_state, ZOT_Leader_Follower &lf) {
  // The lock orders the follower's binding with its wake-up, and state
  // changes of several threads with one another. For the event whose reply
  // this thread reads itself neither is needed: only an event's waiter
  // binds a follower to it, and the waiter is this thread, reading, so none
  // is bound (checked: this thread wrote it last); and an atomic transition
  // cannot interleave with another thread's under the lock (a closing
  // connection telling its dispatcher while the reply is read).
  if (ZOT_Leader_Follower::reads_own_reply(this) && follower_ == nullptr &&
      change_unlocked(new_state))
    return;
  QEL_Guard<QEL_Thread_Mutex> guard(lf.lock());
  if (!guard.locked())
    return;
  if (is_state_final())
    return;
  state_changed_i(new_state);
  if (follower_ != nullptr)
    follower_->signal();
}

bool ZOT_LF_Event::change_unlocked(int) {
  return false;
}

void ZOT_LF_Event::set_state(int new_state) {
  state_ = new_state;
}

const char *ZOT_LF_Event::state_name(int st) {
  static const char *const names[] = {
      "LFS_IDLE",    "LFS_ACTIVE",  "LFS_CONNECTION_WAIT",  "LFS_SUCCESS",
      "LFS_FAILURE", "LFS_TIMEOUT", "LFS_CONNECTION_CLOSED"};
  if (st < LFS_IDLE || st > LFS_CONNECTION_CLOSED)
    return "***Unknown enum value, update ZOT_LF_Event::state_name()";
  return names[st];
}
