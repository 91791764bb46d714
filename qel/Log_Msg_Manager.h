#ifndef QEL_LOG_MSG_MANAGER_H
#define QEL_LOG_MSG_MANAGER_H

// The logger's process-wide lock and back ends: the recursive lock under
// which every sink runs, the shared back end (logging server or system log)
// and the application's custom back end.

#include <atomic>

#include "qel/Optional_Guard.h"
#include "qel/Recursive_Thread_Mutex.h"
#include "qel/Thread_Annotations.h"

class QEL_Log_Msg_Backend;

class QEL_Log_Msg_Manager {
public:
  // The shared lock, made on first use, and the shared back end when there
  // is none (of the kind the last flags chose). Null with ENOMEM when the
  // lock cannot be made; a back end that cannot be made stays absent.
  // Makes the lock, so the analysis cannot check it in terms of itself.
  static QEL_Recursive_Thread_Mutex *get_lock() QEL_NO_THREAD_SAFETY_ANALYSIS;

  // Chooses the shared back end for `flags` as open does: SYSLOG picks the
  // system log, otherwise the logging-server client; a change of kind
  // replaces the old one. -1 with EINVAL when BACKEND is asked and no
  // custom back end is installed, -1 with ENOMEM when none can be made.
  static int init_backend(const unsigned long *flags = nullptr);

  // Deletes the lock and the shared back end; forgets the custom one.
  // Runs at process exit, when no other thread logs.
  static void close() QEL_NO_THREAD_SAFETY_ANALYSIS;

private:
  friend class QEL_Log_Msg;

  // A new back end of the kind `flags` asks for; null with ENOMEM.
  static QEL_Log_Msg_Backend *make_backend(unsigned long flags);

  static std::atomic<QEL_Recursive_Thread_Mutex *> lock_;
  static std::atomic<QEL_Log_Msg_Backend *> log_backend_;
  static unsigned long log_backend_flags_ QEL_GUARDED_BY(get_lock());
  static QEL_Log_Msg_Backend *custom_backend_ QEL_GUARDED_BY(get_lock());
};

// Holds the logger's shared lock for a scope, the one way the logger takes
// it. locked() is false when the lock could not be made or taken; callers
// that must not go on without it test that.
class QEL_SCOPED_CAPABILITY QEL_Log_Msg_Lock_Guard
    : public QEL_Optional_Guard<QEL_Recursive_Thread_Mutex> {
public:
  QEL_Log_Msg_Lock_Guard() QEL_ACQUIRE(QEL_Log_Msg_Manager::get_lock())
      : QEL_Optional_Guard(QEL_Log_Msg_Manager::get_lock()) {}
  ~QEL_Log_Msg_Lock_Guard() QEL_RELEASE() {}
};

#endif
