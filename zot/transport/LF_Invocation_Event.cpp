#include "zot/transport/LF_Invocation_Event.h"

void ZOT_LF_Invocation_Event::state_changed_i(int new_state) {
  if (state_ == new_state)
    return;
  switch (state_) {
  case LFS_IDLE:
    if (new_state == LFS_ACTIVE || new_state == LFS_CONNECTION_CLOSED)
      state_ = new_state;
    return;
  case LFS_ACTIVE:
    // A request that was outstanding when its connection closed failed.
    if (new_state == LFS_CONNECTION_CLOSED)
      state_ = LFS_FAILURE;
    else if (new_state != LFS_IDLE)
      state_ = new_state;
    return;
  case LFS_SUCCESS:
  case LFS_CONNECTION_CLOSED:
    if (new_state == LFS_ACTIVE)
      state_ = new_state;
    return;
  default:
    return;
  }
}

int ZOT_LF_Invocation_Event::successful() const {
  return state_ == LFS_SUCCESS;
}

int ZOT_LF_Invocation_Event::error_detected() const {
  return state_ == LFS_FAILURE || state_ == LFS_TIMEOUT ||
         state_ == LFS_CONNECTION_CLOSED;
}

int ZOT_LF_Invocation_Event::is_state_final() const {
  return state_ == LFS_FAILURE || state_ == LFS_TIMEOUT;
}
