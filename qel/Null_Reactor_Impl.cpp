/*
 * Answers reactor calls without doing any work: an operation that can report failure goes through
 * fail(), which sets errno from error_ and yields -1. The reactor operations leave their arguments
 * unread, so no handler is called, no reference count moves and no output parameter is written.
 * The nested lock calls the same fail() through its owner, so both report one reason. The calls
 * that answer with 0 or false, and the empty ones, leave errno as it was.
 */
#include "qel/Null_Reactor_Impl.h"

// lock_ gets a reference to this object while it is still being built; that works because
// Failing_Lock's constructor only stores it and calls nothing. A given 0 becomes EINVAL, while
// ENOMEM stays ENOMEM.
QEL_Null_Reactor_Impl::QEL_Null_Reactor_Impl(int error)
    : error_(error != 0 ? error : EINVAL), lock_(*this) {}

QEL_Null_Reactor_Impl::~QEL_Null_Reactor_Impl() = default;

// Takes effect at once for the lock too, since error_ is read anew on each failure. Without the
// replacement of 0, a call could return -1 with errno 0.
void QEL_Null_Reactor_Impl::error(int error) {
  error_ = error != 0 ? error : EINVAL;
}

// It is const so that timer_queue() const and the lock, which sees its owner as const, can use it;
// errno is not part of the object.
int QEL_Null_Reactor_Impl::fail() const {
  errno = error_;
  return -1;
}

// ------------------------------------------------------------ the lock

int QEL_Null_Reactor_Impl::Failing_Lock::remove() {
  return owner_.fail();
}
// Returns without waiting and takes nothing, so a caller has to check the result before it enters
// the section the lock would guard.
int QEL_Null_Reactor_Impl::Failing_Lock::acquire() {
  return owner_.fail();
}
int QEL_Null_Reactor_Impl::Failing_Lock::tryacquire() {
  return owner_.fail();
}
// Fails as well, since no acquire can have succeeded before it.
int QEL_Null_Reactor_Impl::Failing_Lock::release() {
  return owner_.fail();
}
int QEL_Null_Reactor_Impl::Failing_Lock::acquire_read() {
  return owner_.fail();
}
int QEL_Null_Reactor_Impl::Failing_Lock::acquire_write() {
  return owner_.fail();
}
int QEL_Null_Reactor_Impl::Failing_Lock::tryacquire_read() {
  return owner_.fail();
}
int QEL_Null_Reactor_Impl::Failing_Lock::tryacquire_write() {
  return owner_.fail();
}
int QEL_Null_Reactor_Impl::Failing_Lock::tryacquire_write_upgrade() {
  return owner_.fail();
}

// ------------------------------------------------------- the operations

int QEL_Null_Reactor_Impl::open(size_t, bool, QEL_Sig_Handler *,
                                QEL_Timer_Queue *, int, QEL_Reactor_Notify *) {
  return fail();
}

int QEL_Null_Reactor_Impl::current_info(int, size_t &) {
  return fail();
}

int QEL_Null_Reactor_Impl::set_sig_handler(QEL_Sig_Handler *) {
  return fail();
}

int QEL_Null_Reactor_Impl::timer_queue(QEL_Timer_Queue *) {
  return fail();
}

// A null pointer cannot carry the reason, so fail() is called just for errno and its -1 is
// dropped.
QEL_Timer_Queue *QEL_Null_Reactor_Impl::timer_queue() const {
  fail();
  return nullptr;
}

int QEL_Null_Reactor_Impl::close() {
  return fail();
}

int QEL_Null_Reactor_Impl::work_pending(const QEL_Time_Value &) {
  return fail();
}

// Fails at once instead of waiting out the given time, so a loop that retried on -1 without a
// pause would spin.
int QEL_Null_Reactor_Impl::handle_events(QEL_Time_Value *) {
  return fail();
}

int QEL_Null_Reactor_Impl::alertable_handle_events(QEL_Time_Value *) {
  return fail();
}

int QEL_Null_Reactor_Impl::handle_events(QEL_Time_Value &) {
  return fail();
}

int QEL_Null_Reactor_Impl::alertable_handle_events(QEL_Time_Value &) {
  return fail();
}

// Still 0 after deactivate(1), which stores nothing; a loop learns from handle_events() returning
// -1 that it cannot go on.
int QEL_Null_Reactor_Impl::deactivated() {
  return 0;
}

void QEL_Null_Reactor_Impl::deactivate(int) {}

int QEL_Null_Reactor_Impl::register_handler(QEL_Event_Handler *,
                                            unsigned long) {
  return fail();
}

int QEL_Null_Reactor_Impl::register_handler(int, QEL_Event_Handler *,
                                            unsigned long) {
  return fail();
}

int QEL_Null_Reactor_Impl::register_handler(int, int, QEL_Event_Handler *,
                                            unsigned long) {
  return fail();
}

int QEL_Null_Reactor_Impl::register_handler(const QEL_Handle_Set &,
                                            QEL_Event_Handler *,
                                            unsigned long) {
  return fail();
}

int QEL_Null_Reactor_Impl::register_handler(int, QEL_Event_Handler *,
                                            QEL_Sig_Action *,
                                            QEL_Event_Handler **,
                                            QEL_Sig_Action *) {
  return fail();
}

int QEL_Null_Reactor_Impl::register_handler(const QEL_Sig_Set &,
                                            QEL_Event_Handler *,
                                            QEL_Sig_Action *) {
  return fail();
}

// No handle_close() is made on the handler, so cleanup that relies on that upcall does not happen
// through this call.
int QEL_Null_Reactor_Impl::remove_handler(QEL_Event_Handler *, unsigned long) {
  return fail();
}

int QEL_Null_Reactor_Impl::remove_handler(int, unsigned long) {
  return fail();
}

int QEL_Null_Reactor_Impl::remove_handler(const QEL_Handle_Set &,
                                          unsigned long) {
  return fail();
}

int QEL_Null_Reactor_Impl::remove_handler(int, QEL_Sig_Action *,
                                          QEL_Sig_Action *, int) {
  return fail();
}

int QEL_Null_Reactor_Impl::remove_handler(const QEL_Sig_Set &) {
  return fail();
}

int QEL_Null_Reactor_Impl::suspend_handler(QEL_Event_Handler *) {
  return fail();
}

int QEL_Null_Reactor_Impl::suspend_handler(int) {
  return fail();
}

int QEL_Null_Reactor_Impl::suspend_handler(const QEL_Handle_Set &) {
  return fail();
}

int QEL_Null_Reactor_Impl::suspend_handlers() {
  return fail();
}

int QEL_Null_Reactor_Impl::resume_handler(QEL_Event_Handler *) {
  return fail();
}

int QEL_Null_Reactor_Impl::resume_handler(int) {
  return fail();
}

int QEL_Null_Reactor_Impl::resume_handler(const QEL_Handle_Set &) {
  return fail();
}

int QEL_Null_Reactor_Impl::resume_handlers() {
  return fail();
}

int QEL_Null_Reactor_Impl::resumable_handler() {
  return 0;
}

int QEL_Null_Reactor_Impl::uses_event_associations() {
  return 0;
}

// The int -1 widens to long -1, which is no timer id: QEL_NonBlocking_Connect_Handler, for one,
// treats -1 as having no timer.
long QEL_Null_Reactor_Impl::schedule_timer(QEL_Event_Handler *, const void *,
                                           const QEL_Time_Value &,
                                           const QEL_Time_Value &) {
  return fail();
}

int QEL_Null_Reactor_Impl::reset_timer_interval(long, const QEL_Time_Value &) {
  return fail();
}

int QEL_Null_Reactor_Impl::cancel_timer(QEL_Event_Handler *, int) {
  return fail();
}

int QEL_Null_Reactor_Impl::cancel_timer(long, const void **, int) {
  return fail();
}

int QEL_Null_Reactor_Impl::schedule_wakeup(QEL_Event_Handler *, unsigned long) {
  return fail();
}

int QEL_Null_Reactor_Impl::schedule_wakeup(int, unsigned long) {
  return fail();
}

int QEL_Null_Reactor_Impl::cancel_wakeup(QEL_Event_Handler *, unsigned long) {
  return fail();
}

int QEL_Null_Reactor_Impl::cancel_wakeup(int, unsigned long) {
  return fail();
}

// Nothing is queued and no reference is taken; one that the caller added for the notification is
// still the caller's to drop.
int QEL_Null_Reactor_Impl::notify(QEL_Event_Handler *, unsigned long,
                                  QEL_Time_Value *) {
  return fail();
}

void QEL_Null_Reactor_Impl::max_notify_iterations(int) {}

// Setting 5 and reading it back gives -1, because the setter keeps nothing.
int QEL_Null_Reactor_Impl::max_notify_iterations() {
  return fail();
}

int QEL_Null_Reactor_Impl::purge_pending_notifications(QEL_Event_Handler *,
                                                       unsigned long) {
  return fail();
}

QEL_Event_Handler *QEL_Null_Reactor_Impl::find_handler(int) {
  fail();
  return nullptr;
}

int QEL_Null_Reactor_Impl::handler(int, unsigned long, QEL_Event_Handler **) {
  return fail();
}

int QEL_Null_Reactor_Impl::handler(int, QEL_Event_Handler **) {
  return fail();
}

bool QEL_Null_Reactor_Impl::initialized() {
  return false;
}

size_t QEL_Null_Reactor_Impl::size() const {
  return 0;
}

// Hands out the member itself, so the reference is good only as long as this object lives.
QEL_Lock &QEL_Null_Reactor_Impl::lock() {
  return lock_;
}

void QEL_Null_Reactor_Impl::wakeup_all_threads() {}

int QEL_Null_Reactor_Impl::owner(QEL_thread_t, QEL_thread_t *) {
  return fail();
}

int QEL_Null_Reactor_Impl::owner(QEL_thread_t *) {
  return fail();
}

bool QEL_Null_Reactor_Impl::restart() {
  return false;
}

// The given flag is dropped: restart() still answers false after restart(true).
bool QEL_Null_Reactor_Impl::restart(bool) {
  return false;
}

void QEL_Null_Reactor_Impl::requeue_position(int) {}

int QEL_Null_Reactor_Impl::requeue_position() {
  return fail();
}

int QEL_Null_Reactor_Impl::mask_ops(QEL_Event_Handler *, unsigned long, int) {
  return fail();
}

int QEL_Null_Reactor_Impl::mask_ops(int, unsigned long, int) {
  return fail();
}

int QEL_Null_Reactor_Impl::ready_ops(QEL_Event_Handler *, unsigned long, int) {
  return fail();
}

int QEL_Null_Reactor_Impl::ready_ops(int, unsigned long, int) {
  return fail();
}

void QEL_Null_Reactor_Impl::dump() const {}
