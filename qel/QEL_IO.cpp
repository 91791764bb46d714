// The framework's transfers over handles: readiness waits, single transfers
// with a time-out, exact-length loops over bytes, vectors and message-block
// chains, and the waits that complete a connect or an accept.

#include "qel/QEL.h"

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "qel/Message_Block.h"
#include "qel/OS_Errno.h"
#include "qel/Send_No_Signal.h"
#include "qel/Time_Value.h"
#include "qel/Variadic_IO.h"

namespace {

// The most vectors one readv/writev takes on this platform; chains go out
// in batches of this many.
constexpr int max_iovcnt = 1024;

// poll's time-out for a relative one: null waits without limit; a time-out
// already used up polls rather than waiting for ever.
int poll_msec(const QEL_Time_Value *timeout) {
  if (timeout == nullptr)
    return -1;
  const int32_t ms = timeout->msec();
  return ms < 0 ? 0 : ms;
}

// Totals above the int range are reported as its largest value; the exact
// count is in the bytes-transferred value.
ssize_t reported(size_t total) {
  // Moving 3000000000 bytes is reported as 2147483647, while the caller's transferred count, when
  // it was passed, holds the full 3000000000.
  return total > static_cast<size_t>(INT_MAX) ? INT_MAX
                                              : static_cast<ssize_t>(total);
}

// The handle in non-blocking mode for the life of the scope, its previous
// mode back on every way out (errno kept).
class Non_Blocking_Scope {
public:
  explicit Non_Blocking_Scope(int handle) : handle_(handle) {
    // The result is not looked at. If fcntl cannot read the flags, saved_flags_ becomes -1, which
    // has the O_NONBLOCK bit set, so the destructor leaves the handle alone and the transfer's own
    // call reports the error.
    QEL::record_and_set_non_blocking_mode(handle_, saved_flags_);
  }
  ~Non_Blocking_Scope() {
    QEL::restore_non_blocking_mode(handle_, saved_flags_);
  }
  // A copy would put the handle back into blocking mode when it ended, while the first scope was
  // still relying on non-blocking calls.
  Non_Blocking_Scope(const Non_Blocking_Scope &) = delete;
  Non_Blocking_Scope &operator=(const Non_Blocking_Scope &) = delete;

private:
  int handle_;
  int saved_flags_ = 0;
};

// How an exact-length loop waits after a call that would have blocked:
// receives wait for readability after EAGAIN, sends for writability after
// EAGAIN or ENOBUFS, both up to `timeout` (null: no limit), which applies
// afresh to every wait.
struct Retry {
  // Picks the direction to wait for and also whether ENOBUFS counts as a reason to wait.
  bool send;
  const QEL_Time_Value *timeout;

  bool retryable(int error) const {
    return error == EAGAIN || error == EWOULDBLOCK ||
           (send && error == ENOBUFS);
  }
  // After a failed call: true when it is worth repeating.
  bool wait(int handle) const {
    // errno is read before handle_ready can overwrite it. An error that is not retryable, EINTR
    // included, therefore reaches the caller unchanged; after a failed wait the caller sees ETIME
    // or poll's errno instead.
    return retryable(errno) &&
           QEL::handle_ready(handle, timeout, !send, send, 0) != -1;
  }
};

// Repeats step(offset) for the rest of `length` bytes until all have moved,
// the peer closes (0) or an error ends it (-1).
template <typename Step>
ssize_t byte_loop(int handle, size_t length, size_t *transferred,
                  const Retry &retry, Step step) {
  // With a null `transferred` the count goes into this local, so the loop has one reference to
  // work with. Because the caller's variable is updated as bytes move, it holds the partial count
  // on every exit, including those that return 0 or -1.
  size_t local = 0;
  size_t &moved = transferred != nullptr ? *transferred : local;
  moved = 0;
  // For a length of 10, step(0) may move 4 bytes and step(4) the other 6. A length of 0 makes no
  // call and returns 0, the same value as a peer that closed. The step must not move more than the
  // bytes left after its offset.
  while (moved < length) {
    const ssize_t n = step(moved);
    if (n > 0)
      moved += static_cast<size_t>(n);
    else if (n == 0)
      return 0;
    else if (!retry.wait(handle))
      return -1;
  }
  return reported(moved);
}

bool bad_vector(const iovec *iov, int count) {
  // A null array is accepted only together with a count of 0, which makes an empty transfer.
  if (count >= 0 && (iov != nullptr || count == 0))
    return false;
  errno = EINVAL;
  return true;
}

// Passes over the entries from `first` on that `n` bytes completed and
// advances the first one they only partly filled; gives its index.
int consume(iovec *iov, int count, int first, size_t n) {
  // The >= also passes over empty entries once n is 0, so the loop stops at an entry that still
  // wants bytes. With lengths 4, 0, 6 and n = 4 the result is index 2; with n = 7 it is also 2,
  // and that entry is advanced by 3 and left with 3.
  while (first < count && n >= iov[first].iov_len) {
    n -= iov[first].iov_len;
    ++first;
  }
  // Relies on n being no larger than the lengths from `first` on, which holds for a readv or
  // writev result. A larger n would run off the array and leave first == count here.
  if (n != 0) {
    iov[first].iov_base = static_cast<char *>(iov[first].iov_base) + n;
    iov[first].iov_len -= n;
  }
  return first;
}

// The vector form of byte_loop; `retry` null means no waiting at all.
template <typename Step>
ssize_t vector_loop(int handle, iovec *iov, int count, size_t *transferred,
                    const Retry *retry, Step step) {
  size_t local = 0;
  size_t &moved = transferred != nullptr ? *transferred : local;
  moved = 0;
  if (bad_vector(iov, count))
    return -1;
  // Consuming 0 bytes skips leading empty entries. Otherwise a vector of empty entries would be
  // handed to the system call, whose 0 would read as a closed peer. If nothing but empty entries
  // is given, no call is made and the result is 0.
  int first = consume(iov, count, 0, 0);
  while (first < count) {
    const ssize_t n = step(iov + first, count - first);
    if (n > 0) {
      moved += static_cast<size_t>(n);
      // The same array is edited in place, so the next call starts exactly where this one stopped.
      first = consume(iov, count, first, static_cast<size_t>(n));
    } else if (n == 0) {
      return 0;
    } else if (retry == nullptr || !retry->wait(handle)) {
      return -1;
    }
  }
  return reported(moved);
}

// One call, made at once without a time-out; with one, after waiting for
// readiness and in non-blocking mode, the handle's mode restored after.
template <typename Call>
ssize_t timed_once(int handle, const QEL_Time_Value *timeout, bool send,
                   Call call) {
  // Without a time-out the handle's mode is not touched, so a blocking handle may block here and a
  // non-blocking one may give EAGAIN.
  if (timeout == nullptr)
    return call();
  int saved_flags = 0;
  const int ready =
      send ? QEL::enter_send_timedwait(handle, timeout, saved_flags)
           : QEL::enter_recv_timedwait(handle, timeout, saved_flags);
  // The enter functions change the mode only after a successful wait, so there is nothing to
  // restore here. Restoring with the initial 0 in saved_flags would wrongly turn a non-blocking
  // handle into a blocking one.
  if (ready == -1)
    return -1;
  // Readiness may be gone by now, for instance when another reader took the data. In non-blocking
  // mode the call then fails with EAGAIN instead of outlasting the time-out; it is not repeated.
  const ssize_t n = call();
  QEL::restore_non_blocking_mode(handle, saved_flags);
  return n;
}

// Gathers the readable bytes of every block of every message (next links,
// then continuations) in batches of at most max_iovcnt vectors, each handed
// to `batch(iov, n, &moved)`; stops at the first batch giving 0 or -1.
template <typename Batch>
ssize_t chain_loop(const QEL_Message_Block *chain, size_t *transferred,
                   Batch batch) {
  size_t local = 0;
  size_t &moved = transferred != nullptr ? *transferred : local;
  moved = 0;
  // Takes 16 KiB of stack where an iovec has 16 bytes. The batch functions edit this array, not
  // the blocks, which is why the blocks' positions stay as they were.
  iovec iov[max_iovcnt];
  int n = 0;
  auto flush = [&]() -> ssize_t {
    // The batch functions reset their counter to 0 on entry, so they need one of their own.
    // Handing them `moved` directly would lose the bytes of earlier batches.
    size_t batch_moved = 0;
    const ssize_t r = batch(iov, n, &batch_moved);
    moved += batch_moved;
    n = 0;
    return r;
  };
  for (const QEL_Message_Block *msg = chain; msg != nullptr;
       msg = msg->next()) {
    for (const QEL_Message_Block *b = msg; b != nullptr; b = b->cont()) {
      char *const rd = b->rd_ptr();
      char *const wr = b->wr_ptr();
      // Besides skipping empty blocks, this keeps a negative difference from turning into a huge
      // size_t length below.
      if (wr <= rd)
        continue;
      iov[n].iov_base = rd;
      iov[n].iov_len = static_cast<size_t>(wr - rd);
      // Flushing as soon as the array is full keeps the index within it. A chain of 2500 non-empty
      // blocks goes out as batches of 1024, 1024 and 452.
      if (++n == max_iovcnt) {
        const ssize_t r = flush();
        // Bytes from this batch and the earlier ones are already in `moved`, so the caller can
        // still learn how far the transfer got.
        if (r <= 0)
          return r;
      }
    }
  }
  // The test matters when the number of non-empty blocks is an exact multiple of 1024: flushing an
  // empty batch would give 0 and turn a complete transfer into an apparent close by the peer.
  if (n > 0) {
    const ssize_t r = flush();
    if (r <= 0)
      return r;
  }
  return reported(moved);
}

} // namespace

// ---- Readiness and blocking mode -------------------------------------

int QEL::handle_ready(int handle, const QEL_Time_Value *timeout, int read_ready,
                      int write_ready, int /* exception_ready */) {
  if (handle < 0) {
    // poll skips negative handles: this would wait for ever.
    errno = EINVAL;
    return -1;
  }
  pollfd p = {handle, 0, 0};
  if (read_ready != 0)
    p.events |= POLLIN;
  if (write_ready != 0)
    p.events |= POLLOUT;
  // A signal that interrupts the wait gives -1 with EINTR; the wait is not resumed. Since poll
  // reports errors and hang-ups unasked, a result of 1 means the next call will have something to
  // report, not that it will succeed.
  const int result = ::poll(&p, 1, poll_msec(timeout));
  if (result == 0) {
    // poll does not set errno when its time runs out, so the reason has to be supplied here.
    errno = ETIME;
    return -1;
  }
  return result;
}

int QEL::record_and_set_non_blocking_mode(int handle, int &saved_flags) {
  // When fcntl fails, -1 is stored. All its bits are set, so the test below takes the handle for a
  // non-blocking one, -1 is returned, and a later restore does nothing.
  saved_flags = ::fcntl(handle, F_GETFL, 0);
  if ((saved_flags & O_NONBLOCK) == 0)
    return set_flags(handle, O_NONBLOCK);
  return saved_flags;
}

void QEL::restore_non_blocking_mode(int handle, int saved_flags) {
  // A handle that was non-blocking beforehand must stay so, because its owner may depend on that.
  if ((saved_flags & O_NONBLOCK) != 0)
    return;
  // Callers restore the mode after their transfer and before returning, so errno must still
  // describe the transfer and not the fcntl calls made here.
  QEL_Errno_Guard keep_error;
  clr_flags(handle, O_NONBLOCK);
}

int QEL::enter_recv_timedwait(int handle, const QEL_Time_Value *timeout,
                              int &saved_flags) {
  const int result = handle_ready(handle, timeout, 1, 0, 0);
  // After a failed wait saved_flags is not written, so the caller must not pass it to
  // restore_non_blocking_mode. The result reports the wait alone; a failure to change the mode
  // does not show in it.
  if (result != -1)
    record_and_set_non_blocking_mode(handle, saved_flags);
  return result;
}

int QEL::enter_send_timedwait(int handle, const QEL_Time_Value *timeout,
                              int &saved_flags) {
  const int result = handle_ready(handle, timeout, 0, 1, 0);
  // As for receiving, the mode is changed only after the wait, so an expired time-out leaves both
  // the handle and saved_flags untouched.
  if (result != -1)
    record_and_set_non_blocking_mode(handle, saved_flags);
  return result;
}

// ---- Single transfers ------------------------------------------------

ssize_t QEL::recv(int handle, void *buffer, size_t length, int flags,
                  const QEL_Time_Value *timeout) {
  return timed_once(handle, timeout, false,
                    [=] { return ::recv(handle, buffer, length, flags); });
}

ssize_t QEL::recv(int handle, void *buffer, size_t length,
                  const QEL_Time_Value *timeout) {
  // Uses read, so unlike the form with flags this one also works on handles that are not sockets,
  // such as pipes.
  return timed_once(handle, timeout, false,
                    [=] { return ::read(handle, buffer, length); });
}

ssize_t QEL::recvmsg(int handle, msghdr *message, int flags,
                     const QEL_Time_Value *timeout) {
  return timed_once(handle, timeout, false,
                    [=] { return ::recvmsg(handle, message, flags); });
}

ssize_t QEL::recvfrom(int handle, void *buffer, size_t length, int flags,
                      sockaddr *address, int *address_length,
                      const QEL_Time_Value *timeout) {
  // Checked before the cast below, since a negative int would become a very large unsigned
  // socklen_t.
  if (address_length != nullptr && *address_length < 0) {
    errno = EINVAL;
    return -1;
  }
  return timed_once(handle, timeout, false, [=] {
    // The caller's length is an int and the system call wants a socklen_t, so it is copied in here
    // and copied back only on success. A failed call leaves the caller's value as it was.
    socklen_t len =
        address_length != nullptr ? static_cast<socklen_t>(*address_length) : 0;
    const ssize_t n = ::recvfrom(handle, buffer, length, flags, address,
                                 address_length != nullptr ? &len : nullptr);
    if (n != -1 && address_length != nullptr)
      *address_length = static_cast<int>(len);
    return n;
  });
}

ssize_t QEL::recvv(int handle, iovec *vector, int count,
                   const QEL_Time_Value *timeout) {
  return timed_once(handle, timeout, false,
                    [=] { return ::readv(handle, vector, count); });
}

ssize_t QEL::send(int handle, const void *buffer, size_t length, int flags,
                  const QEL_Time_Value *timeout) {
  return timed_once(handle, timeout, true, [=] {
    // Or-ing the flag in here means that a caller need not remember it, and a closed peer shows up
    // as EPIPE instead of a signal.
    return ::send(handle, buffer, length, flags | MSG_NOSIGNAL);
  });
}

ssize_t QEL::send(int handle, const void *buffer, size_t length,
                  const QEL_Time_Value *timeout) {
  return timed_once(handle, timeout, true,
                    [=] { return qel_send_no_signal(handle, buffer, length); });
}

ssize_t QEL::sendmsg(int handle, const msghdr *message, int flags,
                     const QEL_Time_Value *timeout) {
  return timed_once(handle, timeout, true, [=] {
    return ::sendmsg(handle, message, flags | MSG_NOSIGNAL);
  });
}

ssize_t QEL::sendto(int handle, const void *buffer, size_t length, int flags,
                    const sockaddr *address, int address_length,
                    const QEL_Time_Value *timeout) {
  if (address_length < 0) {
    errno = EINVAL;
    return -1;
  }
  return timed_once(handle, timeout, true, [=] {
    return ::sendto(handle, buffer, length, flags | MSG_NOSIGNAL, address,
                    static_cast<socklen_t>(address_length));
  });
}

ssize_t QEL::sendv(int handle, const iovec *vector, int count,
                   const QEL_Time_Value *timeout) {
  return timed_once(handle, timeout, true,
                    [=] { return qel_sendv_no_signal(handle, vector, count); });
}

ssize_t QEL::recv(int handle, size_t count, ...) {
  va_list args;
  // `count` is the number of arguments, not of pairs: two buffers need a count of 4. Each length
  // must really be a size_t, because a plain literal such as 5 is passed as an int and the
  // argument list cannot convert it.
  va_start(args, count);
  const ssize_t n = QEL::transfer_pairs(handle, count, args, ::readv);
  va_end(args);
  return n;
}

ssize_t QEL::send(int handle, size_t count, ...) {
  va_list args;
  va_start(args, count);
  const ssize_t n =
      QEL::transfer_pairs(handle, count, args, qel_sendv_no_signal);
  va_end(args);
  return n;
}

// ---- Exact-length transfers: untimed loops ---------------------------

ssize_t QEL::recv_n_i(int handle, void *buffer, size_t length, int flags,
                      size_t *transferred) {
  char *const p = static_cast<char *>(buffer);
  // On a blocking handle the call normally does the waiting itself. The retry serves a handle the
  // caller had already made non-blocking, where EAGAIN leads to a poll without limit.
  return byte_loop(handle, length, transferred, Retry{false, nullptr},
                   [=](size_t done) {
                     return ::recv(handle, p + done, length - done, flags);
                   });
}

ssize_t QEL::recv_n_i(int handle, void *buffer, size_t length,
                      size_t *transferred) {
  char *const p = static_cast<char *>(buffer);
  return byte_loop(
      handle, length, transferred, Retry{false, nullptr},
      [=](size_t done) { return ::read(handle, p + done, length - done); });
}

ssize_t QEL::recvv_n_i(int handle, iovec *vector, int count,
                       size_t *transferred) {
  // A named object because vector_loop takes a pointer, null having its own meaning there; it has
  // to outlive the loop.
  const Retry retry{false, nullptr};
  return vector_loop(
      handle, vector, count, transferred, &retry,
      [=](iovec *iov, int n) { return ::readv(handle, iov, n); });
}

ssize_t QEL::send_n_i(int handle, const void *buffer, size_t length, int flags,
                      size_t *transferred) {
  const char *const p = static_cast<const char *>(buffer);
  // A send may take only part of the bytes, so the next one starts at p + done. ENOBUFS also leads
  // to a wait and another attempt here.
  return byte_loop(
      handle, length, transferred, Retry{true, nullptr}, [=](size_t done) {
        return ::send(handle, p + done, length - done, flags | MSG_NOSIGNAL);
      });
}

ssize_t QEL::send_n_i(int handle, const void *buffer, size_t length,
                      size_t *transferred) {
  const char *const p = static_cast<const char *>(buffer);
  return byte_loop(handle, length, transferred, Retry{true, nullptr},
                   [=](size_t done) {
                     return qel_send_no_signal(handle, p + done, length - done);
                   });
}

ssize_t QEL::sendv_n_i(int handle, iovec *vector, int count,
                       size_t *transferred) {
  const Retry retry{true, nullptr};
  return vector_loop(
      handle, vector, count, transferred, &retry,
      [=](iovec *iov, int n) { return qel_sendv_no_signal(handle, iov, n); });
}

// ---- Exact-length transfers: timed loops -----------------------------

ssize_t QEL::recv_n_i(int handle, void *buffer, size_t length, int flags,
                      const QEL_Time_Value *timeout, size_t *transferred) {
  // Must come before the loop: on a blocking handle one recv could sleep past any time-out. The
  // destructor runs after the result has been computed, so the mode is restored on success and
  // failure alike.
  Non_Blocking_Scope non_blocking(handle);
  char *const p = static_cast<char *>(buffer);
  // The time-out limits each wait and not the whole transfer. With 5 seconds given and one byte
  // arriving every 4 seconds, 10 bytes take about 40 seconds without ETIME.
  return byte_loop(handle, length, transferred, Retry{false, timeout},
                   [=](size_t done) {
                     return ::recv(handle, p + done, length - done, flags);
                   });
}

ssize_t QEL::recv_n_i(int handle, void *buffer, size_t length,
                      const QEL_Time_Value *timeout, size_t *transferred) {
  Non_Blocking_Scope non_blocking(handle);
  char *const p = static_cast<char *>(buffer);
  // The read is tried before any wait, so bytes that are already there move without a poll, even
  // with a zero time-out. ETIME comes only once the handle has run dry.
  return byte_loop(
      handle, length, transferred, Retry{false, timeout},
      [=](size_t done) { return ::read(handle, p + done, length - done); });
}

ssize_t QEL::recvv_n_i(int handle, iovec *vector, int count,
                       const QEL_Time_Value *timeout, size_t *transferred) {
  Non_Blocking_Scope non_blocking(handle);
  const Retry retry{false, timeout};
  return vector_loop(
      handle, vector, count, transferred, &retry,
      [=](iovec *iov, int n) { return ::readv(handle, iov, n); });
}

ssize_t QEL::send_n_i(int handle, const void *buffer, size_t length, int flags,
                      const QEL_Time_Value *timeout, size_t *transferred) {
  Non_Blocking_Scope non_blocking(handle);
  const char *const p = static_cast<const char *>(buffer);
  // A full socket buffer gives EAGAIN at once in this mode, and the time-out then covers the wait
  // for room. Bytes accepted before a failure stay counted in `transferred`.
  return byte_loop(
      handle, length, transferred, Retry{true, timeout}, [=](size_t done) {
        return ::send(handle, p + done, length - done, flags | MSG_NOSIGNAL);
      });
}

ssize_t QEL::send_n_i(int handle, const void *buffer, size_t length,
                      const QEL_Time_Value *timeout, size_t *transferred) {
  Non_Blocking_Scope non_blocking(handle);
  const char *const p = static_cast<const char *>(buffer);
  return byte_loop(handle, length, transferred, Retry{true, timeout},
                   [=](size_t done) {
                     return qel_send_no_signal(handle, p + done, length - done);
                   });
}

ssize_t QEL::sendv_n_i(int handle, iovec *vector, int count,
                       const QEL_Time_Value *timeout, size_t *transferred) {
  Non_Blocking_Scope non_blocking(handle);
  const Retry retry{true, timeout};
  return vector_loop(
      handle, vector, count, transferred, &retry,
      [=](iovec *iov, int n) { return qel_sendv_no_signal(handle, iov, n); });
}

// ---- Exact-length transfers: entry points ----------------------------

ssize_t QEL::recv_n(int handle, void *buffer, size_t length, int flags,
                    const QEL_Time_Value *timeout, size_t *transferred) {
  // A null time-out would wait without limit in the timed loop too, but that loop changes the
  // handle's mode. The flag belongs to the open file description, so duplicates of the handle, in
  // other processes as well, would see the change.
  return timeout == nullptr
             ? recv_n_i(handle, buffer, length, flags, transferred)
             : recv_n_i(handle, buffer, length, flags, timeout, transferred);
}

ssize_t QEL::recv_n(int handle, void *buffer, size_t length,
                    const QEL_Time_Value *timeout, size_t *transferred) {
  return timeout == nullptr
             ? recv_n_i(handle, buffer, length, transferred)
             : recv_n_i(handle, buffer, length, timeout, transferred);
}

ssize_t QEL::recvv_n(int handle, iovec *vector, int count,
                     const QEL_Time_Value *timeout, size_t *transferred) {
  // Completed entries keep their lengths and a partly filled one stays shortened. After a failure,
  // passing the same array again would thus start over at the first entry; to resume, work out the
  // position from `transferred`.
  return timeout == nullptr
             ? recvv_n_i(handle, vector, count, transferred)
             : recvv_n_i(handle, vector, count, timeout, transferred);
}

ssize_t QEL::send_n(int handle, const void *buffer, size_t length, int flags,
                    const QEL_Time_Value *timeout, size_t *transferred) {
  return timeout == nullptr
             ? send_n_i(handle, buffer, length, flags, transferred)
             : send_n_i(handle, buffer, length, flags, timeout, transferred);
}

ssize_t QEL::send_n(int handle, const void *buffer, size_t length,
                    const QEL_Time_Value *timeout, size_t *transferred) {
  return timeout == nullptr
             ? send_n_i(handle, buffer, length, transferred)
             : send_n_i(handle, buffer, length, timeout, transferred);
}

ssize_t QEL::sendv_n(int handle, iovec *vector, int count,
                     const QEL_Time_Value *timeout, size_t *transferred) {
  return timeout == nullptr
             ? sendv_n_i(handle, vector, count, transferred)
             : sendv_n_i(handle, vector, count, timeout, transferred);
}

ssize_t QEL::readv_n(int handle, iovec *vector, int count,
                     size_t *transferred) {
  // With a null Retry, EAGAIN ends the loop at once with -1. The caller then finds the bytes moved
  // so far in `transferred` and decides itself whether to wait.
  return vector_loop(
      handle, vector, count, transferred, nullptr,
      [=](iovec *iov, int n) { return ::readv(handle, iov, n); });
}

ssize_t QEL::writev_n(int handle, iovec *vector, int count,
                      size_t *transferred) {
  // writev works on any handle but has no flags to suppress SIGPIPE, so writing to a pipe or
  // socket whose other end is closed may raise it.
  return vector_loop(
      handle, vector, count, transferred, nullptr,
      [=](iovec *iov, int n) { return ::writev(handle, iov, n); });
}

// ---- Message-block chains --------------------------------------------

ssize_t QEL::write_n(int handle, const QEL_Message_Block *message_block,
                     size_t *transferred) {
  return chain_loop(message_block, transferred,
                    [=](iovec *iov, int n, size_t *moved) {
                      return writev_n(handle, iov, n, moved);
                    });
}

ssize_t QEL::recv_n(int handle, QEL_Message_Block *message_block,
                    const QEL_Time_Value *timeout, size_t *transferred) {
  return chain_loop(message_block, transferred,
                    [=](iovec *iov, int n, size_t *moved) {
                      // Each batch is a separate exact-length transfer. With a time-out, the
                      // handle therefore goes into non-blocking mode and back once per batch, and
                      // the time-out starts afresh for every wait.
                      return recvv_n(handle, iov, n, timeout, moved);
                    });
}

ssize_t QEL::send_n(int handle, const QEL_Message_Block *message_block,
                    const QEL_Time_Value *timeout, size_t *transferred) {
  return chain_loop(message_block, transferred,
                    [=](iovec *iov, int n, size_t *moved) {
                      return sendv_n(handle, iov, n, timeout, moved);
                    });
}

// ---- Connect and accept completion -----------------------------------

int QEL::handle_timed_complete(int handle, const QEL_Time_Value *timeout,
                               int is_tli) {
  // poll ignores a negative handle, so without this check the call would run into the time-out or,
  // with none, wait for ever.
  if (handle < 0) {
    errno = EINVAL;
    return -1;
  }
  pollfd p = {handle, POLLIN | POLLOUT, 0};
  // An interrupted wait is not repeated here: it gives -1 with EINTR while the connect may still
  // be under way.
  const int result = ::poll(&p, 1, poll_msec(timeout));
  if (result == -1)
    return -1;
  if (result == 0) {
    errno = ETIME;
    return -1;
  }
  // poll sets POLLNVAL without any readiness bits. Without this test the code below would find
  // nothing to ask about and return the handle as connected.
  if ((p.revents & POLLNVAL) != 0) {
    // Not an open handle: nothing was connected.
    errno = EBADF;
    return -1;
  }
  const bool readable = (p.revents & POLLIN) != 0;
  const bool writable = (p.revents & POLLOUT) != 0;
  const bool known_failure = is_tli == 0 && (p.revents & POLLERR) != 0;
  // Outside the TLI case, writable alone means connected. Readable is ambiguous, since a failed
  // connect and a peer that has already sent data both show it, so the pending error decides:
  // POLLIN and POLLOUT with a pending error of 0 still give the handle.
  const bool ask =
      is_tli != 0 ? readable && !writable : known_failure || readable;
  if (!ask)
    return handle;

  int pending = 0;
  socklen_t len = sizeof pending;
  // Reading SO_ERROR also clears it, so the error can be collected only once; a later query on the
  // same handle would find 0.
  if (::getsockopt(handle, SOL_SOCKET, SO_ERROR, &pending, &len) == -1)
    return -1;
  // A pending error of 0 proves success only if poll did not report POLLERR, because something
  // else may have read and cleared the error before.
  if (pending == 0 && !known_failure)
    return handle;
  // An error condition whose cause was already collected still failed.
  errno = pending != 0 ? pending : ECONNABORTED;
  return -1;
}

int QEL::handle_timed_accept(int listener, const QEL_Time_Value *timeout,
                             bool restart) {
  if (listener < 0) {
    errno = EINVAL;
    return -1;
  }
  pollfd p = {listener, POLLIN, 0};
  // Worked out once, so every restart waits the full time again: with 1000 ms and a signal after
  // 900 ms, the call can last 1900 ms. Repeated signals can stretch it further.
  const int msec = poll_msec(timeout);
  int result;
  do {
    p.revents = 0;
    result = ::poll(&p, 1, msec);
  } while (result == -1 && errno == EINTR && restart);

  if (result == 1)
    return 0;
  if (result == -1)
    return -1;
  // One polled handle gives 1, 0 or -1, so it is the expired wait that reaches the lines below.
  if (result != 0) {
    errno = EINVAL;
    return -1;
  }
  // Only a time-out exactly equal to zero counts as a poll by request. A negative one is already
  // used up and gives ETIMEDOUT, as does any positive one that runs out.
  errno = (timeout != nullptr && *timeout == QEL_Time_Value::zero) ? EAGAIN
                                                                   : ETIMEDOUT;
  return -1;
}
