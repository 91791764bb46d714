#ifndef QEL_OS_ERRNO_H
#define QEL_OS_ERRNO_H

// The framework's calling style is "0 on success, -1 with errno on failure".
// These three helpers are the one way the framework keeps to it: they save
// errno across work that must not change it, turn an error number returned
// by a pthread-style call into that style, and restart calls that a signal
// interrupted.

#include <cerrno>
#include <new>
#include <type_traits>
#include <utility>

// Restores errno when the scope ends, whatever happened inside it. Used by
// code that must leave errno as it found it (log calls, clean-up on error
// paths that should report the first failure, not a later one).
class QEL_Errno_Guard {
public:
  QEL_Errno_Guard() : saved_(errno) {}
  ~QEL_Errno_Guard() { errno = saved_; }
  QEL_Errno_Guard(const QEL_Errno_Guard &) = delete;
  QEL_Errno_Guard &operator=(const QEL_Errno_Guard &) = delete;

  // The value errno had when the guard was made.
  int saved() const { return saved_; }
  // Makes the guard restore another value, for a path that decides the
  // errno its caller sees.
  void reset(int error) { saved_ = error; }

private:
  int saved_;
};

namespace QEL_OS {

// Calls such as pthread_* return 0 or an error number and leave errno
// alone: this gives 0, or -1 with errno set to that number.
inline int error_result(int error_number) {
  if (error_number == 0)
    return 0;
  errno = error_number;
  return -1;
}

// Repeats call() while it fails with EINTR; returns its last result. For
// calls whose failure is reported as -1 with errno.
template <class CALL>
inline auto restart_on_eintr(CALL &&call) -> decltype(call()) {
  decltype(call()) result;
  do
    result = call();
  while (result == -1 && errno == EINTR);
  return result;
}

// A new T, or null with errno ENOMEM: the allocation of every creating
// operation that reports failure through errno.
template <class T, class... Args> T *new_or_enomem(Args &&...args) {
  T *const object = new (std::nothrow) T(std::forward<Args>(args)...);
  if (object == nullptr)
    errno = ENOMEM;
  return object;
}

} // namespace QEL_OS

#endif
