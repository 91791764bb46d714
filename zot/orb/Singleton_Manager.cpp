/*
 * Keeps the list of clean-up hooks for process-wide objects and runs it once at shut-down. The
 * constructor publishes the manager in the_instance, at_exit_i adds objects to its list, and fini
 * runs the hooks and clears the_instance again. The framework's at-exit hook and the library
 * destructor both end in fini_instance, so whichever comes second finds no manager.
 */
#include "zot/orb/Singleton_Manager.h"

#include <cerrno>
#include <new>
#include <typeinfo>

#include "qel/Guard_T.h"
#include "qel/Object_Manager.h"
#include "qel/Recursive_Thread_Mutex.h"

std::atomic<ZOT_Singleton_Manager *> ZOT_Singleton_Manager::the_instance{
    nullptr};

std::atomic<unsigned> ZOT::details::tss_singleton_generation{0};

ZOT_Singleton_Manager::ZOT_Singleton_Manager() {
  internal_lock_ = new (std::nothrow) QEL_Recursive_Thread_Mutex;
  if (internal_lock_ == nullptr) {
    errno = ENOMEM;
    return;
  }
  ZOT_Singleton_Manager *none = nullptr;
  // Only the first manager takes the slot; a further one leaves the pointer alone and keeps its
  // own state.
  the_instance.compare_exchange_strong(none, this);
  // Leaves the choice about registration open, for a later init() to make.
  init(-1);
}

ZOT_Singleton_Manager::~ZOT_Singleton_Manager() {
  dynamically_allocated_ = false; // fini must not delete us again
  fini();
  delete internal_lock_;
}

ZOT_Singleton_Manager *ZOT_Singleton_Manager::instance() {
  ZOT_Singleton_Manager *manager = the_instance.load(std::memory_order_acquire);
  if (manager != nullptr)
    return manager;
  QEL_Static_Object_Guard guard;
  // Looked at again under the guard, since another thread may have made the manager after the
  // first load.
  manager = the_instance.load(std::memory_order_acquire);
  if (manager != nullptr)
    return manager;
  // Nothing is stored here because the constructor has already put the new manager in
  // the_instance.
  manager = new (std::nothrow) ZOT_Singleton_Manager;
  if (manager == nullptr) {
    errno = ENOMEM;
    return nullptr;
  }
  manager->dynamically_allocated_ = true;
  return manager;
}

int ZOT_Singleton_Manager::init() {
  return registered_with_object_manager_ == -1 ? init(1) : 1;
}

int ZOT_Singleton_Manager::init(int register_with_object_manager) {
  // This branch returns before the argument is looked at, so registered_with_object_manager_ stays
  // as it was.
  if (starting_up_i()) {
    state_ = OBJ_MAN_INITIALIZING;
    default_mask_ = new (std::nothrow) sigset_t;
    if (default_mask_ == nullptr) {
      errno = ENOMEM;
      return -1;
    }
    sigfillset(default_mask_);
    state_ = OBJ_MAN_INITIALIZED;
    return 0;
  }
  if (registered_with_object_manager_ == -1) {
    // When registration fails the field stays -1, so a later init() tries again.
    if (register_with_object_manager == 1 &&
        QEL_Object_Manager::at_exit(
            this, ZOT_SINGLETON_MANAGER_CLEANUP_DESTROYER_NAME, nullptr,
            typeid(*this).name()) != 0)
      return -1;
    registered_with_object_manager_ = register_with_object_manager;
    return 1;
  }
  // The choice is final: after init(0), another init(0) gives 1, but init(1) fails with EINVAL.
  if (registered_with_object_manager_ == register_with_object_manager)
    return 1;
  errno = EINVAL;
  return -1;
}

int ZOT_Singleton_Manager::fini() {
  if (the_instance.load() == nullptr || shutting_down_i())
    return state_ == OBJ_MAN_SHUT_DOWN ? 1 : -1;

  // Set before the hooks run, so that a hook calling fini again is turned away with -1 and
  // at_exit_i accepts no new objects.
  state_ = OBJ_MAN_SHUTTING_DOWN;
  if (next_ != nullptr) {
    next_->fini();
    next_ = nullptr;
  }
  exit_info_.call_hooks();
  // Withdraws the framework's hook, which has nothing left to do once this fini has run.
  if (registered_with_object_manager_ == 1)
    QEL_Object_Manager::remove_at_exit(this);

  delete default_mask_;
  default_mask_ = nullptr;
  state_ = OBJ_MAN_SHUT_DOWN;
  // A copy is needed because a failed exchange overwrites its first argument. The slot is cleared
  // only when it holds this manager, so ending a second one leaves the process-wide one in place.
  ZOT_Singleton_Manager *self = this;
  the_instance.compare_exchange_strong(self, nullptr);
  // Must come last, as no member may be touched afterwards. The destructor calls fini once more,
  // which returns at its first check.
  if (dynamically_allocated_)
    delete this;
  return 0;
}

int ZOT_Singleton_Manager::starting_up() {
  ZOT_Singleton_Manager *const manager = the_instance.load();
  // With no manager the answer is 1, which sends singleton creation down the path that registers
  // nothing for clean-up.
  return manager == nullptr ? 1 : manager->starting_up_i();
}

int ZOT_Singleton_Manager::shutting_down() {
  ZOT_Singleton_Manager *const manager = the_instance.load();
  return manager == nullptr ? 1 : manager->shutting_down_i();
}

sigset_t *ZOT_Singleton_Manager::default_mask() {
  // Makes the manager when there is none, unlike starting_up and shutting_down, which only look.
  ZOT_Singleton_Manager *const manager = instance();
  return manager == nullptr ? nullptr : manager->default_mask_;
}

QEL_Thread_Hook *ZOT_Singleton_Manager::thread_hook() {
  ZOT_Singleton_Manager *const manager = instance();
  return manager == nullptr ? nullptr : manager->thread_hook_;
}

QEL_Thread_Hook *ZOT_Singleton_Manager::thread_hook(QEL_Thread_Hook *new_hook) {
  ZOT_Singleton_Manager *const manager = instance();
  if (manager == nullptr)
    return nullptr;
  QEL_Thread_Hook *const old_hook = manager->thread_hook_;
  manager->thread_hook_ = new_hook;
  return old_hook;
}

int ZOT_Singleton_Manager::at_exit_i(void *object,
                                     QEL_CLEANUP_FUNC cleanup_hook, void *param,
                                     const char *name) {
  // Loads the pointer instead of calling instance(), so registering an object never makes a
  // manager.
  ZOT_Singleton_Manager *const manager = the_instance.load();
  if (manager == nullptr || manager->internal_lock_ == nullptr) {
    errno = EAGAIN;
    return -1;
  }
  QEL_Guard<QEL_Recursive_Thread_Mutex> guard(*manager->internal_lock_);
  if (!guard.locked())
    return -1;
  if (manager->shutting_down_i()) {
    errno = EAGAIN;
    return -1;
  }
  // One entry per object, so that its clean-up hook cannot run twice and delete it twice.
  if (manager->exit_info_.find(object)) {
    errno = EEXIST;
    return -1;
  }
  return manager->exit_info_.at_exit_i(object, cleanup_hook, param, name);
}

void ZOT_Singleton_Manager::fini_instance() {
  ZOT_Singleton_Manager *const manager = the_instance.load();
  // May delete the manager, so the pointer must not be used after this call.
  if (manager != nullptr)
    manager->fini();
}

// Both arguments are ignored; the hook acts on whatever the_instance holds when it runs.
extern "C" void ZOT_SINGLETON_MANAGER_CLEANUP_DESTROYER_NAME(void *, void *) {
  ZOT_Singleton_Manager::fini_instance();
}

// After the framework's shut-down ran fini there is no manager left and
// this does nothing.
extern "C" __attribute__((destructor)) void ZOT_SINGLETON_MANAGER_FINI_NAME() {
  ZOT_Singleton_Manager::fini_instance();
}
