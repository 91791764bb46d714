#include "qel/OS_NS_time.h"

#include <cerrno>

#include "qel/OS_NS_Thread.h"
#include "qel/Object_Manager_Base.h"

namespace {

// Holds the monitor lock for a scope; holds nothing while the manager is
// starting up or has no such lock.
class Monitor_Guard {
public:
  Monitor_Guard() {
    if (QEL_OS_Object_Manager::starting_up())
      return;
    auto *lock = static_cast<QEL_thread_mutex_t *>(
        QEL_OS_Object_Manager::preallocated_object
            [QEL_OS_Object_Manager::QEL_OS_MONITOR_LOCK]);
    if (lock != nullptr && QEL_OS::mutex_lock(lock) == 0)
      lock_ = lock;
  }
  ~Monitor_Guard() {
    if (lock_ != nullptr)
      QEL_OS::mutex_unlock(lock_);
  }
  Monitor_Guard(const Monitor_Guard &) = delete;
  Monitor_Guard &operator=(const Monitor_Guard &) = delete;

private:
  QEL_thread_mutex_t *lock_ = nullptr;
};

} // namespace

struct tm *QEL_OS::localtime_r(const time_t *clock, struct tm *res) {
  if (clock == nullptr || res == nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  return ::localtime_r(clock, res);
}

time_t QEL_OS::mktime(struct tm *t) {
  if (t == nullptr) {
    errno = EINVAL;
    return static_cast<time_t>(-1);
  }
  Monitor_Guard guard;
  return ::mktime(t);
}
