#ifndef QEL_PRIORITY_REACTOR_H
#define QEL_PRIORITY_REACTOR_H

// A select reactor that, within each kind of event (write, exception, read,
// in that order), dispatches the ready handles by their handlers'
// priorities, highest first, and in ascending handle order within one
// priority. Everything else is the select reactor's.

#include "qel/Cached_Allocator_T.h"
#include "qel/Node.h"
#include "qel/Null_Mutex.h"
#include "qel/Select_Reactor.h"
#include "qel/Unbounded_Queue.h"

// A ready handle and the handler bound to it when the dispatch began.
class QEL_Event_Tuple {
public:
  QEL_Event_Tuple() = default;
  QEL_Event_Tuple(int handle, QEL_Event_Handler *event_handler)
      : handle_(handle), event_handler_(event_handler) {}

  int handle_ = -1;
  QEL_Event_Handler *event_handler_ = nullptr;
};

class QEL_Priority_Reactor : public QEL_Select_Reactor {
public:
  // Priorities run from MIN_PRIORITY to MAX_PRIORITY; a handler's priority
  // outside them counts as MIN_PRIORITY.
  static constexpr int MIN_PRIORITY = 0;
  static constexpr int MAX_PRIORITY = 10;
  static constexpr int NUM_PRIORITIES = MAX_PRIORITY - MIN_PRIORITY + 1;

  // The select reactor's default construction (mask signals on, first in,
  // first out token queueing, the default notifier).
  explicit QEL_Priority_Reactor(QEL_Sig_Handler *sh = nullptr,
                                QEL_Timer_Queue *tq = nullptr);
  // Opened once for `size` handles.
  QEL_Priority_Reactor(size_t size, bool restart = false,
                       QEL_Sig_Handler *sh = nullptr,
                       QEL_Timer_Queue *tq = nullptr);
  ~QEL_Priority_Reactor() override;

  void dump() const override {}

protected:
  // Dispatches the handles of `dispatch_mask` by priority, at most until
  // `number_dispatched` reaches `number_of_active_handles`; what is left
  // for this call is dropped (select() reports it again). A handle whose
  // registration went or changed hands since the walk began is passed
  // over. 0, or -1 when a handle of the set has no handler.
  int dispatch_io_set(int number_of_active_handles, int &number_dispatched,
                      int mask, QEL_Handle_Set &dispatch_mask,
                      QEL_Handle_Set &ready_mask, QEL_EH_PTMF callback)
      QEL_REQUIRES(token_) override;
  // Sorts the handles of `dispatch_mask` into the buckets and widens
  // [min_priority, max_priority] to what it saw. 0, or -1 (the buckets are
  // then empty again).
  int build_bucket(QEL_Handle_Set &dispatch_mask, int &min_priority,
                   int &max_priority) QEL_REQUIRES(token_);

private:
  typedef QEL_Unbounded_Queue<QEL_Event_Tuple> Bucket;
  typedef QEL_Cached_Allocator<QEL_Node<QEL_Event_Tuple>, QEL_Null_Mutex>
      Tuple_Allocator;

  // The buckets' nodes, made once: a tuple per handle a select() set can
  // hold, and each bucket's own list head. Used only under the token.
  void init_bucket();
  void empty_buckets();

  Tuple_Allocator *tuple_allocator_ = nullptr;
  // One bucket per priority, empty between dispatches; null when they
  // could not be made.
  Bucket **bucket_ = nullptr;
};

#endif
