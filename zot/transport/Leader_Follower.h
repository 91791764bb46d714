#ifndef ZOT_LEADER_FOLLOWER_H
#define ZOT_LEADER_FOLLOWER_H

// The group of threads of one lane that need the lane's reactor: at most a
// few lead (run the reactor), the others sleep as followers until their
// event completes or they are elected to lead. Event-loop threads have
// priority as leaders over client threads waiting for a reply.
//
// The group takes what it needs of its ORB through Parts, handed in by the
// lane that makes it (the ORB core sits above the transport framework).

#include <atomic>
#include <cstddef>
#include <functional>

#include "qel/Condition_T.h"
#include "qel/Countdown_Time_T.h"
#include "qel/Event_Handler.h"
#include "qel/Reverse_Lock_T.h"
#include "qel/Thread_Annotations.h"
#include "qel/Thread_Mutex.h"

class QEL_Reactor;
class QEL_Reactor_Impl;
class QEL_Time_Value;
class ZOT_LF_Event;
class ZOT_LF_Follower;
class ZOT_New_Leader_Generator;
class ZOT_ORB_Core;
class ZOT_Transport;

namespace ZOT {
namespace details {
// The event whose reply the calling thread reads itself (see
// ZOT_Leader_Follower::Own_Reply_Reader), else null. libZOT is linked, not
// loaded later: its few bytes of static TLS are reached without a call.
extern __thread const ZOT_LF_Event *own_reply_event
    __attribute__((tls_model("initial-exec")));
} // namespace details
} // namespace ZOT

class ZOT_Leader_Follower {
public:
  // Marks, for its life, `event` as the one whose reply the calling thread
  // reads itself: its waiter reading its connection alone (read_alone) or
  // through a read-wait strategy. No other thread follows that event then
  // (only an event's waiter binds a follower to it, and the waiter is busy
  // reading), so a change of its state on this thread needs no lock to wake
  // anybody (ZOT_LF_Event::state_changed). A nested wait of the same thread
  // (a call made by an upcall served meanwhile) marks its own event and
  // gives this one back.
  class Own_Reply_Reader {
  public:
    explicit Own_Reply_Reader(const ZOT_LF_Event *event)
        : saved_(ZOT::details::own_reply_event) {
      ZOT::details::own_reply_event = event;
    }
    ~Own_Reply_Reader() { ZOT::details::own_reply_event = saved_; }
    Own_Reply_Reader(const Own_Reply_Reader &) = delete;
    Own_Reply_Reader &operator=(const Own_Reply_Reader &) = delete;

  private:
    const ZOT_LF_Event *const saved_;
  };
  static bool reads_own_reply(const ZOT_LF_Event *event) {
    return event == ZOT::details::own_reply_event;
  }

  // The calling thread's depths for this group's ORB: how many nested
  // times it runs the ORB's event loop, and leads the reactor as a client.
  struct Thread_Depths {
    int *event_loop_thread;
    int *client_leader_thread;
  };

  // For its life, the calling thread's depths for `group` are looked up
  // once, when first asked for: an event loop's every pass and upcall asks
  // for them. The depths must outlive the scope (the ORB keeps them for as
  // long as the thread runs its event loop). Scopes nest; the innermost
  // one is used.
  class Depths_Scope {
  public:
    explicit Depths_Scope(const ZOT_Leader_Follower &group);
    ~Depths_Scope();
    Depths_Scope(const Depths_Scope &) = delete;
    Depths_Scope &operator=(const Depths_Scope &) = delete;

  private:
    const ZOT_Leader_Follower *const saved_group_;
    const Thread_Depths saved_depths_;
  };

  // What the group takes from its ORB; everything may be absent.
  struct Parts {
    // Makes the lane's reactor on first use; gets it back at the end.
    std::function<QEL_Reactor *()> get_reactor;
    std::function<void(QEL_Reactor *)> reclaim_reactor;
    // The calling thread's depths (absent: one pair per thread, shared by
    // every group without this part).
    std::function<Thread_Depths()> thread_depths;
    // Whether the ORB has shut down.
    std::function<bool()> has_shutdown;
    // Whether replies are dropped once the ORB has shut down (else client
    // threads still run the reactor for them).
    bool drop_replies_during_shutdown = true;
  };

  explicit ZOT_Leader_Follower(ZOT_ORB_Core *orb_core,
                               ZOT_New_Leader_Generator *generator = nullptr);
  ZOT_Leader_Follower(ZOT_ORB_Core *orb_core,
                      ZOT_New_Leader_Generator *generator, Parts parts);
  // Frees the deferred events and the followers of the free list and gives
  // the reactor back.
  ~ZOT_Leader_Follower();

  ZOT_Leader_Follower(const ZOT_Leader_Follower &) = delete;
  ZOT_Leader_Follower &operator=(const ZOT_Leader_Follower &) = delete;

  QEL_Thread_Mutex &lock() QEL_RETURN_CAPABILITY(lock_) { return lock_; }
  ZOT_ORB_Core *orb_core() const { return orb_core_; }
  // Asked for a new leader thread when none is left; null in the default
  // lanes.
  ZOT_New_Leader_Generator *new_leader_generator() const { return generator_; }

  // The lane's reactor, made on first use; null without one.
  QEL_Reactor *reactor();

  // Waits until `event` is successful or reports an error, leading the
  // reactor or sleeping as a follower. `max_wait_time` (null: no limit) is
  // the remaining time and is counted down. 1 when the event was complete
  // on entry, otherwise 0 or the last result of the reactor; -1 on error,
  // ETIME when the time ran out.
  int wait_for_event(ZOT_LF_Event *event, ZOT_Transport *transport,
                     QEL_Time_Value *max_wait_time) QEL_EXCLUDES(lock_);

  // How many times a waiting thread read its connection's input itself,
  // without the reactor's event loop (see read_alone).
  unsigned long lone_reads() const {
    return lone_reads_.load(std::memory_order_relaxed);
  }

  // Keeps a handler whose input was held back while upcalls were
  // suspended; resume_events hands it back to the reactor. 0, or -1
  // (ENOMEM).
  int defer_event(QEL_Event_Handler *handler) QEL_EXCLUDES(lock_);

  // The rest is called with lock() held.

  void resume_events() QEL_REQUIRES(lock_);

  // An event-loop thread waits until no client thread leads: 0, or -1.
  int wait_for_client_leader_to_complete(QEL_Time_Value *max_wait_time)
      QEL_REQUIRES(lock_);

  // Wakes the waiting event-loop threads, else the longest-waiting
  // follower, when nobody leads: 0, or -1 when the wake-up failed.
  int elect_next_leader() QEL_REQUIRES(lock_);

  // A client thread enters (leaves) a wait. A wait looks its depths up
  // once and passes them on.
  void set_client_thread() QEL_REQUIRES(lock_) {
    set_client_thread(thread_depths());
  }
  void reset_client_thread() QEL_REQUIRES(lock_) {
    reset_client_thread(thread_depths());
  }
  void set_client_thread(const Thread_Depths &depths) QEL_REQUIRES(lock_);
  void reset_client_thread(const Thread_Depths &depths) QEL_REQUIRES(lock_);
  // The calling thread starts (stops) leading as a client.
  void set_client_leader_thread(const Thread_Depths &depths)
      QEL_REQUIRES(lock_) {
    ++*depths.client_leader_thread;
    ++leaders_;
    ++client_leaders_;
  }
  void reset_client_leader_thread(const Thread_Depths &depths)
      QEL_REQUIRES(lock_);

  // The counters, for the strategy operations.
  void set_leader_thread() QEL_REQUIRES(lock_) { ++leaders_; }
  void reset_leader_thread() QEL_REQUIRES(lock_) { --leaders_; }
  bool leader_available() const QEL_REQUIRES(lock_) { return leaders_ != 0; }
  int leaders() const QEL_REQUIRES(lock_) { return leaders_; }
  int client_leaders() const QEL_REQUIRES(lock_) { return client_leaders_; }
  void reset_client_leaders() QEL_REQUIRES(lock_) { --client_leaders_; }
  int clients() const QEL_REQUIRES(lock_) { return clients_; }
  int event_loop_threads_waiting() const QEL_REQUIRES(lock_) {
    return event_loop_threads_waiting_;
  }
  // Lets a client thread about to lead ask the generator for a new thread
  // instead; nothing sets it by default.
  void avoid_client_leader(bool avoid) QEL_REQUIRES(lock_) {
    avoid_client_leader_ = avoid;
  }

  // The calling thread's depths.
  Thread_Depths thread_depths() const;
  bool is_client_leader_thread() const {
    return *thread_depths().client_leader_thread != 0;
  }

  // A follower from the free list, else a new one; null with ENOMEM.
  ZOT_LF_Follower *allocate_follower() QEL_REQUIRES(lock_);
  void release_follower(ZOT_LF_Follower *follower) QEL_REQUIRES(lock_);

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

  // A handler held back until the next resume_events.
  struct Deferred_Event {
    explicit Deferred_Event(QEL_Event_Handler *h);
    QEL_Event_Handler *handler() const { return handler_.handler(); }
    Deferred_Event *next = nullptr;
    QEL_Event_Handler_var handler_;
  };

  // The parts of wait_for_event; each returns whether the wait goes on,
  // the call's result in `result` otherwise.
  bool wait_as_follower(ZOT_LF_Event *event, size_t transport_id,
                        QEL_Time_Value *max_wait_time,
                        QEL_Countdown_Time &countdown, int &result)
      QEL_REQUIRES(lock_);
  bool wait_as_leader(ZOT_LF_Event *event, ZOT_Transport *transport,
                      size_t transport_id, QEL_Time_Value *max_wait_time,
                      const Thread_Depths &depths, int &result)
      QEL_REQUIRES(lock_);
  // Whether the leader about to run the reactor for `transport` may read
  // the connection itself instead: nobody else leads, follows or waits to
  // run the event loop, and the thread may serve requests.
  bool may_read_alone(const ZOT_Transport *transport) const QEL_REQUIRES(lock_);
  // The leader's wait while it reads alone, with the lock released: true
  // when the reactor's event loop must take over, false when the wait is
  // over (the event completed, time ran out, or the loop must yield) with
  // the last result in `result`.
  bool read_alone(ZOT_LF_Event *event, ZOT_Transport *transport,
                  QEL_Reactor_Impl &impl, QEL_Time_Value *max_wait_time,
                  const int &client_leader_depth, int &result);
  int finish_wait(ZOT_LF_Event *event, size_t transport_id,
                  QEL_Time_Value *max_wait_time, const Thread_Depths &depths,
                  int result) QEL_REQUIRES(lock_);
  // reactor() with the lock held.
  QEL_Reactor *reactor_i() QEL_REQUIRES(lock_);
  // The calling thread's depths, asked of the group's parts.
  Thread_Depths looked_up_depths() const;
  bool has_shutdown() const {
    return parts_.has_shutdown && parts_.has_shutdown();
  }
  // Releases the lock, yields the processor, takes the lock back; false
  // when the lock could not be released.
  bool yield_unlocked();

  ZOT_ORB_Core *const orb_core_;
  QEL_Thread_Mutex lock_;
  QEL_Reverse_Lock<QEL_Thread_Mutex> reverse_lock_;
  List followers_;
  List free_;
  int leaders_ QEL_GUARDED_BY(lock_) = 0;
  int clients_ QEL_GUARDED_BY(lock_) = 0;
  std::atomic<QEL_Reactor *> reactor_{nullptr};
  bool avoid_client_leader_ QEL_GUARDED_BY(lock_) = false;
  int client_leaders_ QEL_GUARDED_BY(lock_) = 0;
  // Read without the lock by a leading client between reactor passes.
  std::atomic<int> event_loop_threads_waiting_{0};
  QEL_Condition<QEL_Thread_Mutex> event_loop_threads_condition_;
  ZOT_New_Leader_Generator *const generator_;
  Deferred_Event *deferred_head_ QEL_GUARDED_BY(lock_) = nullptr;
  Deferred_Event *deferred_tail_ QEL_GUARDED_BY(lock_) = nullptr;
  const Parts parts_;
  std::atomic<unsigned long> lone_reads_{0};
};

#endif // ZOT_LEADER_FOLLOWER_H
