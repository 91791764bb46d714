/*
 * Reads the local clock in whole seconds and derives the master time from a record looked up by
 * name in a shared pool. The constructor sets up the pool; the first successful lookup is kept in
 * delta_time_, and later calls read the record through it.
 */
#include "qel/System_Time.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>

#include "qel/Temp_Directory.h"
#include "qel/Time_Value.h"

namespace {
const char SHARED_TIME_NAME[] = "QEL_TS_TIME";
// Leaves room for the 17-character suffix and its terminator: 4079 + 17 + 1 = 4097, the size of
// poolname_.
const size_t TEMP_DIR_ROOM = 4079;
} // namespace

QEL_System_Time::QEL_System_Time(const char *poolname) {
  if (poolname != nullptr) {
    std::snprintf(poolname_, sizeof poolname_, "%s", poolname);
  } else {
    QEL::temp_dir_or_cwd(poolname_, TEMP_DIR_ROOM);
    std::strcat(poolname_, "qel-malloc-XXXXXX");
  }
  shmem_ = new (std::nothrow) MEMORY_POOL(poolname_);
  if (shmem_ == nullptr)
    errno = ENOMEM;
}

QEL_System_Time::~QEL_System_Time() {
  delete shmem_;
}

int QEL_System_Time::get_local_system_time(long &now) {
  now = static_cast<long>(::time(nullptr));
  return 0;
}

int QEL_System_Time::get_local_system_time(QEL_Time_Value &now) {
  long seconds = 0;
  get_local_system_time(seconds);
  now.set(static_cast<int32_t>(seconds), 0);
  return 0;
}

int QEL_System_Time::get_master_system_time(long &time) {
  if (delta_time_ == nullptr) {
    void *record = nullptr;
    if (shmem_ == nullptr || shmem_->find(SHARED_TIME_NAME, record) == -1) {
      // The miss is not remembered, so a record published later is still found by a later call.
      return get_local_system_time(time);
    }
    delta_time_ = static_cast<Shared_Time *>(record);
  }
  // One copy serves both the sign test and the sum: local 1000 with delta 5 gives 1005, while
  // delta -5 gives last_local_time_.
  const int64_t delta = delta_time_->delta_time_;
  if (delta >= 0) {
    long local = 0;
    get_local_system_time(local);
    time = static_cast<long>(local + delta);
  } else {
    time = static_cast<long>(delta_time_->last_local_time_);
  }
  return 0;
}

int QEL_System_Time::get_master_system_time(QEL_Time_Value &time) {
  long seconds = 0;
  if (get_master_system_time(seconds) == -1)
    return -1;
  time.sec(static_cast<int32_t>(seconds));
  return 0;
}

int QEL_System_Time::sync_local_system_time(Sync_Target) {
  errno = EOPNOTSUPP;
  return -1;
}
