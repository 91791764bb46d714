#ifndef QEL_THREAD_HOOK_H
#define QEL_THREAD_HOOK_H

#include "qel/OS_NS_Thread.h"

// A process-wide interception point around every framework thread's
// function: start() must call the function and return its result, which
// becomes the thread's exit value.
class QEL_Thread_Hook {
public:
  virtual ~QEL_Thread_Hook();
  // The default calls func(arg).
  virtual void *start(QEL_THR_FUNC func, void *arg);

  // Installs a hook and returns the previous one (the operating-system
  // object manager holds it).
  static QEL_Thread_Hook *thread_hook(QEL_Thread_Hook *hook);
  // The current hook, or null.
  static QEL_Thread_Hook *thread_hook();
};

#endif
