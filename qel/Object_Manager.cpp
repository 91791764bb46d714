/*
 * Brings up the framework's process-wide objects in a fixed order and takes them down again.
 * instance() makes the manager on demand, its constructor runs init(), and fini() runs the
 * registered clean-ups before it closes services and frees the locks. While the manager is live,
 * singleton locks come from preallocated slots or are made once and registered for clean-up;
 * before and after that, callers get private locks instead. QEL::init() and QEL::fini() count
 * their calls, and of these only the last matching fini() finalises the manager.
 */
#include "qel/Object_Manager.h"

#include <cerrno>
#include <new>

#include "qel/Allocator.h"
#include "qel/Atomic_Op.h"
#include "qel/DLL_Manager.h"
#include "qel/Framework_Repository.h"
#include "qel/Log_Msg.h"
#include "qel/Mutex.h"
#include "qel/Null_Mutex.h"
#include "qel/OS_NS_Thread.h"
#include "qel/QEL.h"
#include "qel/RW_Thread_Mutex.h"
#include "qel/Recursive_Thread_Mutex.h"
#include "qel/Service_Config.h"
#include "qel/Service_Manager.h"
#include "qel/Sig_Adapter.h"
#include "qel/Static_Svc_Descriptor.h"
#include "qel/Thread_Manager.h"
#include "qel/Thread_Mutex.h"

QEL_Object_Manager *QEL_Object_Manager::instance_ = nullptr;
void *QEL_Object_Manager::preallocated_object[QEL_PREALLOCATED_OBJECTS] = {};

namespace {

// Holds the manager's internal lock when there is one: a manager whose lock
// could not be allocated serialises nothing.
using Internal_Guard = QEL_Optional_Guard<QEL_Recursive_Thread_Mutex>;

// Names under which lazily made singleton locks are registered; informative
// only.
template <class LOCK> const char *lock_type_name();
template <> const char *lock_type_name<QEL_Thread_Mutex>() {
  return "QEL_Thread_Mutex";
}
template <> const char *lock_type_name<QEL_Mutex>() {
  return "QEL_Mutex";
}
template <> const char *lock_type_name<QEL_RW_Thread_Mutex>() {
  return "QEL_RW_Thread_Mutex";
}

// With no manager both tests return 1, so this is 0. A failed init() leaves the state at
// INITIALIZING, which keeps it at 0 as well.
int live() {
  return !QEL_Object_Manager::starting_up() &&
         !QEL_Object_Manager::shutting_down();
}

} // namespace

QEL_Object_Manager::QEL_Object_Manager() {
  internal_lock_ = new (std::nothrow) QEL_Recursive_Thread_Mutex;
  if (internal_lock_ == nullptr) {
    errno = ENOMEM;
    return;
  }
  // Set before init(), which creates the shared objects only for the instance. When the lock above
  // could not be made this step is not reached, and instance() detects the failure by that.
  if (instance_ == nullptr)
    instance_ = this;
  init();
}

QEL_Object_Manager::~QEL_Object_Manager() {
  // Whoever deletes the manager finalises it; fini must not delete again.
  dynamically_allocated_ = false;
  fini();
}

QEL_Object_Manager *QEL_Object_Manager::instance() {
  if (instance_ != nullptr)
    return instance_;
  QEL_Object_Manager *manager = new (std::nothrow) QEL_Object_Manager;
  if (manager == nullptr) {
    errno = ENOMEM;
    return nullptr;
  }
  manager->dynamically_allocated_ = true;
  if (instance_ != manager) {
    // Its internal lock could not be made, so it never became the instance.
    delete manager;
    // Set again because the delete above runs fini(), which may change errno.
    errno = ENOMEM;
    return nullptr;
  }
  return instance_;
}

int QEL_Object_Manager::starting_up() {
  return instance_ != nullptr ? instance_->starting_up_i() : 1;
}

int QEL_Object_Manager::shutting_down() {
  return instance_ != nullptr ? instance_->shutting_down_i() : 1;
}

template <class LOCK>
int QEL_Object_Manager::fill_slot(Preallocated_Object id) {
  // Held as QEL_Cleanup* before it becomes void*: preallocated_lock() casts the slot back through
  // that same type, and the adapter's own address need not be equal to it.
  QEL_Cleanup *adapter = new (std::nothrow) QEL_Cleanup_Adapter<LOCK>;
  if (adapter == nullptr) {
    errno = ENOMEM;
    return -1;
  }
  preallocated_object[id] = adapter;
  return 0;
}

int QEL_Object_Manager::init() {
  if (!starting_up_i())
    return 1;
  state_ = OBJ_MAN_INITIALIZING;

  // Only the instance creates the shared objects.
  if (this != instance_) {
    state_ = OBJ_MAN_INITIALIZED;
    return 0;
  }

  QEL_OS_Object_Manager *os_manager = QEL_OS_Object_Manager::instance();
  if (os_manager == nullptr)
    return -1;
  // From here on the operating-system manager's fini() finalises this manager first, even when a
  // later step of init() fails.
  os_manager->next_ = this;

  QEL_Atomic_Op_Long_T<long>::init_functions();
  QEL_Atomic_Op_Long_T<unsigned long>::init_functions();

  service_config_sig_handler_ =
      new (std::nothrow) QEL_Sig_Adapter(QEL_Service_Config::handle_signal, -1);
  if (service_config_sig_handler_ == nullptr) {
    errno = ENOMEM;
    return -1;
  }
  QEL_Service_Config::signal_handler_ = service_config_sig_handler_;

  // Each lock type must match the one listed for its slot in Preallocated_Object, because
  // preallocated_lock() casts without a check. The first failure ends the chain, and slots already
  // filled stay for fini() to free. Slots 8 and 9 are left out, so they read as null.
  if (fill_slot<QEL_RW_Thread_Mutex>(QEL_FILE_CACHE_LOCK) != 0 ||
      fill_slot<QEL_Recursive_Thread_Mutex>(QEL_STATIC_OBJECT_LOCK) != 0 ||
      fill_slot<QEL_Thread_Mutex>(QEL_SPARE_LOCK_2) != 0 ||
      fill_slot<QEL_Thread_Mutex>(QEL_DUMP_LOCK) != 0 ||
      fill_slot<QEL_Recursive_Thread_Mutex>(QEL_SIG_HANDLER_LOCK) != 0 ||
      fill_slot<QEL_Null_Mutex>(QEL_SINGLETON_NULL_LOCK) != 0 ||
      fill_slot<QEL_Recursive_Thread_Mutex>(QEL_SINGLETON_RECURSIVE_LOCK) !=
          0 ||
      fill_slot<QEL_Thread_Mutex>(QEL_THREAD_EXIT_LOCK) != 0 ||
      fill_slot<QEL_Thread_Mutex>(QEL_SPARE_LOCK_10) != 0)
    return -1;

  // The control port of the configurator, started by a "static" directive.
  service_manager_descriptor_ = new (std::nothrow) QEL_Static_Svc_Descriptor{
      "QEL_Service_Manager", SVC_OBJ_T, _make_QEL_Service_Manager,
      DELETE_OBJECT | DELETE_SELF, 0};
  if (service_manager_descriptor_ == nullptr) {
    errno = ENOMEM;
    return -1;
  }
  // Listed in the global gestalt when the configurator makes it: making
  // the configurator here would have start-up read the environment and
  // make the default allocator.
  QEL_Service_Config::service_manager_descriptor_ = service_manager_descriptor_;

  // The loading thread's logger, which also installs the logger's hooks in
  // the operating-system layer.
  if (QEL_Log_Msg::instance() == nullptr)
    return -1;

  // live() turns true only here; singleton locks requested during the steps above do not come from
  // the slots.
  state_ = OBJ_MAN_INITIALIZED;
  return 0;
}

int QEL_Object_Manager::fini() {
  if (shutting_down_i())
    return state_ == OBJ_MAN_SHUT_DOWN ? 1 : -1;
  // Set before the hooks run: at_exit() and remove_at_exit() now fail with EAGAIN, so a hook
  // cannot change the list through them while it is being worked off.
  state_ = OBJ_MAN_SHUTTING_DOWN;

  // Every singleton and object registered at exit, newest first.
  exit_info_.call_hooks();

  const bool was_instance = this == instance_;
  if (was_instance) {
    // live() is 0 by now, so get_singleton_lock() no longer hands out slots during these closings.
    // The slots are still emptied only afterwards, for code that holds a pointer from
    // preallocated_lock().
    QEL_Service_Config::fini_svcs();
    QEL_Service_Config::close();
    // Only once the gestalt that lists it is gone.
    if (QEL_Service_Config::service_manager_descriptor_ ==
        service_manager_descriptor_)
      QEL_Service_Config::service_manager_descriptor_ = nullptr;
    delete service_manager_descriptor_;
    service_manager_descriptor_ = nullptr;
    QEL_Framework_Repository::close_singleton();
    QEL_DLL_Manager::close_singleton();
    QEL_Thread_Manager::close_singleton();
    QEL_OS::cleanup_tss(1);
    QEL_Allocator::close_singleton();

    for (int id = 0; id < QEL_PREALLOCATED_OBJECTS; ++id) {
      if (preallocated_object[id] == nullptr)
        continue;
      qel_cleanup_destroyer(preallocated_object[id], nullptr);
      preallocated_object[id] = nullptr;
    }
    // The closings above may have made this private lock, since live() is 0, so it is freed after
    // them.
    QEL_Static_Object_Lock::cleanup_lock();
  }

  // Cleared only when it is this manager's own adapter, so finalising a second manager leaves the
  // instance's handler in place.
  if (QEL_Service_Config::signal_handler_ == service_config_sig_handler_)
    QEL_Service_Config::signal_handler_ = nullptr;
  delete service_config_sig_handler_;
  service_config_sig_handler_ = nullptr;
  delete internal_lock_;
  internal_lock_ = nullptr;
  delete singleton_null_lock_;
  singleton_null_lock_ = nullptr;
  delete singleton_recursive_lock_;
  singleton_recursive_lock_ = nullptr;

  state_ = OBJ_MAN_SHUT_DOWN;

  // The two managers call each other's fini(). If this one started the shutdown, the other calls
  // back here and gets 1, as the state is already SHUT_DOWN. If the other started it, this call
  // gets -1, as that one is SHUTTING_DOWN.
  if (was_instance && QEL_OS_Object_Manager::instance_ != nullptr)
    QEL_OS_Object_Manager::instance_->fini();

  // The destructor enters fini() again and gets 1 at once. No member may be touched after the
  // delete, so the lines below use only a local and a static.
  if (dynamically_allocated_)
    delete this;
  if (was_instance)
    instance_ = nullptr;
  return 0;
}

// ------------------------------------------------------------- at exit

int QEL_Object_Manager::at_exit(QEL_Cleanup *object, void *param,
                                const char *name) {
  // The list stores the QEL_Cleanup address. With multiple inheritance it can differ from the
  // address of the whole object, so remove_at_exit() must be given this one.
  return at_exit(static_cast<void *>(object), qel_cleanup_destroyer, param,
                 name);
}

int QEL_Object_Manager::at_exit(void *object, QEL_CLEANUP_FUNC cleanup_hook,
                                void *param, const char *name) {
  QEL_Object_Manager *manager = instance();
  return manager == nullptr
             ? -1
             : manager->at_exit_i(object, cleanup_hook, param, name);
}

int QEL_Object_Manager::remove_at_exit(void *object) {
  QEL_Object_Manager *manager = instance();
  return manager == nullptr ? -1 : manager->remove_at_exit_i(object);
}

int QEL_Object_Manager::at_exit_i(void *object, QEL_CLEANUP_FUNC cleanup_hook,
                                  void *param, const char *name) {
  Internal_Guard guard(internal_lock_);
  if (shutting_down_i()) {
    errno = EAGAIN;
    return -1;
  }
  // Refusing a duplicate keeps the clean-up of one object from running twice at shutdown.
  if (exit_info_.find(object)) {
    errno = EEXIST;
    return -1;
  }
  return exit_info_.at_exit_i(object, cleanup_hook, param, name);
}

int QEL_Object_Manager::remove_at_exit_i(void *object) {
  Internal_Guard guard(internal_lock_);
  if (shutting_down_i()) {
    errno = EAGAIN;
    return -1;
  }
  return exit_info_.remove(object);
}

// ------------------------------------------------------- singleton locks

template <class LOCK>
int QEL_Object_Manager::shared_lock(
    LOCK *&lock, Preallocated_Object id,
    QEL_Cleanup_Adapter<LOCK> *QEL_Object_Manager::*own_lock) {
  if (live()) {
    lock = preallocated_lock<LOCK>(id);
    return 0;
  }
  QEL_Object_Manager *manager = instance();
  if (manager == nullptr)
    return -1;
  // A reference to the manager's own member, so a new adapter is stored there: later calls return
  // the same lock, and fini() deletes it.
  QEL_Cleanup_Adapter<LOCK> *&adapter = manager->*own_lock;
  if (adapter == nullptr) {
    adapter = new (std::nothrow) QEL_Cleanup_Adapter<LOCK>;
    if (adapter == nullptr) {
      errno = ENOMEM;
      return -1;
    }
  }
  lock = &adapter->object();
  return 0;
}

int QEL_Object_Manager::get_singleton_lock(QEL_Null_Mutex *&lock) {
  return shared_lock(lock, QEL_SINGLETON_NULL_LOCK,
                     &QEL_Object_Manager::singleton_null_lock_);
}

int QEL_Object_Manager::get_singleton_lock(QEL_Recursive_Thread_Mutex *&lock) {
  return shared_lock(lock, QEL_SINGLETON_RECURSIVE_LOCK,
                     &QEL_Object_Manager::singleton_recursive_lock_);
}

template <class LOCK> int QEL_Object_Manager::registered_lock(LOCK *&lock) {
  if (!live()) {
    // Single-threaded then: a private lock, registered nowhere.
    if (lock == nullptr) {
      // Stored in the caller's pointer, so later calls keep this lock, even once the manager is
      // live.
      lock = new (std::nothrow) LOCK;
      if (lock == nullptr) {
        errno = ENOMEM;
        return -1;
      }
    }
    return 0;
  }

  // The pointer is tested only under the lock: other threads may be
  // filling it at the same moment.
  QEL_Object_Manager *manager = instance_;
  Internal_Guard guard(manager->internal_lock_);
  if (lock != nullptr)
    return 0;
  auto *adapter = new (std::nothrow) QEL_Cleanup_Adapter<LOCK>;
  if (adapter == nullptr) {
    errno = ENOMEM;
    return -1;
  }
  lock = &adapter->object();
  // at_exit_i() takes internal_lock_ a second time on this thread, which works because the lock is
  // recursive. The adapter is registered rather than the lock, since the lock lives inside it and
  // goes with it.
  manager->at_exit_i(static_cast<QEL_Cleanup *>(adapter), qel_cleanup_destroyer,
                     nullptr, lock_type_name<LOCK>());
  return 0;
}

int QEL_Object_Manager::get_singleton_lock(QEL_Thread_Mutex *&lock) {
  return registered_lock(lock);
}

int QEL_Object_Manager::get_singleton_lock(QEL_Mutex *&lock) {
  return registered_lock(lock);
}

int QEL_Object_Manager::get_singleton_lock(QEL_RW_Thread_Mutex *&lock) {
  return registered_lock(lock);
}

// ------------------------------------------------------- static-object lock

namespace {
QEL_Cleanup_Adapter<QEL_Recursive_Thread_Mutex> *private_static_object_lock =
    nullptr;
} // namespace

QEL_Recursive_Thread_Mutex *QEL_Static_Object_Lock::instance() {
  if (live())
    return QEL_Object_Manager::preallocated_lock<QEL_Recursive_Thread_Mutex>(
        QEL_Object_Manager::QEL_STATIC_OBJECT_LOCK);
  // This lock and slot 1 are different mutexes: holding one does not keep out a thread that holds
  // the other.
  if (private_static_object_lock == nullptr) {
    private_static_object_lock =
        new (std::nothrow) QEL_Cleanup_Adapter<QEL_Recursive_Thread_Mutex>;
    if (private_static_object_lock == nullptr) {
      errno = ENOMEM;
      return nullptr;
    }
  }
  return &private_static_object_lock->object();
}

void QEL_Static_Object_Lock::cleanup_lock() {
  delete private_static_object_lock;
  // Back to null, so a later instance() call makes a new lock instead of returning a freed one.
  private_static_object_lock = nullptr;
}

QEL_Static_Object_Guard::QEL_Static_Object_Guard()
    : QEL_Optional_Guard(QEL_Static_Object_Lock::instance()) {}

// ------------------------------------------------------------ QEL::init

namespace {
int init_fini_count = 0;
} // namespace

// When the manager is already up, as after library start-up, this returns 1 rather than 0; both
// mean it is ready.
int QEL::init() {
  ++init_fini_count;
  QEL_Object_Manager *manager = QEL_Object_Manager::instance();
  return manager == nullptr ? -1 : manager->init();
}

// Two init() calls need two fini() calls: the first takes the count from 2 to 1 and returns 1, the
// second reaches 0 and finalises the manager. With the count already at 0 the result is -1 and
// nothing is touched.
int QEL::fini() {
  if (init_fini_count == 0)
    return -1;
  if (--init_fini_count > 0)
    return 1;
  QEL_Object_Manager *manager = QEL_Object_Manager::instance();
  return manager == nullptr ? -1 : manager->fini();
}
