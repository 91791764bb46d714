#ifndef QEL_TASK_H
#define QEL_TASK_H

// The active object of the framework: a service object that owns zero or
// more threads, all running its svc(). Each thread runs close(0) as it
// leaves svc(), however it leaves (return, thread exit, cancellation).

#include <cstddef>

#include "qel/OS_NS_Thread.h"
#include "qel/Service_Object.h"
#include "qel/Thread_Annotations.h"
#include "qel/Thread_Mutex.h"

class QEL_Message_Block;
class QEL_Thread_Manager;
class QEL_Time_Value;

class QEL_Task_Base : public QEL_Service_Object {
public:
  // Bits of the flags word, used by stream modules.
  enum { IS_READER = 1 };

  // Without a manager the first activation takes the process-wide one.
  explicit QEL_Task_Base(QEL_Thread_Manager *thr_mgr = nullptr);
  // Does not wait for the threads: a derived task calls wait() first where
  // needed.
  ~QEL_Task_Base() override;

  // Not supported by the thread manager: -1 with EOPNOTSUPP while the task
  // has threads, 0 without.
  int suspend() override;
  int resume() override;

  // Hooks for derived tasks; all but put() return 0 by default.
  virtual int open(void *args = nullptr);
  virtual int close(unsigned long flags = 0);
  // Calls close(1).
  virtual int module_closed();
  // A task that takes messages overrides this. Without it a task refuses
  // them: -1 with EOPNOTSUPP, the message left with the caller (as every
  // failed put leaves it), so that nothing is lost or leaked unnoticed.
  virtual int put(QEL_Message_Block *, QEL_Time_Value *timeout = nullptr);
  virtual int svc();

  // Starts n_threads threads running svc(), each recorded with `task` (this
  // task when null) in group grp_id (-1: a new group; a forced activation
  // of an active task keeps the task's group). 0, 1 when the task already
  // has threads and `force_active` is 0, -1 on failure (threads already
  // started keep running and count down as they end).
  virtual int
  activate(long flags = THR_NEW_LWP | THR_JOINABLE | THR_INHERIT_SCHED,
           int n_threads = 1, int force_active = 0,
           long priority = QEL_DEFAULT_THREAD_PRIORITY, int grp_id = -1,
           QEL_Task_Base *task = nullptr,
           QEL_hthread_t thread_handles[] = nullptr, void *stack[] = nullptr,
           size_t stack_size[] = nullptr, QEL_thread_t thread_ids[] = nullptr,
           const char *thr_name[] = nullptr);
  // Joins the task's threads through its manager; 0 without a manager.
  virtual int wait();

  // Threads that have not finished svc() yet (0 when the lock fails).
  size_t thr_count() const;
  // The group of the first activation (-1 before it).
  int grp_id() const;
  QEL_Thread_Manager *thr_mgr() const;
  void thr_mgr(QEL_Thread_Manager *thr_mgr);
  // The thread that brought the count to 0 (reset by every activation).
  QEL_thread_t last_thread() const;

  // The flag bits (IS_READER for the reader task of a stream module).
  unsigned long flags() const { return flags_; }
  void flags(unsigned long f) { flags_ = f; }
  bool is_reader() const { return (flags_ & IS_READER) != 0; }
  bool is_writer() const { return (flags_ & IS_READER) == 0; }

  // The thread function of every task thread; its result is svc()'s.
  static void *svc_run(void *task);
  // Counts a thread out of the task and runs close(0): at the end of
  // svc_run, or as the thread's at-exit hook when it leaves svc() any
  // other way.
  static void cleanup(void *task, void *params);

protected:
  unsigned long flags_ = 0;

private:
  int thr_count_ QEL_GUARDED_BY(lock_) = 0;
  QEL_Thread_Manager *thr_mgr_ QEL_GUARDED_BY(lock_);
  int grp_id_ QEL_GUARDED_BY(lock_) = -1;
  mutable QEL_Thread_Mutex lock_;
  QEL_thread_t last_thread_id_ QEL_GUARDED_BY(lock_){};
};

#endif
