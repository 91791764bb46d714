#ifndef ZOT_SINGLETON_MANAGER_H
#define ZOT_SINGLETON_MANAGER_H

// The manager of the broker's process-wide singletons. They are kept apart
// from the framework's own at-exit list so that the broker's objects go
// first, newest first, when the framework's object manager shuts down or
// when libZOT is unloaded, whichever comes first.

#include <atomic>
#include <csignal>

#include "qel/Cleanup.h"
#include "qel/Object_Manager_Base.h"
#include "qel/Thread_Annotations.h"

class QEL_Recursive_Thread_Mutex;
class QEL_Thread_Hook;

class ZOT_Singleton_Manager : public QEL_Object_Manager_Base {
public:
  // Becomes the process-wide manager when there is none, and reaches the
  // initialised state (ENOMEM and no further step when its lock cannot be
  // made).
  ZOT_Singleton_Manager();
  ~ZOT_Singleton_Manager() override;

  // Registers with the framework's object manager the first time (1 when
  // already decided, -1 on failure).
  int init() override;
  // -1 (decide later), 0 (do not register) or 1 (register); see init().
  int init(int register_with_object_manager);
  // Runs the registered hooks, newest first: 0, 1 when already shut down,
  // -1 while another fini runs.
  int fini() override QEL_NO_THREAD_SAFETY_ANALYSIS;

  // The process-wide manager, made on first use; null with ENOMEM.
  static ZOT_Singleton_Manager *instance();
  // Finalises the process-wide manager when there is one (none is made).
  static void fini_instance();

  // Both 1 when there is no manager.
  static int starting_up();
  static int shutting_down();

  // Every signal.
  static sigset_t *default_mask();
  static QEL_Thread_Hook *thread_hook();
  // Installs `new_hook`; returns the previous one.
  static QEL_Thread_Hook *thread_hook(QEL_Thread_Hook *new_hook);

  // Registers `object` with the process-wide manager: 0, or -1 with EAGAIN
  // (shutting down or no manager), EEXIST (already registered) or ENOMEM.
  static int at_exit_i(void *object, QEL_CLEANUP_FUNC cleanup_hook, void *param,
                       const char *name);

private:
  sigset_t *default_mask_ = nullptr;
  QEL_Thread_Hook *thread_hook_ = nullptr;
  QEL_Recursive_Thread_Mutex *internal_lock_ = nullptr;
  // Registrations come under the internal lock; fini runs the list without
  // it, at shut-down, when no other thread uses the broker.
  QEL_OS_Exit_Info exit_info_ QEL_GUARDED_BY(*internal_lock_);
  // -1 until the first init() decides, then 0 or 1.
  int registered_with_object_manager_ = -1;

  static std::atomic<ZOT_Singleton_Manager *> the_instance;
};

namespace ZOT {
namespace details {
// Counts the clean-ups of per-thread singletons, so that a thread that
// keeps its object at hand knows when that object is no longer the one.
extern std::atomic<unsigned> tss_singleton_generation;
} // namespace details
} // namespace ZOT

#define ZOT_SINGLETON_MANAGER_CLEANUP_DESTROYER_NAME                           \
  ZOT_Singleton_Manager_cleanup_destroyer
#define ZOT_SINGLETON_MANAGER_FINI_NAME ZOT_Singleton_Manager_fini

// The framework's at-exit hook of the manager: finalises the process-wide
// manager when there is one.
extern "C" void ZOT_SINGLETON_MANAGER_CLEANUP_DESTROYER_NAME(void *, void *);
// The same, run by the dynamic loader when libZOT is unloaded or the
// process ends.
extern "C" void ZOT_SINGLETON_MANAGER_FINI_NAME();

#endif // ZOT_SINGLETON_MANAGER_H
