#ifndef ZOT_EXAMPLES_SHUTDOWN_ON_SIGNAL_H
#define ZOT_EXAMPLES_SHUTDOWN_ON_SIGNAL_H

// Ending a server on SIGTERM or SIGINT when its interface has no operation
// that shuts it down, the second way: the signals are blocked in every
// thread and one thread of the program's own takes them with sigwait().
// That thread runs no signal handler, so it may call orb->shutdown()
// (Run_Until_Signal.h is the first way, with a handler that sets a flag).
//
//   signal_stop::Shutdown_On_Signal stopper;  // before ORB_init
//   CORBA::ORB_var orb = CORBA::ORB_init(argc, argv);
//   stopper.start(orb.in());
//   ...                                       // activate, publish
//   orb->run();                               // until a signal arrives
//   stopper.stop();
//   orb->destroy();

#include <csignal>
#include <pthread.h>
#include <thread>

#include "zot/orb/ORB.h"
#include "zot/types/SystemException.h"

namespace signal_stop {

class Shutdown_On_Signal {
public:
  // Blocks SIGTERM and SIGINT in this thread, and so in every thread
  // started after it: make it before ORB_init, which may start the ORB's.
  Shutdown_On_Signal() {
    sigemptyset(&signals_);
    sigaddset(&signals_, SIGTERM);
    sigaddset(&signals_, SIGINT);
    pthread_sigmask(SIG_BLOCK, &signals_, nullptr);
  }
  ~Shutdown_On_Signal() { stop(); }
  Shutdown_On_Signal(const Shutdown_On_Signal &) = delete;
  Shutdown_On_Signal &operator=(const Shutdown_On_Signal &) = delete;

  // Starts the thread that shuts `orb` down when a signal arrives.
  void start(CORBA::ORB_ptr orb) {
    orb_ = CORBA::ORB::_duplicate(orb);
    waiter_ = std::thread([this] { wait_and_shut_down(); });
  }

  // Ends the thread, waking it when run() ended otherwise (a client's
  // call); before orb->destroy().
  void stop() {
    if (!waiter_.joinable())
      return;
    pthread_kill(waiter_.native_handle(), SIGTERM);
    waiter_.join();
  }

private:
  void wait_and_shut_down() {
    int signal = 0;
    if (sigwait(&signals_, &signal) != 0)
      return;
    try {
      orb_->shutdown(false);
    } catch (const CORBA::SystemException &) {
      // Shut down already (BAD_INV_ORDER), or destroyed.
    }
  }

  sigset_t signals_;
  CORBA::ORB_var orb_;
  std::thread waiter_;
};

} // namespace signal_stop

#endif // ZOT_EXAMPLES_SHUTDOWN_ON_SIGNAL_H
