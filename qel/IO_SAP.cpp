#include "qel/IO_SAP.h"

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include "qel/QEL.h"

std::atomic<pid_t> QEL_IO_SAP::pid_{0};

pid_t QEL_IO_SAP::owner() {
  // Looked up on every use: a cached id would name the parent in a child
  // made by fork, and send the child's signals there.
  const pid_t pid = ::getpid();
  pid_.store(pid, std::memory_order_relaxed);
  return pid;
}

int QEL_IO_SAP::enable(int value) const {
  switch (value) {
  case SIGNAL_DRIVEN_IO:
  case SIGIO:
    if (::fcntl(handle_, F_SETOWN, owner()) == -1)
      return -1;
    return QEL::set_flags(handle_, FASYNC) == -1 ? -1 : 0;
  case URGENT_DATA_OWNER:
  case SIGURG:
    return ::fcntl(handle_, F_SETOWN, owner()) == -1 ? -1 : 0;
  case O_NONBLOCK:
    return QEL::set_flags(handle_, O_NONBLOCK) == -1 ? -1 : 0;
  default:
    return -1;
  }
}

int QEL_IO_SAP::disable(int value) const {
  switch (value) {
  case SIGNAL_DRIVEN_IO:
  case SIGIO:
    if (::fcntl(handle_, F_SETOWN, 0) == -1)
      return -1;
    return QEL::clr_flags(handle_, FASYNC) == -1 ? -1 : 0;
  case URGENT_DATA_OWNER:
  case SIGURG:
    return ::fcntl(handle_, F_SETOWN, 0) == -1 ? -1 : 0;
  case O_NONBLOCK:
    return QEL::clr_flags(handle_, O_NONBLOCK) == -1 ? -1 : 0;
  default:
    return -1;
  }
}
