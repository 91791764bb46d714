#ifndef QEL_NONBLOCKING_CONNECT_HANDLER_H
#define QEL_NONBLOCKING_CONNECT_HANDLER_H

// Stands in the reactor for one connect in progress. Whatever comes first
// ends the connect: the socket turning writable (connected), readable or
// removed with all events (failed), the time-out, cancel() or the
// connector's close(). close() detaches the pending handler under the
// reactor's lock, so exactly one of them finds it.

#include <atomic>

#include "qel/Connector_Base.h"
#include "qel/Event_Handler.h"
#include "qel/Guard_T.h"
#include "qel/Lock.h"
#include "qel/Reactor.h"

template <class SVC_HANDLER>
class QEL_NonBlocking_Connect_Handler : public QEL_Event_Handler {
public:
  // Reference counted from the start: the reactor's references keep it
  // while it is registered. It holds one reference on a reference-counted
  // service handler until it goes.
  QEL_NonBlocking_Connect_Handler(QEL_Connector_Base<SVC_HANDLER> &connector,
                                  SVC_HANDLER *sh, long timer_id = -1)
      : connector_(connector), svc_handler_(sh), timer_id_(timer_id) {
    reference_counting_policy().value(Reference_Counting_Policy::ENABLED);
    if (sh != nullptr && sh->reference_counting_policy().value() ==
                             Reference_Counting_Policy::ENABLED) {
      sh->add_reference();
      cleanup_svc_handler_ = sh;
    }
  }

  ~QEL_NonBlocking_Connect_Handler() override {
    if (cleanup_svc_handler_ != nullptr)
      cleanup_svc_handler_->remove_reference();
  }

  // Detaches the pending connect: hands its handler out, forgets the handle
  // in the connector and the reactor and cancels the timer. True when this
  // call detached it; false when another got there first or a step failed.
  bool close(SVC_HANDLER *&sh) {
    if (svc_handler_.load(std::memory_order_acquire) == nullptr)
      return false;
    QEL_Reactor *const r = reactor();
    if (r == nullptr)
      return false;
    QEL_Guard<QEL_Lock> guard(r->lock());
    if (!guard.locked())
      return false;
    SVC_HANDLER *const pending = svc_handler_.load(std::memory_order_relaxed);
    if (pending == nullptr)
      return false;
    sh = pending;
    const int handle = pending->get_handle();
    svc_handler_.store(nullptr, std::memory_order_release);
    connector_.non_blocking_handles().remove(handle);
    // A cancelled timer calls handle_close with the timer mask, which does
    // nothing.
    if (timer_id_ != -1 && r->cancel_timer(timer_id_, nullptr, 0) == -1)
      return false;
    return r->remove_handler(handle, ALL_EVENTS_MASK | DONT_CALL) != -1;
  }

  SVC_HANDLER *svc_handler() const {
    return svc_handler_.load(std::memory_order_acquire);
  }
  long timer_id() const { return timer_id_; }
  void timer_id(long id) { timer_id_ = id; }

  // Failed: the handler is closed (flags 0).
  int handle_input(int) override {
    SVC_HANDLER *sh = nullptr;
    const bool detached = close(sh);
    if (sh != nullptr)
      sh->close(0);
    return detached ? 0 : -1;
  }

  // Connected: the connector activates the handler.
  int handle_output(int handle) override {
    SVC_HANDLER *sh = nullptr;
    const bool detached = close(sh);
    if (sh != nullptr)
      connector_.initialize_svc_handler(handle, sh);
    return detached ? 0 : -1;
  }

  int handle_exception(int handle) override { return handle_output(handle); }

  // A reactor that reports a failed connect by removing the handle with
  // all events lands here; every other close is none of our business.
  int handle_close(int handle, unsigned long mask) override {
    if (mask == ALL_EVENTS_MASK)
      return handle_input(handle);
    return -1;
  }

  // Timed out: the handler hears of it through its own handle_timeout.
  int handle_timeout(const QEL_Time_Value &tv, const void *arg) override {
    SVC_HANDLER *sh = nullptr;
    const bool detached = close(sh);
    if (sh != nullptr && sh->handle_timeout(tv, arg) == -1)
      sh->handle_close(sh->get_handle(), TIMER_MASK);
    return detached ? 0 : -1;
  }

  // It has left the reactor by the time an upcall returns: never resumed.
  int resume_handler() override { return -1; }

private:
  QEL_Connector_Base<SVC_HANDLER> &connector_;
  // Read without the lock for a quick "nothing pending"; detached under
  // the reactor's lock.
  std::atomic<SVC_HANDLER *> svc_handler_;
  SVC_HANDLER *cleanup_svc_handler_ = nullptr;
  long timer_id_;
};

#endif // QEL_NONBLOCKING_CONNECT_HANDLER_H
