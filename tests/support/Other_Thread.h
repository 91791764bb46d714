#ifndef QEL_TEST_SUPPORT_OTHER_THREAD_H
#define QEL_TEST_SUPPORT_OTHER_THREAD_H

// Trying a lock from a second thread, so that ownership is not the calling
// thread's: how tests see whether a lock is held.

#include <cerrno>
#include <thread>

namespace qel_test {

// What a call returned and the errno it left.
struct Outcome {
  int result;
  int error;
};

// Runs f on a thread of its own and waits for it.
template <class F> Outcome in_other_thread(F f) {
  Outcome o{0, 0};
  std::thread t([&] {
    errno = 0;
    o.result = f();
    o.error = errno;
  });
  t.join();
  return o;
}

// What another thread gets from (lock.*op)(); a success is given back at
// once, so the lock is left as it was.
template <class Lock>
Outcome try_elsewhere(Lock &lock, int (Lock::*op)() = &Lock::tryacquire) {
  return in_other_thread([&] {
    const int r = (lock.*op)();
    if (r == 0)
      lock.release();
    return r;
  });
}

// Whether another thread finds the lock taken.
template <class Lock> bool held_elsewhere(Lock &lock) {
  const Outcome o = try_elsewhere(lock);
  return o.result == -1 && o.error == EBUSY;
}

} // namespace qel_test

#endif // QEL_TEST_SUPPORT_OTHER_THREAD_H
