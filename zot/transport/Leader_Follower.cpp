#include "zot/transport/Leader_Follower.h"

#include <cerrno>
#include <new>

#include "qel/Guard_T.h"
#include "qel/OS_Errno.h"
#include "qel/OS_NS_Thread.h"
#include "qel/OS_NS_sys_time.h"
#include "qel/Reactor.h"
#include "qel/Reactor_Impl.h"
#include "zot/types/Debug.h"
#include "zot/transport/LF_Event.h"
#include "zot/transport/LF_Follower.h"
#include "zot/transport/LF_Follower_Auto_Ptr.h"
#include "zot/transport/New_Leader_Generator.h"
#include "zot/transport/Resume_Handle.h"
#include "zot/transport/Transport.h"
#include "zot/transport/Wait_Strategy.h"

__thread const ZOT_LF_Event *ZOT::details::own_reply_event
    __attribute__((tls_model("initial-exec"))) = nullptr;

namespace {

// The depths of a thread whose group was given no per-ORB slot.
thread_local int default_event_loop_thread = 0;
thread_local int default_client_leader_thread = 0;

// The group of the calling thread's innermost Depths_Scope (null: none)
// and the depths looked up for it. Every wait asks: in the library's own
// static thread data (as own_reply_event), reached without a call.
struct Scoped_Depths {
  const ZOT_Leader_Follower *group;
  ZOT_Leader_Follower::Thread_Depths depths;
};
__thread Scoped_Depths scoped
    __attribute__((tls_model("initial-exec"))) = {nullptr, {nullptr, nullptr}};

bool expired(const QEL_Time_Value *max_wait_time) {
  return max_wait_time != nullptr && *max_wait_time == QEL_Time_Value::zero;
}

// The absolute time of day at which a wait of `remaining` ends.
QEL_Time_Value deadline(const QEL_Time_Value &remaining) {
  return QEL_OS::gettimeofday() + remaining;
}

QEL_Reactor_Impl *implementation(QEL_Reactor *reactor) {
  return reactor != nullptr ? reactor->implementation() : nullptr;
}

} // namespace

ZOT_Leader_Follower::Deferred_Event::Deferred_Event(QEL_Event_Handler *h)
    : handler_(h) {
  h->add_reference();
}

ZOT_Leader_Follower::ZOT_Leader_Follower(ZOT_ORB_Core *orb_core,
                                         ZOT_New_Leader_Generator *generator)
    : ZOT_Leader_Follower(orb_core, generator, Parts()) {}

ZOT_Leader_Follower::ZOT_Leader_Follower(ZOT_ORB_Core *orb_core,
                                         ZOT_New_Leader_Generator *generator,
                                         Parts parts)
    : orb_core_(orb_core), reverse_lock_(lock_),
      event_loop_threads_condition_(lock_), generator_(generator),
      parts_(std::move(parts)) {}

ZOT_Leader_Follower::~ZOT_Leader_Follower() QEL_NO_THREAD_SAFETY_ANALYSIS {
  while (deferred_head_ != nullptr) {
    Deferred_Event *const event = deferred_head_;
    deferred_head_ = event->next;
    delete event;
  }
  while (free_.head != nullptr) {
    ZOT_LF_Follower *const follower = free_.head;
    unlink(free_, follower);
    delete follower;
  }
  QEL_Reactor *const reactor = reactor_.load(std::memory_order_acquire);
  if (reactor != nullptr && parts_.reclaim_reactor)
    parts_.reclaim_reactor(reactor);
}

QEL_Reactor *ZOT_Leader_Follower::reactor() {
  QEL_Reactor *const reactor = reactor_.load(std::memory_order_acquire);
  if (reactor != nullptr)
    return reactor;
  QEL_Guard<QEL_Thread_Mutex> guard(lock_);
  if (!guard.locked())
    return nullptr;
  return reactor_i();
}

QEL_Reactor *ZOT_Leader_Follower::reactor_i() {
  QEL_Reactor *reactor = reactor_.load(std::memory_order_acquire);
  if (reactor == nullptr && parts_.get_reactor) {
    reactor = parts_.get_reactor();
    reactor_.store(reactor, std::memory_order_release);
  }
  return reactor;
}

ZOT_Leader_Follower::Depths_Scope::Depths_Scope(
    const ZOT_Leader_Follower &group)
    : saved_group_(scoped.group), saved_depths_(scoped.depths) {
  // Looked up when first asked for.
  scoped.group = &group;
  scoped.depths = {nullptr, nullptr};
}

ZOT_Leader_Follower::Depths_Scope::~Depths_Scope() {
  scoped.group = saved_group_;
  scoped.depths = saved_depths_;
}

ZOT_Leader_Follower::Thread_Depths ZOT_Leader_Follower::thread_depths() const {
  if (scoped.group == this) {
    if (scoped.depths.event_loop_thread == nullptr)
      scoped.depths = looked_up_depths();
    return scoped.depths;
  }
  return looked_up_depths();
}

ZOT_Leader_Follower::Thread_Depths
ZOT_Leader_Follower::looked_up_depths() const {
  if (parts_.thread_depths)
    return parts_.thread_depths();
  return {&default_event_loop_thread, &default_client_leader_thread};
}

void ZOT_Leader_Follower::push_back(List &list, ZOT_LF_Follower *follower) {
  follower->next_ = nullptr;
  follower->prev_ = list.tail;
  if (list.tail != nullptr)
    list.tail->next_ = follower;
  else
    list.head = follower;
  list.tail = follower;
}

void ZOT_Leader_Follower::unlink(List &list, ZOT_LF_Follower *follower) {
  if (follower->prev_ != nullptr)
    follower->prev_->next_ = follower->next_;
  else
    list.head = follower->next_;
  if (follower->next_ != nullptr)
    follower->next_->prev_ = follower->prev_;
  else
    list.tail = follower->prev_;
  follower->prev_ = follower->next_ = nullptr;
}

ZOT_LF_Follower *ZOT_Leader_Follower::allocate_follower() {
  if (free_.head != nullptr) {
    ZOT_LF_Follower *const follower = free_.head;
    unlink(free_, follower);
    return follower;
  }
  ZOT_LF_Follower *const follower = new (std::nothrow) ZOT_LF_Follower(*this);
  if (follower == nullptr)
    errno = ENOMEM;
  return follower;
}

void ZOT_Leader_Follower::release_follower(ZOT_LF_Follower *follower) {
  remove_follower(follower);
  follower->next_ = free_.head;
  follower->prev_ = nullptr;
  if (free_.head != nullptr)
    free_.head->prev_ = follower;
  else
    free_.tail = follower;
  free_.head = follower;
}

void ZOT_Leader_Follower::add_follower(ZOT_LF_Follower *follower) {
  if (follower->in_set_)
    return;
  push_back(followers_, follower);
  follower->in_set_ = true;
}

void ZOT_Leader_Follower::remove_follower(ZOT_LF_Follower *follower) {
  if (!follower->in_set_)
    return;
  unlink(followers_, follower);
  follower->in_set_ = false;
}

bool ZOT_Leader_Follower::follower_is_member(
    const ZOT_LF_Follower *follower) const {
  return follower->in_set_;
}

int ZOT_Leader_Follower::elect_new_leader_i() {
  return followers_.head->signal();
}

int ZOT_Leader_Follower::elect_next_leader() {
  if (leaders_ != 0)
    return 0;
  if (event_loop_threads_waiting_.load(std::memory_order_relaxed) != 0)
    return event_loop_threads_condition_.broadcast();
  if (!follower_set_empty())
    return elect_new_leader_i();
  if (generator_ != nullptr)
    (void)generator_->request_new_leader();
  return 0;
}

void ZOT_Leader_Follower::set_client_thread(const Thread_Depths &depths) {
  if (*depths.event_loop_thread != 0 || *depths.client_leader_thread != 0)
    --leaders_;
  // Replies may still arrive after shut-down: someone must run the reactor
  // for them.
  if (clients_ == 0 && !parts_.drop_replies_during_shutdown && has_shutdown())
    if (QEL_Reactor_Impl *const impl = implementation(reactor_i()))
      impl->deactivate(0);
  ++clients_;
}

void ZOT_Leader_Follower::reset_client_thread(const Thread_Depths &depths) {
  if (*depths.event_loop_thread != 0 || *depths.client_leader_thread != 0)
    ++leaders_;
  --clients_;
  if (clients_ == 0 && has_shutdown())
    if (QEL_Reactor_Impl *const impl = implementation(reactor_i()))
      impl->deactivate(1);
}

void ZOT_Leader_Follower::reset_client_leader_thread(
    const Thread_Depths &depths) {
  int &depth = *depths.client_leader_thread;
  if (depth > 0) {
    --depth;
    --leaders_;
    --client_leaders_;
  }
}

int ZOT_Leader_Follower::defer_event(QEL_Event_Handler *handler) {
  QEL_Guard<QEL_Thread_Mutex> guard(lock_);
  if (!guard.locked())
    return -1;
  ZOTLIB_TRACE(7, LM_DEBUG,
               "ZOT (%P|%t) - ZOT_Leader_Follower::defer_event, "
               "deferring event handler[%d]\n",
               handler->get_handle());
  Deferred_Event *const event = new (std::nothrow) Deferred_Event(handler);
  if (event == nullptr) {
    errno = ENOMEM;
    return -1;
  }
  if (deferred_tail_ != nullptr)
    deferred_tail_->next = event;
  else
    deferred_head_ = event;
  deferred_tail_ = event;
  return 0;
}

void ZOT_Leader_Follower::resume_events() {
  while (deferred_head_ != nullptr) {
    Deferred_Event *const event = deferred_head_;
    deferred_head_ = event->next;
    if (deferred_head_ == nullptr)
      deferred_tail_ = nullptr;
    QEL_Reactor *const reactor = reactor_i();
    const int retval =
        reactor != nullptr
            ? reactor->notify(event->handler(), QEL_Event_Handler::READ_MASK,
                              nullptr)
            : -1;
    ZOTLIB_TRACE(2, LM_DEBUG,
                 "ZOT (%P|%t) - ZOT_Leader_Follower::resume_events, an event "
                 "handler[%d] has been resumed, notified the reactor, "
                 "retval=%d.\n",
                 event->handler()->get_handle(), retval);
    delete event;
  }
}

int ZOT_Leader_Follower::wait_for_client_leader_to_complete(
    QEL_Time_Value *max_wait_time) {
  QEL_Countdown_Time countdown(max_wait_time);
  ++event_loop_threads_waiting_;
  bool error = false;
  while (client_leaders_ != 0 && !error) {
    int result;
    if (max_wait_time == nullptr) {
      result = event_loop_threads_condition_.wait();
    } else {
      countdown.update();
      const QEL_Time_Value abstime = deadline(*max_wait_time);
      result = event_loop_threads_condition_.wait(&abstime);
    }
    if (result == -1) {
      error = true;
      if (max_wait_time == nullptr || errno != ETIME) {
        QEL_Errno_Guard keep_errno;
        ZOTLIB_LOG(LM_ERROR,
                   "ZOT (%P|%t) - ZOT_Leader_Follower::"
                   "wait_for_client_leader_to_complete - Condition variable "
                   "wait failed\n");
      }
    }
  }
  --event_loop_threads_waiting_;
  return error ? -1 : 0;
}

bool ZOT_Leader_Follower::yield_unlocked() {
  if (reverse_lock_.acquire() == -1)
    return false;
  QEL_OS::thr_yield();
  reverse_lock_.release();
  return true;
}

int ZOT_Leader_Follower::wait_for_event(ZOT_LF_Event *event,
                                        ZOT_Transport *transport,
                                        QEL_Time_Value *max_wait_time) {
  const size_t t_id =
      transport != nullptr && ZOT_debug_level > 0 ? transport->id() : 0;
  QEL_Guard<QEL_Thread_Mutex> guard(lock_);
  if (!guard.locked())
    return -1;
  // Declared after the guard: its last update runs before the unlock.
  QEL_Countdown_Time countdown(max_wait_time);
  // Looked up once: each lookup goes through the ORB's thread-specific
  // resources.
  const Thread_Depths depths = thread_depths();
  set_client_thread(depths);
  int result = 1;
  while (!event->successful() && !event->error_detected() && result != -1 &&
         !(result == 0 && expired(max_wait_time))) {
    if (leaders_ != 0 &&
        !wait_as_follower(event, t_id, max_wait_time, countdown, result)) {
      reset_client_thread(depths);
      return result;
    }
    // Not a follower, or woken to lead: lead at once.
    if (!wait_as_leader(event, transport, t_id, max_wait_time, depths,
                        result)) {
      reset_client_thread(depths);
      return result;
    }
  }
  return finish_wait(event, t_id, max_wait_time, depths, result);
}

bool ZOT_Leader_Follower::wait_as_follower(ZOT_LF_Event *event, size_t t_id,
                                           QEL_Time_Value *max_wait_time,
                                           QEL_Countdown_Time &countdown,
                                           int &result) {
  ZOT_LF_Follower_Auto_Ptr follower(*this);
  if (follower.get() == nullptr) {
    result = -1;
    return false;
  }
  ZOTLIB_TRACE(4, LM_DEBUG,
               "ZOT (%P|%t) - Leader_Follower[%d]::wait_for_event, "
               "(follower), cond <%@>\n",
               static_cast<int>(t_id), static_cast<void *>(follower.get()));
  ZOT_LF_Event_Binder binder(event, follower.get());
  while (!event->successful() && !event->error_detected() && leaders_ != 0) {
    ZOT_LF_Follower_Auto_Adder adder(*this, follower.get());
    if (max_wait_time == nullptr) {
      if (follower->wait() == -1) {
        if (ZOT_debug_level >= 5) {
          QEL_Errno_Guard keep_errno;
          ZOTLIB_LOG(LM_DEBUG,
                     "ZOT (%P|%t) - Leader_Follower[%d]::wait_for_event,  "
                     "(follower) [no timer, cond failed]\n",
                     static_cast<int>(t_id));
        }
        result = -1;
        return false;
      }
      continue;
    }
    countdown.update();
    const QEL_Time_Value abstime = deadline(*max_wait_time);
    if (follower->wait(&abstime) == -1) {
      QEL_Errno_Guard keep_errno;
      ZOTLIB_TRACE(4, LM_DEBUG,
                   "ZOT (%P|%t) - Leader_Follower[%d]::wait, (follower) "
                   "[has timer, follower failed]\n",
                   static_cast<int>(t_id));
      if (keep_errno.saved() == ETIME)
        event->set_state(ZOT_LF_Event::LFS_TIMEOUT);
      if (!event->successful() && elect_next_leader() == -1)
        ZOTLIB_TRACE(0, LM_ERROR,
                     "ZOT (%P|%t) - Leader_Follower[%d]::wait_for_event, "
                     "elect_new_leader failed\n",
                     static_cast<int>(t_id));
      result = -1;
      return false;
    }
  }
  countdown.update();
  ZOTLIB_TRACE(4, LM_DEBUG,
               "ZOT (%P|%t) - Leader_Follower[%d]::wait_for_event, done "
               "(follower), successful %d\n",
               static_cast<int>(t_id), event->successful());
  if (event->successful()) {
    result = 0;
    return false;
  }
  if (event->error_detected()) {
    result = -1;
    return false;
  }
  return true;
}

bool ZOT_Leader_Follower::wait_as_leader(ZOT_LF_Event *event,
                                         ZOT_Transport *transport, size_t t_id,
                                         QEL_Time_Value *max_wait_time,
                                         const Thread_Depths &depths,
                                         int &result) {
  if (avoid_client_leader_ && generator_ != nullptr &&
      generator_->request_new_leader()) {
    ZOTLIB_TRACE(4, LM_DEBUG,
                 "ZOT (%P|%t) - Leader_Follower[%d]::wait_for_event, Would "
                 "become client leader, but generating new thread\n",
                 static_cast<int>(t_id));
    if (yield_unlocked())
      return true;
    result = -1;
    return false;
  }
  ZOTLIB_TRACE(4, LM_DEBUG,
               "ZOT (%P|%t) - Leader_Follower[%d]::wait_for_event, Becoming "
               "client leader.\n",
               static_cast<int>(t_id));
  const int &client_leader_depth = *depths.client_leader_thread;
  set_client_leader_thread(depths);
  QEL_Reactor_Impl *const impl = implementation(reactor_i());
  const bool alone = may_read_alone(transport);
  if (reverse_lock_.acquire() == -1) {
    reset_client_leader_thread(depths);
    result = -1;
    return false;
  }
  if (impl == nullptr) {
    result = -1;
  } else {
    impl->owner(QEL_OS::thr_self());
    ZOTLIB_TRACE(4, LM_DEBUG,
                 "ZOT (%P|%t) - Leader_Follower[%d]::wait_for_event, (leader) "
                 "enter reactor event loop\n",
                 static_cast<int>(t_id));
    const bool loop =
        !alone || read_alone(event, transport, *impl, max_wait_time,
                             client_leader_depth, result);
    while (loop && !event->successful() && !event->error_detected()) {
      result = impl->handle_events(max_wait_time);
      if ((result == 0 && expired(max_wait_time)) || result == -1 ||
          event_loop_threads_waiting_.load(std::memory_order_relaxed) != 0 ||
          client_leader_depth == 0)
        break;
    }
    ZOTLIB_TRACE(4, LM_DEBUG,
                 "ZOT (%P|%t) - Leader_Follower[%d]::wait_for_event, (leader) "
                 "exit reactor event loop\n",
                 static_cast<int>(t_id));
  }
  {
    QEL_Errno_Guard keep_errno;
    reverse_lock_.release();
  }
  reset_client_leader_thread(depths);
  resume_events();
  // A thread waiting to run the event loop (ORB::run) leads in its place:
  // it serves every connection for as long as it runs, where this thread
  // only wanted its own reply; the client leader wakes it and yields.
  if (event_loop_threads_waiting_.load(std::memory_order_relaxed) == 0 ||
      leaders_ != 0)
    return true;
  ZOTLIB_TRACE(4, LM_DEBUG,
               "ZOT (%P|%t) - Leader_Follower[%d]::wait_for_event, (client) "
               "waking and yielding to allow event thread leadership\n",
               static_cast<int>(t_id));
  if (elect_next_leader() == -1) {
    ZOTLIB_LOG(LM_ERROR,
               "ZOT (%P|%t) - Leader_Follower[%d]::wait_for_event, failed to "
               "elect new leader\n",
               static_cast<int>(t_id));
    result = -1;
    return false;
  }
  if (yield_unlocked())
    return true;
  result = -1;
  return false;
}

bool ZOT_Leader_Follower::may_read_alone(const ZOT_Transport *transport) const {
  const ZOT_Wait_Strategy *const ws =
      transport != nullptr ? transport->wait_strategy() : nullptr;
  return ws != nullptr && leaders_ == 1 && clients_ == 1 &&
         event_loop_threads_waiting_.load(std::memory_order_relaxed) == 0 &&
         ws->can_process_upcalls();
}

// The lone waiter reads its own reply. A thread that leads while no other
// thread leads, follows or waits for the event loop, on a reactor that
// watches its connection and nothing else, is the only one that could read
// anything: it reads the connection itself, as the reactor's upcall would,
// and skips the reactor's dispatch (token hand-over, select, handle choice,
// suspension and resumption). It holds the leadership meanwhile, so that
// no other thread of the group runs the reactor beside it, and the
// reactor's token while it waits, so that anything that changes what the
// reactor must watch (a new connection or acceptor, a timer, a
// notification) wakes it: the event loop then takes over, and whatever
// arrives elsewhere is served as before. Requests arriving on the
// connection itself (nested upcalls, bidirectional callbacks) are served
// on this thread, as in the reactor's upcall.
bool ZOT_Leader_Follower::read_alone(ZOT_LF_Event *event,
                                     ZOT_Transport *transport,
                                     QEL_Reactor_Impl &impl,
                                     QEL_Time_Value *max_wait_time,
                                     const int &client_leader_depth,
                                     int &result) {
  QEL_Event_Handler *const handler = transport->event_handler_i();
  if (handler == nullptr)
    return true;
  // An upcall on this thread may have given the leadership up
  // (set_upcall_thread): the input is then another leader's.
  while (!event->successful() && !event->error_detected() &&
         event_loop_threads_waiting_.load(std::memory_order_relaxed) == 0 &&
         client_leader_depth != 0) {
    const int waited = impl.wait_for_input_alone(handler, max_wait_time);
    if (waited == QEL_Reactor_Impl::LONE_BUSY)
      return true;
    if (waited != QEL_Reactor_Impl::LONE_READABLE) {
      result = waited;
      return false;
    }
    lone_reads_.fetch_add(1, std::memory_order_relaxed);
    // Several messages of one read are handed to the reactor as in its
    // upcall, the handle suspended first (ZOT_Resume_Handle::suspend).
    ZOT_Resume_Handle rh = ZOT_Resume_Handle::unsuspended(
        transport->parts().reactor, handler->get_handle());
    result = 1;
    const Own_Reply_Reader own(event);
    if (transport->handle_input(rh) == -1) {
      transport->close_connection(); // fails the event through the closure
      return false;
    }
    if (rh.flag() == ZOT_Resume_Handle::RESUME_ON_EXIT)
      rh.resume_handle();
  }
  return false;
}

int ZOT_Leader_Follower::finish_wait(ZOT_LF_Event *event, size_t t_id,
                                     QEL_Time_Value *max_wait_time,
                                     const Thread_Depths &depths, int result) {
  QEL_Errno_Guard keep_errno;
  reset_client_thread(depths);
  // This thread is done; a follower takes the reactor over, or the replies
  // the other waiting threads expect would be read by nobody.
  if (elect_next_leader() == -1) {
    ZOTLIB_LOG(LM_ERROR,
               "ZOT (%P|%t) - Leader_Follower[%d]::wait_for_event, failed to "
               "elect new leader\n",
               static_cast<int>(t_id));
    return -1;
  }
  QEL_Reactor_Impl *const impl = implementation(reactor_i());
  if (result == -1 && (impl == nullptr || !impl->deactivated())) {
    ZOTLIB_LOG(LM_ERROR,
               "ZOT (%P|%t) - Leader_Follower[%d]::wait_for_event, "
               "handle_events failed\n",
               static_cast<int>(t_id));
    return -1;
  }
  if (max_wait_time != nullptr && !event->successful() &&
      expired(max_wait_time)) {
    keep_errno.reset(ETIME);
    return -1;
  }
  if (event->error_detected() || result == -1) {
    // The event failed (its connection closed, the ORB shut down), not its
    // time: an ETIME that an earlier pass left must not read as a time-out.
    if (keep_errno.saved() == ETIME)
      keep_errno.reset(ECONNRESET);
    return -1;
  }
  return result;
}
