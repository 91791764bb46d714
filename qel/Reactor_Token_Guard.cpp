/*
 * Acquires a reactor's token as reader or writer and records success in owner_, which decides
 * whether release_token() gives it back. Relative waits become absolute deadlines first, and every
 * acquisition result passes through took().
 */
#include "qel/Reactor_Token_Guard.h"

#include <cerrno>

#include "qel/OS_NS_sys_time.h"
#include "qel/Time_Value.h"

namespace {

// The absolute deadline for a relative wait; null stays null.
const QEL_Time_Value *deadline(const QEL_Time_Value *max_wait,
                               QEL_Time_Value &buffer) {
  if (max_wait == nullptr)
    return nullptr;
  buffer = QEL_OS::gettimeofday() + *max_wait;
  return &buffer;
}

} // namespace

void QEL_Reactor_Token_Guard::no_op_sleep_hook(void *) {}

int QEL_Reactor_Token_Guard::took(int result) {
  // A time-out becomes 0 with owner_ unchanged. An acquisition without waiting also yields 0, so
  // only is_owner() tells the two apart.
  if (result == -1)
    return errno == ETIME ? 0 : -1;
  owner_ = true;
  return result;
}

int QEL_Reactor_Token_Guard::acquire_read_token(QEL_Time_Value *max_wait) {
  // Lives in this frame because the deadline pointer must stay valid throughout shared_acquire().
  QEL_Time_Value buffer;
  return took(token_.shared_acquire(&no_op_sleep_hook, nullptr,
                                    deadline(max_wait, buffer),
                                    QEL_Token::READ_TOKEN));
}

int QEL_Reactor_Token_Guard::acquire_read_token(QEL_Time_Value *max_wait,
                                                const QEL_Time_Value &now) {
  QEL_Time_Value buffer;
  if (max_wait != nullptr)
    buffer = now + *max_wait;
  return took(token_.shared_acquire(&no_op_sleep_hook, nullptr,
                                    max_wait != nullptr ? &buffer : nullptr,
                                    QEL_Token::READ_TOKEN));
}

int QEL_Reactor_Token_Guard::acquire_token(QEL_Time_Value *max_wait) {
  QEL_Time_Value buffer;
  return took(token_.acquire(deadline(max_wait, buffer)));
}

void QEL_Reactor_Token_Guard::release_token() {
  // Lets the destructor run after an explicit release or keep_token() without releasing again.
  if (!owner_)
    return;
  token_.release();
  owner_ = false;
}
