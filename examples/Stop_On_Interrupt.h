#ifndef QEL_EXAMPLES_STOP_ON_INTERRUPT_H
#define QEL_EXAMPLES_STOP_ON_INTERRUPT_H

// Ends a reactor's event loop on a signal, registered as
//
//   reactor.register_handler(SIGINT, &stop);
//
// handle_signal runs in signal context, where only async-signal-safe work
// is allowed: no locks, no allocation, no logging, no reactor calls. So it
// only sets a lock-free flag, which the loop tests between rounds. Remove
// the registration (reactor.remove_handler(SIGINT, nullptr)) before the
// handler goes: a reactor that closes calls handle_close on every handler
// still registered for a signal.

#include <atomic>
#include <csignal>

#include "qel/Event_Handler.h"

class Stop_On_Interrupt : public QEL_Event_Handler {
public:
  static_assert(std::atomic<bool>::is_always_lock_free,
                "a flag set in signal context must be lock-free");

  int handle_signal(int, siginfo_t *, ucontext_t *) override {
    stop_.store(true, std::memory_order_relaxed);
    return 0;
  }
  bool requested() const { return stop_.load(std::memory_order_relaxed); }

private:
  std::atomic<bool> stop_{false};
};

#endif // QEL_EXAMPLES_STOP_ON_INTERRUPT_H
