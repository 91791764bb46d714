#ifndef QEL_POSIX_SIG_PROACTOR_H
#define QEL_POSIX_SIG_PROACTOR_H

// The POSIX proactor that learns of finished requests from real-time
// signals: each request notifies with a signal of the completion set that
// carries its slot, each posted completion queues one to the process, and
// an event-loop thread takes one signal per round with sigwaitinfo or
// sigtimedwait. No handler is installed: the set is blocked in the
// constructing thread (threads it starts later inherit that), and the
// signals are only ever taken by those waits.
//
// A real-time signal that reaches a thread not blocking it ends the
// process, so every signal this proactor sends is one of its set: a
// request or a posted completion naming another signal (0 by default)
// travels on the highest signal of the set. A set without real-time
// signals cannot carry anything: such a proactor refuses every request,
// post and wait with EINVAL.
//
// Signal proactors in one process take each other's signals: use one at a
// time. The destructor takes the signals still pending for the work it
// dropped: a thread that does not block them (glibc runs thread
// notifications with none blocked) would otherwise receive one and end
// the process.

#include <csignal>

#include "qel/POSIX_AIOCB_Proactor.h"

class QEL_POSIX_SIG_Proactor : public QEL_POSIX_AIOCB_Proactor {
public:
  // The completion set is { SIGRTMIN }.
  explicit QEL_POSIX_SIG_Proactor(
      size_t max_aio_operations,
      const QEL_POSIX_AIO_Calls &calls = QEL_POSIX_AIO_Calls::platform());
  // The completion set is the real-time members of `mask`.
  QEL_POSIX_SIG_Proactor(
      const sigset_t &mask, size_t max_aio_operations,
      const QEL_POSIX_AIO_Calls &calls = QEL_POSIX_AIO_Calls::platform());
  ~QEL_POSIX_SIG_Proactor() override;

  Proactor_Type get_impl_type() override;

  int handle_events(QEL_Time_Value &wait_time) override;
  int handle_events() override;

  int post_completion(QEL_POSIX_Asynch_Result *result) override;
  int start_aio(QEL_POSIX_Asynch_Result *result, int opcode) override;

  // Signal -1 chooses the highest signal of the set; null (logged) when
  // the set has none.
  QEL_Asynch_Result_Impl *
  create_asynch_timer(const QEL_Handler::Proxy_Ptr &handler_proxy,
                      const void *act, const QEL_Time_Value &time, int event,
                      int priority, int signal_number) override;

  // Queues a signal of the set to the process: 0, or -1 (EAGAIN: the
  // system's signal queue is full, the wake-up is lost).
  int notify_completion(int signal_number) override;

  // No handler is installed: 0.
  int setup_signal_handler(int signal_number) const;
  // Blocks the completion set in the calling thread: 0, or -1.
  int block_signals() const;

  const sigset_t &completion_set() const { return rt_completion_signals_; }
  // The highest signal of the set, or -1 for an empty set.
  int highest_signal() const { return highest_signal_; }

protected:
  using QEL_POSIX_AIOCB_Proactor::handle_events_i;
  // Null waits without a time-out.
  virtual int handle_events_i(const QEL_Time_Value *timeout);

  int allocate_aio_slot(QEL_POSIX_Asynch_Result *result) override
      QEL_REQUIRES(lock_);

private:
  void finish_construction();
  // Takes every pending signal of the set, without waiting.
  void drain_signals() const;
  // The signal that carries a notification asked for with `signal_number`.
  int carrier(int signal_number) const;
  bool refuse() const;

  sigset_t rt_completion_signals_;
  int highest_signal_ = -1;
};

#endif
