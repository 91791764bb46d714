/*
 * Keeps a table of child processes, each paired with an optional exit handler, and collects the
 * children as they end. Spawning adds an entry; reaping one stores its status, calls its handler
 * or the default one, then drops the entry and lets go of the process object. With a reactor,
 * SIGCHLD only writes a byte to a wake-up channel, and the reactor's input upcall does the reaping
 * outside signal context. Without one, callers must use the wait functions. The table and handlers
 * are guarded by one lock.
 */
#include "qel/Process_Manager.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <new>
#include <sys/socket.h>

#include "qel/Guard_T.h"
#include "qel/Log_Macros.h"
#include "qel/OS_Errno.h"
#include "qel/OS_NS_Thread.h"
#include "qel/Object_Manager.h"
#include "qel/QEL.h"
#include "qel/Reactor.h"
#include "qel/Sched_Params.h"

namespace {

// The mutex is recursive because handlers are called with the lock held and may call back into the
// manager on the same thread.
typedef QEL_Guard<QEL_Recursive_Thread_Mutex> Guard;

// The monotonic clock keeps deadlines unaffected by changes to the wall-clock time.
QEL_Time_Value monotonic_now() {
  timespec now;
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return QEL_Time_Value(now);
}

} // namespace

// The object must come from new, and callers must not touch it after this call.
void QEL_Managed_Process::unmanage() {
  delete this;
}

QEL_Process_Manager *QEL_Process_Manager::instance_ = nullptr;
// True only while instance_ was created by instance() itself; a manager supplied by a caller is
// never deleted here.
bool QEL_Process_Manager::delete_instance_ = false;

QEL_Process_Manager::QEL_Process_Manager(size_t size, QEL_Reactor *reactor) {
  if (open(size, reactor) == -1)
    QELIB_LOG(LM_ERROR, "%p\n", "QEL_Process_Manager");
}

QEL_Process_Manager::~QEL_Process_Manager() {
  close();
}

// Each step prepares the next: the channel is open, non-blocking and registered before its write
// handle is published, and SIGCHLD comes last so that the first signal already finds a handle to
// write to.
int QEL_Process_Manager::watch(QEL_Reactor *reactor) {
  this->reactor(reactor);
  if (wakeup_.open() == -1 ||
      QEL::set_flags(wakeup_.read_handle(), O_NONBLOCK) == -1 ||
      QEL::set_flags(wakeup_.write_handle(), O_NONBLOCK) == -1 ||
      reactor->register_handler(wakeup_.read_handle(), this,
                                QEL_Event_Handler::READ_MASK) == -1) {
    const QEL_Errno_Guard keep_reason;
    wakeup_.close();
    this->reactor(nullptr);
    return -1;
  }
  wakeup_write_.store(wakeup_.write_handle());
  if (reactor->register_handler(SIGCHLD, this) == -1) {
    // The clean-up may change errno, so the guard keeps the value from the failed registration for
    // the caller.
    const QEL_Errno_Guard keep_reason;
    unwatch();
    return -1;
  }
  return 0;
}

void QEL_Process_Manager::unwatch() {
  // A local copy is needed because handle_close() clears reactor() when it is given SIGNAL_MASK,
  // while the steps below still use the reactor.
  QEL_Reactor *reactor = this->reactor();
  // Only our own registration goes: the signal table is process-wide.
  QEL_Event_Handler *registered = nullptr;
  if (reactor->handler(SIGCHLD, &registered) == 0 && registered == this)
    reactor->remove_handler(SIGCHLD, nullptr);
  // Withdrawn before the channel closes, so a later handle_signal() sees -1 and does not write to
  // a closed descriptor.
  wakeup_write_.store(-1);
  if (wakeup_.read_handle() != -1)
    reactor->remove_handler(wakeup_.read_handle(),
                            QEL_Event_Handler::READ_MASK |
                                QEL_Event_Handler::DONT_CALL);
  wakeup_.close();
  // A notification still queued must not reach a closed manager.
  reactor->purge_pending_notifications(this);
  this->reactor(nullptr);
}

// A null reactor gives a plain table whose children are collected through wait(). A size no larger
// than the present capacity changes nothing.
int QEL_Process_Manager::open(size_t size, QEL_Reactor *reactor) {
  if (reactor != nullptr && watch(reactor) == -1)
    return -1;
  Guard guard(lock_);
  if (!guard.locked())
    return -1;
  if (size > max_process_table_size_ && resize_i(size) == -1)
    return -1;
  return 0;
}

// Lets go of each entry without itself signalling or waiting for children that still run. A
// repeated call finds an empty table and no default handler, so it does nothing more.
int QEL_Process_Manager::close() {
  if (this->reactor() != nullptr)
    unwatch();

  Guard guard(lock_);
  if (!guard.locked())
    return -1;
  // The count is read again on each pass because handlers called by remove_proc() may change the
  // table; slot 0 is refilled from the end.
  while (current_count_ > 0)
    remove_proc(0);
  delete[] process_table_;
  process_table_ = nullptr;
  max_process_table_size_ = 0;
  if (default_exit_handler_ != nullptr) {
    QEL_Event_Handler *handler = default_exit_handler_;
    default_exit_handler_ = nullptr;
    handler->handle_close(-1, 0);
  }
  return 0;
}

// ---- The process-wide instance -----------------------------------------

QEL_Process_Manager *QEL_Process_Manager::instance() {
  QEL_Static_Object_Guard guard;
  if (!guard.locked())
    return instance_;
  if (instance_ == nullptr) {
    QEL_Process_Manager *manager = new (std::nothrow) QEL_Process_Manager;
    if (manager == nullptr) {
      errno = ENOMEM;
      return nullptr;
    }
    instance_ = manager;
    delete_instance_ = true;
    // Registered only for a manager created here, matching delete_instance_.
    QEL_Object_Manager::at_exit(manager, &QEL_Process_Manager::cleanup, nullptr,
                                "QEL_Process_Manager");
  }
  return instance_;
}

// Swaps in the caller's manager and hands back the previous one, which the caller then owns: its
// exit-time clean-up is cancelled. The new one is not deleted by close_singleton().
QEL_Process_Manager *
QEL_Process_Manager::instance(QEL_Process_Manager *manager) {
  QEL_Static_Object_Guard guard;
  if (!guard.locked())
    return nullptr;
  QEL_Process_Manager *previous = instance_;
  if (previous != nullptr && delete_instance_)
    QEL_Object_Manager::remove_at_exit(previous);
  instance_ = manager;
  delete_instance_ = false;
  return previous;
}

void QEL_Process_Manager::close_singleton() {
  QEL_Static_Object_Guard guard;
  if (!guard.locked())
    return;
  if (delete_instance_) {
    delete_instance_ = false;
    delete instance_;
    instance_ = nullptr;
  }
}

void QEL_Process_Manager::cleanup(void *, void *) {
  close_singleton();
}

// ---- The table -----------------------------------------------------------

template <class ACTION>
int QEL_Process_Manager::with_managed(pid_t pid, ACTION action) {
  Guard guard(lock_);
  if (!guard.locked())
    return -1;
  // The index holds only under the lock, since removal moves entries; the action therefore runs
  // before the guard is released.
  const ssize_t index = find_proc_i(pid);
  if (index == -1) {
    errno = EINVAL;
    return -1;
  }
  return action(static_cast<size_t>(index));
}

int QEL_Process_Manager::resize(size_t size) {
  Guard guard(lock_);
  if (!guard.locked())
    return -1;
  return resize_i(size);
}

// Only grows the table. The new array is filled before the old one is deleted, so a failed
// allocation leaves the table as it was. The caller holds the lock.
int QEL_Process_Manager::resize_i(size_t size) {
  if (size <= max_process_table_size_)
    return 0;
  Process_Descriptor *table = new (std::nothrow) Process_Descriptor[size];
  if (table == nullptr) {
    errno = ENOMEM;
    return -1;
  }
  for (size_t i = 0; i < current_count_; ++i)
    table[i] = process_table_[i];
  delete[] process_table_;
  process_table_ = table;
  max_process_table_size_ = size;
  return 0;
}

int QEL_Process_Manager::append_proc(QEL_Process *process,
                                     QEL_Event_Handler *exit_handler) {
  // Doubling keeps repeated appends cheap: a full table of 8 grows to 16. An empty one starts at
  // DEFAULT_SIZE, since doubling 0 would stay 0.
  if (current_count_ == max_process_table_size_ &&
      resize_i(max_process_table_size_ == 0
                   ? DEFAULT_SIZE
                   : max_process_table_size_ * 2) == -1)
    return -1;
  process_table_[current_count_++] = Process_Descriptor{process, exit_handler};
  return 0;
}

// The lock is released on return, so another thread may move or remove the entry before the caller
// uses the index.
ssize_t QEL_Process_Manager::find_proc(pid_t pid) {
  Guard guard(lock_);
  if (!guard.locked())
    return -1;
  return find_proc_i(pid);
}

ssize_t QEL_Process_Manager::find_proc_i(pid_t pid) {
  for (size_t i = 0; i < current_count_; ++i)
    if (process_table_[i].process_->getpid() == pid)
      return static_cast<ssize_t>(i);
  return -1;
}

size_t QEL_Process_Manager::managed() {
  Guard guard(lock_);
  return current_count_;
}

// Needs the lock and an index below current_count_. Order is not preserved: removing index 0 of
// three entries moves the third into slot 0 and leaves two. The handler is told before unmanage(),
// which may delete the process whose id it is given.
int QEL_Process_Manager::remove_proc(size_t index) {
  Process_Descriptor descriptor = process_table_[index];
  // The slot is filled before any upcall, so the table is whole again
  // when a handler calls back into the manager.
  process_table_[index] = process_table_[--current_count_];
  if (descriptor.exit_notify_ != nullptr)
    descriptor.exit_notify_->handle_close(descriptor.process_->getpid(), 0);
  descriptor.process_->unmanage();
  return 0;
}

int QEL_Process_Manager::notify_proc_handler(size_t index, int status) {
  if (index >= current_count_) {
    QELIB_LOG(LM_DEBUG, "(%P:%t|%T) QEL_Process_Manager::notify_proc_handler: "
                        "unknown/unmanaged process reaped\n");
    return 0;
  }
  Process_Descriptor &descriptor = process_table_[index];
  // Stored before the upcall so that the handler can read the status from the process.
  descriptor.process_->exit_code(status);
  if (descriptor.exit_notify_ != nullptr) {
    // A process's own handler takes precedence over the default one, and its result is ignored; a
    // negative result from the default handler unregisters it.
    descriptor.exit_notify_->handle_exit(descriptor.process_);
  } else if (default_exit_handler_ != nullptr &&
             default_exit_handler_->handle_exit(descriptor.process_) < 0) {
    QEL_Event_Handler *handler = default_exit_handler_;
    default_exit_handler_ = nullptr;
    handler->handle_close(-1, 0);
  }
  return 1;
}

int QEL_Process_Manager::insert_proc(QEL_Process *process,
                                     QEL_Event_Handler *exit_handler) {
  // Ids of 0 and below do not name a single child, so a process that was not started is refused.
  if (process == nullptr || process->getpid() <= 0) {
    errno = EINVAL;
    return -1;
  }
  Guard guard(lock_);
  if (!guard.locked())
    return -1;
  if (find_proc_i(process->getpid()) != -1) {
    errno = EEXIST;
    return -1;
  }
  return append_proc(process, exit_handler);
}

int QEL_Process_Manager::remove(pid_t pid) {
  // with_managed calls back with the lock held, which the analysis cannot
  // see through a lambda.
  return with_managed(pid, [this](size_t index) QEL_NO_THREAD_SAFETY_ANALYSIS {
    return remove_proc(index);
  });
}

// A pid of -1 selects the default handler, any other the handler of that managed process. The
// handler replaced gets handle_close(), unless the same one is registered again.
int QEL_Process_Manager::register_handler(QEL_Event_Handler *handler,
                                          pid_t pid) {
  Guard guard(lock_);
  if (!guard.locked())
    return -1;
  QEL_Event_Handler **slot = &default_exit_handler_;
  if (pid != -1) {
    const ssize_t index = find_proc_i(pid);
    if (index == -1) {
      errno = EINVAL;
      return -1;
    }
    slot = &process_table_[index].exit_notify_;
  }
  QEL_Event_Handler *replaced = *slot;
  *slot = handler;
  if (replaced != nullptr && replaced != handler)
    replaced->handle_close(-1, 0);
  return 0;
}

// ---- Starting processes -----------------------------------------------

pid_t QEL_Process_Manager::spawn(QEL_Process *process,
                                 QEL_Process_Options &options,
                                 QEL_Event_Handler *exit_handler) {
  const pid_t pid = process->spawn(options);
  // With zombie avoidance the id is not known: nothing is left to manage.
  if (pid == 0 || pid == -1 || options.avoid_zombies())
    return pid;
  Guard guard(lock_);
  if (!guard.locked() || append_proc(process, exit_handler) == -1)
    return -1;
  return pid;
}

pid_t QEL_Process_Manager::spawn(QEL_Process_Options &options,
                                 QEL_Event_Handler *exit_handler) {
  QEL_Managed_Process *process = new (std::nothrow) QEL_Managed_Process;
  if (process == nullptr) {
    errno = ENOMEM;
    return -1;
  }
  const pid_t pid = spawn(process, options, exit_handler);
  // In these cases the table does not hold the new object, so it is released here, in a non-exec
  // child too; the guard keeps the errno from spawn.
  if (pid == 0 || pid == -1 || options.avoid_zombies()) {
    const QEL_Errno_Guard keep;
    process->unmanage();
  }
  return pid;
}

int QEL_Process_Manager::spawn_n(size_t n, QEL_Process_Options &options,
                                 pid_t *child_pids,
                                 QEL_Event_Handler *exit_handler) {
  // Preset so the caller can tell which children started: if the third of five fails, two ids are
  // followed by three -1 entries.
  if (child_pids != nullptr)
    for (size_t i = 0; i < n; ++i)
      child_pids[i] = -1;
  for (size_t i = 0; i < n; ++i) {
    const pid_t pid = spawn(options, exit_handler);
    // A child that does not exec must leave the loop at once, or it would start the remaining
    // processes itself. Children already started stay managed.
    if (pid == 0 || pid == -1)
      return pid;
    if (child_pids != nullptr)
      child_pids[i] = pid;
  }
  return 0;
}

// ---- Signals and scheduling of managed processes -------------------------

int QEL_Process_Manager::terminate(pid_t pid) {
  return with_managed(pid,
                      [pid](size_t) { return QEL::terminate_process(pid); });
}

// Only sends the signal; the entry stays in the table until the child is reaped or removed.
int QEL_Process_Manager::terminate(pid_t pid, int signum) {
  return with_managed(pid,
                      [pid, signum](size_t) { return ::kill(pid, signum); });
}

int QEL_Process_Manager::set_scheduler(const QEL_Sched_Params &params,
                                       pid_t pid) {
  return with_managed(pid, [&params, pid](size_t) {
    return QEL_OS::sched_params(params, pid);
  });
}

int QEL_Process_Manager::set_scheduler_all(const QEL_Sched_Params &params) {
  Guard guard(lock_);
  if (!guard.locked())
    return -1;
  // Stops at the first failure; processes before it keep the new parameters.
  for (size_t i = 0; i < current_count_; ++i)
    if (QEL_OS::sched_params(params, process_table_[i].process_->getpid()) ==
        -1)
      return -1;
  return 0;
}

// ---- Reaping --------------------------------------------------------------

void QEL_Process_Manager::reaped_i(pid_t pid, int status) {
  const ssize_t index = find_proc_i(pid);
  if (index == -1) {
    QELIB_LOG(LM_DEBUG, "(%P|%t) oops, reaped unmanaged %d\n",
              static_cast<int>(pid));
    return;
  }
  // The exit handler runs first because remove_proc() may destroy the process object.
  notify_proc_handler(static_cast<size_t>(index), status);
  remove_proc(static_cast<size_t>(index));
}

pid_t QEL_Process_Manager::wait(pid_t pid, int *status) {
  return wait(pid, QEL_Time_Value::max_time, status);
}

// A pid of 0 means any child; a particular pid must be in the table, else ECHILD. A child that
// ended has been through its handler and left the table by the time its id is returned.
pid_t QEL_Process_Manager::wait(pid_t pid, const QEL_Time_Value &timeout,
                                int *status) {
  int local = 0;
  int *st = status != nullptr ? status : &local;
  *st = 0;
  // With a reactor its SIGCHLD registration cuts the sleep short; without
  // one the wait brings its own disposition.
  const bool catch_sigchld = reactor() == nullptr;
  Guard guard(lock_);
  if (!guard.locked())
    return -1;

  pid_t result;
  if (pid != 0) {
    if (find_proc_i(pid) == -1) {
      errno = ECHILD;
      return -1;
    }
    // A particular child is waited for without the lock; the process
    // object is not touched meanwhile, as another thread may reap it.
    guard.release();
    result = QEL_Process::wait_for(pid, timeout, st, catch_sigchld);
    // Taking the lock again may change errno, which must still describe the result of the wait.
    const QEL_Errno_Guard keep;
    guard.acquire();
    if (!guard.locked())
      return -1;
  } else {
    // For waitpid, -1 means any child of this process, so one that is not in the table can be
    // collected too; reaped_i() then just logs it.
    result = QEL_Process::wait_for(-1, timeout, st, catch_sigchld);
  }
  if (result > 0)
    reaped_i(result, *st);
  return result;
}

int QEL_Process_Manager::wait(const QEL_Time_Value &timeout) {
  const bool unlimited = timeout == QEL_Time_Value::max_time;
  // One fixed deadline covers all the children: with 5 seconds in total and a first child ending
  // after 2, the next wait gets 3. max_time is passed on as it is, not added to the clock.
  const QEL_Time_Value deadline =
      unlimited ? QEL_Time_Value::max_time : monotonic_now() + timeout;
  for (;;) {
    if (managed() == 0)
      return 0;
    QEL_Time_Value left = QEL_Time_Value::max_time;
    if (!unlimited) {
      const QEL_Time_Value now = monotonic_now();
      left = now < deadline ? deadline - now : QEL_Time_Value::zero;
    }
    // Once the time is up, this only collects children that have ended.
    const pid_t result = wait(0, left);
    if (result == -1)
      return -1;
    if (result == 0)
      return static_cast<int>(managed());
  }
}

int QEL_Process_Manager::handle_signal(int, siginfo_t *, ucontext_t *) {
  // send() is async-signal-safe; a full pipe already holds a wake-up.
  const int handle = wakeup_write_.load();
  if (handle != -1) {
    const char wake = 0;
    (void)::send(handle, &wake, 1, MSG_DONTWAIT | MSG_NOSIGNAL);
  }
  return 0;
}

int QEL_Process_Manager::handle_input(int handle) {
  if (handle != -1 && handle == wakeup_.read_handle()) {
    // Drained before reaping: a child that ends after this point writes a new byte and causes
    // another upcall, whereas draining afterwards could discard its wake-up.
    char drained[64];
    while (::recv(handle, drained, sizeof drained, MSG_DONTWAIT) > 0) {
    }
  }
  pid_t pid;
  // Pending SIGCHLDs merge, so one wake-up may stand for several children. If three have ended,
  // the first three polls collect them and the fourth returns 0, or -1 when no child is left.
  do
    pid = wait(0, QEL_Time_Value::zero);
  while (pid != 0 && pid != -1);
  return 0;
}

int QEL_Process_Manager::handle_close(int, unsigned long close_mask) {
  // With reactor() cleared, wait() goes back to installing its own SIGCHLD disposition.
  if ((close_mask & QEL_Event_Handler::SIGNAL_MASK) != 0)
    reactor(nullptr);
  return 0;
}
