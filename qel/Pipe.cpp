/*
 * Builds a pipe from a connected pair of local stream sockets and moves lists of buffers through
 * it. Data goes in at element 1 of the handle array and comes out at element 0, so each buffer
 * size and each I/O call is aimed at just one element. An element of -1 means that end is closed,
 * and the closing code relies on it.
 */
#include "qel/Pipe.h"

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include "qel/Log_Macros.h"
#include "qel/Send_No_Signal.h"
#include "qel/Variadic_IO.h"

namespace {

// A refused buffer size leaves the default in place; the pipe still works.
void set_buffer_size(int handle, int option, int size) {
  if (::setsockopt(handle, SOL_SOCKET, option, &size, sizeof size) == -1)
    errno = EOPNOTSUPP;
}

// Takes the handle by reference so that it is forgotten even when close fails. A repeated call
// then returns 0 instead of closing a descriptor number the system may have given out again.
int close_handle(int &handle) {
  const int result = handle == -1 ? 0 : ::close(handle);
  handle = -1;
  return result;
}

} // namespace

QEL_Pipe::QEL_Pipe(int read_handle, int write_handle)
    : handles_{read_handle, write_handle} {}

QEL_Pipe::QEL_Pipe(int handles[2]) {
  if (open(handles) == -1)
    QELIB_LOG(LM_ERROR, "QEL_Pipe::QEL_Pipe");
}

int QEL_Pipe::open(int buffer_size) {
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, handles_) == -1) {
    // Marks both ends closed, so a later close() makes no system call for them.
    handles_[0] = handles_[1] = -1;
    QELIB_LOG_RETURN(LM_ERROR, "%p\n", "socketpair");
    return -1;
  }
  set_buffer_size(handles_[0], SO_RCVBUF, buffer_size);
  set_buffer_size(handles_[1], SO_SNDBUF, buffer_size);
  return 0;
}

int QEL_Pipe::open(int handles[2]) {
  if (open() == -1)
    return -1;
  if (handles != nullptr) {
    handles[0] = handles_[0];
    handles[1] = handles_[1];
  }
  return 0;
}

int QEL_Pipe::close_read() {
  return close_handle(handles_[0]);
}

int QEL_Pipe::close_write() {
  return close_handle(handles_[1]);
}

int QEL_Pipe::close() {
  const int result = close_read();
  // Both ends are closed before the results are combined: 0 | -1 is -1, so a failure of either one
  // shows.
  return result | close_write();
}

// A negative count is a caller's mistake, not a huge unsigned one.
static ssize_t transfer(int handle, int count, va_list args,
                        QEL::vector_call call) {
  if (count < 0) {
    errno = EINVAL;
    return -1;
  }
  return QEL::transfer_pairs(handle, static_cast<size_t>(count), args, call);
}

ssize_t QEL_Pipe::send(int count, ...) const {
  va_list args;
  va_start(args, count);
  const ssize_t result =
      transfer(handles_[1], count, args, qel_sendv_no_signal);
  // The result is held in a variable so that va_end also runs when the transfer failed.
  va_end(args);
  return result;
}

ssize_t QEL_Pipe::recv(int count, ...) const {
  va_list args;
  va_start(args, count);
  const ssize_t result = transfer(handles_[0], count, args, ::readv);
  va_end(args);
  return result;
}
