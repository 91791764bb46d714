#ifndef QEL_THREAD_CONTROL_H
#define QEL_THREAD_CONTROL_H

// Tells a thread manager that the calling thread is done: made when a
// managed thread starts, destroyed when it ends.

class QEL_Thread_Manager;

class QEL_Thread_Control {
public:
  // With both a manager and `insert`, registers the calling thread with the
  // manager.
  explicit QEL_Thread_Control(QEL_Thread_Manager *manager = nullptr,
                              int insert = 0);
  // Reports the end of the calling thread: exit(status, false).
  ~QEL_Thread_Control();

  QEL_Thread_Control(const QEL_Thread_Control &) = delete;
  QEL_Thread_Control &operator=(const QEL_Thread_Control &) = delete;

  // Stores the manager and registers the calling thread when asked: the
  // registration's result (the group id or -1), else 0.
  int insert(QEL_Thread_Manager *manager, int insert = 0);

  // Tells the manager that the calling thread is done; ends the thread only
  // when `do_thread_exit` asks for it, with or without a manager.
  int exit(void *status, bool do_thread_exit);

  QEL_Thread_Manager *thr_mgr() const { return tm_; }
  void thr_mgr(QEL_Thread_Manager *manager) { tm_ = manager; }
  void *status() const { return status_; }

private:
  QEL_Thread_Manager *tm_;
  void *status_ = nullptr;
};

#endif
