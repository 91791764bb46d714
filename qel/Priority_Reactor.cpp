#include "qel/Priority_Reactor.h"

#include <cerrno>
#include <new>

namespace {

// A tuple for every handle one select() set holds, and the head node of
// each bucket.
constexpr size_t tuple_chunks =
    QEL_Handle_Set::MAXSIZE + QEL_Priority_Reactor::NUM_PRIORITIES;

} // namespace

QEL_Priority_Reactor::QEL_Priority_Reactor(QEL_Sig_Handler *sh,
                                           QEL_Timer_Queue *tq)
    : QEL_Select_Reactor(sh, tq) {
  init_bucket();
}

QEL_Priority_Reactor::QEL_Priority_Reactor(size_t size, bool restart,
                                           QEL_Sig_Handler *sh,
                                           QEL_Timer_Queue *tq)
    : QEL_Select_Reactor(size, restart, sh, tq) {
  init_bucket();
}

QEL_Priority_Reactor::~QEL_Priority_Reactor() {
  if (bucket_ != nullptr)
    for (int i = 0; i < NUM_PRIORITIES; ++i)
      delete bucket_[i];
  delete[] bucket_;
  delete tuple_allocator_;
}

void QEL_Priority_Reactor::init_bucket() {
  tuple_allocator_ = new (std::nothrow) Tuple_Allocator(tuple_chunks);
  Bucket **const buckets = new (std::nothrow) Bucket *[NUM_PRIORITIES]();
  if (tuple_allocator_ == nullptr || buckets == nullptr) {
    delete[] buckets;
    errno = ENOMEM;
    return;
  }
  for (int i = 0; i < NUM_PRIORITIES; ++i) {
    // A bucket whose list head could not be had makes it at the first
    // insertion.
    buckets[i] = new (std::nothrow) Bucket(tuple_allocator_);
    if (buckets[i] == nullptr) {
      for (int j = 0; j <= i; ++j)
        delete buckets[j];
      delete[] buckets;
      errno = ENOMEM;
      return;
    }
  }
  bucket_ = buckets;
}

void QEL_Priority_Reactor::empty_buckets() {
  for (int i = 0; i < NUM_PRIORITIES; ++i)
    bucket_[i]->reset();
}

int QEL_Priority_Reactor::build_bucket(QEL_Handle_Set &dispatch_mask,
                                       int &min_priority, int &max_priority) {
  QEL_Handle_Set_Iterator it(dispatch_mask);
  for (int handle = it(); handle != -1; handle = it()) {
    QEL_Event_Handler *const eh = this->handler_rep_.find(handle);
    int priority = eh != nullptr ? eh->priority() : MIN_PRIORITY;
    if (priority < MIN_PRIORITY || priority > MAX_PRIORITY)
      priority = MIN_PRIORITY;
    // What was collected must never be dispatched by a later call.
    if (eh == nullptr ||
        bucket_[priority]->enqueue_tail(QEL_Event_Tuple(handle, eh)) == -1) {
      empty_buckets();
      if (eh != nullptr)
        errno = ENOMEM;
      return -1;
    }
    if (priority < min_priority)
      min_priority = priority;
    if (priority > max_priority)
      max_priority = priority;
  }
  return 0;
}

int QEL_Priority_Reactor::dispatch_io_set(int number_of_active_handles,
                                          int &number_dispatched, int mask,
                                          QEL_Handle_Set &dispatch_mask,
                                          QEL_Handle_Set &ready_mask,
                                          QEL_EH_PTMF callback) {
  if (number_of_active_handles == 0)
    return 0;
  if (bucket_ == nullptr) {
    errno = ENOMEM;
    return -1;
  }
  int min_priority = MAX_PRIORITY;
  int max_priority = MIN_PRIORITY;
  if (build_bucket(dispatch_mask, min_priority, max_priority) == -1)
    return -1;

  const unsigned long event = static_cast<unsigned long>(mask);
  for (int priority = max_priority; priority >= min_priority; --priority) {
    Bucket &bucket = *bucket_[priority];
    QEL_Event_Tuple tuple;
    while (number_dispatched < number_of_active_handles &&
           bucket.dequeue_head(tuple) == 0) {
      // An earlier upcall of this walk may have removed the registration
      // (and freed its handler) or given the handle to another handler;
      // removal also takes the handle out of the dispatch set.
      if (!dispatch_mask.is_set(tuple.handle_) ||
          this->handler_rep_.find(tuple.handle_) != tuple.event_handler_)
        continue;
      this->notify_handle(tuple.handle_, event, ready_mask,
                          tuple.event_handler_, callback);
      ++number_dispatched;
      this->clear_dispatch_mask(tuple.handle_, event);
      this->state_changed_ = false;
    }
    bucket.reset();
  }
  return 0;
}
