#ifndef ZOT_EXAMPLES_RUN_UNTIL_SIGNAL_H
#define ZOT_EXAMPLES_RUN_UNTIL_SIGNAL_H

// Ending a server on SIGTERM or SIGINT when its interface has no operation
// that shuts it down, the first way: the signal handler only sets a flag,
// and the ORB runs in slices, looking at the flag between them.
//
// A signal handler may only do what is async-signal-safe: set a
// `volatile std::sig_atomic_t` or a lock-free atomic, or write() to a
// pipe. orb->shutdown() is not: it takes locks and allocates, and the
// signal may have interrupted a thread that holds one of those locks.
// (Shutdown_On_Signal.h is the other way: a thread that waits for the
// signal and may call anything.)

#include <csignal>

#include "qel/Time_Value.h"
#include "zot/orb/ORB.h"
#include "zot/types/SystemException.h"

namespace signal_stop {

inline volatile std::sig_atomic_t stop_requested = 0;

extern "C" inline void request_stop(int) {
  stop_requested = 1;
}

// Runs `orb` until SIGTERM or SIGINT arrives, then shuts it down; returns
// as well when something else shut the ORB down (a client's call).
inline void run_until_signal(CORBA::ORB_ptr orb) {
  struct sigaction action = {};
  action.sa_handler = request_stop;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  try {
    while (stop_requested == 0) {
      QEL_Time_Value slice(0, 100000); // 0.1 s between two looks at the flag
      orb->run(slice);
    }
    orb->shutdown(false);
  } catch (const CORBA::BAD_INV_ORDER &) {
    // Shut down otherwise: run() does not start again on a shut-down ORB.
  }
}

} // namespace signal_stop

#endif // ZOT_EXAMPLES_RUN_UNTIL_SIGNAL_H
