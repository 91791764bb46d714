#ifndef QEL_SYSTEM_TIME_H
#define QEL_SYSTEM_TIME_H

// The local clock, or the "master" time that a time-synchronising process
// of this host publishes in a shared memory-mapped pool under the name
// "QEL_TS_TIME". Without a published record the local clock is the master.

#include <cstdint>

#include "qel/Allocator_Adapter_T.h"
#include "qel/MMAP_Memory_Pool.h"
#include "qel/Malloc_T.h"
#include "qel/Null_Mutex.h"

class QEL_Time_Value;

class QEL_System_Time {
public:
  enum Sync_Target { Jump, Adjust };

  // The record the publisher keeps in the pool: the master clock minus the
  // local clock in seconds, and the local time it last stored. Each field
  // is one 64-bit word, read without a lock.
  struct Shared_Time {
    int64_t delta_time_;
    int64_t last_local_time_;
  };

  // Laid out with based pointers: each process maps the pool wherever its
  // kernel puts it, and still finds the record.
  typedef QEL_Allocator_Adapter<
      QEL_Malloc_T<QEL_MMAP_Memory_Pool, QEL_Null_Mutex, QEL_PI_Control_Block>>
      MEMORY_POOL;

  static constexpr size_t MAXPATHLEN = 4096;

  // Without a name the pool is "qel-malloc-XXXXXX" in the temporary
  // directory. When the pool cannot be made there is none (ENOMEM).
  explicit QEL_System_Time(const char *poolname = nullptr);
  // The pool's file stays.
  ~QEL_System_Time();

  QEL_System_Time(const QEL_System_Time &) = delete;
  QEL_System_Time &operator=(const QEL_System_Time &) = delete;

  // Whole seconds of the local clock: 0.
  static int get_local_system_time(long &now);
  static int get_local_system_time(QEL_Time_Value &now);

  // The local time plus a non-negative delta, or the publisher's stored
  // local time when the delta is negative: 0.
  int get_master_system_time(long &time);
  // The same into the seconds (the microseconds are left alone).
  int get_master_system_time(QEL_Time_Value &time);

  // Not supported: -1 with EOPNOTSUPP.
  int sync_local_system_time(Sync_Target mode);

private:
  MEMORY_POOL *shmem_ = nullptr;
  char poolname_[MAXPATHLEN + 1] = {};
  Shared_Time *delta_time_ = nullptr;
};

static_assert(sizeof(QEL_System_Time::Shared_Time) == 16,
              "the shared time record is two 64-bit words");

#endif
