#ifndef QEL_POSIX_AIOCB_PROACTOR_H
#define QEL_POSIX_AIOCB_PROACTOR_H

// The POSIX proactor that waits for completions with aio_suspend. A fixed
// table of slots holds the requests: slot i is free, started (handed to
// the platform; its control block is in the table aio_suspend waits on) or
// deferred (the platform refused it for now with EAGAIN or ENOMEM; it is
// started again after some other request completes, one per completion).
// A finished request is found by polling aio_error and collected exactly
// once, with one aio_return. Ready-made results (wake-ups, timers, failed
// deferred starts) go through a completion queue. A socket pair, read one
// byte at a time by an asynchronous read held in slot 0, lets any thread
// wake a thread that waits in aio_suspend.
//
// Facts of glibc's AIO (threads that emulate it) the design lives with:
// - One request at a time per descriptor: a read that waits on an idle
//   socket holds back a write started on the same descriptor. Full duplex
//   needs the writes on a dup()ed descriptor.
// - Each waiting socket read pins one helper thread, and there are 20 by
//   default: the proactor raises the number to its slot count with
//   aio_init, which only counts before the process's first request.
// - A running read cannot be cancelled (cancel_aio gives 2), and closing
//   its descriptor does not end it; shutdown() or the peer's close does.
// - sysconf(_SC_AIO_MAX) gives -1, so the slot count follows the request
//   and the open-handle limit.

#include <aio.h>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <ctime>
#include <sys/types.h>

#include "qel/POSIX_Proactor.h"
#include "qel/Thread_Annotations.h"
#include "qel/Thread_Mutex.h"
#include "qel/Unbounded_Queue.h"

class QEL_AIOCB_Notify_Pipe_Manager;

// The six calls of POSIX AIO the proactor makes, replaceable so that a
// test can make the platform refuse or delay a request.
struct QEL_POSIX_AIO_Calls {
  int (*read)(aiocb *);
  int (*write)(aiocb *);
  int (*error)(const aiocb *);
  ssize_t (*return_value)(aiocb *);
  int (*cancel)(int, aiocb *);
  int (*suspend)(const aiocb *const[], int, const timespec *);

  // The C library's own.
  static const QEL_POSIX_AIO_Calls &platform();
};

class QEL_POSIX_AIOCB_Proactor : public QEL_POSIX_Proactor {
public:
  // Up to `max_aio_operations` requests at once (see slot_limit); the
  // notify pipe and the pseudo task are started.
  explicit QEL_POSIX_AIOCB_Proactor(
      size_t max_aio_operations,
      const QEL_POSIX_AIO_Calls &calls = QEL_POSIX_AIO_Calls::platform());
  ~QEL_POSIX_AIOCB_Proactor() override;

  Proactor_Type get_impl_type() override;

  // Stops the pseudo task, closes the notify pipe, destroys the queued
  // results and the finished requests. Requests still running are left
  // alone (the platform may still write into them; their results are
  // never freed) and counted in a debug record: -1 when there were any.
  int close() override;

  int handle_events(QEL_Time_Value &wait_time) override;
  int handle_events() override;

  int post_completion(QEL_POSIX_Asynch_Result *result) override;
  int start_aio(QEL_POSIX_Asynch_Result *result, int opcode) override;
  int cancel_aio(int handle) override;

  // Wakes a waiting thread through the notify pipe: 0 (also when the pipe
  // is full, a wake-up being pending then), -1 on failure or without a
  // pipe. The signal number is not used.
  virtual int notify_completion(int signal_number);

  // The number of slots: min(requested, the platform's limit when
  // positive); 0 and anything above 2048 become 2048; then, when the
  // open-handle limit is lower, the soft limit is raised to it and the
  // number becomes the limit that holds afterwards.
  static size_t slot_limit(size_t requested, long platform_limit);
  size_t max_aio_operations() const { return aiocb_list_max_size_; }

  // Run from the notify pipe's destructor: waits until slot 0's read has
  // ended, once the pipe's write end is closed.
  void wait_for_notify_read();

protected:
  // For the signal and callback variants: no notify pipe, no pseudo task.
  QEL_POSIX_AIOCB_Proactor(
      size_t max_aio_operations, Proactor_Type type,
      const QEL_POSIX_AIO_Calls &calls = QEL_POSIX_AIO_Calls::platform());

  // One round of the event loop, both handle_events forms end here; `ms`
  // 2147483647 waits without a time-out.
  virtual int handle_events_i(unsigned long ms);
  // `wait_time` in milliseconds, bounded below the no-time-out value.
  static unsigned long bounded_msec(const QEL_Time_Value &wait_time);
  // Reduces `wait_time` by the time passed since `start` (zero at least).
  static void reduce_wait_time(QEL_Time_Value &wait_time,
                               std::chrono::steady_clock::time_point start);
  // The lowest free slot from `first` up, or -1.
  int lowest_free_slot(size_t first) QEL_REQUIRES(lock_);
  // Waits for this thread's turn to wait in aio_suspend: false when the
  // time-out came first.
  bool take_turn(unsigned long ms);
  void pass_turn();

  // 1 with the outcome when the request has finished, 0 while it runs.
  virtual int get_result_status(QEL_POSIX_Asynch_Result *result, int &error,
                                size_t &transferred);
  // 0 cancelled, 1 already done, 2 not cancelled.
  virtual int cancel_aiocb(QEL_POSIX_Asynch_Result *result);
  virtual int allocate_aio_slot(QEL_POSIX_Asynch_Result *result)
      QEL_REQUIRES(lock_);
  // 0 started, 1 deferred, -1 refused.
  virtual int start_aio_i(QEL_POSIX_Asynch_Result *result) QEL_REQUIRES(lock_);

  // The next finished request of a scan that starts at `index` and visits
  // at most `count` slots; both carry over between calls.
  QEL_POSIX_Asynch_Result *find_completed_aio(int &error, size_t &transferred,
                                              size_t &index, size_t &count);
  // Dispatches the finished requests of a scan (as find_completed_aio):
  // how many.
  int dispatch_completed(size_t index, size_t count);
  int start_deferred_aio() QEL_REQUIRES(lock_);
  void set_notify_handle(int handle);

  void check_max_aio_num();
  int create_result_aiocb_list();
  int delete_result_aiocb_list();
  void create_notify_manager();
  void delete_notify_manager();

  int putq_result(QEL_POSIX_Asynch_Result *result) QEL_REQUIRES(lock_);
  QEL_POSIX_Asynch_Result *getq_result();
  int process_result_queue();
  int clear_result_queue();

  // Guards the tables and the completion queue.
  QEL_Thread_Mutex lock_;

private:
  friend class QEL_AIOCB_Notify_Pipe_Manager;

  void free_slot(size_t slot) QEL_REQUIRES(lock_);
  // A deferred request that cannot be started: it completes with `error`.
  void fail_deferred(size_t slot, unsigned long error) QEL_REQUIRES(lock_);

  const QEL_POSIX_AIO_Calls calls_;
  QEL_AIOCB_Notify_Pipe_Manager *aiocb_notify_pipe_manager_ = nullptr;
  // Entry i is set while slot i's request is in the platform.
  aiocb **aiocb_list_ = nullptr;
  // Entry i is set while slot i is in use.
  QEL_POSIX_Asynch_Result **result_list_ QEL_PT_GUARDED_BY(lock_) = nullptr;
  size_t aiocb_list_max_size_;
  size_t aiocb_list_cur_size_ QEL_GUARDED_BY(lock_) = 0;
  int notify_pipe_read_handle_ = -1;
  size_t num_deferred_aiocb_ QEL_GUARDED_BY(lock_) = 0;
  size_t num_started_aio_ QEL_GUARDED_BY(lock_) = 0;
  QEL_Unbounded_Queue<QEL_POSIX_Asynch_Result *>
      result_queue_ QEL_GUARDED_BY(lock_);
  // glibc's aio_suspend must not see its list change while it waits, and
  // must not find a freed request in it: one thread at a time waits, on a
  // copy of the table taken under the lock, and only that thread collects
  // finished requests, before it passes its turn on.
  aiocb **snapshot_ = nullptr;
  bool waiting_ QEL_GUARDED_BY(lock_) = false;
  std::mutex turn_lock_;
  std::condition_variable turn_free_;
  bool turn_taken_ = false;
};

#endif
