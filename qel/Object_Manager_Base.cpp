/*
 * Owns what the operating-system layer needs first: three native mutexes, a full signal mask, a
 * thread hook and an at-exit list. The first call of instance() creates the manager, whose
 * constructor runs init(). fini() finalises the manager linked in next_, then runs its own hooks,
 * and only then destroys the mutexes, so clean-up code can still lock them. Either manager may
 * start the shutdown; the state set early in fini() stops them from calling each other without
 * end.
 */
#include "qel/Object_Manager_Base.h"

#include <cerrno>
#include <cstdio>
#include <new>

#include "qel/OS_NS_Thread.h"
#include "qel/OS_NS_stdlib.h"

QEL_Object_Manager_Base::~QEL_Object_Manager_Base() = default;

// ---------------------------------------------------------------------------

QEL_OS_Object_Manager *QEL_OS_Object_Manager::instance_ = nullptr;
void *QEL_OS_Object_Manager::preallocated_object[QEL_OS_PREALLOCATED_OBJECTS] =
    {};

extern "C" void QEL_OS_Object_Manager_Internal_Exit_Hook() {
  if (QEL_OS_Object_Manager::instance_ != nullptr)
    QEL_OS_Object_Manager::instance_->fini();
}

namespace {

struct Native_Lock_Info {
  const char *name;
  int type;
};

// Slot order; the trailing blank of the last name is part of its message.
const Native_Lock_Info native_locks[] = {
    {"QEL_OS_MONITOR_LOCK", QEL_MUTEX_NORMAL},
    {"QEL_TSS_CLEANUP_LOCK", QEL_MUTEX_RECURSIVE},
    {"QEL_LOG_MSG_INSTANCE_LOCK ", QEL_MUTEX_NORMAL}};

} // namespace

QEL_OS_Object_Manager::QEL_OS_Object_Manager() {
  // Must come before init(), which makes the mutexes and sets the exit hook only for the instance.
  if (instance_ == nullptr)
    instance_ = this;
  init();
}

QEL_OS_Object_Manager::~QEL_OS_Object_Manager() {
  // Whoever deletes the manager finalises it; fini must not delete again.
  dynamically_allocated_ = false;
  fini();
}

QEL_OS_Object_Manager *QEL_OS_Object_Manager::instance() {
  if (instance_ == nullptr) {
    QEL_OS_Object_Manager *manager = new (std::nothrow) QEL_OS_Object_Manager;
    if (manager == nullptr) {
      errno = ENOMEM;
      return nullptr;
    }
    manager->dynamically_allocated_ = true;
  }
  return instance_;
}

int QEL_OS_Object_Manager::starting_up() {
  return instance_ != nullptr ? instance_->starting_up_i() : 1;
}

int QEL_OS_Object_Manager::shutting_down() {
  return instance_ != nullptr ? instance_->shutting_down_i() : 1;
}

QEL_thread_mutex_t *
QEL_OS_Object_Manager::preallocated_mutex(Preallocated_Object id) {
  // Only start-up is tested, so during shutdown the mutexes are still handed out until fini()
  // empties the slots.
  if (starting_up())
    return nullptr;
  return static_cast<QEL_thread_mutex_t *>(preallocated_object[id]);
}

int QEL_OS_Object_Manager::init() {
  if (!starting_up_i())
    return 1;
  state_ = OBJ_MAN_INITIALIZING;

  if (this == instance_) {
    for (int slot = 0; slot < QEL_OS_PREALLOCATED_OBJECTS; ++slot) {
      QEL_thread_mutex_t *mutex = new (std::nothrow) QEL_thread_mutex_t;
      if (mutex == nullptr) {
        errno = ENOMEM;
        return -1;
      }
      if (QEL_OS::mutex_init(mutex, USYNC_THREAD,
                             static_cast<const char *>(nullptr), nullptr,
                             nullptr, native_locks[slot].type) != 0)
        print_error_message(__LINE__, native_locks[slot].name);
      preallocated_object[slot] = mutex;
    }
    // Socket start-up has nothing to do on this platform.
    QEL_OS::exit_hook_ = QEL_OS_Object_Manager_Internal_Exit_Hook;
  }

  // Outside the instance test because the mask belongs to the object, unlike the static slots.
  default_mask_ = new (std::nothrow) sigset_t;
  if (default_mask_ == nullptr) {
    errno = ENOMEM;
    return -1;
  }
  sigfillset(default_mask_);
  state_ = OBJ_MAN_INITIALIZED;
  return 0;
}

int QEL_OS_Object_Manager::fini() {
  if (instance_ == nullptr || shutting_down_i())
    return state_ == OBJ_MAN_SHUT_DOWN ? 1 : -1;

  state_ = OBJ_MAN_SHUTTING_DOWN;

  // The object manager goes first: its clean-ups still use these locks.
  if (next_ != nullptr) {
    // The object manager calls this fini() back near its end and gets -1, because the state is
    // already SHUTTING_DOWN. It may also have deleted itself, so the pointer is cleared and not
    // used again.
    next_->fini();
    next_ = nullptr;
  }

  exit_info_.call_hooks();

  const bool was_instance = this == instance_;
  if (was_instance) {
    for (int slot = 0; slot < QEL_OS_PREALLOCATED_OBJECTS; ++slot) {
      auto *mutex =
          static_cast<QEL_thread_mutex_t *>(preallocated_object[slot]);
      if (mutex == nullptr)
        continue;
      // The delete below frees only the memory; the native mutex has to be destroyed before it.
      if (QEL_OS::mutex_destroy(mutex) != 0)
        print_error_message(__LINE__, native_locks[slot].name);
      delete mutex;
      preallocated_object[slot] = nullptr;
    }
  }

  delete default_mask_;
  default_mask_ = nullptr;
  state_ = OBJ_MAN_SHUT_DOWN;

  // The destructor's own fini() call finds SHUT_DOWN and returns 1. The object is gone afterwards,
  // which is why was_instance was saved in a local.
  if (dynamically_allocated_)
    delete this;
  if (was_instance)
    instance_ = nullptr;
  return 0;
}

sigset_t *QEL_OS_Object_Manager::default_mask() {
  return instance_ != nullptr ? instance_->default_mask_ : nullptr;
}

QEL_Thread_Hook *QEL_OS_Object_Manager::thread_hook() {
  return instance_ != nullptr ? instance_->thread_hook_ : nullptr;
}

QEL_Thread_Hook *QEL_OS_Object_Manager::thread_hook(QEL_Thread_Hook *new_hook) {
  // A null result means either that there was no earlier hook or, here, that there is no manager
  // and the new hook was not stored.
  if (instance_ == nullptr)
    return nullptr;
  QEL_Thread_Hook *old_hook = instance_->thread_hook_;
  instance_->thread_hook_ = new_hook;
  return old_hook;
}

int QEL_OS_Object_Manager::at_exit(QEL_EXIT_HOOK func, const char *name) {
  return exit_info_.at_exit_i(func, name);
}

void QEL_OS_Object_Manager::print_error_message(unsigned int line_number,
                                                const char *message) {
  // The text ends in a blank and perror() completes the line from errno: "QEL_TSS_CLEANUP_LOCK"
  // gives "QEL_TSS_CLEANUP_LOCK failed: " and the error text.
  std::fprintf(stderr, "Object_Manager_Base, line %u: %s ", line_number,
               message);
  std::perror("failed");
}
