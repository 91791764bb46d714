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

// The read, write and exception sets of one use (wait, suspend, ready or
// dispatch).
class QEL_Select_Reactor_Handle_Set {
public:
  void reset() {
    rd_mask_.reset();
    wr_mask_.reset();
    ex_mask_.reset();
  }
  // Members of the three sets together (a handle in two sets counts twice).
  int num_set() const {
    return rd_mask_.num_set() + wr_mask_.num_set() + ex_mask_.num_set();
  }

  QEL_Handle_Set rd_mask_;
  QEL_Handle_Set wr_mask_;
  QEL_Handle_Set ex_mask_;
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
  QEL_Event_Handler *find(int handle) const;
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

  QEL_Select_Reactor_Handler_Repository handler_rep_;
  // What select() reported for the current call, walked by dispatching.
  QEL_Select_Reactor_Handle_Set dispatch_set_;
  // What the reactor waits for.
  QEL_Select_Reactor_Handle_Set wait_set_;
  // Registrations of suspended handles, moved out of the wait sets.
  QEL_Select_Reactor_Handle_Set suspend_set_;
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
