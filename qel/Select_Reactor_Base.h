#ifndef QEL_SELECT_REACTOR_BASE_H
#define QEL_SELECT_REACTOR_BASE_H

// What every reactor of the select family shares, whatever its token: the
// handle sets, the table from handle to handler, and the state and set
// operations of the implementation base that the select, thread-pool and
// priority reactors derive from.

#include <cstddef>

#include "qel/Array_Base.h"
#include "qel/Event_Handler.h"
#include "qel/Handle_Set.h"
#include "qel/OS_NS_Thread.h"
#include "qel/Reactor_Impl.h"

class QEL_Select_Reactor_Impl;

// The write, exception and read sets of one use (wait, suspend, ready or
// dispatch), indexed by operation.
class QEL_Select_Reactor_Handle_Set {
public:
  typedef QEL_Event_Handler EH;

  // Dispatch order: output first (it completes connects and frees what
  // peers wait for), then urgent data, before the ordinary input it overtook.
  enum Operation { WRITE, EXCEPTION, READ, OPERATIONS };

  // What belongs to one operation.
  struct Operation_Info {
    // The event of the set: what GET_MASK reports and an upcall removes.
    unsigned long event;
    // The mask bits that name this set alone.
    unsigned long bits;
    int (EH::*upcall)(int);

    // Whether `mask` names the set. A registration's mask also names it by
    // CONNECT_MASK, which waits in all three sets but is no event of its
    // own: `connect` says whether that counts.
    bool named_by(unsigned long mask, bool connect) const {
      return (mask & (connect ? bits | EH::CONNECT_MASK : bits)) != 0;
    }
  };
  // Indexed by Operation.
  static constexpr Operation_Info operations[OPERATIONS] = {
      {EH::WRITE_MASK, EH::WRITE_MASK, &EH::handle_output},
      {EH::EXCEPT_MASK, EH::EXCEPT_MASK, &EH::handle_exception},
      {EH::READ_MASK, EH::READ_MASK | EH::ACCEPT_MASK, &EH::handle_input},
  };

  QEL_Handle_Set &operator[](int op) { return sets_[op]; }
  const QEL_Handle_Set &operator[](int op) const { return sets_[op]; }

  void reset() {
    for (QEL_Handle_Set &set : sets_)
      set.reset();
  }
  // Members of the three sets together (a handle in two sets counts twice).
  int num_set() const {
    int n = 0;
    for (const QEL_Handle_Set &set : sets_)
      n += set.num_set();
    return n;
  }
  // Whether `handle` is in any of the sets.
  bool is_set(int handle) const {
    for (const QEL_Handle_Set &set : sets_)
      if (set.is_set(handle))
        return true;
    return false;
  }
  // Takes `handle` out of every set.
  void clr_bit(int handle) {
    for (QEL_Handle_Set &set : sets_)
      set.clr_bit(handle);
  }
  // Moves `handle` from each of these sets to the same set of `to`.
  void move(int handle, QEL_Select_Reactor_Handle_Set &to) {
    for (int op = 0; op < OPERATIONS; ++op)
      if (sets_[op].is_set(handle)) {
        to.sets_[op].set_bit(handle);
        sets_[op].clr_bit(handle);
      }
  }
  // QEL_Handle_Set::sync(bound) for each set: after select() wrote to them.
  // An empty set went to select() as a null pointer and is still empty.
  void sync(int bound) {
    for (QEL_Handle_Set &set : sets_)
      if (set.num_set() != 0)
        set.sync(bound);
  }

  QEL_Handle_Set *begin() { return sets_; }
  QEL_Handle_Set *end() { return sets_ + OPERATIONS; }
  const QEL_Handle_Set *begin() const { return sets_; }
  const QEL_Handle_Set *end() const { return sets_ + OPERATIONS; }

private:
  QEL_Handle_Set sets_[OPERATIONS];
};

// The table from handle to handler, indexed directly by handle. At most one
// handler per handle; the reactor keeps one reference to each bound handler.
// The table is never larger than a select() set can hold.
class QEL_Select_Reactor_Handler_Repository {
public:
  friend class QEL_Select_Reactor_Handler_Repository_Iterator;

  explicit QEL_Select_Reactor_Handler_Repository(
      QEL_Select_Reactor_Impl &select_reactor);

  QEL_Select_Reactor_Handler_Repository(
      const QEL_Select_Reactor_Handler_Repository &) = delete;
  QEL_Select_Reactor_Handler_Repository &
  operator=(const QEL_Select_Reactor_Handler_Repository &) = delete;

  // Makes the table `size` free slots long (at most FD_SETSIZE) and raises
  // the process's handle limit to the table's size. 0, or -1 with errno.
  int open(size_t size);
  // Unbinds every bound handle with ALL_EVENTS_MASK. 0.
  int close();

  // The handler bound to an in-range handle; null otherwise.
  QEL_Event_Handler *find(int handle) const {
    return handle_in_range(handle) ? event_handlers_[handle] : nullptr;
  }
  // Binds `handler` to `handle` (-1: the handler's own) for `mask`; merges
  // masks when the same handler is bound already. 0, or -1: EINVAL for a
  // null handler or a handle outside the table, errno unchanged when
  // another handler holds the handle.
  int bind(int handle, QEL_Event_Handler *handler, unsigned long mask);
  // Removes `mask` from the handle's registration and closes the handler
  // (unless DONT_CALL is in the mask); a handle in no set any more frees
  // its slot and the reactor's reference. -1 when nothing is bound.
  int unbind(int handle, unsigned long mask);

  // 0 <= handle < the table size.
  bool handle_valid(int handle) const {
    return handle >= 0 && static_cast<size_t>(handle) < event_handlers_.size();
  }
  // 0 <= handle < max_handlep1().
  bool handle_in_range(int handle) const {
    return handle >= 0 && handle < max_handlep1_;
  }
  // One more than the largest bound handle: the width given to select().
  int max_handlep1() const { return max_handlep1_; }
  size_t size() const { return event_handlers_.size(); }

  void dump() const {}

private:
  // One more than the largest bound handle below `handle`; 0 when none is.
  int bound_below(int handle) const;

  QEL_Select_Reactor_Impl &select_reactor_;
  int max_handlep1_;
  QEL_Array_Base<QEL_Event_Handler *> event_handlers_;
};

// Walks the bound handlers in ascending handle order. The end is read from
// the repository at every step, so handlers may come and go during the walk.
class QEL_Select_Reactor_Handler_Repository_Iterator {
public:
  explicit QEL_Select_Reactor_Handler_Repository_Iterator(
      const QEL_Select_Reactor_Handler_Repository *repository);

  // The current handler and 1, or 0 at the end.
  int next(QEL_Event_Handler *&next_item);
  // Moves to the next bound slot; whether there is one.
  int advance();
  bool done() const;
  // The handle of the current slot.
  int handle() const { return current_; }

  void dump() const {}

private:
  // Moves past freed slots.
  void skip_free();

  const QEL_Select_Reactor_Handler_Repository *repository_;
  int current_;
};

// The state and set operations of the select family. The derived template
// adds the token, registration, waiting and dispatching.
class QEL_Select_Reactor_Impl : public QEL_Reactor_Impl {
public:
  static constexpr size_t DEFAULT_SIZE = FD_SETSIZE;

  explicit QEL_Select_Reactor_Impl(bool mask_signals = true);
  ~QEL_Select_Reactor_Impl() override;

  // Applies `ops` (GET_MASK to CLR_MASK) for `mask` to `handle` in
  // `handle_set`: READ_MASK and ACCEPT_MASK are the read set, WRITE_MASK
  // the write set, EXCEPT_MASK the exception set, and CONNECT_MASK all
  // three. The old mask, or -1 for a handle out of range or a bad operation.
  virtual int bit_ops(int handle, unsigned long mask,
                      QEL_Select_Reactor_Handle_Set &handle_set, int ops);
  // Lets the threads waiting for the token have it, then takes it back.
  virtual int renew() = 0;
  virtual int is_suspended_i(int handle) = 0;
  // The sets that hold the registration of `handle`, where mask operations
  // and registrations change it: the suspend sets while it is suspended,
  // else the wait sets.
  virtual QEL_Select_Reactor_Handle_Set &registration_sets(int handle);
  // Takes `mask` of `handle` out of the sets being dispatched, so that the
  // dispatch walk neither calls it nor trusts its stale iterator.
  virtual void clear_dispatch_mask(int handle, unsigned long mask);

  // The thread-pool reactor renews the token itself.
  int suppress_notify_renew() const { return suppress_notify_renew_; }
  void suppress_notify_renew(int value) { suppress_notify_renew_ = value; }

protected:
  friend class QEL_Select_Reactor_Handler_Repository;

  // Takes `mask` of `handle` out of the ready sets: a registration that
  // goes must not be dispatched from them later (the handle may be reused).
  void clear_ready_mask(int handle, unsigned long mask);
  // Takes the registration of `handle` out of the wait until
  // resume_registration: its events, and those asked for meanwhile, wait
  // in the suspend sets.
  void suspend_registration(int handle);
  void resume_registration(int handle);

  QEL_Select_Reactor_Handler_Repository handler_rep_;
  // What select() reported for the current call, walked by dispatching.
  QEL_Select_Reactor_Handle_Set dispatch_set_;
  // What the reactor waits for.
  QEL_Select_Reactor_Handle_Set wait_set_;
  // Registrations of suspended handles, moved out of the wait sets.
  QEL_Select_Reactor_Handle_Set suspend_set_;
  // The suspended handles, whatever their masks: a registration that
  // gives up every event while suspended and then asks for one again is
  // still suspended (an upcall of the thread-pool reactor does so while
  // another thread leads). A registration that goes for good takes its
  // suspension with it.
  QEL_Handle_Set suspended_;
  // Handles to dispatch before waiting again.
  QEL_Select_Reactor_Handle_Set ready_set_;
  QEL_Timer_Queue *timer_queue_ = nullptr;
  QEL_Sig_Handler *signal_handler_ = nullptr;
  QEL_Reactor_Notify *notify_handler_ = nullptr;
  bool delete_timer_queue_ = false;
  bool delete_signal_handler_ = false;
  bool delete_notify_handler_ = false;
  bool initialized_ = false;
  // Whether a select() interrupted by a signal is repeated.
  bool restart_ = false;
  // Handed to the token when it is renewed.
  int requeue_position_ = -1;
  QEL_thread_t owner_{};
  // Registrations changed so that the dispatch sets being walked are stale.
  bool state_changed_ = false;
  // Block signals while sets are changed or moved.
  bool mask_signals_;
  int suppress_notify_renew_ = 0;
};

#endif
