#ifndef QEL_GUARD_T_H
#define QEL_GUARD_T_H

#include "qel/Thread_Annotations.h"

// Scoped locking: a guard acquires its lock when made and releases it when
// it goes out of scope, on every path. A guard whose acquisition failed
// holds nothing: locked() is false and nothing is released.
template <class LOCK> class QEL_SCOPED_CAPABILITY QEL_Guard {
public:
  explicit QEL_Guard(LOCK &l) QEL_ACQUIRE(l) : lock_(&l), owner_(-1) {
    acquire();
  }
  // block 0 only tries, so the guard may end up not holding the lock.
  QEL_Guard(LOCK &l, bool block) QEL_ACQUIRE(l) : lock_(&l), owner_(-1) {
    if (block)
      acquire();
    else
      tryacquire();
  }
  ~QEL_Guard() QEL_RELEASE() { release(); }

  QEL_Guard(const QEL_Guard &) = delete;
  QEL_Guard &operator=(const QEL_Guard &) = delete;

  // The guard records the result; the analysis sees the acquisition at the
  // constructor, and again where a released guard acquires once more.
  int acquire() QEL_ACQUIRE() QEL_NO_THREAD_SAFETY_ANALYSIS {
    return owner_ = lock_->acquire();
  }
  int tryacquire() QEL_NO_THREAD_SAFETY_ANALYSIS {
    return owner_ = lock_->tryacquire();
  }
  // Releases only what the guard holds; -1 when it holds nothing.
  int release() QEL_RELEASE() QEL_NO_THREAD_SAFETY_ANALYSIS {
    if (owner_ == -1)
      return -1;
    owner_ = -1;
    return lock_->release();
  }
  // Gives the held lock up to the caller: the guard will not release it.
  void disown() { owner_ = -1; }
  bool locked() const { return owner_ != -1; }
  int remove() { return lock_->remove(); }

protected:
  // For the read and write guards, which acquire their own way.
  explicit QEL_Guard(LOCK *l) : lock_(l), owner_(-1) {}

  LOCK *lock_;
  // The result of the acquisition; -1 while the lock is not held.
  int owner_;
};

// Holds the read side of a readers/writer lock.
template <class LOCK>
class QEL_SCOPED_CAPABILITY QEL_Read_Guard : public QEL_Guard<LOCK> {
public:
  explicit QEL_Read_Guard(LOCK &l) QEL_ACQUIRE_SHARED(l) : QEL_Guard<LOCK>(&l) {
    acquire_read();
  }
  QEL_Read_Guard(LOCK &l, bool block) QEL_ACQUIRE_SHARED(l)
      : QEL_Guard<LOCK>(&l) {
    if (block)
      acquire_read();
    else
      tryacquire_read();
  }

  int acquire_read() QEL_NO_THREAD_SAFETY_ANALYSIS {
    return this->owner_ = this->lock_->acquire_read();
  }
  int tryacquire_read() QEL_NO_THREAD_SAFETY_ANALYSIS {
    return this->owner_ = this->lock_->tryacquire_read();
  }
  // The base releases; declared here so the analysis sees the scope end.
  ~QEL_Read_Guard() QEL_RELEASE() {}

  int acquire() { return acquire_read(); }
  int tryacquire() { return tryacquire_read(); }
};

// Holds the write side of a readers/writer lock.
template <class LOCK>
class QEL_SCOPED_CAPABILITY QEL_Write_Guard : public QEL_Guard<LOCK> {
public:
  explicit QEL_Write_Guard(LOCK &l) QEL_ACQUIRE(l) : QEL_Guard<LOCK>(&l) {
    acquire_write();
  }
  QEL_Write_Guard(LOCK &l, bool block) QEL_ACQUIRE(l) : QEL_Guard<LOCK>(&l) {
    if (block)
      acquire_write();
    else
      tryacquire_write();
  }

  int acquire_write() QEL_NO_THREAD_SAFETY_ANALYSIS {
    return this->owner_ = this->lock_->acquire_write();
  }
  int tryacquire_write() QEL_NO_THREAD_SAFETY_ANALYSIS {
    return this->owner_ = this->lock_->tryacquire_write();
  }
  // The base releases; declared here so the analysis sees the scope end.
  ~QEL_Write_Guard() QEL_RELEASE() {}

  int acquire() { return acquire_write(); }
  int tryacquire() { return tryacquire_write(); }
};

#endif
