/*
 * Keeps a request's outcome in one atomic state: next_state decides which changes count,
 * state_changed_i applies them, and the queries read the result.
 */
#include "zot/transport/LF_Invocation_Event.h"

inline int ZOT_LF_Invocation_Event::next_state(int current, int new_state) {
  switch (current) {
  case LFS_IDLE:
    if (new_state == LFS_ACTIVE || new_state == LFS_CONNECTION_CLOSED)
      return new_state;
    return current;
  case LFS_ACTIVE:
    // A request that was outstanding when its connection closed failed.
    if (new_state == LFS_CONNECTION_CLOSED)
      return LFS_FAILURE;
    return new_state != LFS_IDLE ? new_state : current;
  case LFS_SUCCESS:
  case LFS_CONNECTION_CLOSED:
    // A closure after success is ignored, so a completed request still reads as successful.
    return new_state == LFS_ACTIVE ? new_state : current;
  default: // failure and time-out are final
    return current;
  }
}

void ZOT_LF_Invocation_Event::state_changed_i(int new_state) {
  int current = state_.load();
  for (;;) {
    const int next = next_state(current, new_state);
    // A failed exchange reloads current, so the rule runs again on what another thread stored: a
    // success that loses to a time-out then changes nothing.
    if (next == current || state_.compare_exchange_weak(current, next))
      return;
  }
}

bool ZOT_LF_Invocation_Event::change_unlocked(int new_state) {
  state_changed_i(new_state);
  return true;
}

int ZOT_LF_Invocation_Event::successful() const {
  return state_ == LFS_SUCCESS;
}

int ZOT_LF_Invocation_Event::error_detected() const {
  // Closure is an error but not final, since LFS_ACTIVE may still follow it.
  return state_ == LFS_FAILURE || state_ == LFS_TIMEOUT ||
         state_ == LFS_CONNECTION_CLOSED;
}

int ZOT_LF_Invocation_Event::is_state_final() const {
  return state_ == LFS_FAILURE || state_ == LFS_TIMEOUT;
}
