#ifndef QEL_TEST_SUPPORT_THREAD_AIO_H
#define QEL_TEST_SUPPORT_THREAD_AIO_H

// A stand-in for glibc's POSIX AIO, for the AIOCB proactor under
// ThreadSanitizer: glibc's helper threads start further helpers unseen by
// it, which crashes it. Here every request runs on a thread of its own
// that ThreadSanitizer follows, with the calls' meaning kept: a read or
// write at the request's offset (a plain one where the handle has none),
// the outcome published under a lock, aio_suspend waiting until one of its
// requests has finished. A running request cannot be cancelled. The
// request's notification follows its outcome as glibc gives it: a signal
// with code SI_ASYNCIO and the request's value, or a call of the function
// (on the request's own thread).
//
// aio_calls() is this table under ThreadSanitizer and the C library's
// otherwise.

#include <aio.h>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <pthread.h>
#include <sys/syscall.h>
#include <csignal>
#include <thread>
#include <unistd.h>

#include "qel/POSIX_AIOCB_Proactor.h"
#include "support/Sanitizers.h"

namespace qel_test {

class Thread_AIO {
public:
  static const QEL_POSIX_AIO_Calls &calls() {
    static const QEL_POSIX_AIO_Calls table = {read,  write,  error,
                                              value, cancel, suspend};
    return table;
  }

private:
  struct Outcome {
    int error;
    ssize_t value;
  };
  // Never destroyed: detached request threads may still finish during
  // the process's exit.
  static std::mutex &lock() {
    static std::mutex *const m = new std::mutex;
    return *m;
  }
  static std::condition_variable &finished() {
    static std::condition_variable *const c = new std::condition_variable;
    return *c;
  }
  static std::map<const aiocb *, Outcome> &outcomes() {
    static auto *const o = new std::map<const aiocb *, Outcome>;
    return *o;
  }

  static int start(aiocb *request, bool reading) {
    {
      std::lock_guard<std::mutex> guard(lock());
      outcomes()[request] = Outcome{EINPROGRESS, -1};
    }
    const sigevent notification = request->aio_sigevent;
    std::thread([request, reading, notification] {
      // As glibc's helpers: no signal (SIGPIPE above all) reaches here.
      sigset_t all;
      sigfillset(&all);
      pthread_sigmask(SIG_BLOCK, &all, nullptr);
      void *const buffer = const_cast<void *>(request->aio_buf);
      ssize_t n = reading ? ::pread(request->aio_fildes, buffer,
                                    request->aio_nbytes, request->aio_offset)
                          : ::pwrite(request->aio_fildes, buffer,
                                     request->aio_nbytes, request->aio_offset);
      if (n == -1 && errno == ESPIPE)
        n = reading ? ::read(request->aio_fildes, buffer, request->aio_nbytes)
                    : ::write(request->aio_fildes, buffer, request->aio_nbytes);
      const int failure = n == -1 ? errno : 0;
      {
        std::lock_guard<std::mutex> guard(lock());
        outcomes()[request] = Outcome{failure, n};
      }
      finished().notify_all();
      notify(notification);
    }).detach();
    return 0;
  }
  static void notify(const sigevent &notification) {
    if (notification.sigev_notify == SIGEV_THREAD) {
      notification.sigev_notify_function(notification.sigev_value);
    } else if (notification.sigev_notify == SIGEV_SIGNAL) {
      // sigqueue would say SI_QUEUE: the raw call lets the code be the
      // one glibc's helpers give.
      siginfo_t info{};
      info.si_signo = notification.sigev_signo;
      info.si_code = SI_ASYNCIO;
      info.si_pid = ::getpid();
      info.si_uid = ::getuid();
      info.si_value = notification.sigev_value;
      ::syscall(SYS_rt_sigqueueinfo, ::getpid(), notification.sigev_signo,
                &info);
    }
  }
  static int read(aiocb *request) { return start(request, true); }
  static int write(aiocb *request) { return start(request, false); }
  static int error(const aiocb *request) {
    std::lock_guard<std::mutex> guard(lock());
    auto it = outcomes().find(request);
    if (it == outcomes().end()) {
      errno = EINVAL;
      return -1;
    }
    return it->second.error;
  }
  static ssize_t value(aiocb *request) {
    std::lock_guard<std::mutex> guard(lock());
    auto it = outcomes().find(request);
    if (it == outcomes().end() || it->second.error == EINPROGRESS) {
      errno = EINVAL;
      return -1;
    }
    const ssize_t n = it->second.value;
    outcomes().erase(it);
    return n;
  }
  static int cancel(int, aiocb *request) {
    return error(request) == EINPROGRESS ? AIO_NOTCANCELED : AIO_ALLDONE;
  }
  static int suspend(const aiocb *const list[], int count,
                     const timespec *limit) {
    std::unique_lock<std::mutex> guard(lock());
    const auto any_done = [&] {
      for (int i = 0; i < count; ++i) {
        if (list[i] == nullptr)
          continue;
        auto it = outcomes().find(list[i]);
        if (it != outcomes().end() && it->second.error != EINPROGRESS)
          return true;
      }
      return false;
    };
    if (limit == nullptr) {
      finished().wait(guard, any_done);
      return 0;
    }
    const auto wait = std::chrono::seconds(limit->tv_sec) +
                      std::chrono::nanoseconds(limit->tv_nsec);
    if (finished().wait_for(guard, wait, any_done))
      return 0;
    errno = EAGAIN;
    return -1;
  }
};

inline const QEL_POSIX_AIO_Calls &aio_calls() {
#if QEL_TEST_TSAN
  return Thread_AIO::calls();
#else
  return QEL_POSIX_AIO_Calls::platform();
#endif
}

} // namespace qel_test

#endif // QEL_TEST_SUPPORT_THREAD_AIO_H
