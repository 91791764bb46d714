/*
 * Supplies what concrete notifiers share: the choice of handler upcall for an event mask, and the
 * setup of the wake-up pipe.
 */
#include "qel/Reactor_Notify.h"

#include <cerrno>
#include <fcntl.h>

#include "qel/Pipe.h"
#include "qel/QEL.h"

namespace {

int set_close_on_exec(int handle) {
  // The current descriptor flags are read first so that adding FD_CLOEXEC keeps them.
  const int flags = ::fcntl(handle, F_GETFD);
  if (flags == -1)
    return -1;
  return ::fcntl(handle, F_SETFD, flags | FD_CLOEXEC) == -1 ? -1 : 0;
}

} // namespace

QEL_Reactor_Notify::~QEL_Reactor_Notify() = default;

QEL_Reactor_Notify::Upcall QEL_Reactor_Notify::upcall_for(unsigned long mask,
                                                          bool qos) {
  typedef QEL_Event_Handler EH;
  // The whole mask is compared, not its single bits, so a combination that equals none of the
  // cases gives null.
  switch (mask) {
  case EH::READ_MASK:
  case EH::ACCEPT_MASK:
    return &EH::handle_input;
  case EH::WRITE_MASK:
    return &EH::handle_output;
  case EH::EXCEPT_MASK:
    return &EH::handle_exception;
  case EH::QOS_MASK:
    return qos ? &EH::handle_qos : nullptr;
  case EH::GROUP_QOS_MASK:
    return qos ? &EH::handle_group_qos : nullptr;
  default:
    return nullptr;
  }
}

int QEL_Reactor_Notify::open_wakeup_pipe(QEL_Pipe &pipe,
                                         bool non_blocking_write) {
  if (pipe.open() == -1)
    return -1;
  if (set_close_on_exec(pipe.read_handle()) == 0 &&
      set_close_on_exec(pipe.write_handle()) == 0 &&
      QEL::set_flags(pipe.read_handle(), O_NONBLOCK) == 0 &&
      (!non_blocking_write ||
       QEL::set_flags(pipe.write_handle(), O_NONBLOCK) == 0))
    return 0;
  // Closing the pipe may overwrite errno, so the cause of the failure is saved across it.
  const int error = errno;
  pipe.close();
  errno = error;
  return -1;
}
