/*
 * Suspends a listener's accept events for a set time by clearing its accept mask and scheduling a
 * one-shot timer. running_ ties the paths together: start() sets it, and either cancel() or the
 * timeout clears it, but only the timeout restores the mask.
 */
#include "qel/Accept_Pause.h"

#include <cerrno>

#include "qel/OS_Errno.h"
#include "qel/Reactor.h"
#include "qel/Time_Value.h"

QEL_Accept_Pause::~QEL_Accept_Pause() {
  cancel();
}

bool QEL_Accept_Pause::is_shortage(int error) {
  return error == EMFILE || error == ENFILE || error == ENOBUFS ||
         error == ENOMEM;
}

int QEL_Accept_Pause::start(QEL_Event_Handler *acceptor, QEL_Reactor *reactor,
                            const QEL_Time_Value &delay) {
  if (running_)
    return 0;
  if (reactor == nullptr) {
    errno = EINVAL;
    return -1;
  }
  // Out of the accept set before the timer exists: the timer must not
  // resume accepting ahead of the pause.
  if (reactor->mask_ops(acceptor, ACCEPT_MASK, QEL_Reactor::CLR_MASK) == -1)
    return -1;
  acceptor_ = acceptor;
  this->reactor(reactor);
  running_ = true;
  if (reactor->schedule_timer(this, nullptr, delay) == -1) {
    // Restoring the mask may change errno; the caller must see why the timer was refused.
    const QEL_Errno_Guard keep;
    running_ = false;
    (void)reactor->mask_ops(acceptor, ACCEPT_MASK, QEL_Reactor::ADD_MASK);
    return -1;
  }
  return 0;
}

void QEL_Accept_Pause::cancel() {
  // Only a call that finds the pause running goes on, and start() has then already set the reactor
  // used below.
  if (!running_.exchange(false))
    return;
  (void)this->reactor()->cancel_timer(this);
}

int QEL_Accept_Pause::handle_timeout(const QEL_Time_Value &, const void *) {
  running_ = false;
  QEL_Reactor *const reactor = this->reactor();
  const QEL_Event_Handler_var registered(
      reactor->find_handler(acceptor_->get_handle()));
  if (registered.handler() == acceptor_)
    (void)reactor->mask_ops(acceptor_, ACCEPT_MASK, QEL_Reactor::ADD_MASK);
  return 0;
}
