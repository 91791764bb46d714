/*
 * Forwards a thread's start to its function and leaves storage of the installed hook to the
 * operating-system object manager.
 */
#include "qel/Thread_Hook.h"

#include "qel/Object_Manager_Base.h"

QEL_Thread_Hook::~QEL_Thread_Hook() = default;

void *QEL_Thread_Hook::start(QEL_THR_FUNC func, void *arg) {
  return func(arg);
}

QEL_Thread_Hook *QEL_Thread_Hook::thread_hook(QEL_Thread_Hook *hook) {
  return QEL_OS_Object_Manager::thread_hook(hook);
}

QEL_Thread_Hook *QEL_Thread_Hook::thread_hook() {
  return QEL_OS_Object_Manager::thread_hook();
}
