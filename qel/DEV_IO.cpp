/*
 * Maps device I/O onto system calls on one handle, and reports the stored address as both the
 * local and the remote one.
 */
#include "qel/DEV_IO.h"

#include <cstdarg>
#include <unistd.h>

#include "qel/Variadic_IO.h"

int QEL_DEV::close() {
  const int result = ::close(get_handle());
  set_handle(-1);
  return result;
}

int QEL_DEV_IO::get_local_addr(QEL_DEV_Addr &addr) const {
  addr = addr_;
  return 0;
}

int QEL_DEV_IO::get_remote_addr(QEL_DEV_Addr &addr) const {
  addr = addr_;
  return 0;
}

ssize_t QEL_DEV_IO::send(const void *buf, size_t n) const {
  // As with write itself, fewer than n bytes may go out, and the result tells the caller how many.
  return ::write(get_handle(), buf, n);
}

ssize_t QEL_DEV_IO::recv(void *buf, size_t n) const {
  return ::read(get_handle(), buf, n);
}

ssize_t QEL_DEV_IO::send(size_t n, ...) const {
  va_list args;
  va_start(args, n);
  // Two buffers make n 4, since each takes a pointer and a length.
  const ssize_t result = QEL::transfer_pairs(get_handle(), n, args, ::writev);
  va_end(args);
  return result;
}

ssize_t QEL_DEV_IO::recv(size_t n, ...) const {
  va_list args;
  va_start(args, n);
  const ssize_t result = QEL::transfer_pairs(get_handle(), n, args, ::readv);
  va_end(args);
  return result;
}
