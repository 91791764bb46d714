/*
 * Keeps the record of a thread that its manager, the thread itself and the thread's logger share.
 * At-exit hooks form a linked stack: at_exit() pushes, and both forms of at_pop() unlink a hook
 * and hand it to finish(). The descriptor lock guards the fields that settle how long a record
 * lives, and release_thread() deletes a record that no manager owns any more.
 */
#include "qel/Thread_Descriptor.h"

#include <cerrno>
#include <new>

#include "qel/At_Thread_Exit.h"
#include "qel/Optional_Guard.h"

QEL_OS_Thread_Descriptor::~QEL_OS_Thread_Descriptor() = default;

QEL_Thread_Descriptor_Base::QEL_Thread_Descriptor_Base() = default;

QEL_Thread_Descriptor_Base::~QEL_Thread_Descriptor_Base() = default;

void QEL_Thread_Descriptor_Base::copy_base(
    const QEL_Thread_Descriptor_Base &other) {
  flags_ = other.flags_;
  thr_id_ = other.thr_id_;
  thr_handle_ = other.thr_handle_;
  grp_id_ = other.grp_id_;
  thr_state_ = other.thr_state_;
  task_ = other.task_;
}

QEL_Thread_Descriptor::QEL_Thread_Descriptor()
    : sync_(new (std::nothrow) QEL_Thread_Mutex) {
  if (sync_ == nullptr)
    errno = ENOMEM;
}

QEL_Thread_Descriptor::~QEL_Thread_Descriptor() {
  // Popping also clears each hook's pointer to this descriptor, so a hook that its owner keeps is
  // not left pointing at a deleted record.
  while (at_exit_list_ != nullptr)
    at_pop(false);
  delete sync_;
}

int QEL_Thread_Descriptor::at_exit(QEL_At_Thread_Exit &hook) {
  hook.is_owner_ = true;
  hook.td_ = this;
  hook.next_ = at_exit_list_;
  at_exit_list_ = &hook;
  return 0;
}

int QEL_Thread_Descriptor::at_exit(QEL_At_Thread_Exit *hook) {
  if (hook == nullptr)
    return -1;
  hook->is_owner_ = false;
  hook->td_ = this;
  hook->next_ = at_exit_list_;
  at_exit_list_ = hook;
  return 0;
}

int QEL_Thread_Descriptor::at_exit(void *object, QEL_CLEANUP_FUNC func,
                                   void *param) {
  if (func == nullptr) {
    at_pop(false);
    return 0;
  }
  QEL_At_Thread_Exit_Func *hook =
      new (std::nothrow) QEL_At_Thread_Exit_Func(object, func, param);
  if (hook == nullptr) {
    errno = ENOMEM;
    return -1;
  }
  // The pointer overload is chosen here, which marks the hook as the descriptor's to delete.
  return at_exit(hook);
}

void QEL_Thread_Descriptor::at_pop(bool apply) {
  QEL_At_Thread_Exit *hook = at_exit_list_;
  if (hook == nullptr)
    return;
  at_exit_list_ = hook->next_;
  finish(hook, apply);
}

void QEL_Thread_Descriptor::at_pop(QEL_At_Thread_Exit *hook, bool apply) {
  // Walks the links rather than the hooks, so the head and a middle element are removed by the
  // same assignment. A hook that is not on the stack changes nothing.
  for (QEL_At_Thread_Exit **link = &at_exit_list_; *link != nullptr;
       link = &(*link)->next_) {
    if (*link == hook) {
      *link = hook->next_;
      finish(hook, apply);
      return;
    }
  }
}

void QEL_Thread_Descriptor::finish(QEL_At_Thread_Exit *hook, bool apply) {
  // Off the stack before it runs: its owner may destroy it in apply().
  hook->next_ = nullptr;
  hook->td_ = nullptr;
  // Read before apply(), because a hook that belongs to its owner may no longer exist afterwards.
  const bool owned_by_descriptor = !hook->is_owner_;
  if (apply) {
    hook->was_applied_ = true;
    hook->apply();
  }
  if (owned_by_descriptor)
    delete hook;
}

void QEL_Thread_Descriptor::do_at_exit() {
  // The head is read afresh each round, so a hook pushed by a running hook is run as well.
  while (at_exit_list_ != nullptr)
    at_pop(true);
}

int QEL_Thread_Descriptor::acquire() {
  if (sync_ == nullptr) {
    errno = ENOMEM;
    return -1;
  }
  return sync_->acquire();
}

int QEL_Thread_Descriptor::release() {
  if (sync_ == nullptr) {
    errno = ENOMEM;
    return -1;
  }
  return sync_->release();
}

int QEL_Thread_Descriptor::acquire_release() {
  if (acquire() == -1)
    return -1;
  return release();
}

void QEL_Thread_Descriptor::release_thread() {
  bool orphan = false;
  {
    QEL_Optional_Guard<QEL_Thread_Mutex> guard(sync_);
    thread_holds_ = false;
    orphan = tm_ == nullptr;
  }
  // Decided under the lock but deleted after the guard's scope, since the destructor deletes the
  // very mutex the guard has to release.
  if (orphan)
    delete this;
}

bool QEL_Thread_Descriptor::adopt_log_msg(QEL_OS_Thread_Descriptor *desc,
                                          QEL_Log_Msg *logger) {
  // Only the thread manager hands descriptors to loggers.
  QEL_Thread_Descriptor *td = static_cast<QEL_Thread_Descriptor *>(desc);
  {
    QEL_Optional_Guard<QEL_Thread_Mutex> guard(td->sync_);
    if (guard.locked() && td->tm_ != nullptr && !td->terminated_) {
      td->log_msg_ = logger;
      return true;
    }
  }
  // Called outside the guard's scope because it takes the same lock itself and may delete the
  // record.
  td->release_thread();
  return false;
}
