#include "zot/transport/Sendfile_Writer.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <pthread.h>
#include <sys/sendfile.h>

#include "qel/OS_Errno.h"
#include "qel/QEL.h"
#include "zot/types/Debug.h"
#include "zot/transport/MMAP_Allocator.h"

namespace {

// sendfile takes no MSG_NOSIGNAL: SIGPIPE is blocked in this thread for
// the scope, and one raised by a closed peer is taken back before the
// mask is restored (a call that sent part of its buffer may have raised it
// too). A caller that already blocks SIGPIPE keeps whatever is pending.
class SIGPIPE_Hold {
public:
  SIGPIPE_Hold() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    sigset_t old;
    held_ = ::pthread_sigmask(SIG_BLOCK, &pipe_, &old) == 0 &&
            !sigismember(&old, SIGPIPE);
  }
  ~SIGPIPE_Hold() {
    if (!held_)
      return;
    QEL_Errno_Guard keep_error;
    sigset_t pending;
    if (stopped_early_ && ::sigpending(&pending) == 0 &&
        sigismember(&pending, SIGPIPE)) {
      const timespec none = {0, 0};
      QEL_OS::restart_on_eintr(
          [&] { return ::sigtimedwait(&pipe_, nullptr, &none); });
    }
    ::pthread_sigmask(SIG_UNBLOCK, &pipe_, nullptr);
  }
  SIGPIPE_Hold(const SIGPIPE_Hold &) = delete;
  SIGPIPE_Hold &operator=(const SIGPIPE_Hold &) = delete;

  // Only a call that did not send its whole buffer can have raised it.
  void stopped_early() { stopped_early_ = true; }

private:
  sigset_t pipe_;
  bool held_ = false;
  bool stopped_early_ = false;
};

// One buffer from `offset` of `file`: sendfile's result.
ssize_t send_one(int socket, int file, off_t offset, size_t length,
                 const QEL_Time_Value *timeout) {
  if (timeout == nullptr)
    return QEL_OS::restart_on_eintr(
        [&] { return ::sendfile(socket, file, &offset, length); });
  int saved_flags = 0;
  if (QEL::enter_send_timedwait(socket, timeout, saved_flags) == -1)
    return -1;
  const ssize_t n = QEL_OS::restart_on_eintr(
      [&] { return ::sendfile(socket, file, &offset, length); });
  QEL::restore_non_blocking_mode(socket, saved_flags);
  return n;
}

} // namespace

namespace ZOT {

bool sendfile_covers(ZOT_MMAP_Allocator *allocator, const iovec *iov,
                     int iovcnt) {
  if (allocator == nullptr || !allocator->punches_holes())
    return false;
  for (int i = 0; i < iovcnt; ++i) {
    if (iov[i].iov_len == 0)
      continue;
    const char *start = static_cast<const char *>(iov[i].iov_base);
    const off_t first = allocator->offset(start);
    // The end may be one past the mapping, no further.
    const off_t end = allocator->offset(start + iov[i].iov_len);
    if (first == -1 || end == -1 ||
        static_cast<size_t>(end - first) != iov[i].iov_len)
      return false;
  }
  return true;
}

ssize_t sendfile_vector(int socket, ZOT_MMAP_Allocator &allocator,
                        const iovec *iov, int iovcnt, size_t &bytes_transferred,
                        const QEL_Time_Value *timeout, long transport_id) {
  bytes_transferred = 0;
  const int file = allocator.handle();
  if (file == -1) {
    errno = EBADF;
    return -1;
  }
  SIGPIPE_Hold hold;
  ssize_t last = 0;
  for (int i = 0; i < iovcnt; ++i) {
    const size_t length = iov[i].iov_len;
    if (length == 0)
      continue;
    const off_t offset = allocator.offset(iov[i].iov_base);
    if (offset == -1) {
      errno = EINVAL;
      last = -1;
      break;
    }
    last = send_one(socket, file, offset, length, timeout);
    if (last > 0)
      bytes_transferred += static_cast<size_t>(last);
    if (last <= 0 || static_cast<size_t>(last) < length) {
      hold.stopped_early();
      break;
    }
  }
  if (last == -1)
    ZOTLIB_TRACE(4, LM_DEBUG,
                 "ZOT (%P|%t) - IIOP_Transport[%d]::sendfile, sendfile failure "
                 "- %m (errno: %d)\n",
                 static_cast<int>(transport_id), errno);
  if (bytes_transferred > 0)
    return static_cast<ssize_t>(bytes_transferred);
  return last;
}

} // namespace ZOT
