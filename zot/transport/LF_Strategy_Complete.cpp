#include "zot/transport/LF_Strategy_Complete.h"

#include "qel/Guard_T.h"
#include "zot/types/Debug.h"
#include "zot/transport/Leader_Follower.h"

namespace {

// The thread leaves the event loop once more; it stops counting as a
// leader when it neither loops nor leads as a client any longer.
void leave_event_loop(ZOT_Leader_Follower &lf,
                      const ZOT_Leader_Follower::Thread_Depths &depths)
    QEL_REQUIRES(lf.lock()) {
  --*depths.event_loop_thread;
  if (*depths.event_loop_thread == 0 && *depths.client_leader_thread == 0)
    lf.reset_leader_thread();
}

// The thread enters the event loop once more; it counts as a leader again
// when it neither looped nor led as a client.
void enter_event_loop(ZOT_Leader_Follower &lf,
                      const ZOT_Leader_Follower::Thread_Depths &depths)
    QEL_REQUIRES(lf.lock()) {
  if (*depths.event_loop_thread == 0 && *depths.client_leader_thread == 0)
    lf.set_leader_thread();
  ++*depths.event_loop_thread;
}

// Whether the election after a thread left would wake anybody.
bool someone_to_elect(ZOT_Leader_Follower &lf) QEL_REQUIRES(lf.lock()) {
  return !lf.leader_available() &&
         (lf.event_loop_threads_waiting() != 0 || !lf.follower_set_empty() ||
          lf.new_leader_generator() != nullptr);
}

} // namespace

int ZOT_LF_Strategy_Complete::set_event_loop_thread(
    QEL_Time_Value *max_wait_time, ZOT_Leader_Follower &lf) {
  QEL_Guard<QEL_Thread_Mutex> guard(lf.lock());
  if (!guard.locked())
    return -1;
  const ZOT_Leader_Follower::Thread_Depths depths = lf.thread_depths();
  if (lf.client_leaders() != 0 && *depths.client_leader_thread == 0) {
    const int result = lf.wait_for_client_leader_to_complete(max_wait_time);
    if (result != 0)
      return result;
  }
  enter_event_loop(lf, depths);
  return 0;
}

int ZOT_LF_Strategy_Complete::renew_event_loop_thread(
    QEL_Time_Value *max_wait_time, ZOT_Leader_Follower &lf) {
  {
    QEL_Guard<QEL_Thread_Mutex> guard(lf.lock());
    if (guard.locked()) {
      const ZOT_Leader_Follower::Thread_Depths depths = lf.thread_depths();
      if (*depths.event_loop_thread > 0)
        leave_event_loop(lf, depths);
      // Leaving, the thread would elect nobody, and entering again it
      // would not wait: both at once.
      if (!someone_to_elect(lf) &&
          (lf.client_leaders() == 0 || *depths.client_leader_thread != 0)) {
        enter_event_loop(lf, depths);
        return 0;
      }
      if (lf.elect_next_leader() == -1)
        ZOTLIB_LOG(LM_ERROR,
                   "ZOT (%P|%t) - Failed to wake up a follower thread\n");
    }
  }
  return set_event_loop_thread(max_wait_time, lf);
}

void ZOT_LF_Strategy_Complete::set_upcall_thread(ZOT_Leader_Follower &lf) {
  const ZOT_Leader_Follower::Thread_Depths depths = lf.thread_depths();
  if (*depths.event_loop_thread > 0) {
    QEL_Guard<QEL_Thread_Mutex> guard(lf.lock());
    if (!guard.locked())
      return;
    leave_event_loop(lf, depths);
    lf.elect_next_leader();
  } else if (*depths.client_leader_thread == 1) {
    QEL_Guard<QEL_Thread_Mutex> guard(lf.lock());
    if (!guard.locked())
      return;
    if (*depths.client_leader_thread > 0) {
      --*depths.client_leader_thread;
      lf.reset_leader_thread();
      lf.reset_client_leaders();
      lf.elect_next_leader();
    }
  }
}

void ZOT_LF_Strategy_Complete::reset_event_loop_thread(
    int call_reset, ZOT_Leader_Follower &lf) {
  QEL_Guard<QEL_Thread_Mutex> guard(lf.lock());
  if (!guard.locked())
    return;
  const ZOT_Leader_Follower::Thread_Depths depths = lf.thread_depths();
  if (call_reset != 0 && *depths.event_loop_thread > 0)
    leave_event_loop(lf, depths);
  if (lf.elect_next_leader() == -1)
    ZOTLIB_LOG(LM_ERROR, "ZOT (%P|%t) - Failed to wake up a follower thread\n");
}
