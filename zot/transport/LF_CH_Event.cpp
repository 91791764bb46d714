/*
 * Follows a connection from its making to its closure and wakes the threads waiting on it. Waiters
 * sit in a vector with its own mutex; a state change first passes the transition table, which
 * notes the state being left, and then signals each of them. The success and error tests read that
 * noted state with the current one, so a closed state is a failure straight after connecting but a
 * success once connected.
 */
#include "zot/transport/LF_CH_Event.h"

#include <algorithm>
#include <cerrno>
#include <new>

#include "qel/Guard_T.h"
#include "zot/types/Debug.h"
#include "zot/transport/LF_Follower.h"

int ZOT_LF_CH_Event::bind(ZOT_LF_Follower *follower) {
  QEL_Guard<QEL_Thread_Mutex> guard(followers_lock_);
  if (!guard.locked())
    return -1;
  // A second entry would be signalled twice and outlive one unbind, which removes a single match.
  if (std::find(followers_.begin(), followers_.end(), follower) !=
      followers_.end())
    return 1;
  try {
    followers_.push_back(follower);
  } catch (const std::bad_alloc &) {
    errno = ENOMEM;
    return -1;
  }
  return 0;
}

int ZOT_LF_CH_Event::unbind(ZOT_LF_Follower *follower) {
  QEL_Guard<QEL_Thread_Mutex> guard(followers_lock_);
  if (!guard.locked())
    return -1;
  const auto it = std::find(followers_.begin(), followers_.end(), follower);
  if (it == followers_.end()) {
    errno = ENOENT;
    return -1;
  }
  *it = followers_.back();
  // The last entry now fills the removed one's place, so nothing shifts and the order of followers
  // is not kept.
  followers_.pop_back();
  return 0;
}

void ZOT_LF_CH_Event::validate_state_change(int new_state) {
  switch (state_) {
  case LFS_IDLE:
    if (new_state == LFS_CONNECTION_WAIT) {
      prev_state_ = state_.load();
      state_ = new_state;
    }
    return;
  case LFS_CONNECTION_WAIT:
  case LFS_SUCCESS:
    // From waiting, success leaves prev_state_ at LFS_CONNECTION_WAIT and successful() gives 1; a
    // later close moves it to LFS_SUCCESS, and successful() still gives 1.
    if (new_state == LFS_CONNECTION_CLOSED ||
        (state_ == LFS_CONNECTION_WAIT && new_state == LFS_SUCCESS)) {
      prev_state_ = state_.load();
      state_ = new_state;
    }
    return;
  case LFS_TIMEOUT:
    // The previous state stays, so a timed-out attempt that is then
    // closed still reads as closed after connecting.
    if (new_state == LFS_CONNECTION_CLOSED)
      state_ = new_state;
    return;
  default:
    return;
  }
}

void ZOT_LF_CH_Event::state_changed_i(int new_state) {
  if (state_ != new_state) {
    validate_state_change(new_state);
    ZOTLIB_TRACE(9, LM_DEBUG,
                 "ZOT (%P|%t) - ZOT_LF_CH_Event[%d]::state_changed_i, "
                 "state %C->%C\n",
                 static_cast<int>(transport_id()), state_name(prev_state_),
                 state_name(state_));
  }
  QEL_Guard<QEL_Thread_Mutex> guard(followers_lock_);
  if (!guard.locked())
    return;
  for (ZOT_LF_Follower *follower : followers_)
    follower->signal();
}

int ZOT_LF_CH_Event::successful() const {
  if (prev_state_ == LFS_CONNECTION_WAIT)
    return state_ == LFS_SUCCESS;
  return state_ == LFS_CONNECTION_CLOSED;
}

int ZOT_LF_CH_Event::error_detected() const {
  if (prev_state_ == LFS_CONNECTION_WAIT)
    return state_ == LFS_CONNECTION_CLOSED;
  // A time-out while connecting ends here, since set_state leaves prev_state_ at LFS_IDLE.
  return state_ == LFS_TIMEOUT;
}

int ZOT_LF_CH_Event::is_state_final() const {
  return state_ == LFS_CONNECTION_CLOSED;
}

void ZOT_LF_CH_Event::set_state(int new_state) {
  if (is_state_final() || new_state != LFS_TIMEOUT)
    return;
  state_ = new_state;
  ZOTLIB_TRACE(9, LM_DEBUG,
               "ZOT (%P|%t) - ZOT_LF_CH_Event[%d]::set_state, "
               "state_ is LFS_TIMEOUT\n",
               static_cast<int>(transport_id()));
}
