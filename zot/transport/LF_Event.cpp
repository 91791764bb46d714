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
  QEL_Guard<QEL_Thread_Mutex> guard(lf.lock());
  if (!guard.locked())
    return;
  if (is_state_final())
    return;
  state_changed_i(new_state);
  if (follower_ != nullptr)
    follower_->signal();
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
