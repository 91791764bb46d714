/*
 * Starts a batch of threads through the operating-system layer, one after another. The shorter
 * overload forwards to the longer one with null id and handle arrays, so a single loop serves
 * both.
 */
#include "qel/Thread.h"

size_t QEL_Thread::spawn_n(size_t n, QEL_THR_FUNC func, void *arg, long flags,
                           long priority, void *stack[], size_t stack_size[],
                           QEL_Base_Thread_Adapter *thread_adapter,
                           const char *thr_name[]) {
  return spawn_n(nullptr, n, func, arg, flags, priority, stack, stack_size,
                 nullptr, thread_adapter, thr_name);
}

size_t QEL_Thread::spawn_n(QEL_thread_t thread_ids[], size_t n,
                           QEL_THR_FUNC func, void *arg, long flags,
                           long priority, void *stack[], size_t stack_size[],
                           QEL_hthread_t thread_handles[],
                           QEL_Base_Thread_Adapter *thread_adapter,
                           const char *thr_name[]) {
  size_t i = 0;
  for (; i < n; ++i) {
    QEL_thread_t id;
    QEL_hthread_t handle;
    if (QEL_OS::thr_create(func, arg, flags, &id, &handle, priority,
                           stack == nullptr ? nullptr : stack[i],
                           stack_size == nullptr ? 0 : stack_size[i],
                           thread_adapter,
                           thr_name == nullptr ? nullptr : &thr_name[i]) != 0)
      break;
    if (thread_ids != nullptr)
      thread_ids[i] = id;
    if (thread_handles != nullptr)
      thread_handles[i] = handle;
  }
  // A failure does not undo earlier creations: with n = 5 and the third creation failing, i is 2,
  // two threads exist and only elements 0 and 1 of the id and handle arrays were written.
  return i;
}
