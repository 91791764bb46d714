#ifndef QEL_BENCH_SUPPORT_REAL_TIME_SIGNALS_H
#define QEL_BENCH_SUPPORT_REAL_TIME_SIGNALS_H

// For programs that run the signal proactor (the proactor facade's
// default): a real-time signal that reaches a thread not blocking it ends
// the process, so main blocks them all before any thread starts, and
// every thread inherits the mask.

#include <csignal>
#include <pthread.h>

namespace qel_bench {

inline void block_real_time_signals() {
  sigset_t real_time;
  sigemptyset(&real_time);
  for (int si = SIGRTMIN; si <= SIGRTMAX; ++si)
    sigaddset(&real_time, si);
  ::pthread_sigmask(SIG_BLOCK, &real_time, nullptr);
}

} // namespace qel_bench

#endif // QEL_BENCH_SUPPORT_REAL_TIME_SIGNALS_H
