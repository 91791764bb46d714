/*
 * Gives handlers default answers that refuse work, and counts references for handlers whose life
 * follows their count. A derived class overrides the upcalls it registers for; an event upcall
 * left as it is returns -1, which ends the registration that reached it. The count starts at 1 for
 * the creator and moves only while the policy is ENABLED. QEL_Event_Handler_var owns one such
 * reference: taking a plain pointer adds none, copying another holder adds one, and drop gives it
 * back.
 */
#include "qel/Event_Handler.h"

#include <cerrno>

#include "qel/OS_Errno.h"
#include "qel/Reactor.h"

QEL_Event_Handler::Policy::~Policy() = default;

QEL_Event_Handler::QEL_Event_Handler(QEL_Reactor *reactor, int priority)
    : reference_count_(1), priority_(priority), reactor_(reactor),
      reference_counting_policy_(Reference_Counting_Policy::DISABLED) {}

QEL_Event_Handler::~QEL_Event_Handler() = default;

int QEL_Event_Handler::get_handle() const {
  return -1;
}

void QEL_Event_Handler::set_handle(int) {}

int QEL_Event_Handler::priority() const {
  return priority_;
}

void QEL_Event_Handler::priority(int priority) {
  priority_ = priority;
}

int QEL_Event_Handler::handle_input(int) {
  return -1;
}

int QEL_Event_Handler::handle_output(int) {
  return -1;
}

int QEL_Event_Handler::handle_exception(int) {
  return -1;
}

int QEL_Event_Handler::handle_timeout(const QEL_Time_Value &, const void *) {
  return -1;
}

int QEL_Event_Handler::handle_exit(QEL_Process *) {
  return -1;
}

int QEL_Event_Handler::handle_close(int, unsigned long) {
  return -1;
}

int QEL_Event_Handler::handle_signal(int, siginfo_t *, ucontext_t *) {
  return -1;
}

int QEL_Event_Handler::resume_handler() {
  return 0;
}

int QEL_Event_Handler::handle_qos(int) {
  return -1;
}

int QEL_Event_Handler::handle_group_qos(int) {
  return -1;
}

void QEL_Event_Handler::reactor(QEL_Reactor *reactor) {
  reactor_ = reactor;
}

QEL_Reactor *QEL_Event_Handler::reactor() const {
  return reactor_;
}

QEL_Reactor_Timer_Interface *
QEL_Event_Handler::reactor_timer_interface() const {
  // The conversion to the base class needs the full definition of QEL_Reactor, hence the include;
  // a null reactor stays null, which callers can test for.
  return reactor_;
}

QEL_Event_Handler::Reference_Count QEL_Event_Handler::add_reference() {
  // Nothing is counted under DISABLED, so references taken then are missing if the policy is
  // enabled later: after one such call the count is still 1, and the first remove_reference
  // deletes the handler.
  if (reference_counting_policy_.value() == Reference_Counting_Policy::DISABLED)
    return 1;
  return ++reference_count_;
}

QEL_Event_Handler::Reference_Count QEL_Event_Handler::remove_reference() {
  if (reference_counting_policy_.value() == Reference_Counting_Policy::DISABLED)
    return 1;
  // The result is kept in a local because the object, its count included, is gone after the
  // delete. A handler that counts references must therefore be made with new.
  const Reference_Count result = --reference_count_;
  if (result == 0)
    delete this;
  return result;
}

void *QEL_Event_Handler::read_adapter(void *event_handler) {
  QEL_Event_Handler *const handler =
      static_cast<QEL_Event_Handler *>(event_handler);
  if (handler == nullptr)
    return nullptr;
  // Taken first: handle_close may delete the handler.
  QEL_Reactor *const reactor = handler->reactor();
  // Any negative result ends the reading, as it would end a registration.
  while (handler->handle_input(0) >= 0)
    continue;
  handler->handle_close(0, READ_MASK);
  if (reactor != nullptr)
    reactor->notify(nullptr, EXCEPT_MASK, nullptr);
  return nullptr;
}

int QEL_Event_Handler::register_stdin_handler(QEL_Event_Handler *handler,
                                              QEL_Reactor *reactor,
                                              QEL_Thread_Manager *, long) {
  if (reactor == nullptr) {
    errno = EINVAL;
    return -1;
  }
  return reactor->register_handler(0, handler, READ_MASK);
}

int QEL_Event_Handler::remove_stdin_handler(QEL_Reactor *reactor,
                                            QEL_Thread_Manager *) {
  if (reactor == nullptr) {
    errno = EINVAL;
    return -1;
  }
  return reactor->remove_handler(0, READ_MASK);
}

QEL_Event_Handler_var::QEL_Event_Handler_var(const QEL_Event_Handler_var &other)
    : handler_(other.handler_) {
  if (handler_ != nullptr)
    handler_->add_reference();
}

QEL_Event_Handler_var::~QEL_Event_Handler_var() {
  drop(handler_);
}

QEL_Event_Handler_var &
QEL_Event_Handler_var::operator=(QEL_Event_Handler *handler) {
  // Storing the held pointer again must not drop anything: with a count of 1, that would delete
  // the handler this holder still points to.
  if (handler != handler_) {
    QEL_Event_Handler *old = handler_;
    handler_ = handler;
    drop(old);
  }
  return *this;
}

QEL_Event_Handler_var &
QEL_Event_Handler_var::operator=(const QEL_Event_Handler_var &other) {
  // The new reference is taken before the old one goes, so assigning a
  // holder to itself (or to another holder of the same handler) never lets
  // the count touch zero.
  QEL_Event_Handler *handler = other.handler_;
  if (handler != nullptr)
    handler->add_reference();
  QEL_Event_Handler *old = handler_;
  handler_ = handler;
  drop(old);
  return *this;
}

QEL_Event_Handler *QEL_Event_Handler_var::release() {
  QEL_Event_Handler *handler = handler_;
  // The emptied holder drops nothing later, so the caller now owes the remove_reference.
  handler_ = nullptr;
  return handler;
}

void QEL_Event_Handler_var::reset(QEL_Event_Handler *handler) {
  *this = handler;
}

void QEL_Event_Handler_var::drop(QEL_Event_Handler *handler) {
  if (handler == nullptr)
    return;
  // remove_reference may run the handler's destructor, which can change errno; holders often go
  // out of scope just as an error is being returned.
  QEL_Errno_Guard keep_errno;
  handler->remove_reference();
}
