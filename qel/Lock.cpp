/*
 * Forwards the operations of QEL_Adaptive_Lock to the lock in lock_ and returns its results
 * unchanged. The pointer is used without a null test, so a derived class must set it before the
 * first call.
 */
#include "qel/Lock.h"

QEL_Lock::~QEL_Lock() = default;

QEL_Adaptive_Lock::~QEL_Adaptive_Lock() = default;

int QEL_Adaptive_Lock::remove() {
  return lock_->remove();
}
int QEL_Adaptive_Lock::acquire() {
  return lock_->acquire();
}
int QEL_Adaptive_Lock::tryacquire() {
  return lock_->tryacquire();
}
int QEL_Adaptive_Lock::release() {
  return lock_->release();
}
int QEL_Adaptive_Lock::acquire_read() {
  return lock_->acquire_read();
}
int QEL_Adaptive_Lock::acquire_write() {
  return lock_->acquire_write();
}
int QEL_Adaptive_Lock::tryacquire_read() {
  return lock_->tryacquire_read();
}
int QEL_Adaptive_Lock::tryacquire_write() {
  return lock_->tryacquire_write();
}
int QEL_Adaptive_Lock::tryacquire_write_upgrade() {
  return lock_->tryacquire_write_upgrade();
}
