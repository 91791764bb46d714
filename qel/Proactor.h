#ifndef QEL_PROACTOR_H
#define QEL_PROACTOR_H

// The proactor facade: the object through which applications run
// asynchronous I/O. It owns (or borrows) one implementation, forwards every
// factory call to it, and runs the completion event loop: any number of
// threads may call proactor_run_event_loop at once, each waiting for
// completions and dispatching them to their handlers, and
// proactor_end_event_loop makes every one of them return.
//
// The default implementation is the signal proactor with room for 1024
// operations (qel/POSIX_SIG_Proactor.h): it blocks SIGRTMIN in the thread
// that makes the facade, and every thread that runs the event loop must
// block it too (threads started afterwards inherit the mask).

#include <atomic>
#include <cstddef>

#include "qel/Proactor_Impl.h"
#include "qel/Proactor_Timer_Handler.h"
#include "qel/Thread_Annotations.h"
#include "qel/Thread_Manager.h"
#include "qel/Timer_Queue_T.h"
#include "qel/Thread_Mutex.h"

class QEL_Proactor {
public:
  typedef QEL_Abstract_Timer_Queue<QEL_Handler *> TIMER_QUEUE;

  // A hook for the event loops: a non-zero result keeps the loop running
  // after handle_events failed.
  typedef int (*PROACTOR_EVENT_HOOK)(QEL_Proactor *);

  // Uses `implementation` (destroyed by close when `delete_implementation`),
  // else makes and owns the default one; when that cannot be made, errno
  // is ENOMEM and implementation() is null: such a facade must not be used.
  // Timers go into `timer_queue` (see timer_queue()) and fire in the
  // facade's timer thread, started here.
  explicit QEL_Proactor(QEL_Proactor_Impl *implementation = nullptr,
                        bool delete_implementation = false,
                        TIMER_QUEUE *timer_queue = nullptr);
  ~QEL_Proactor();
  QEL_Proactor(const QEL_Proactor &) = delete;
  QEL_Proactor &operator=(const QEL_Proactor &) = delete;

  // The process-wide facade, made on first use (the thread count is not
  // used); null when it cannot be made. It is destroyed at exit.
  static QEL_Proactor *instance(size_t threads = 0);
  // Installs `proactor` as the process-wide facade, deleted by
  // close_singleton when `delete_proactor`; the previous one is returned
  // and now belongs to the caller.
  static QEL_Proactor *instance(QEL_Proactor *proactor,
                                bool delete_proactor = false);
  // Deletes the process-wide facade when the class owns it.
  static void close_singleton();
  // The names of the instance's framework-repository entry.
  static const char *name();
  static const char *dll_name();
  // A ready-made hook: performs a pending reconfiguration of the services
  // and returns 1, or returns 0 when none is pending.
  static int check_reconfiguration(QEL_Proactor *proactor);

  // Dispatches completions until the loop is ended (or, without a hook
  // that says otherwise, handle_events fails): the last result of
  // handle_events, 0 when the loop was ended before, -1 when the lock
  // cannot be taken.
  int proactor_run_event_loop(PROACTOR_EVENT_HOOK hook = nullptr);
  // The same within `wait_time` (reduced by the time spent): it also stops
  // when a round dispatches nothing. A zero time returns 0 at once.
  int proactor_run_event_loop(QEL_Time_Value &wait_time,
                              PROACTOR_EVENT_HOOK hook = nullptr);
  // Ends the loop in every thread and keeps it ended (later runs return 0
  // at once) until proactor_reset_event_loop.
  int proactor_end_event_loop();
  // 1 when the loop was ended, else 0.
  int proactor_event_loop_done();
  int proactor_reset_event_loop();
  int proactor_post_wakeup_completions(int count);

  // One round: 1 when something was dispatched, 0 when nothing was, -1 on
  // error. The timed form reduces `wait_time` by the time spent waiting.
  int handle_events(QEL_Time_Value &wait_time);
  int handle_events();

  // Forwarded to the implementation.
  int register_handle(int handle, const void *completion_key);
  size_t number_of_threads() const;
  void number_of_threads(size_t threads);
  int get_handle() const;

  QEL_Asynch_Read_Stream_Impl *create_asynch_read_stream();
  QEL_Asynch_Write_Stream_Impl *create_asynch_write_stream();
  QEL_Asynch_Read_File_Impl *create_asynch_read_file();
  QEL_Asynch_Write_File_Impl *create_asynch_write_file();
  QEL_Asynch_Accept_Impl *create_asynch_accept();
  QEL_Asynch_Connect_Impl *create_asynch_connect();
  QEL_Asynch_Transmit_File_Impl *create_asynch_transmit_file();
  QEL_Asynch_Read_Dgram_Impl *create_asynch_read_dgram();
  QEL_Asynch_Write_Dgram_Impl *create_asynch_write_dgram();

  QEL_Asynch_Read_Stream_Result_Impl *create_asynch_read_stream_result(
      const QEL_Handler::Proxy_Ptr &handler_proxy, int handle,
      QEL_Message_Block &block, size_t bytes_to_read, const void *act,
      int event = -1, int priority = 0, int signal_number = 0);
  QEL_Asynch_Write_Stream_Result_Impl *create_asynch_write_stream_result(
      const QEL_Handler::Proxy_Ptr &handler_proxy, int handle,
      QEL_Message_Block &block, size_t bytes_to_write, const void *act,
      int event = -1, int priority = 0, int signal_number = 0);
  QEL_Asynch_Read_File_Result_Impl *create_asynch_read_file_result(
      const QEL_Handler::Proxy_Ptr &handler_proxy, int handle,
      QEL_Message_Block &block, size_t bytes_to_read, const void *act,
      uint64_t offset, unsigned long offset_high, int event = -1,
      int priority = 0, int signal_number = 0);
  QEL_Asynch_Write_File_Result_Impl *create_asynch_write_file_result(
      const QEL_Handler::Proxy_Ptr &handler_proxy, int handle,
      QEL_Message_Block &block, size_t bytes_to_write, const void *act,
      uint64_t offset, unsigned long offset_high, int event = -1,
      int priority = 0, int signal_number = 0);
  QEL_Asynch_Read_Dgram_Result_Impl *create_asynch_read_dgram_result(
      const QEL_Handler::Proxy_Ptr &handler_proxy, int handle,
      QEL_Message_Block *block, size_t bytes_to_read, int flags,
      int protocol_family, const void *act, int event = -1, int priority = 0,
      int signal_number = 0);
  QEL_Asynch_Write_Dgram_Result_Impl *create_asynch_write_dgram_result(
      const QEL_Handler::Proxy_Ptr &handler_proxy, int handle,
      QEL_Message_Block *block, size_t bytes_to_write, int flags,
      const void *act, int event = -1, int priority = 0, int signal_number = 0);
  QEL_Asynch_Accept_Result_Impl *create_asynch_accept_result(
      const QEL_Handler::Proxy_Ptr &handler_proxy, int listen_handle,
      int accept_handle, QEL_Message_Block &block, size_t bytes_to_read,
      const void *act, int event = -1, int priority = 0, int signal_number = 0);
  QEL_Asynch_Connect_Result_Impl *create_asynch_connect_result(
      const QEL_Handler::Proxy_Ptr &handler_proxy, int connect_handle,
      const void *act, int event = -1, int priority = 0, int signal_number = 0);
  QEL_Asynch_Transmit_File_Result_Impl *create_asynch_transmit_file_result(
      const QEL_Handler::Proxy_Ptr &handler_proxy, int socket, int file,
      QEL_Asynch_Transmit_File::Header_And_Trailer *header_and_trailer,
      size_t bytes_to_write, uint64_t offset, unsigned long offset_high,
      size_t bytes_per_send, unsigned long flags, const void *act,
      int event = -1, int priority = 0, int signal_number = 0);
  QEL_Asynch_Result_Impl *
  create_asynch_timer(const QEL_Handler::Proxy_Ptr &handler_proxy,
                      const void *act, const QEL_Time_Value &time,
                      int event = -1, int priority = 0, int signal_number = 0);

  // Timers: handle_time_out(time of expiry, act) runs in an event-loop
  // thread when `delay` has passed, and every `interval` after that when
  // it is not zero. The timer id, or -1.
  long schedule_timer(QEL_Handler &handler, const void *act,
                      const QEL_Time_Value &time);
  long schedule_timer(QEL_Handler &handler, const void *act,
                      const QEL_Time_Value &delay,
                      const QEL_Time_Value &interval);
  long schedule_repeating_timer(QEL_Handler &handler, const void *act,
                                const QEL_Time_Value &interval);
  // 1 when the timer was pending (its act is stored through `act`), else
  // 0. The handler is never called.
  int cancel_timer(long timer_id, const void **act = nullptr,
                   int dont_call_handle_close = 1);
  // Every timer of `handler`: how many.
  int cancel_timer(QEL_Handler &handler, int dont_call_handle_close = 1);

  TIMER_QUEUE *timer_queue() const { return timer_queue_; }
  // Installs `timer_queue`, or a timer heap of the facade's own for null,
  // and binds its upcall functor to this facade. The old queue is
  // destroyed when owned.
  void timer_queue(TIMER_QUEUE *timer_queue);
  // Runs the timer thread.
  QEL_Thread_Manager *thr_mgr() { return &thr_mgr_; }

  // Nothing to do on this platform: 0.
  int wake_up_dispatch_threads();
  int close_dispatch_threads(int wait);

  QEL_Proactor_Impl *implementation() const { return implementation_; }
  // Replaces the implementation; the old one is not destroyed and the
  // ownership flag stays as it was.
  void implementation(QEL_Proactor_Impl *implementation) {
    implementation_ = implementation;
  }

  // Stops the timer thread, closes (and, when owned, destroys) the
  // implementation, then the timer queue: 0.
  int close();

private:
  // The end of a thread's run: one more wake-up when others still run an
  // ended loop, since one round may have taken several wake-ups.
  void leave_event_loop();
  static void register_framework_component(QEL_Proactor *proactor);

  QEL_Proactor_Impl *implementation_;
  bool delete_implementation_;
  QEL_Thread_Manager thr_mgr_{0, 1, 1, 25000};
  TIMER_QUEUE *timer_queue_ = nullptr;
  bool delete_timer_queue_ = false;
  QEL_Proactor_Timer_Handler *timer_handler_ = nullptr;
  // Read without the lock by the loops.
  std::atomic<int> end_event_loop_{0};
  int thread_count_ QEL_GUARDED_BY(lock_) = 0;
  QEL_Thread_Mutex lock_;

  static std::atomic<QEL_Proactor *> proactor_;
  static bool delete_proactor_;
};

#endif
