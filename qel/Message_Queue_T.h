#ifndef QEL_MESSAGE_QUEUE_T_H
#define QEL_MESSAGE_QUEUE_T_H

// A message queue: a doubly linked list of message blocks (linked through
// their next and prev fields), highest priority at the head and first in
// first out among equal priorities. Full when the bytes queued reach the
// high-water mark; a producer woken there goes on once a removal brings the
// bytes down to the low-water mark. With QEL_MT_SYNCH waiters sleep on two
// conditions; with QEL_NULL_SYNCH a wait fails at once with EAGAIN.
//
// Each condition keeps the number of its sleepers: a signal with nobody
// asleep costs a call into the thread library for nothing, on every
// message.

#include <cerrno>
#include <atomic>
#include <climits>

#include "qel/Guard_T.h"
#include "qel/Log_Macros.h"
#include "qel/Message_Block.h"
#include "qel/Message_Queue.h"
#include "qel/Notification_Strategy.h"
#include "qel/Synch_Traits.h"
#include "qel/Thread_Annotations.h"
#include "qel/Time_Policy.h"

template <class SYNCH, class TIME_POLICY = QEL_System_Time_Policy>
class QEL_Message_Queue : public QEL_Message_Queue_Base {
public:
  typedef typename SYNCH::MUTEX MUTEX;
  typedef typename SYNCH::CONDITION CONDITION;

  explicit QEL_Message_Queue(size_t hwm = DEFAULT_HWM, size_t lwm = DEFAULT_LWM,
                             QEL_Notification_Strategy *ns = nullptr)
      : not_empty_cond_(lock_), not_full_cond_(lock_) {
    open(hwm, lwm, ns);
  }

  // A queue that still holds messages is deactivated and releases them.
  ~QEL_Message_Queue() override {
    if (head_ == nullptr)
      return;
    Guard guard(lock_);
    if (!guard.locked()) {
      QELIB_LOG(LM_ERROR, "%p\n", "close");
      return;
    }
    deactivate_i();
    flush_i();
  }

  // Starts over, empty and activated, with these marks and strategy; the
  // blocks queued before are not released. Not locked.
  virtual int
  open(size_t hwm = DEFAULT_HWM, size_t lwm = DEFAULT_LWM,
       QEL_Notification_Strategy *ns = nullptr) QEL_NO_THREAD_SAFETY_ANALYSIS {
    state_ = ACTIVATED;
    high_water_mark_ = hwm;
    low_water_mark_ = lwm;
    notification_strategy(ns);
    head_ = tail_ = nullptr;
    cur_bytes_ = cur_length_ = cur_count_ = 0;
    return 0;
  }

  int close() override {
    Guard guard(lock_);
    if (!guard.locked())
      return -1;
    deactivate_i();
    return flush_i();
  }

  // Releases every queued message: their number.
  virtual int flush() {
    Guard guard(lock_);
    if (!guard.locked())
      return -1;
    return flush_i();
  }

  // -------------------------------------------------------- enqueue

  // In priority order.
  virtual int enqueue_prio(QEL_Message_Block *new_item,
                           QEL_Time_Value *timeout = nullptr) {
    return enqueue_with(
        timeout, [&]() QEL_REQUIRES(lock_) { return enqueue_i(new_item); });
  }
  int enqueue(QEL_Message_Block *new_item,
              QEL_Time_Value *timeout = nullptr) override {
    return enqueue_prio(new_item, timeout);
  }
  // Blocks carry no deadline of their own: the same as enqueue_tail.
  virtual int enqueue_deadline(QEL_Message_Block *new_item,
                               QEL_Time_Value *timeout = nullptr) {
    return enqueue_with(timeout, [&]() QEL_REQUIRES(lock_) {
      return enqueue_deadline_i(new_item);
    });
  }
  // `new_item` may start a run of messages linked through their next
  // fields; the whole run goes in at the head or the tail.
  virtual int enqueue_head(QEL_Message_Block *new_item,
                           QEL_Time_Value *timeout = nullptr) {
    return enqueue_with(timeout, [&]() QEL_REQUIRES(lock_) {
      return enqueue_head_i(new_item);
    });
  }
  int enqueue_tail(QEL_Message_Block *new_item,
                   QEL_Time_Value *timeout = nullptr) override {
    return enqueue_with(timeout, [&]() QEL_REQUIRES(lock_) {
      return enqueue_tail_i(new_item);
    });
  }

  // -------------------------------------------------------- dequeue

  // The most urgent message.
  int dequeue_head(QEL_Message_Block *&first_item,
                   QEL_Time_Value *timeout = nullptr) override {
    return dequeue_with(timeout, [&]() QEL_REQUIRES(lock_) {
      return dequeue_head_i(first_item);
    });
  }
  int dequeue(QEL_Message_Block *&first_item,
              QEL_Time_Value *timeout = nullptr) override {
    return dequeue_head(first_item, timeout);
  }
  // The least urgent message (the oldest among equals).
  virtual int dequeue_prio(QEL_Message_Block *&first_item,
                           QEL_Time_Value *timeout = nullptr) {
    return dequeue_with(timeout, [&]() QEL_REQUIRES(lock_) {
      return dequeue_prio_i(first_item);
    });
  }
  virtual int dequeue_tail(QEL_Message_Block *&last_item,
                           QEL_Time_Value *timeout = nullptr) {
    return dequeue_with(timeout, [&]() QEL_REQUIRES(lock_) {
      return dequeue_tail_i(last_item);
    });
  }
  virtual int dequeue_deadline(QEL_Message_Block *&first_item,
                               QEL_Time_Value *timeout = nullptr) {
    return dequeue_with(timeout, [&]() QEL_REQUIRES(lock_) {
      return dequeue_deadline_i(first_item);
    });
  }
  // Waits like a dequeue, then hands out the head without removing it.
  int peek_dequeue_head(QEL_Message_Block *&first_item,
                        QEL_Time_Value *timeout = nullptr) override {
    return dequeue_with(
        timeout, [&]() QEL_REQUIRES(lock_) { return peek_head_i(first_item); });
  }

  // -------------------------------------------------------- queries

  bool is_full() override {
    return locked_query(&QEL_Message_Queue::is_full_i);
  }
  bool is_empty() override {
    return locked_query(&QEL_Message_Queue::is_empty_i);
  }
  size_t message_bytes() override { return locked_read(cur_bytes_); }
  size_t message_length() override { return locked_read(cur_length_); }
  size_t message_count() override { return locked_read(cur_count_); }
  // The setters wake nobody.
  void message_bytes(size_t new_size) override {
    locked_write(cur_bytes_, new_size);
  }
  void message_length(size_t new_length) override {
    locked_write(cur_length_, new_length);
  }
  virtual size_t high_water_mark() { return locked_read(high_water_mark_); }
  virtual void high_water_mark(size_t hwm) {
    locked_write(high_water_mark_, hwm);
  }
  virtual size_t low_water_mark() { return locked_read(low_water_mark_); }
  virtual void low_water_mark(size_t lwm) {
    locked_write(low_water_mark_, lwm);
  }

  // -------------------------------------------------------- state

  int deactivate() override { return locked_state_change(false); }
  int pulse() override { return locked_state_change(true); }
  int activate() override {
    Guard guard(lock_);
    if (!guard.locked())
      return -1;
    return activate_i();
  }
  // Read without the lock.
  bool deactivated() override { return state() == DEACTIVATED; }

  QEL_Notification_Strategy *notification_strategy() override {
    return notification_strategy_.load(std::memory_order_acquire);
  }
  void notification_strategy(QEL_Notification_Strategy *s) override {
    notification_strategy_.store(s, std::memory_order_release);
  }
  // The strategy's notify(), or 0 without one.
  virtual int notify() {
    QEL_Notification_Strategy *strategy = notification_strategy();
    return strategy != nullptr ? strategy->notify() : 0;
  }

  MUTEX &lock() QEL_RETURN_CAPABILITY(lock_) { return lock_; }
  TIME_POLICY &time_policy() { return time_policy_; }
  // The current time on the queue's clock.
  QEL_Time_Value gettimeofday() const { return time_policy_(); }

  void dump() const override {}

protected:
  typedef QEL_Guard<MUTEX> Guard;

  // The "_i" forms expect the lock held.

  virtual int enqueue_i(QEL_Message_Block *new_item) QEL_REQUIRES(lock_) {
    if (new_item == nullptr)
      return -1;
    // One message only.
    new_item->next(nullptr);
    if (head_ == nullptr) {
      new_item->prev(nullptr);
      head_ = tail_ = new_item;
    } else {
      // Past every lower priority, walking from the tail: FIFO among equals.
      QEL_Message_Block *before = tail_;
      while (before != nullptr && before->priority() < new_item->priority())
        before = before->prev();
      if (before == nullptr) {
        new_item->prev(nullptr);
        new_item->next(head_);
        head_->prev(new_item);
        head_ = new_item;
      } else {
        QEL_Message_Block *after = before->next();
        new_item->prev(before);
        new_item->next(after);
        before->next(new_item);
        if (after != nullptr)
          after->prev(new_item);
        else
          tail_ = new_item;
      }
    }
    count_in(new_item);
    if (signal_dequeue_waiters() == -1)
      return -1;
    return clamp(cur_count_);
  }

  virtual int enqueue_deadline_i(QEL_Message_Block *new_item)
      QEL_REQUIRES(lock_) {
    return enqueue_tail_i(new_item);
  }

  virtual int enqueue_tail_i(QEL_Message_Block *new_item) QEL_REQUIRES(lock_) {
    if (new_item == nullptr)
      return -1;
    QEL_Message_Block *last = count_run_in(new_item);
    new_item->prev(tail_);
    if (tail_ != nullptr)
      tail_->next(new_item);
    else
      head_ = new_item;
    tail_ = last;
    return after_run_in(new_item, last);
  }

  virtual int enqueue_head_i(QEL_Message_Block *new_item) QEL_REQUIRES(lock_) {
    if (new_item == nullptr)
      return -1;
    QEL_Message_Block *last = count_run_in(new_item);
    new_item->prev(nullptr);
    last->next(head_);
    if (head_ != nullptr)
      head_->prev(last);
    else
      tail_ = last;
    head_ = new_item;
    return after_run_in(new_item, last);
  }

  virtual int dequeue_head_i(QEL_Message_Block *&first_item)
      QEL_REQUIRES(lock_) {
    return take_end(first_item, head_);
  }

  virtual int dequeue_prio_i(QEL_Message_Block *&dequeued) QEL_REQUIRES(lock_) {
    if (head_ == nullptr)
      return -1;
    // The lowest priority nearest the head.
    QEL_Message_Block *chosen = head_;
    for (QEL_Message_Block *item = head_->next(); item != nullptr;
         item = item->next())
      if (item->priority() < chosen->priority())
        chosen = item;
    dequeued = chosen;
    return take_out(chosen);
  }

  virtual int dequeue_tail_i(QEL_Message_Block *&dequeued) QEL_REQUIRES(lock_) {
    return take_end(dequeued, tail_);
  }

  virtual int dequeue_deadline_i(QEL_Message_Block *&dequeued)
      QEL_REQUIRES(lock_) {
    return dequeue_head_i(dequeued);
  }

  virtual int flush_i() QEL_REQUIRES(lock_) {
    int released = 0;
    tail_ = nullptr;
    while (head_ != nullptr) {
      QEL_Message_Block *item = head_;
      head_ = item->next();
      count_out(item);
      item->next(nullptr);
      item->prev(nullptr);
      item->release();
      ++released;
    }
    return released;
  }

  virtual bool is_full_i() QEL_REQUIRES(lock_) {
    return cur_bytes_ >= high_water_mark_;
  }
  virtual bool is_empty_i() QEL_REQUIRES(lock_) { return tail_ == nullptr; }

  // Wakes every waiter and leaves the queue PULSED or DEACTIVATED; a
  // deactivated queue stays as it is. The previous state.
  virtual int deactivate_i(bool pulse = false) QEL_REQUIRES(lock_) {
    const int previous = state_;
    if (previous != DEACTIVATED) {
      not_empty_cond_.broadcast();
      not_full_cond_.broadcast();
      state_ = pulse ? PULSED : DEACTIVATED;
    }
    return previous;
  }

  virtual int activate_i() QEL_REQUIRES(lock_) {
    const int previous = state_;
    state_ = ACTIVATED;
    return previous;
  }

  // 0 once the queue has room; -1 with EAGAIN at the time-out or
  // ESHUTDOWN when a deactivation or a pulse woke the caller.
  virtual int wait_not_full_cond(QEL_Time_Value *timeout) QEL_REQUIRES(lock_) {
    if (!is_full_i())
      return 0;
    return sleep_while<&QEL_Message_Queue::is_full_i>(
        not_full_cond_, enqueue_waiters_, timeout);
  }
  virtual int wait_not_empty_cond(QEL_Time_Value *timeout) QEL_REQUIRES(lock_) {
    if (!is_empty_i())
      return 0;
    return sleep_while<&QEL_Message_Queue::is_empty_i>(
        not_empty_cond_, dequeue_waiters_, timeout);
  }

  // Producers are woken one at a time as room appears.
  virtual int signal_enqueue_waiters() QEL_REQUIRES(lock_) {
    return enqueue_waiters_ == 0 ? 0 : not_full_cond_.signal();
  }
  virtual int signal_dequeue_waiters() QEL_REQUIRES(lock_) {
    return dequeue_waiters_ == 0 ? 0 : not_empty_cond_.signal();
  }

  QEL_Message_Block *head_ QEL_GUARDED_BY(lock_) = nullptr;
  QEL_Message_Block *tail_ QEL_GUARDED_BY(lock_) = nullptr;
  size_t low_water_mark_ QEL_GUARDED_BY(lock_) = DEFAULT_LWM;
  size_t high_water_mark_ QEL_GUARDED_BY(lock_) = DEFAULT_HWM;
  size_t cur_bytes_ QEL_GUARDED_BY(lock_) = 0;
  size_t cur_length_ QEL_GUARDED_BY(lock_) = 0;
  size_t cur_count_ QEL_GUARDED_BY(lock_) = 0;
  // Read and written without the lock.
  std::atomic<QEL_Notification_Strategy *> notification_strategy_{nullptr};
  MUTEX lock_;
  CONDITION not_empty_cond_;
  CONDITION not_full_cond_;
  // The threads asleep on (or waking from) each condition; a wait on one
  // of them counts itself here, or its signals may be skipped.
  size_t dequeue_waiters_ QEL_GUARDED_BY(lock_) = 0;
  size_t enqueue_waiters_ QEL_GUARDED_BY(lock_) = 0;
  TIME_POLICY time_policy_;

private:
  static int clamp(size_t count) {
    return count > static_cast<size_t>(INT_MAX) ? INT_MAX
                                                : static_cast<int>(count);
  }

  // The step of each operation comes as a function object, not a run-time
  // pointer to a member: every operation gets its own copy with plain
  // virtual calls, which the compiler can guess and inline.

  // Every enqueue: wait for room, insert, then notify with the lock
  // released, so that a strategy may call back into the queue.
  template <class INSERT>
  int enqueue_with(QEL_Time_Value *timeout, INSERT insert) {
    QEL_Notification_Strategy *strategy = nullptr;
    int count;
    {
      Guard guard(lock_);
      if (!guard.locked() || refused() || wait_not_full_cond(timeout) == -1)
        return -1;
      count = insert();
      if (count == -1)
        return -1;
      strategy = notification_strategy_.load(std::memory_order_acquire);
    }
    if (strategy != nullptr)
      strategy->notify();
    return count;
  }

  template <class REMOVE>
  int dequeue_with(QEL_Time_Value *timeout, REMOVE remove) {
    Guard guard(lock_);
    if (!guard.locked() || refused() || wait_not_empty_cond(timeout) == -1)
      return -1;
    return remove();
  }

  // The start of every enqueue and dequeue, with the lock held: a
  // deactivated queue refuses at once (ESHUTDOWN).
  bool refused() QEL_REQUIRES(lock_) {
    if (state_ != DEACTIVATED)
      return false;
    errno = ESHUTDOWN;
    return true;
  }

  // The waits once the caller has to sleep, out of line: the callers test
  // first and need not pay for the loop when they go on at once.
  template <bool (QEL_Message_Queue::*blocked)()>
  [[gnu::noinline]] int sleep_while(CONDITION &condition, size_t &waiters,
                                    QEL_Time_Value *timeout)
      QEL_REQUIRES(lock_) {
    do {
      ++waiters;
      const int woken = condition.wait(timeout);
      --waiters;
      if (woken == -1) {
        if (errno == ETIME)
          errno = EAGAIN;
        return -1;
      }
      if (state_ != ACTIVATED) {
        errno = ESHUTDOWN;
        return -1;
      }
    } while ((this->*blocked)());
    return 0;
  }

  // A message is mostly a single block: no walk down a chain for it.
  void count_in(const QEL_Message_Block *item) QEL_REQUIRES(lock_) {
    if (item->cont() == nullptr) {
      cur_bytes_ += item->size();
      cur_length_ += item->length();
    } else {
      item->total_size_and_length(cur_bytes_, cur_length_);
    }
    ++cur_count_;
  }

  void count_out(const QEL_Message_Block *item) QEL_REQUIRES(lock_) {
    if (item->cont() == nullptr) {
      cur_bytes_ -= item->size();
      cur_length_ -= item->length();
    } else {
      count_out_chain(item);
    }
    --cur_count_;
  }

  [[gnu::noinline]] void count_out_chain(const QEL_Message_Block *item)
      QEL_REQUIRES(lock_) {
    size_t bytes = 0;
    size_t length = 0;
    item->total_size_and_length(bytes, length);
    cur_bytes_ -= bytes;
    cur_length_ -= length;
  }

  // Counts every message of a run linked through next fields and sets their
  // back links; the last one. A single message, the usual case, takes no
  // loop.
  QEL_Message_Block *count_run_in(QEL_Message_Block *first)
      QEL_REQUIRES(lock_) {
    count_in(first);
    return first->next() == nullptr ? first : count_rest_of_run(first);
  }

  [[gnu::noinline]] QEL_Message_Block *
  count_rest_of_run(QEL_Message_Block *last) QEL_REQUIRES(lock_) {
    while (last->next() != nullptr) {
      last->next()->prev(last);
      last = last->next();
      count_in(last);
    }
    return last;
  }

  // Wakes one consumer per message: all of them for a run.
  int after_run_in(QEL_Message_Block *first, QEL_Message_Block *last)
      QEL_REQUIRES(lock_) {
    const int result = first == last           ? signal_dequeue_waiters()
                       : dequeue_waiters_ == 0 ? 0
                                               : not_empty_cond_.broadcast();
    return result == -1 ? -1 : clamp(cur_count_);
  }

  int peek_head_i(QEL_Message_Block *&first_item) QEL_REQUIRES(lock_) {
    first_item = head_;
    return clamp(cur_count_);
  }

  // Takes out the block at one end (the head or the tail).
  int take_end(QEL_Message_Block *&item, QEL_Message_Block *end)
      QEL_REQUIRES(lock_) {
    if (end == nullptr)
      return empty_queue();
    item = end;
    return take_out(end);
  }

  // Out of line, so that the logging weighs nothing on the removals.
  [[gnu::cold, gnu::noinline]] static int empty_queue() {
    QELIB_LOG(LM_ERROR, "Attempting to dequeue from empty queue");
    return -1;
  }

  // Unlinks a queued block, settles the counters and wakes a producer once
  // the bytes are down to the low-water mark.
  int take_out(QEL_Message_Block *item) QEL_REQUIRES(lock_) {
    QEL_Message_Block *before = item->prev();
    QEL_Message_Block *after = item->next();
    if (before != nullptr)
      before->next(after);
    else
      head_ = after;
    if (after != nullptr)
      after->prev(before);
    else
      tail_ = before;
    count_out(item);
    item->next(nullptr);
    item->prev(nullptr);
    if (cur_bytes_ <= low_water_mark_ && signal_enqueue_waiters() == -1)
      return -1;
    return clamp(cur_count_);
  }

  bool locked_query(bool (QEL_Message_Queue::*query)()) {
    Guard guard(lock_);
    return guard.locked() && (this->*query)();
  }
  size_t locked_read(const size_t &field) QEL_NO_THREAD_SAFETY_ANALYSIS {
    Guard guard(lock_);
    return guard.locked() ? field : 0;
  }
  void locked_write(size_t &field, size_t value) QEL_NO_THREAD_SAFETY_ANALYSIS {
    Guard guard(lock_);
    if (guard.locked())
      field = value;
  }
  int locked_state_change(bool pulse) {
    Guard guard(lock_);
    if (!guard.locked())
      return -1;
    return deactivate_i(pulse);
  }
};

// Made once, in the library.
extern template class QEL_Message_Queue<QEL_MT_SYNCH, QEL_System_Time_Policy>;
extern template class QEL_Message_Queue<QEL_NULL_SYNCH, QEL_System_Time_Policy>;

#endif
