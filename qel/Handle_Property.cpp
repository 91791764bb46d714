#include "qel/Handle_Property.h"

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include "qel/QEL.h"

namespace {

enum { SIGNAL_DRIVEN_IO = -1, URGENT_DATA_OWNER = -2, CLOSE_ON_EXEC = -3 };

// This process, looked up on every use: a cached id would name the parent
// in a child made by fork, and send the child's signals there.
pid_t current_owner(std::atomic<pid_t> &owner) {
  const pid_t pid = ::getpid();
  owner.store(pid, std::memory_order_relaxed);
  return pid;
}

int result_of(int call) {
  return call == -1 ? -1 : 0;
}

} // namespace

int qel_handle_property(int handle, int value, bool on, bool close_on_exec_code,
                        std::atomic<pid_t> &owner) {
  switch (value) {
  case SIGNAL_DRIVEN_IO:
  case SIGIO:
    if (::fcntl(handle, F_SETOWN, on ? current_owner(owner) : 0) == -1)
      return -1;
    return result_of(on ? QEL::set_flags(handle, FASYNC)
                        : QEL::clr_flags(handle, FASYNC));
  case URGENT_DATA_OWNER:
  case SIGURG:
    return result_of(::fcntl(handle, F_SETOWN, on ? current_owner(owner) : 0));
  case O_NONBLOCK:
    return result_of(on ? QEL::set_flags(handle, O_NONBLOCK)
                        : QEL::clr_flags(handle, O_NONBLOCK));
  case CLOSE_ON_EXEC:
    if (close_on_exec_code)
      return result_of(::fcntl(handle, F_SETFD, on ? FD_CLOEXEC : 0));
    return -1;
  default:
    return -1;
  }
}
