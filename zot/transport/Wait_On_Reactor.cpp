/*
 * Runs the reactor in the waiting thread, or sleeps while another thread runs it. With a
 * leader/follower on the transport, wait goes through wait_in_turn, which alternates between
 * follow and lead until the event completes; without one it runs the reactor directly. The turn
 * state is read and changed under the group's lock, which lead gives up around the reactor's
 * passes. One countdown carries the remaining time through every step.
 */
#include "zot/transport/Wait_On_Reactor.h"

#include <cerrno>

#include "qel/Guard_T.h"
#include "qel/OS_Errno.h"
#include "qel/OS_NS_sys_time.h"
#include "qel/Reactor.h"
#include "qel/Reverse_Lock_T.h"
#include "zot/transport/LF_Event.h"
#include "zot/transport/LF_Follower.h"
#include "zot/transport/LF_Follower_Auto_Ptr.h"
#include "zot/transport/Transport.h"

namespace {

bool completed(const ZOT_LF_Event &event) {
  return event.successful() || event.error_detected();
}

// A null limit never expires.
bool expired(const QEL_Time_Value *max_wait_time) {
  return max_wait_time != nullptr && *max_wait_time == QEL_Time_Value::zero;
}

// Passes of the reactor until the event completes, a pass fails, a pass
// with no time left did nothing, or `go_on()` says stop: the last pass's
// result.
template <class GO_ON>
int run_reactor(QEL_Reactor &reactor, const ZOT_LF_Event &event,
                QEL_Time_Value *max_wait_time, QEL_Countdown_Time &countdown,
                GO_ON go_on) {
  for (;;) {
    const int result = reactor.handle_events(max_wait_time);
    if (completed(event))
      return result;
    countdown.update();
    // With no time left, a pass that handled something (result 1) is followed by another, and only
    // a pass that returns 0 ends the wait.
    if ((result == 0 && expired(max_wait_time)) || result == -1 || !go_on())
      return result;
  }
}

} // namespace

int ZOT_Wait_On_Reactor::wait(QEL_Time_Value *max_wait_time,
                              ZOT_Synch_Reply_Dispatcher &rd) {
  QEL_Reactor *const reactor = transport_->parts().reactor;
  if (reactor == nullptr) {
    errno = ENOTSUP;
    return -1;
  }
  QEL_Countdown_Time countdown(max_wait_time);
  ZOT_LF_Event &event = ZOT::event_of(rd);
  ZOT_Leader_Follower *const lf = transport_->parts().leader_follower;
  const int result =
      lf != nullptr
          ? wait_in_turn(*reactor, *lf, event, max_wait_time, countdown)
          : run_reactor(*reactor, event, max_wait_time, countdown,
                        [] { return true; });
  if (result == -1 || event.error_detected())
    return -1;
  // Running out of time arrives here as a plain 0 from follow or from the last pass, so it is
  // turned into ETIME only now.
  if (max_wait_time != nullptr && !event.successful()) {
    countdown.update();
    if (*max_wait_time == QEL_Time_Value::zero) {
      errno = ETIME;
      return -1;
    }
  }
  return result;
}

int ZOT_Wait_On_Reactor::wait_in_turn(QEL_Reactor &reactor,
                                      ZOT_Leader_Follower &lf,
                                      ZOT_LF_Event &event,
                                      QEL_Time_Value *max_wait_time,
                                      QEL_Countdown_Time &countdown) {
  QEL_Guard<QEL_Thread_Mutex> guard(lf.lock());
  if (!guard.locked())
    return -1;
  const ZOT_Leader_Follower::Thread_Depths depths = lf.thread_depths();
  // Nothing between here and reset_client_thread may return early, or the thread would stay
  // counted as a client.
  lf.set_client_thread(depths);
  int result = 0;
  while (!completed(event)) {
    // True means that some thread already leads, not that the lead is free to take.
    if (lf.leader_available()) {
      result = follow(lf, event, max_wait_time, countdown);
      // A time-out in follow also returns 0, so the time is checked whatever the result.
      if (result == -1 || expired(max_wait_time))
        break;
    } else {
      result = lead(reactor, lf, event, max_wait_time, countdown, depths);
      if (result == -1 || (result == 0 && expired(max_wait_time)))
        break;
    }
  }
  // The caller reads errno after a -1, and the calls below could overwrite it.
  QEL_Errno_Guard keep_errno;
  lf.reset_client_thread(depths);
  // The replies the other waiting threads expect need a thread in the
  // reactor once this one is gone.
  (void)lf.elect_next_leader();
  return result;
}

int ZOT_Wait_On_Reactor::follow(ZOT_Leader_Follower &lf, ZOT_LF_Event &event,
                                QEL_Time_Value *max_wait_time,
                                QEL_Countdown_Time &countdown) {
  ZOT_LF_Follower_Auto_Ptr follower(lf);
  if (follower.get() == nullptr)
    return -1;
  // Whoever dispatches the reply wakes the follower bound to its event.
  ZOT_LF_Event_Binder binder(&event, follower.get());
  // A wake-up proves nothing by itself, so both conditions are tested again before sleeping on.
  while (!completed(event) && lf.leader_available()) {
    ZOT_LF_Follower_Auto_Adder adder(lf, follower.get());
    if (max_wait_time == nullptr) {
      if (follower->wait() == -1)
        return -1;
      continue;
    }
    countdown.update();
    // The follower takes an absolute time: with 2 seconds left at 10:00:00 it sleeps until
    // 10:00:02.
    const QEL_Time_Value abstime = QEL_OS::gettimeofday() + *max_wait_time;
    if (follower->wait(&abstime) == -1) {
      if (errno != ETIME)
        return -1;
      countdown.update();
      return 0;
    }
  }
  countdown.update();
  return 0;
}

int ZOT_Wait_On_Reactor::lead(
    QEL_Reactor &reactor, ZOT_Leader_Follower &lf, ZOT_LF_Event &event,
    QEL_Time_Value *max_wait_time, QEL_Countdown_Time &countdown,
    const ZOT_Leader_Follower::Thread_Depths &depths) {
  // Set before the lock is released, so that other threads find a leader and follow instead of
  // entering the reactor too.
  lf.set_client_leader_thread(depths);
  int result = -1;
  // Acquiring the reverse lock releases the group's lock, and releasing it takes the lock back.
  QEL_Reverse_Lock<QEL_Thread_Mutex> unlocked(lf.lock());
  if (unlocked.acquire() != -1) {
    // An upcall on this thread hands the turn on (the depth drops to 0):
    // the reactor is then another thread's.
    const int &depth = *depths.client_leader_thread;
    result = run_reactor(reactor, event, max_wait_time, countdown,
                         [&depth] { return depth != 0; });
    QEL_Errno_Guard keep_errno;
    (void)unlocked.release();
  }
  // Reached with the lock held again, as the turn state requires.
  lf.reset_client_leader_thread(depths);
  return result;
}

int ZOT_Wait_On_Reactor::register_handler() {
  return is_registered() ? 1 : transport_->register_handler();
}
