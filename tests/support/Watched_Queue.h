#ifndef QEL_TEST_SUPPORT_WATCHED_QUEUE_H
#define QEL_TEST_SUPPORT_WATCHED_QUEUE_H

// A multi-threaded message queue that reports when a caller is about to
// sleep in it. The report is made under the queue's lock, so the next
// locked call on the queue runs only once the caller sleeps: how a test
// knows that a consumer or a producer is blocked without sleeping itself.

#include "qel/Message_Queue_T.h"
#include "support/Arrivals.h"

namespace qel_test {

class Watched_Queue : public QEL_Message_Queue<QEL_MT_SYNCH> {
public:
  typedef QEL_Message_Queue<QEL_MT_SYNCH> Base;
  using Base::Base;

  Arrivals consumers_waiting;
  Arrivals producers_waiting;

protected:
  // Out of line: inlined where the compiler guesses the dynamic type, they
  // draw false array-bounds warnings.
  [[gnu::noinline]] int wait_not_empty_cond(QEL_Time_Value *timeout) override {
    if (is_empty_i())
      consumers_waiting.arrive();
    return Base::wait_not_empty_cond(timeout);
  }
  [[gnu::noinline]] int wait_not_full_cond(QEL_Time_Value *timeout) override {
    if (is_full_i())
      producers_waiting.arrive();
    return Base::wait_not_full_cond(timeout);
  }
};

} // namespace qel_test

#endif // QEL_TEST_SUPPORT_WATCHED_QUEUE_H
