/*
 * Ties a thread's registration with its manager and the report of its end to the lifetime of one
 * object. The status lives here so that the destructor can report it.
 */
#include "qel/Thread_Control.h"

#include "qel/OS_NS_Thread.h"
#include "qel/Thread_Manager.h"

QEL_Thread_Control::QEL_Thread_Control(QEL_Thread_Manager *manager, int insert)
    : tm_(manager) {
  if (tm_ != nullptr && insert != 0) {
    QEL_hthread_t self;
    QEL_OS::thr_self(self);
    tm_->insert_thr(QEL_OS::thr_self(), self);
  }
}

QEL_Thread_Control::~QEL_Thread_Control() {
  // Repeats the status of an earlier exit() call, or null if there was none, and returns without
  // ending the thread.
  exit(status_, false);
}

int QEL_Thread_Control::insert(QEL_Thread_Manager *manager, int insert) {
  tm_ = manager;
  if (tm_ == nullptr || insert == 0)
    return 0;
  QEL_hthread_t self;
  QEL_OS::thr_self(self);
  return tm_->insert_thr(QEL_OS::thr_self(), self);
}

int QEL_Thread_Control::exit(void *status, bool do_thread_exit) {
  status_ = status;
  // A thread that runs on after its manager is gone reports to nobody.
  if (tm_ != nullptr)
    QEL_Thread_Manager::exit_if_live(tm_, status);
  if (do_thread_exit)
    QEL_OS::thr_exit(status);
  return 0;
}
