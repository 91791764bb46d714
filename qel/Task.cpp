/*
 * Runs a task's service routine in threads made by a thread manager and counts them. Activation
 * raises the count and spawns; each thread enters through svc_run, which registers an exit hook,
 * calls svc(), then counts itself out and runs close(0). One lock guards the count, group, manager
 * and last thread; it is released before close(0) and before a join.
 */
#include "qel/Task.h"

#include <cerrno>
#include <cstdint>
#include <new>

#include "qel/At_Thread_Exit.h"
#include "qel/Base_Thread_Adapter.h"
#include "qel/Guard_T.h"
#include "qel/Thread_Descriptor.h"
#include "qel/Thread_Manager.h"

namespace {

typedef QEL_Guard<QEL_Thread_Mutex> Guard;

// The calling thread's record, when a thread manager made the thread.
QEL_Thread_Descriptor *own_descriptor() {
  return static_cast<QEL_Thread_Descriptor *>(
      QEL_Base_Thread_Adapter::thr_desc_log_msg());
}

} // namespace

QEL_Task_Base::QEL_Task_Base(QEL_Thread_Manager *thr_mgr)
    : QEL_Service_Object(nullptr), thr_mgr_(thr_mgr) {}

QEL_Task_Base::~QEL_Task_Base() = default;

int QEL_Task_Base::open(void *) {
  return 0;
}

int QEL_Task_Base::close(unsigned long) {
  return 0;
}

int QEL_Task_Base::module_closed() {
  return close(1);
}

int QEL_Task_Base::put(QEL_Message_Block *, QEL_Time_Value *) {
  errno = EOPNOTSUPP;
  return -1;
}

int QEL_Task_Base::svc() {
  return 0;
}

int QEL_Task_Base::suspend() {
  Guard guard(lock_);
  if (!guard.locked())
    return -1;
  return thr_count_ > 0 ? thr_mgr_->suspend_task(this) : 0;
}

int QEL_Task_Base::resume() {
  Guard guard(lock_);
  if (!guard.locked())
    return -1;
  return thr_count_ > 0 ? thr_mgr_->resume_task(this) : 0;
}

int QEL_Task_Base::activate(long flags, int n_threads, int force_active,
                            long priority, int grp_id, QEL_Task_Base *task,
                            QEL_hthread_t thread_handles[], void *stack[],
                            size_t stack_size[], QEL_thread_t thread_ids[],
                            const char *thr_name[]) {
  if (n_threads < 0) {
    errno = EINVAL;
    return -1;
  }
  // Held across the spawn: threads that end at once wait in cleanup()
  // until the task's count is right.
  Guard guard(lock_);
  if (!guard.locked())
    return -1;
  if (task == nullptr)
    task = this;
  if (thr_count_ > 0) {
    if (force_active == 0)
      return 1;
    if (grp_id_ != -1)
      grp_id = grp_id_;
  }
  if (thr_mgr_ == nullptr &&
      (thr_mgr_ = QEL_Thread_Manager::instance()) == nullptr)
    return -1;
  thr_count_ += n_threads;

  // One thread at a time: after a failure only the threads that exist
  // count down, so only the others are taken off the count.
  int group = grp_id;
  // With no threads to start, the manager is still asked for a group, and the count stays as it
  // was.
  if (n_threads == 0)
    group = thr_mgr_->spawn_n(size_t{0}, &svc_run, this, flags, priority, group,
                              task);
  for (int i = 0; i < n_threads; ++i) {
    const int spawned = thr_mgr_->spawn_n(
        thread_ids ? &thread_ids[i] : nullptr, 1, &svc_run, this, flags,
        priority, group, stack ? &stack[i] : nullptr,
        stack_size ? &stack_size[i] : nullptr,
        thread_handles ? &thread_handles[i] : nullptr, task,
        thr_name ? &thr_name[i] : nullptr);
    if (spawned == -1) {
      // If the third of four spawns fails, i is 2 and 2 comes off the count; the two running
      // threads take off the rest themselves.
      thr_count_ -= n_threads - i;
      return -1;
    }
    // The first spawn may have made a new group; passing its id on puts the remaining threads in
    // that same group.
    group = spawned;
  }
  if (group == -1)
    return -1;
  if (grp_id_ == -1)
    grp_id_ = group;
  last_thread_id_ = QEL_thread_t();
  return 0;
}

int QEL_Task_Base::wait() {
  // The accessor releases the lock before the join. Ending threads need that lock in cleanup(), so
  // joining while holding it would deadlock.
  QEL_Thread_Manager *manager = thr_mgr();
  return manager != nullptr ? manager->wait_task(this) : 0;
}

size_t QEL_Task_Base::thr_count() const {
  Guard guard(lock_);
  return guard.locked() ? static_cast<size_t>(thr_count_) : 0;
}

int QEL_Task_Base::grp_id() const {
  Guard guard(lock_);
  return guard.locked() ? grp_id_ : -1;
}

QEL_Thread_Manager *QEL_Task_Base::thr_mgr() const {
  Guard guard(lock_);
  return guard.locked() ? thr_mgr_ : nullptr;
}

void QEL_Task_Base::thr_mgr(QEL_Thread_Manager *thr_mgr) {
  Guard guard(lock_);
  if (guard.locked())
    thr_mgr_ = thr_mgr;
}

QEL_thread_t QEL_Task_Base::last_thread() const {
  Guard guard(lock_);
  return guard.locked() ? last_thread_id_ : QEL_thread_t();
}

void *QEL_Task_Base::svc_run(void *args) {
  QEL_Task_Base *task = static_cast<QEL_Task_Base *>(args);

  // Covers a thread that leaves svc() without returning from it.
  QEL_Thread_Descriptor *td = own_descriptor();
  QEL_At_Thread_Exit_Func *hook = nullptr;
  if (td != nullptr) {
    hook = new (std::nothrow) QEL_At_Thread_Exit_Func(task, &cleanup);
    // The thread runs on without a hook: a normal return from svc() is still counted out below,
    // but a thread that exits inside svc() is not.
    if (hook == nullptr)
      errno = ENOMEM;
    else
      td->at_exit(hook);
  }

  const int status = task->svc();

  // A record terminated inside svc() (the manager's exit without ending the
  // thread) ran the hook already.
  if (hook == nullptr || own_descriptor() == td) {
    // The hook comes off before the direct call below, so that one thread does not lower the count
    // twice.
    if (hook != nullptr)
      td->at_pop(hook, false);
    // The task is not touched after this call, as a derived close(0) may delete it; the result to
    // return is already in a local.
    cleanup(task, nullptr);
  }
  return reinterpret_cast<void *>(static_cast<intptr_t>(status));
}

void QEL_Task_Base::cleanup(void *object, void *) {
  QEL_Task_Base *task = static_cast<QEL_Task_Base *>(object);
  {
    // The inner scope ends the lock before close(0), which may then call thr_count() or activate()
    // on the task without deadlocking, or destroy the task and its lock.
    Guard guard(task->lock_);
    if (!guard.locked())
      return;
    if (--task->thr_count_ == 0)
      task->last_thread_id_ = QEL_OS::thr_self();
  }
  task->close(0);
}
