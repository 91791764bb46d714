#ifndef QEL_LOCK_ADAPTER_T_H
#define QEL_LOCK_ADAPTER_T_H

#include <cerrno>
#include <new>

#include "qel/Lock.h"

// A QEL_Lock over any lock type of the common vocabulary.
template <class LOCK> class QEL_Lock_Adapter : public QEL_Lock {
public:
  typedef LOCK lock_type;

  // Uses the caller's lock, which must outlive the adapter.
  explicit QEL_Lock_Adapter(LOCK &lock) : lock_(&lock), delete_lock_(false) {}
  // Makes and owns a default-constructed lock; when that cannot be
  // allocated every operation fails.
  QEL_Lock_Adapter()
      : lock_(new (std::nothrow) LOCK), delete_lock_(lock_ != nullptr) {}
  ~QEL_Lock_Adapter() override {
    if (delete_lock_)
      delete lock_;
  }

  int remove() override { return lock_ ? lock_->remove() : no_lock(); }
  int acquire() QEL_NO_THREAD_SAFETY_ANALYSIS override {
    return lock_ ? lock_->acquire() : no_lock();
  }
  int tryacquire() QEL_NO_THREAD_SAFETY_ANALYSIS override {
    return lock_ ? lock_->tryacquire() : no_lock();
  }
  int release() QEL_NO_THREAD_SAFETY_ANALYSIS override {
    return lock_ ? lock_->release() : no_lock();
  }
  int acquire_read() QEL_NO_THREAD_SAFETY_ANALYSIS override {
    return lock_ ? lock_->acquire_read() : no_lock();
  }
  int acquire_write() QEL_NO_THREAD_SAFETY_ANALYSIS override {
    return lock_ ? lock_->acquire_write() : no_lock();
  }
  int tryacquire_read() QEL_NO_THREAD_SAFETY_ANALYSIS override {
    return lock_ ? lock_->tryacquire_read() : no_lock();
  }
  int tryacquire_write() QEL_NO_THREAD_SAFETY_ANALYSIS override {
    return lock_ ? lock_->tryacquire_write() : no_lock();
  }
  int tryacquire_write_upgrade() override {
    return lock_ ? lock_->tryacquire_write_upgrade() : no_lock();
  }

private:
  static int no_lock() {
    errno = ENOMEM;
    return -1;
  }

  LOCK *lock_;
  bool delete_lock_;
};

#endif
