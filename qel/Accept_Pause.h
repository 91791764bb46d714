#ifndef QEL_ACCEPT_PAUSE_H
#define QEL_ACCEPT_PAUSE_H

// A listener's rest from accepting. When accept fails because the process
// or the system is out of descriptors or memory, the connection stays
// queued and keeps the listener readable: a reactor would call the
// acceptor again at once, for as long as the shortage lasts, and its loop
// would serve nothing else. A pause takes the listener out of the
// reactor's accept set (it stays registered) and a timer of the pause's
// own puts it back, so the acceptor's handle_timeout, whatever a subclass
// makes of it, is not involved.
//
// Start, cancel and the timer run on the thread that dispatches the
// acceptor's events, or while no event loop runs, as for the acceptor.

#include <atomic>

#include "qel/Event_Handler.h"

class QEL_Reactor;
class QEL_Time_Value;

class QEL_Accept_Pause : private QEL_Event_Handler {
public:
  QEL_Accept_Pause() = default;
  // Ends a pause still running, without resuming.
  ~QEL_Accept_Pause() override;

  // Whether an accept that failed with `error` was short of descriptors or
  // memory (EMFILE, ENFILE, ENOBUFS, ENOMEM): retrying at once cannot help.
  static bool is_shortage(int error);

  // Stops `reactor` dispatching accept events to `acceptor` for `delay`.
  // A pause already running is kept as it is. 0, or -1 with errno when
  // the reactor refused (EINVAL without one), the acceptor then left as it
  // was.
  int start(QEL_Event_Handler *acceptor, QEL_Reactor *reactor,
            const QEL_Time_Value &delay);
  // Ends a running pause before its time without resuming: for an
  // acceptor that closes.
  void cancel();
  bool running() const { return running_; }

private:
  // Accepting again, unless the handle has meanwhile left the reactor or
  // now belongs to another handler.
  int handle_timeout(const QEL_Time_Value &, const void *) override;

  QEL_Event_Handler *acceptor_ = nullptr;
  std::atomic<bool> running_{false};
};

#endif // QEL_ACCEPT_PAUSE_H
