#ifndef QEL_REACTOR_TOKEN_T_H
#define QEL_REACTOR_TOKEN_T_H

// The token that serialises a reactor's operations. A thread that has to
// wait for it wakes the reactor's event loop first: the owner sleeps in its
// demultiplexing call holding the token and would otherwise never let go.

#include <cerrno>

#include "qel/Event_Handler.h"
#include "qel/Lock.h"
#include "qel/Lock_Adapter_T.h"
#include "qel/Log_Macros.h"
#include "qel/Reactor_Impl.h"
#include "qel/Time_Value.h"
#include "qel/Token.h"

template <class QEL_TOKEN_TYPE>
class QEL_Reactor_Token_T : public QEL_TOKEN_TYPE {
public:
  // `s_queue` -1 serves waiting threads first in, first out; any other
  // value last in, first out.
  explicit QEL_Reactor_Token_T(QEL_Reactor_Impl *reactor = nullptr,
                               int s_queue = -1)
      : reactor_(reactor) {
    this->queueing_strategy(s_queue == -1 ? -1 : 0);
  }
  ~QEL_Reactor_Token_T() override = default;

  QEL_Reactor_Impl *reactor() const { return reactor_; }
  void reactor(QEL_Reactor_Impl *reactor) { reactor_ = reactor; }

  // Runs with the token's own lock held, so it must not block: a wake-up
  // notification sent without waiting for room in the notify pipe. A full
  // pipe already wakes the owner.
  void sleep_hook() override {
    if (reactor_ == nullptr)
      return;
    // Made here, not copied from QEL_Time_Value::zero: a loop ended from
    // another thread at exit may get here after that static is destroyed.
    QEL_Time_Value no_wait;
    if (reactor_->notify(nullptr, QEL_Event_Handler::EXCEPT_MASK, &no_wait) !=
        -1)
      return;
    if (errno == ETIME)
      errno = 0;
    else
      QELIB_LOG(LM_ERROR, "%p\n", "sleep_hook failed");
  }

  virtual void dump() const {}

private:
  QEL_Reactor_Impl *reactor_;
};

// The reactor's lock as a QEL_Lock: acquire and tryacquire are a writer's
// acquisitions (the try forms with a zero time-out, failing with ETIME), and
// the token cannot be removed through it while the reactor still uses it.
template <class QEL_TOKEN_TYPE>
class QEL_Lock_Adapter<QEL_Reactor_Token_T<QEL_TOKEN_TYPE>> : public QEL_Lock {
public:
  typedef QEL_Reactor_Token_T<QEL_TOKEN_TYPE> lock_type;

  // Borrows the reactor's token.
  explicit QEL_Lock_Adapter(lock_type &lock) : lock_(lock) {}

  int remove() override {
    errno = EOPNOTSUPP;
    return -1;
  }
  int acquire() QEL_NO_THREAD_SAFETY_ANALYSIS override {
    return done(lock_.acquire());
  }
  int tryacquire() QEL_NO_THREAD_SAFETY_ANALYSIS override {
    return done(lock_.tryacquire());
  }
  int release() QEL_NO_THREAD_SAFETY_ANALYSIS override {
    return lock_.release();
  }
  int acquire_read() QEL_NO_THREAD_SAFETY_ANALYSIS override {
    return done(lock_.acquire_read());
  }
  int acquire_write() QEL_NO_THREAD_SAFETY_ANALYSIS override {
    return done(lock_.acquire_write());
  }
  int tryacquire_read() QEL_NO_THREAD_SAFETY_ANALYSIS override {
    return done(lock_.tryacquire_read());
  }
  int tryacquire_write() QEL_NO_THREAD_SAFETY_ANALYSIS override {
    return done(lock_.tryacquire_write());
  }
  int tryacquire_write_upgrade() override { return 0; }

private:
  // The token tells apart a wait (1) from none (0); a lock just succeeds.
  static int done(int result) { return result == -1 ? -1 : 0; }

  lock_type &lock_;
};

#endif
