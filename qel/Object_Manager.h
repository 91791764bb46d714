#ifndef QEL_OBJECT_MANAGER_H
#define QEL_OBJECT_MANAGER_H

// The framework's object manager: the preallocated locks, the locks under
// which singletons are made, and the main at-exit list through which every
// singleton of the system is destroyed when the process exits.

#include "qel/Cleanup_Adapter_T.h"
#include "qel/Object_Manager_Base.h"
#include "qel/Optional_Guard.h"
#include "qel/Recursive_Thread_Mutex.h"

class QEL_Null_Mutex;
class QEL_Thread_Mutex;
class QEL_Mutex;
class QEL_RW_Thread_Mutex;
class QEL_Sig_Adapter;
struct QEL_Static_Svc_Descriptor;

class QEL_Object_Manager : public QEL_Object_Manager_Base {
public:
  // The slots of preallocated_object and the lock type each one holds.
  enum Preallocated_Object {
    QEL_FILE_CACHE_LOCK = 0,          // QEL_RW_Thread_Mutex
    QEL_STATIC_OBJECT_LOCK = 1,       // QEL_Recursive_Thread_Mutex
    QEL_SPARE_LOCK_2 = 2,             // QEL_Thread_Mutex
    QEL_DUMP_LOCK = 3,                // QEL_Thread_Mutex
    QEL_SIG_HANDLER_LOCK = 4,         // QEL_Recursive_Thread_Mutex
    QEL_SINGLETON_NULL_LOCK = 5,      // QEL_Null_Mutex
    QEL_SINGLETON_RECURSIVE_LOCK = 6, // QEL_Recursive_Thread_Mutex
    QEL_THREAD_EXIT_LOCK = 7,         // QEL_Thread_Mutex
    QEL_RESERVED_LOCK_8 = 8,          // never created
    QEL_RESERVED_LOCK_9 = 9,          // never created
    QEL_SPARE_LOCK_10 = 10,           // QEL_Thread_Mutex
    QEL_PREALLOCATED_OBJECTS
  };

  // A manager made by other means than instance() is finalised by its
  // destructor; only the instance creates the shared objects.
  QEL_Object_Manager();
  ~QEL_Object_Manager() override;

  int init() override;
  int fini() override;

  // The process's manager; created on the heap when there is none (null
  // with ENOMEM when that fails).
  static QEL_Object_Manager *instance();
  // Both 1 when there is no manager.
  static int starting_up();
  static int shutting_down();

  // Registers `object` on the instance's at-exit list, cleaned up through
  // its cleanup(param). 0, or -1 with EAGAIN (shutting down), EEXIST
  // (already registered) or ENOMEM.
  static int at_exit(QEL_Cleanup *object, void *param = nullptr,
                     const char *name = nullptr);
  // Registers any object with a hook of its own.
  static int at_exit(void *object, QEL_CLEANUP_FUNC cleanup_hook, void *param,
                     const char *name = nullptr);
  // Takes `object` off the instance's list without running its hook: 1 when
  // it was listed, 0 when not, -1 with EAGAIN while shutting down.
  static int remove_at_exit(void *object);

  int at_exit_i(void *object, QEL_CLEANUP_FUNC cleanup_hook, void *param,
                const char *name);
  int remove_at_exit_i(void *object);

  // The lock under which a singleton of each lock type is created. The
  // null and recursive forms set `lock`; the others fill the singleton's own
  // lock pointer on first use. 0, or -1 with ENOMEM.
  static int get_singleton_lock(QEL_Null_Mutex *&lock);
  static int get_singleton_lock(QEL_Thread_Mutex *&lock);
  static int get_singleton_lock(QEL_Mutex *&lock);
  static int get_singleton_lock(QEL_Recursive_Thread_Mutex *&lock);
  static int get_singleton_lock(QEL_RW_Thread_Mutex *&lock);

  // The lock in a preallocated slot, typed by the caller; null while the
  // slot is empty.
  template <class LOCK> static LOCK *preallocated_lock(Preallocated_Object id) {
    void *slot = preallocated_object[id];
    return slot == nullptr ? nullptr
                           : &static_cast<QEL_Cleanup_Adapter<LOCK> *>(
                                  static_cast<QEL_Cleanup *>(slot))
                                  ->object();
  }

  // QEL_Cleanup_Adapter<lock type> objects (stored as QEL_Cleanup*).
  static void *preallocated_object[QEL_PREALLOCATED_OBJECTS];

private:
  friend class QEL_Object_Manager_Manager;

  template <class LOCK> int fill_slot(Preallocated_Object id);
  // The null and recursive kinds: a preallocated lock while live, else one
  // of the manager's own.
  template <class LOCK>
  static int
  shared_lock(LOCK *&lock, Preallocated_Object id,
              QEL_Cleanup_Adapter<LOCK> *QEL_Object_Manager::*own_lock);
  // The other kinds: one lock per singleton, registered for clean-up.
  template <class LOCK> static int registered_lock(LOCK *&lock);

  QEL_OS_Exit_Info exit_info_;
  QEL_Sig_Adapter *service_config_sig_handler_ = nullptr;
  // The static descriptor of the configurator's control port.
  QEL_Static_Svc_Descriptor *service_manager_descriptor_ = nullptr;
  QEL_Recursive_Thread_Mutex *internal_lock_ = nullptr;
  QEL_Cleanup_Adapter<QEL_Null_Mutex> *singleton_null_lock_ = nullptr;
  QEL_Cleanup_Adapter<QEL_Recursive_Thread_Mutex> *singleton_recursive_lock_ =
      nullptr;

  static QEL_Object_Manager *instance_;
};

// The recursive lock under which the default allocator and the framework's
// singletons are created.
class QEL_Static_Object_Lock {
public:
  // Slot 1 while the object manager is live; otherwise a private lock made
  // on first use (null with ENOMEM), kept until cleanup_lock().
  static QEL_Recursive_Thread_Mutex *instance();
  static void cleanup_lock();
};

// Holds the static-object lock for a scope; locked() is false when it could
// not be had.
class QEL_Static_Object_Guard
    : public QEL_Optional_Guard<QEL_Recursive_Thread_Mutex> {
public:
  QEL_Static_Object_Guard();
};

#endif
