#ifndef QEL_POSIX_CB_PROACTOR_H
#define QEL_POSIX_CB_PROACTOR_H

// The POSIX proactor the platform wakes from threads of its own: each
// request notifies by calling aio_completion_func, which only posts a
// counting semaphore; an event-loop thread waits on the semaphore and then
// scans the whole slot table, the notification not saying which request
// finished. Posted completions post the semaphore too. Slot 0 is never
// used (there is no notify pipe), so at most max_aio_operations() - 1
// requests are in the platform at once.
//
// The platform may call the notification function after the request's
// outcome is visible, so after the request was collected and even after
// the proactor was destroyed: the function reaches the proactor through a
// small notifier that the proactor detaches when it goes, and that the
// last notification still on its way frees.
//
// glibc runs the notification threads with no signal blocked: a
// real-time signal pending for the process (one a signal proactor queued,
// say) can reach them, and its default action ends the process.

#include <csignal>
#include <mutex>

#include "qel/POSIX_AIOCB_Proactor.h"
#include "qel/Thread_Semaphore.h"

class QEL_POSIX_CB_Proactor : public QEL_POSIX_AIOCB_Proactor {
public:
  explicit QEL_POSIX_CB_Proactor(
      size_t max_aio_operations,
      const QEL_POSIX_AIO_Calls &calls = QEL_POSIX_AIO_Calls::platform());
  ~QEL_POSIX_CB_Proactor() override;

  Proactor_Type get_impl_type() override;

  // Posts the semaphore (the signal number is not used): the post's
  // result.
  int notify_completion(int signal_number) override;

  // The platform's thread notification: the value's pointer is the
  // proactor's notifier; posts the semaphore while the proactor lives.
  static void aio_completion_func(sigval value);

protected:
  // Waits on the semaphore, then scans every slot.
  int handle_events_i(unsigned long ms) override;

  int allocate_aio_slot(QEL_POSIX_Asynch_Result *result) override
      QEL_REQUIRES(lock_);
  int start_aio_i(QEL_POSIX_Asynch_Result *result) override QEL_REQUIRES(lock_);

private:
  struct Notifier;

  QEL_Thread_Semaphore sema_;
  Notifier *notifier_;
};

#endif
