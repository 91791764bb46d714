/*
 * Sends and receives several buffers in one call by turning variadic arguments into an I/O vector.
 */
#include "qel/SPIPE_Stream.h"

#include <cstdarg>
#include <sys/uio.h>

#include "qel/Send_No_Signal.h"
#include "qel/Variadic_IO.h"

// `count` counts arguments, not buffers: two buffers need 4. Lengths must really be size_t, since
// variadic arguments are not converted.
ssize_t QEL_SPIPE_Stream::send(size_t count, ...) const {
  va_list args;
  va_start(args, count);
  const ssize_t result =
      QEL::transfer_pairs(get_handle(), count, args, qel_sendv_no_signal);
  va_end(args);
  return result;
}

ssize_t QEL_SPIPE_Stream::recv(size_t count, ...) const {
  va_list args;
  va_start(args, count);
  const ssize_t result =
      QEL::transfer_pairs(get_handle(), count, args, ::readv);
  va_end(args);
  return result;
}

int QEL_SPIPE_Stream::get_remote_addr(QEL_SPIPE_Addr &addr) const {
  addr = remote_addr_;
  return 0;
}
