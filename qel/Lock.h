#ifndef QEL_LOCK_H
#define QEL_LOCK_H

#include "qel/Thread_Annotations.h"

// The lock vocabulary as a polymorphic interface, for code that picks its
// lock at run time.
class QEL_CAPABILITY("mutex") QEL_Lock {
public:
  QEL_Lock() = default;
  virtual ~QEL_Lock();

  QEL_Lock(const QEL_Lock &) = delete;
  QEL_Lock &operator=(const QEL_Lock &) = delete;

  virtual int remove() = 0;
  virtual int acquire() QEL_ACQUIRE() = 0;
  virtual int tryacquire() QEL_TRY_ACQUIRE(0) = 0;
  virtual int release() QEL_RELEASE_GENERIC() = 0;
  virtual int acquire_read() QEL_ACQUIRE_SHARED() = 0;
  virtual int acquire_write() QEL_ACQUIRE() = 0;
  virtual int tryacquire_read() QEL_TRY_ACQUIRE_SHARED(0) = 0;
  virtual int tryacquire_write() QEL_TRY_ACQUIRE(0) = 0;
  virtual int tryacquire_write_upgrade() = 0;
};

// A QEL_Lock that forwards every operation to another QEL_Lock, chosen by
// a derived class (which sets lock_ before the first use).
class QEL_Adaptive_Lock : public QEL_Lock {
public:
  ~QEL_Adaptive_Lock() override;

  int remove() override;
  int acquire() QEL_ACQUIRE() override;
  int tryacquire() QEL_TRY_ACQUIRE(0) override;
  int release() QEL_RELEASE_GENERIC() override;
  int acquire_read() QEL_ACQUIRE_SHARED() override;
  int acquire_write() QEL_ACQUIRE() override;
  int tryacquire_read() QEL_TRY_ACQUIRE_SHARED(0) override;
  int tryacquire_write() QEL_TRY_ACQUIRE(0) override;
  int tryacquire_write_upgrade() override;

protected:
  QEL_Adaptive_Lock() = default;

  QEL_Lock *lock_ = nullptr;
};

#endif
