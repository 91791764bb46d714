/*
 * Carries a function, its argument, thread flags, logger settings and the service configuration
 * context from the thread that creates an adapter to the one that runs it. The constructor
 * captures these in the creator; in the new thread inherit_log_msg() hands over the settings and
 * run_user_function() deletes the adapter before calling the function. Logging is reached only
 * through process-wide hooks, and a null hook is skipped.
 */
#include "qel/Base_Thread_Adapter.h"

#include "qel/Object_Manager_Base.h"
#include "qel/Service_Config.h"
#include "qel/Thread_Hook.h"

#include <cerrno>
#include <pthread.h>

// Null is a constant initialisation, so even an adapter made by a static constructor finds either
// null or an installed hook here.
QEL_Base_Thread_Adapter::Init_Log_Msg_Hook
    QEL_Base_Thread_Adapter::init_log_msg_hook_ = nullptr;
QEL_Base_Thread_Adapter::Inherit_Log_Msg_Hook
    QEL_Base_Thread_Adapter::inherit_log_msg_hook_ = nullptr;
QEL_Base_Thread_Adapter::Close_Log_Msg_Hook
    QEL_Base_Thread_Adapter::close_log_msg_hook_ = nullptr;
QEL_Base_Thread_Adapter::Sync_Log_Msg_Hook
    QEL_Base_Thread_Adapter::sync_log_msg_hook_ = nullptr;
QEL_Base_Thread_Adapter::Thr_Desc_Log_Msg_Hook
    QEL_Base_Thread_Adapter::thr_desc_log_msg_hook_ = nullptr;
QEL_Base_Thread_Adapter::Release_Log_Msg_Hook
    QEL_Base_Thread_Adapter::release_log_msg_hook_ = nullptr;

// Replaces all six hooks with plain, unlocked stores, so call it while no other thread uses them.
// A null argument removes that hook.
void QEL_Base_Thread_Adapter::set_log_msg_hooks(
    Init_Log_Msg_Hook init_hook, Inherit_Log_Msg_Hook inherit_hook,
    Close_Log_Msg_Hook close_hook, Sync_Log_Msg_Hook sync_hook,
    Thr_Desc_Log_Msg_Hook thr_desc_hook, Release_Log_Msg_Hook release_hook) {
  init_log_msg_hook_ = init_hook;
  inherit_log_msg_hook_ = inherit_hook;
  close_log_msg_hook_ = close_hook;
  sync_log_msg_hook_ = sync_hook;
  thr_desc_log_msg_hook_ = thr_desc_hook;
  release_log_msg_hook_ = release_hook;
}

// Must run in the creating thread, since current() and the init hook are called here to capture
// that thread's context and settings.
QEL_Base_Thread_Adapter::QEL_Base_Thread_Adapter(
    QEL_THR_FUNC user_func, void *arg, QEL_THR_C_FUNC entry_point,
    QEL_OS_Thread_Descriptor *thr_desc, long flags)
    : user_func_(user_func), arg_(arg), entry_point_(entry_point),
      thr_desc_(thr_desc), log_msg_attributes_(),
      ctx_(QEL_Service_Config::current()), flags_(flags) {
  if (init_log_msg_hook_ != nullptr)
    init_log_msg_hook_(log_msg_attributes_);
}

void QEL_Base_Thread_Adapter::prepare_creator_context() {
  (void)QEL_Service_Config::current();
}

QEL_Base_Thread_Adapter::~QEL_Base_Thread_Adapter() {
  // Still set only when no thread took the settings over: the reference to
  // a shared output stream taken for that thread must not keep it alive.
  if (log_msg_attributes_.ostream_refcount_ != nullptr &&
      release_log_msg_hook_ != nullptr)
    release_log_msg_hook_(log_msg_attributes_);
}

void QEL_Base_Thread_Adapter::inherit_log_msg() {
  if (inherit_log_msg_hook_ != nullptr) {
    inherit_log_msg_hook_(thr_desc_, log_msg_attributes_);
    // The new thread's logger holds the stream reference now.
    log_msg_attributes_.ostream_ = nullptr;
    // The destructor tests this count. Left set, it would make the delete in run_user_function()
    // release a reference that the new thread's logger still holds.
    log_msg_attributes_.ostream_refcount_ = nullptr;
  }
  // The new thread starts in its creator's configuration context.
  QEL_Service_Config::current(ctx_);
}

int QEL_Base_Thread_Adapter::close_log_msg() {
  if (close_log_msg_hook_ != nullptr)
    return close_log_msg_hook_();
  return 0;
}

void QEL_Base_Thread_Adapter::sync_log_msg(const char *prog_name) {
  if (sync_log_msg_hook_ != nullptr)
    sync_log_msg_hook_(prog_name);
}

QEL_OS_Thread_Descriptor *QEL_Base_Thread_Adapter::thr_desc_log_msg() {
  if (thr_desc_log_msg_hook_ != nullptr)
    return thr_desc_log_msg_hook_();
  return nullptr;
}

void QEL_Base_Thread_Adapter::apply_cancel_flags(long flags) {
  // Each pair takes effect only when exactly one of its flags is given.
  const long state = flags & (THR_CANCEL_DISABLE | THR_CANCEL_ENABLE);
  if (state == THR_CANCEL_DISABLE || state == THR_CANCEL_ENABLE)
    QEL_OS::thr_setcancelstate(state == THR_CANCEL_DISABLE
                                   ? PTHREAD_CANCEL_DISABLE
                                   : PTHREAD_CANCEL_ENABLE,
                               nullptr);
  // Tested apart from the state, so THR_CANCEL_DISABLE with THR_CANCEL_DEFERRED sets both. Giving
  // both type flags matches neither single value and leaves the type as it is.
  const long type = flags & (THR_CANCEL_DEFERRED | THR_CANCEL_ASYNCHRONOUS);
  if (type == THR_CANCEL_DEFERRED || type == THR_CANCEL_ASYNCHRONOUS)
    QEL_OS::thr_setcanceltype(type == THR_CANCEL_ASYNCHRONOUS
                                  ? PTHREAD_CANCEL_ASYNCHRONOUS
                                  : PTHREAD_CANCEL_DEFERRED,
                              nullptr);
}

// Needs an adapter made with new, and no member may be touched after the delete, hence the local
// copies. Deleting first matters because the user function may end the thread without ever
// returning here.
void *QEL_Base_Thread_Adapter::run_user_function() {
  QEL_THR_FUNC func = user_func_;
  void *arg = arg_;
  long flags = flags_;
  delete this;

  // Cancellation settings belong to the calling thread, so they are applied here, before any user
  // code runs.
  apply_cancel_flags(flags);

  // An installed thread hook takes over the call, and its result becomes the thread's; it is up to
  // start() to run func.
  if (QEL_Thread_Hook *hook = QEL_OS_Object_Manager::thread_hook())
    return hook->start(func, arg);
  return func(arg);
}

// C linkage gives the plain function pointer that thread creation expects. args must have been
// converted to void * from a QEL_Base_Thread_Adapter pointer, as the cast back adjusts no address.
extern "C" void *qel_thread_adapter(void *args) {
  QEL_Base_Thread_Adapter *adapter =
      static_cast<QEL_Base_Thread_Adapter *>(args);
  return adapter->invoke();
}
