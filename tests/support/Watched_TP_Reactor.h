#ifndef QEL_TEST_WATCHED_TP_REACTOR_H
#define QEL_TEST_WATCHED_TP_REACTOR_H

// The thread-pool reactor with what tests look at in view: who holds its
// token (read without taking it) and how many notifications were sent
// through it, the leader's wake-ups among them.

#include <atomic>

#include "qel/OS_NS_Thread.h"
#include "qel/TP_Reactor.h"

namespace qel_test {

class Watched_TP_Reactor : public QEL_TP_Reactor {
public:
  // Whether some thread holds the token.
  bool token_held() {
    return QEL_OS::thr_equal(this->token_.current_owner(), QEL_thread_t()) == 0;
  }
  // Whether the calling thread holds it.
  bool token_held_here() {
    return QEL_OS::thr_equal(this->token_.current_owner(),
                             QEL_OS::thr_self()) != 0;
  }
  int notify(QEL_Event_Handler *handler = nullptr,
             unsigned long mask = QEL_Event_Handler::EXCEPT_MASK,
             QEL_Time_Value *timeout = nullptr) override {
    ++notifications;
    return QEL_TP_Reactor::notify(handler, mask, timeout);
  }

  std::atomic<int> notifications{0};
};

} // namespace qel_test

#endif
