#ifndef QEL_BASE_THREAD_ADAPTER_H
#define QEL_BASE_THREAD_ADAPTER_H

// What a new thread carries over from the thread that created it, and the
// one C-linkage entry point through which every thread of the framework
// starts.

#include <iosfwd>

#include "qel/OS_NS_Thread.h"

class QEL_OS_Thread_Descriptor;
class QEL_Service_Gestalt;

// The creator's logger settings, handed to the new thread's logger.
struct QEL_OS_Log_Msg_Attributes {
  std::ostream *ostream_ = nullptr;
  // Reference count of a shared output stream; owned by the logger.
  void *ostream_refcount_ = nullptr;
  unsigned long priority_mask_ = 0;
  bool tracing_enabled_ = false;
  bool restart_ = true;
  int trace_depth_ = 0;
};

extern "C" void *qel_thread_adapter(void *args);

class QEL_Base_Thread_Adapter {
public:
  // Hooks through which this layer reaches the logger; the logger installs
  // them when it is first created, until then they stay null.
  typedef void (*Init_Log_Msg_Hook)(QEL_OS_Log_Msg_Attributes &attributes);
  typedef void (*Inherit_Log_Msg_Hook)(QEL_OS_Thread_Descriptor *thr_desc,
                                       QEL_OS_Log_Msg_Attributes &attributes);
  typedef int (*Close_Log_Msg_Hook)();
  typedef void (*Sync_Log_Msg_Hook)(const char *prog_name);
  typedef QEL_OS_Thread_Descriptor *(*Thr_Desc_Log_Msg_Hook)();
  // Drops what an attributes record holds when no thread inherited it.
  typedef void (*Release_Log_Msg_Hook)(QEL_OS_Log_Msg_Attributes &attributes);

  static Init_Log_Msg_Hook init_log_msg_hook_;
  static Inherit_Log_Msg_Hook inherit_log_msg_hook_;
  static Close_Log_Msg_Hook close_log_msg_hook_;
  static Sync_Log_Msg_Hook sync_log_msg_hook_;
  static Thr_Desc_Log_Msg_Hook thr_desc_log_msg_hook_;
  static Release_Log_Msg_Hook release_log_msg_hook_;

  // Installs all hooks at once (the logger's start-up).
  static void set_log_msg_hooks(Init_Log_Msg_Hook init_hook,
                                Inherit_Log_Msg_Hook inherit_hook,
                                Close_Log_Msg_Hook close_hook,
                                Sync_Log_Msg_Hook sync_hook,
                                Thr_Desc_Log_Msg_Hook thr_desc_hook,
                                Release_Log_Msg_Hook release_hook = nullptr);

  // An adapter whose thread never started (its creation failed) gives back
  // the creator's logger settings it holds.
  virtual ~QEL_Base_Thread_Adapter();

  // Makes sure the calling thread's service-configuration context exists.
  // An adapter records it when made; callers that make adapters under a
  // lock of their own call this first, because making the context takes
  // the static-object lock, which must never be taken under theirs.
  static void prepare_creator_context();

  // Runs in the new thread; its result is the thread's exit value.
  virtual void *invoke() = 0;

  QEL_THR_C_FUNC entry_point() const { return entry_point_; }

  // In the new thread: takes over the creator's logger settings.
  void inherit_log_msg();

  // Closes the calling thread's logger; 0 when no logger is installed.
  static int close_log_msg();
  static void sync_log_msg(const char *prog_name);
  // The calling thread's descriptor as the logger knows it, or null.
  static QEL_OS_Thread_Descriptor *thr_desc_log_msg();

  // Applies the cancellation bits of a creation flag word to the calling
  // thread: of each pair (disable/enable, deferred/asynchronous) only a flag
  // given alone takes effect. A failing native call leaves its error in
  // errno and is otherwise ignored.
  static void apply_cancel_flags(long flags);

protected:
  // The common end of invoke(): copies out the function, argument and
  // flags, deletes the adapter (the function may never return), applies
  // the cancellation flags and runs the function, through the process's
  // thread hook when one is installed.
  void *run_user_function();

  QEL_Base_Thread_Adapter(QEL_THR_FUNC user_func, void *arg,
                          QEL_THR_C_FUNC entry_point = qel_thread_adapter,
                          QEL_OS_Thread_Descriptor *thr_desc = nullptr,
                          long flags = 0);

  QEL_THR_FUNC user_func_;
  void *arg_;
  QEL_THR_C_FUNC entry_point_;
  QEL_OS_Thread_Descriptor *thr_desc_;
  QEL_OS_Log_Msg_Attributes log_msg_attributes_;
  // The creator's current service configuration context.
  QEL_Service_Gestalt *ctx_;
  long flags_;

private:
  QEL_Base_Thread_Adapter(const QEL_Base_Thread_Adapter &) = delete;
  QEL_Base_Thread_Adapter &operator=(const QEL_Base_Thread_Adapter &) = delete;
};

#endif
