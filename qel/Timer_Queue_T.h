#ifndef QEL_TIMER_QUEUE_T_H
#define QEL_TIMER_QUEUE_T_H

// The timer queue family: the timer node, the interface every queue offers
// (QEL_Abstract_Timer_Queue, over the owner type only, so that reactors can
// hold any queue), the base that owns the upcall functor, and
// QEL_Timer_Queue_T, which adds the lock, the clock and the dispatching
// common to all queues. The concrete queue is QEL_Timer_Heap_T.

#include <cerrno>
#include <cstdint>
#include <new>

#include "qel/Command_Base.h"
#include "qel/Copy_Disabled.h"
#include "qel/Free_List.h"
#include "qel/Guard_T.h"
#include "qel/Null_Mutex.h"
#include "qel/Reverse_Lock_T.h"
#include "qel/Time_Value.h"
#include "qel/Timer_Queuefwd.h"

// What an expired timer hands to its upcall.
template <class TYPE> class QEL_Timer_Node_Dispatch_Info_T {
public:
  TYPE type_{};
  const void *act_ = nullptr;
  // 1 when the timer recurs (its interval is positive).
  int recurring_timer_ = 0;
};

// One scheduled timer.
template <class TYPE> class QEL_Timer_Node_T {
public:
  typedef QEL_Timer_Node_Dispatch_Info_T<TYPE> Dispatch_Info;

  void set(const TYPE &type, const void *act, const QEL_Time_Value &timer_value,
           const QEL_Time_Value &interval, QEL_Timer_Node_T *prev,
           QEL_Timer_Node_T *next, long timer_id) {
    type_ = type;
    act_ = act;
    timer_value_ = timer_value;
    interval_ = interval;
    prev_ = prev;
    next_ = next;
    timer_id_ = timer_id;
  }

  TYPE &get_type() { return type_; }
  void set_type(const TYPE &type) { type_ = type; }
  const void *get_act() const { return act_; }
  void set_act(const void *act) { act_ = act; }
  const QEL_Time_Value &get_timer_value() const { return timer_value_; }
  void set_timer_value(const QEL_Time_Value &value) { timer_value_ = value; }
  const QEL_Time_Value &get_interval() const { return interval_; }
  void set_interval(const QEL_Time_Value &interval) { interval_ = interval; }
  QEL_Timer_Node_T *get_prev() const { return prev_; }
  void set_prev(QEL_Timer_Node_T *prev) { prev_ = prev; }
  QEL_Timer_Node_T *get_next() const { return next_; }
  void set_next(QEL_Timer_Node_T *next) { next_ = next; }
  long get_timer_id() const { return timer_id_; }
  void set_timer_id(long timer_id) { timer_id_ = timer_id; }

  void get_dispatch_info(Dispatch_Info &info) const {
    info.type_ = type_;
    info.act_ = act_;
    info.recurring_timer_ = interval_ > QEL_Time_Value::zero ? 1 : 0;
  }

private:
  TYPE type_{};
  const void *act_ = nullptr;
  QEL_Time_Value timer_value_;
  // Zero or negative: one-shot.
  QEL_Time_Value interval_;
  QEL_Timer_Node_T *prev_ = nullptr;
  // Chains free nodes in a free list.
  QEL_Timer_Node_T *next_ = nullptr;
  long timer_id_ = -1;
};

// Walks the timers of a queue in the queue's own order.
template <class TYPE> class QEL_Timer_Queue_Iterator_T {
public:
  QEL_Timer_Queue_Iterator_T() = default;
  virtual ~QEL_Timer_Queue_Iterator_T() = default;

  virtual void first() = 0;
  virtual void next() = 0;
  virtual bool isdone() const = 0;
  // Null when done.
  virtual QEL_Timer_Node_T<TYPE> *item() = 0;
};

// What every timer queue offers. Times are absolute, in the queue's clock.
template <class TYPE> class QEL_Abstract_Timer_Queue {
public:
  typedef QEL_Timer_Queue_Iterator_T<TYPE> ITERATOR;

  virtual ~QEL_Abstract_Timer_Queue() = default;

  // Also called without the lock, by event loops that look on every pass:
  // must be safe then (the answer may be stale by the time it is used).
  virtual bool is_empty() const = 0;
  // The expiry time of the earliest timer; only meaningful when not empty.
  virtual const QEL_Time_Value &earliest_time() const = 0;
  // The timer id (0 or more), or -1.
  virtual long
  schedule(const TYPE &type, const void *act, const QEL_Time_Value &future_time,
           const QEL_Time_Value &interval = QEL_Time_Value::zero) = 0;
  // Dispatches every timer due at current_time; the number dispatched.
  virtual int expire(const QEL_Time_Value &current_time) = 0;
  virtual int expire() = 0;
  // Dispatches at most one due timer, running the command just before the
  // upcall; 1 when one was dispatched.
  virtual int expire_single(QEL_Command_Base &upcall_command) = 0;
  virtual int reset_interval(long timer_id, const QEL_Time_Value &interval) = 0;
  // Every timer of `type`; the number removed.
  virtual int cancel(const TYPE &type, int dont_call_handle_close = 1) = 0;
  // 1 when the timer was live, 0 when not.
  virtual int cancel(long timer_id, const void **act = nullptr,
                     int dont_call_handle_close = 1) = 0;
  virtual int close() = 0;
  virtual QEL_Time_Value gettimeofday() const = 0;
  virtual void gettimeofday(QEL_Time_Value (*gettimeofday)()) = 0;
  // How long a caller may block before the earliest timer is due.
  virtual QEL_Time_Value *calculate_timeout(QEL_Time_Value *max_wait_time) = 0;
  virtual QEL_Time_Value *calculate_timeout(QEL_Time_Value *max_wait_time,
                                            QEL_Time_Value *the_timeout) = 0;
  virtual QEL_Time_Value current_time() const = 0;
  virtual ITERATOR &iter() = 0;
  virtual QEL_Timer_Node_T<TYPE> *remove_first() = 0;
  virtual QEL_Timer_Node_T<TYPE> *get_first() = 0;
  virtual void dump() const = 0;
};

// Holds the upcall functor; creates and owns one when none is given.
template <class TYPE, class FUNCTOR>
class QEL_Timer_Queue_Upcall_Base : public QEL_Abstract_Timer_Queue<TYPE>,
                                    private QEL_Copy_Disabled {
public:
  explicit QEL_Timer_Queue_Upcall_Base(FUNCTOR *upcall_functor = nullptr)
      : upcall_functor_(upcall_functor) {
    if (upcall_functor_ != nullptr)
      return;
    upcall_functor_ = new (std::nothrow) FUNCTOR;
    if (upcall_functor_ == nullptr)
      errno = ENOMEM;
    else
      delete_upcall_functor_ = true;
  }

  ~QEL_Timer_Queue_Upcall_Base() override {
    if (delete_upcall_functor_)
      delete upcall_functor_;
  }

  FUNCTOR &upcall_functor() { return *upcall_functor_; }

protected:
  FUNCTOR *upcall_functor_;
  bool delete_upcall_functor_ = false;
};

// What all queues share: the lock, the clock and dispatching. Derived
// queues keep the timers (schedule_i, reschedule, cancel, remove_first...).
template <class TYPE, class FUNCTOR, class LOCK, class TIME_POLICY>
class QEL_Timer_Queue_T : public QEL_Timer_Queue_Upcall_Base<TYPE, FUNCTOR> {
public:
  typedef QEL_Timer_Node_T<TYPE> Node;
  typedef QEL_Timer_Node_Dispatch_Info_T<TYPE> Dispatch_Info;
  typedef QEL_Free_List<Node> Free_List;
  typedef TIME_POLICY time_policy_t;

  // Null functor or free list: the queue creates and owns one.
  explicit QEL_Timer_Queue_T(FUNCTOR *upcall_functor = nullptr,
                             Free_List *freelist = nullptr,
                             const TIME_POLICY &time_policy = TIME_POLICY())
      : QEL_Timer_Queue_Upcall_Base<TYPE, FUNCTOR>(upcall_functor),
        free_list_(freelist), time_policy_(time_policy) {
    if (free_list_ != nullptr)
      return;
    free_list_ = new (std::nothrow)
        QEL_Locked_Free_List<Node, QEL_Null_Mutex>(QEL_FREE_LIST_ALWAYS_ALLOC);
    if (free_list_ == nullptr)
      errno = ENOMEM;
    else
      delete_free_list_ = true;
  }

  ~QEL_Timer_Queue_T() override {
    if (delete_free_list_)
      delete free_list_;
  }

  long
  schedule(const TYPE &type, const void *act, const QEL_Time_Value &future_time,
           const QEL_Time_Value &interval = QEL_Time_Value::zero) override {
    QEL_Guard<LOCK> guard(mutex_);
    if (!guard.locked())
      return -1;
    if (this->upcall_functor_ == nullptr) {
      errno = ENOMEM;
      return -1;
    }
    const long id = schedule_i(type, act, future_time, interval);
    if (id != -1)
      this->upcall_functor().registration(*this, type, act);
    return id;
  }

  int expire(const QEL_Time_Value &current_time) override {
    QEL_Guard<LOCK> guard(mutex_);
    if (!guard.locked())
      return -1;
    return expire_locked(current_time);
  }

  int expire() override {
    // An event loop calls this on every pass: no timers, no lock and no
    // clock reading.
    if (this->is_empty())
      return 0;
    QEL_Guard<LOCK> guard(mutex_);
    if (!guard.locked())
      return -1;
    return this->is_empty() ? 0 : expire_locked(current_time());
  }

  int expire_single(QEL_Command_Base &upcall_command) override {
    Dispatch_Info info;
    QEL_Time_Value now;
    if (this->is_empty())
      return 0;
    {
      QEL_Guard<LOCK> guard(mutex_);
      if (!guard.locked())
        return -1;
      if (this->is_empty())
        return 0;
      now = current_time();
      if (!dispatch_info_i(now, info))
        return 0;
    }
    upcall(info, now, &upcall_command);
    return 1;
  }

  QEL_Time_Value gettimeofday() const override { return time_policy_(); }

  void gettimeofday(QEL_Time_Value (*gettimeofday)()) override {
    time_policy_.set_gettimeofday(gettimeofday);
  }

  // The clock plus the timer skew.
  QEL_Time_Value current_time() const override {
    QEL_Time_Value now = gettimeofday();
    now += timer_skew_;
    return now;
  }

  // The result may point at the queue's own time value, valid until the
  // next call.
  QEL_Time_Value *calculate_timeout(QEL_Time_Value *max_wait_time) override {
    if (this->is_empty())
      return max_wait_time;
    QEL_Guard<LOCK> guard(mutex_);
    if (!guard.locked() || this->is_empty())
      return max_wait_time;
    const QEL_Time_Value now = gettimeofday();
    const QEL_Time_Value &earliest = this->earliest_time();
    if (earliest <= now) {
      timeout_ = QEL_Time_Value::zero;
      return &timeout_;
    }
    timeout_ = earliest - now;
    if (max_wait_time != nullptr && *max_wait_time <= timeout_)
      return max_wait_time;
    return &timeout_;
  }

  QEL_Time_Value *calculate_timeout(QEL_Time_Value *max_wait_time,
                                    QEL_Time_Value *the_timeout) override {
    if (the_timeout == nullptr)
      return nullptr;
    // An event loop asks on every pass: no timers, no lock.
    if (this->is_empty())
      return no_timer_timeout(max_wait_time, the_timeout);
    QEL_Guard<LOCK> guard(mutex_);
    if (!guard.locked())
      return max_wait_time;
    if (this->is_empty())
      return no_timer_timeout(max_wait_time, the_timeout);
    const QEL_Time_Value now = gettimeofday();
    const QEL_Time_Value &earliest = this->earliest_time();
    if (earliest <= now) {
      *the_timeout = QEL_Time_Value::zero;
    } else {
      const QEL_Time_Value left = earliest - now;
      const bool max_first = max_wait_time != nullptr && *max_wait_time <= left;
      *the_timeout = max_first ? *max_wait_time : left;
    }
    return the_timeout;
  }

  void dump() const override {}

  // Takes the earliest due timer out (rescheduling it when it recurs) and
  // describes it; 0 when none is due or the lock fails.
  virtual int dispatch_info(const QEL_Time_Value &current_time,
                            Dispatch_Info &info) {
    QEL_Guard<LOCK> guard(mutex_);
    if (!guard.locked())
      return 0;
    return dispatch_info_i(current_time, info);
  }

  // Gives back a node taken out with remove_first.
  virtual void return_node(Node *node) {
    QEL_Guard<LOCK> guard(mutex_);
    if (!guard.locked())
      return;
    free_node(node);
  }

protected:
  virtual long schedule_i(const TYPE &type, const void *act,
                          const QEL_Time_Value &future_time,
                          const QEL_Time_Value &interval) = 0;
  // Puts a recurring node, taken out for dispatch, back in the queue.
  virtual void reschedule(Node *node) = 0;

  virtual Node *alloc_node() {
    Node *node = free_list_ != nullptr ? free_list_->remove() : nullptr;
    if (node == nullptr)
      errno = ENOMEM;
    return node;
  }

  virtual void free_node(Node *node) {
    if (free_list_ != nullptr)
      free_list_->add(node);
    else
      delete node;
  }

  // Runs with the lock held. Both the rescheduling of a recurring timer and
  // the freeing of a one-shot happen before any upcall.
  virtual int dispatch_info_i(const QEL_Time_Value &current_time,
                              Dispatch_Info &info) {
    if (this->is_empty() || this->earliest_time() > current_time)
      return 0;
    Node *expired = this->remove_first();
    expired->get_dispatch_info(info);
    if (info.recurring_timer_) {
      recompute_next_abs_interval_time(*expired, current_time);
      reschedule(expired);
    } else {
      free_node(expired);
    }
    return 1;
  }

  // The first expiry T + k * interval strictly after `current_time`: a late
  // recurring timer skips the periods it missed and keeps its phase.
  static void recompute_next_abs_interval_time(Node &node,
                                               const QEL_Time_Value &now) {
    const QEL_Time_Value &old_time = node.get_timer_value();
    const uint64_t interval = usecs(node.get_interval());
    uint64_t step = interval;
    if (old_time <= now)
      step = interval - usecs(now - old_time) % interval;
    const QEL_Time_Value &from = old_time <= now ? now : old_time;
    node.set_timer_value(add_usecs(from, step));
  }

  LOCK mutex_;
  Free_List *free_list_;
  TIME_POLICY time_policy_;
  bool delete_free_list_ = false;
  // What the one-argument calculate_timeout points into.
  QEL_Time_Value timeout_;
  // Added to the clock by current_time; zero.
  QEL_Time_Value timer_skew_;

private:
  // Dispatches every timer due at current_time, with mutex_ held (and
  // released around each upcall).
  int expire_locked(const QEL_Time_Value &current_time) {
    int count = 0;
    Dispatch_Info info;
    while (dispatch_info_i(current_time, info)) {
      // Upcalls run without the lock: a handler may use the queue from
      // another thread, or wait for one that does.
      QEL_Reverse_Lock<LOCK> reverse(mutex_);
      QEL_Guard<QEL_Reverse_Lock<LOCK>> unlocked(reverse);
      if (!unlocked.locked())
        return -1;
      upcall(info, current_time, nullptr);
      ++count;
    }
    return count;
  }

  // The two-argument calculate_timeout without timers: the caller's limit.
  static QEL_Time_Value *no_timer_timeout(const QEL_Time_Value *max_wait_time,
                                          QEL_Time_Value *the_timeout) {
    if (max_wait_time == nullptr)
      return nullptr;
    *the_timeout = *max_wait_time;
    return the_timeout;
  }

  // A null command: expire's protocol; else expire_single's, which runs
  // the command between preinvoke and the upcall.
  void upcall(Dispatch_Info &info, const QEL_Time_Value &now,
              QEL_Command_Base *command) {
    FUNCTOR &functor = this->upcall_functor();
    const void *upcall_act = nullptr;
    functor.preinvoke(*this, info.type_, info.act_, info.recurring_timer_, now,
                      upcall_act);
    if (command != nullptr)
      command->execute();
    functor.timeout(*this, info.type_, info.act_, info.recurring_timer_, now);
    functor.postinvoke(*this, info.type_, info.act_, info.recurring_timer_, now,
                       upcall_act);
  }

  // A non-negative duration in microseconds.
  static uint64_t usecs(const QEL_Time_Value &tv) {
    return static_cast<uint64_t>(tv.sec()) * 1000000u +
           static_cast<uint64_t>(tv.usec());
  }

  // Saturates at max_time rather than wrapping into the past.
  static QEL_Time_Value add_usecs(const QEL_Time_Value &tv, uint64_t step) {
    const int64_t sec =
        static_cast<int64_t>(tv.sec()) + static_cast<int64_t>(step / 1000000u);
    const int64_t usec =
        static_cast<int64_t>(tv.usec()) + static_cast<int64_t>(step % 1000000u);
    const int64_t total_sec = sec + usec / 1000000;
    if (total_sec > QEL_Time_Value::max_time.sec())
      return QEL_Time_Value::max_time;
    return QEL_Time_Value(static_cast<int32_t>(total_sec),
                          static_cast<int32_t>(usec % 1000000));
  }
};

#endif
