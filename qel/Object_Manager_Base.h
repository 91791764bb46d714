#ifndef QEL_OBJECT_MANAGER_BASE_H
#define QEL_OBJECT_MANAGER_BASE_H

// The two managers of the framework's process-wide objects share this
// life cycle. The operating-system manager owns what the OS layer needs;
// it is created first (while the library loads) and finalised last.

#include <csignal>
#include <pthread.h>

#include "qel/Cleanup.h"

class QEL_Thread_Hook;

class QEL_Object_Manager_Base {
public:
  // The states only ever move forward.
  enum Object_Manager_State {
    OBJ_MAN_UNINITIALIZED = 0,
    OBJ_MAN_INITIALIZING,
    OBJ_MAN_INITIALIZED,
    OBJ_MAN_SHUTTING_DOWN,
    OBJ_MAN_SHUT_DOWN
  };

  virtual ~QEL_Object_Manager_Base();
  // 0 on success, 1 when already done, -1 on failure.
  virtual int init() = 0;
  virtual int fini() = 0;

  QEL_Object_Manager_Base(const QEL_Object_Manager_Base &) = delete;
  QEL_Object_Manager_Base &operator=(const QEL_Object_Manager_Base &) = delete;

protected:
  QEL_Object_Manager_Base() = default;

  // Before INITIALIZED.
  int starting_up_i() const { return state_ < OBJ_MAN_INITIALIZED; }
  // From SHUTTING_DOWN on.
  int shutting_down_i() const { return state_ > OBJ_MAN_INITIALIZED; }

  Object_Manager_State state_ = OBJ_MAN_UNINITIALIZED;
  // Made on the heap by its own instance(): deletes itself in fini().
  bool dynamically_allocated_ = false;
  // Finalised before this one.
  QEL_Object_Manager_Base *next_ = nullptr;
};

// Finalises the operating-system manager when one exists; the value of
// QEL_OS::exit_hook_ once the manager is up.
extern "C" void QEL_OS_Object_Manager_Internal_Exit_Hook();

class QEL_OS_Object_Manager : public QEL_Object_Manager_Base {
public:
  // The native mutexes of the operating-system layer.
  enum Preallocated_Object {
    QEL_OS_MONITOR_LOCK,       // normal
    QEL_TSS_CLEANUP_LOCK,      // recursive
    QEL_LOG_MSG_INSTANCE_LOCK, // normal
    QEL_OS_PREALLOCATED_OBJECTS
  };

  // A manager made by other means than instance() is finalised by its
  // destructor.
  QEL_OS_Object_Manager();
  ~QEL_OS_Object_Manager() override;

  int init() override;
  int fini() override;

  // The process's manager, created (and initialised) on first use; null
  // with ENOMEM when it cannot be allocated.
  static QEL_OS_Object_Manager *instance();
  // Both 1 when there is no manager.
  static int starting_up();
  static int shutting_down();

  // Every signal: the logger blocks these while it emits a record.
  static sigset_t *default_mask();
  static QEL_Thread_Hook *thread_hook();
  // Installs a new hook; returns the previous one.
  static QEL_Thread_Hook *thread_hook(QEL_Thread_Hook *new_hook);

  // Registers a hook without arguments on this manager's own list.
  int at_exit(QEL_EXIT_HOOK func, const char *name = nullptr);

  // "Object_Manager_Base, line <line>: <what> failed: <error>" on stderr.
  static void print_error_message(unsigned int line_number,
                                  const char *message);

  // Native mutexes (QEL_thread_mutex_t), created by the instance's init.
  static void *preallocated_object[QEL_OS_PREALLOCATED_OBJECTS];
  // The mutex in slot `id`; null while the manager starts up (one thread
  // only then) or when the slot is empty.
  static pthread_mutex_t *preallocated_mutex(Preallocated_Object id);

private:
  friend class QEL_Object_Manager;
  friend class QEL_OS_Object_Manager_Manager;
  friend void QEL_OS_Object_Manager_Internal_Exit_Hook();

  sigset_t *default_mask_ = nullptr;
  QEL_Thread_Hook *thread_hook_ = nullptr;
  QEL_OS_Exit_Info exit_info_;

  static QEL_OS_Object_Manager *instance_;
};

#endif
