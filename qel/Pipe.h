#ifndef QEL_PIPE_H
#define QEL_PIPE_H

#include <sys/types.h>

// A bidirectional pipe: a connected pair of local stream sockets, element 0
// the read end and element 1 the write end (each end works both ways). Both
// ends are blocking and inheritable; users set non-blocking mode and
// close-on-exec themselves. A plain value: copies share the handles and
// destruction closes nothing, only close() does.
class QEL_Pipe {
public:
  // Both handles -1 until opened.
  QEL_Pipe() = default;
  // Adopts two open handles as they are.
  QEL_Pipe(int read_handle, int write_handle);
  // Opens the pipe and stores its ends in `handles`; a failure is logged
  // and leaves the pipe closed.
  explicit QEL_Pipe(int handles[2]);

  // Creates the socket pair and asks for `buffer_size` bytes of receive
  // buffer on the read end and of send buffer on the write end (a refused
  // size only sets errno to EOPNOTSUPP). 0, or -1 with errno.
  int open(int buffer_size = 65535);
  // open() and the read end in handles[0], the write end in handles[1].
  int open(int handles[2]);

  int read_handle() const { return handles_[0]; }
  int write_handle() const { return handles_[1]; }

  // Closes the end when it is open: close's result, else 0. The handle is
  // -1 afterwards either way.
  int close_read();
  int close_write();
  // Both ends; the two results or-ed together.
  int close();

  // `count` arguments follow, in pairs: a buffer pointer and a size_t
  // length. send() gathers the count / 2 buffers in one sendmsg on the
  // write end (a writev on an adopted handle that is no socket), recv()
  // scatters into them with one readv on the read end; the call's result,
  // or -1 with EINVAL for a negative count or more buffers than one call
  // takes. A closed read end makes send() fail with EPIPE, without SIGPIPE.
  ssize_t send(int count, ...) const;
  ssize_t recv(int count, ...) const;

private:
  int handles_[2] = {-1, -1};
};

#endif
