#ifndef QEL_REVERSE_LOCK_T_H
#define QEL_REVERSE_LOCK_T_H

#include <cerrno>

#include "qel/Lock.h"

// A QEL_Lock that works the other way round: acquire releases the wrapped
// lock and release takes it back. A guard over it drops a held lock around
// an up-call and retakes it on every way out.
template <class LOCK> class QEL_Reverse_Lock : public QEL_Lock {
public:
  typedef LOCK lock_type;

  explicit QEL_Reverse_Lock(LOCK &lock) : lock_(lock) {}

  int remove() override { return lock_.remove(); }
  int acquire() QEL_NO_THREAD_SAFETY_ANALYSIS override {
    return lock_.release();
  }
  int release() QEL_NO_THREAD_SAFETY_ANALYSIS override {
    return lock_.acquire();
  }

  // Reversing these has no sensible meaning.
  int tryacquire() override { return unsupported(); }
  int acquire_read() override { return unsupported(); }
  int acquire_write() override { return unsupported(); }
  int tryacquire_read() override { return unsupported(); }
  int tryacquire_write() override { return unsupported(); }
  int tryacquire_write_upgrade() override { return unsupported(); }

private:
  static int unsupported() {
    errno = EOPNOTSUPP;
    return -1;
  }

  LOCK &lock_;
};

#endif
