#ifndef QEL_SIG_HANDLER_H
#define QEL_SIG_HANDLER_H

// Signals turned into upcalls on event handlers. One process-wide table maps
// each signal number (1 to 64) to a handler; a static dispatcher installed
// with sigaction looks the handler up and calls its handle_signal. Every
// instance shares that table, so several reactors share one set of
// registrations.

#include <atomic>
#include <csignal>

#include "qel/Signal.h"

class QEL_Event_Handler;
class QEL_Sig_Adapter;

// One handler per signal.
class QEL_Sig_Handler {
public:
  QEL_Sig_Handler() = default;
  // Removes every handler of the table as remove_handler does (handle_close
  // is called, the default disposition comes back), without the lock, which
  // may already be gone at exit.
  virtual ~QEL_Sig_Handler();

  QEL_Sig_Handler(const QEL_Sig_Handler &) = delete;
  QEL_Sig_Handler &operator=(const QEL_Sig_Handler &) = delete;

  // Makes `new_sh` the handler of `signum` and installs the dispatcher with
  // `new_disp`'s mask and flags (an empty action when null) plus SA_SIGINFO.
  // The previous handler and disposition go to the out-parameters. 0, or -1
  // with errno (EINVAL for a bad number); a failed install leaves the table
  // as it was.
  virtual int register_handler(int signum, QEL_Event_Handler *new_sh,
                               const QEL_Sig_Action *new_disp = nullptr,
                               QEL_Event_Handler **old_sh = nullptr,
                               QEL_Sig_Action *old_disp = nullptr);
  // Clears the entry, closes the handler that was there with
  // handle_close(-1, SIGNAL_MASK) and installs `new_disp`, or the default
  // disposition when null. The key is not used here. sigaction's result.
  virtual int remove_handler(int signum,
                             const QEL_Sig_Action *new_disp = nullptr,
                             QEL_Sig_Action *old_disp = nullptr,
                             int sigkey = -1);
  // The handler of `signum`; null for a bad number or a lock failure.
  virtual QEL_Event_Handler *handler(int signum);
  // Replaces the handler without touching the disposition; the previous one.
  virtual QEL_Event_Handler *handler(int signum, QEL_Event_Handler *new_sh);

  // Whether a signal arrived since the flag was last cleared: 1 or 0 (0 when
  // the lock cannot be had).
  static int sig_pending();
  static void sig_pending(int value);

  // The installed signal handler. It takes no lock and allocates nothing.
  static void dispatch(int signum, siginfo_t *info, void *context);

  void dump() const {}

protected:
  static bool in_range(int signum);
  // Clears the entry, closes its handler and installs the disposition.
  static int remove_i(int signum, const QEL_Sig_Action *new_disp,
                      QEL_Sig_Action *old_disp);

  // Set by the dispatchers whenever a signal arrives, in whichever thread
  // it interrupts; the reactors' loop threads read and clear it after an
  // interrupted wait. Lock-free, so that setting it is safe in a signal.
  static std::atomic<int> sig_pending_;
};

// Up to QEL_MAX_SIGNAL_HANDLERS handlers per signal, each behind an adapter
// named by a key. A disposition somebody else installed is taken over: it is
// kept as the first adapter and called before ours.
class QEL_Sig_Handlers : public QEL_Sig_Handler {
public:
  static constexpr int QEL_MAX_SIGNAL_HANDLERS = 20;

  QEL_Sig_Handlers() = default;

  // Adds `new_sh` to the handlers of `signum`; `old_sh` is not used. The new
  // adapter's key, or -1 with errno (EINVAL, ENOMEM when the signal already
  // has its full number of adapters, EBUSY when a second foreign
  // disposition without SA_RESTART would be taken over).
  int register_handler(int signum, QEL_Event_Handler *new_sh,
                       const QEL_Sig_Action *new_disp = nullptr,
                       QEL_Event_Handler **old_sh = nullptr,
                       QEL_Sig_Action *old_disp = nullptr) override;
  // Removes and deletes the adapter with that key, or every adapter when the
  // key is -1; the wrapped handlers are neither closed nor deleted. When no
  // adapter is left, installs `new_disp` or the default disposition and
  // returns sigaction's result; else 0.
  int remove_handler(int signum, const QEL_Sig_Action *new_disp = nullptr,
                     QEL_Sig_Action *old_disp = nullptr,
                     int sigkey = -1) override;
  // The adapter in the first used slot; null when there is none.
  QEL_Event_Handler *handler(int signum) override;
  // Takes the adapter in the first used slot out of the set (the caller owns
  // it then) and puts an adapter for `new_sh` with a new key in its place.
  // The old adapter; null, changing nothing, when the signal has none.
  QEL_Event_Handler *handler(int signum, QEL_Event_Handler *new_sh) override;

  // The installed signal handler of this variant. An adapter that answers
  // -1 loses its slot here, but it is deleted only later, under the lock,
  // by the next registration or removal.
  static void dispatch(int signum, siginfo_t *info, void *context);

protected:
  // Puts `adapter` into the first free slot of `signum` (the set is made on
  // first use), under the lock. 0, 1 when it is there already, -1 with
  // ENOMEM when the set is full or cannot be made.
  static int insert_i(int signum, QEL_Sig_Adapter *adapter);
};

#endif
