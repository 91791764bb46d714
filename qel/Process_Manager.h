#ifndef QEL_PROCESS_MANAGER_H
#define QEL_PROCESS_MANAGER_H

// A table of the child processes a program started, reaped when they end
// (by waiting, or from a reactor's event loop on SIGCHLD) with an exit
// handler told about each.

#include <cstddef>
#include <sys/types.h>

#include <atomic>

#include "qel/Event_Handler.h"
#include "qel/Pipe.h"
#include "qel/Process.h"
#include "qel/Recursive_Thread_Mutex.h"
#include "qel/Thread_Annotations.h"

class QEL_Reactor;
class QEL_Sched_Params;

// A process the manager created itself; it deletes itself when the
// manager lets it go.
class QEL_Managed_Process : public QEL_Process {
public:
  QEL_Managed_Process() = default;
  void unmanage() override;

protected:
  ~QEL_Managed_Process() override = default;
};

class QEL_Process_Manager : public QEL_Event_Handler {
public:
  static constexpr size_t DEFAULT_SIZE = 100;

  // An empty table, then open(size, reactor); a failure is logged.
  explicit QEL_Process_Manager(size_t size = DEFAULT_SIZE,
                               QEL_Reactor *reactor = nullptr);
  // close().
  ~QEL_Process_Manager() override;

  // With a reactor, the manager becomes its SIGCHLD handler and reaps
  // ended children from its event loop. The table grows to `size`. 0, or
  // -1 with errno.
  int open(size_t size = DEFAULT_SIZE, QEL_Reactor *reactor = nullptr);
  // Leaves the reactor, lets every process go (each exit handler gets
  // handle_close, each managed process is deleted) and closes the default
  // exit handler. 0, or -1 when the lock cannot be taken.
  int close();

  // The process-wide manager (a table of 100, no reactor), made on first
  // use and deleted at exit; null with ENOMEM.
  static QEL_Process_Manager *instance();
  // Installs a manager the caller keeps owning; the previous one, which
  // the caller owns from now on.
  static QEL_Process_Manager *instance(QEL_Process_Manager *manager);
  // Deletes the process-wide manager when the framework made it.
  static void close_singleton();
  // The at-exit hook: close_singleton().
  static void cleanup(void *object, void *param);

  // Starts `process` (which stays the caller's) and manages it with
  // `exit_handler`. The child's id; 0 in a child that does not exec; 1,
  // without managing anything, when the options avoid zombies (nothing
  // can be waited for then); -1 with errno (the child may be running when
  // only the table could not grow).
  pid_t spawn(QEL_Process *process, QEL_Process_Options &options,
              QEL_Event_Handler *exit_handler = nullptr);
  // The same with a process of the manager's own.
  pid_t spawn(QEL_Process_Options &options,
              QEL_Event_Handler *exit_handler = nullptr);
  // `n` spawns; `child_pids` (when given) is first filled with -1 and then
  // receives each id. 0, or the first result that was 0 or -1.
  int spawn_n(size_t n, QEL_Process_Options &options,
              pid_t *child_pids = nullptr,
              QEL_Event_Handler *exit_handler = nullptr);

  // Waits for the managed process `pid`, or with 0 for any child (holding
  // the lock meanwhile); the time-out as for QEL_Process::wait. A managed
  // child that ended is told to its exit handler and removed. The child's
  // id, 0 when none ended in time, -1 with errno (also for an unmanaged
  // pid).
  pid_t wait(pid_t pid, const QEL_Time_Value &timeout, int *status = nullptr);
  pid_t wait(pid_t pid, int *status = nullptr);
  // Reaps managed children until none is left (0) or the time is up (the
  // number still managed); -1 on error.
  int wait(const QEL_Time_Value &timeout = QEL_Time_Value::max_time);

  // The exit handler of `pid`, or with -1 the default one for processes
  // without their own; the one replaced gets handle_close(-1, 0). 0, or -1
  // with EINVAL for an unmanaged pid.
  int register_handler(QEL_Event_Handler *handler, pid_t pid = -1);
  // Manages a process started elsewhere. 0, or -1 (EINVAL for a process
  // without an id, EEXIST when it is managed already, ENOMEM).
  int insert_proc(QEL_Process *process,
                  QEL_Event_Handler *exit_handler = nullptr);
  // Lets a managed process go without waiting for it. 0, or -1.
  int remove(pid_t pid);
  // SIGKILL (or `signum`) to a managed process; -1 with EINVAL when it is
  // not managed, else kill's result.
  int terminate(pid_t pid);
  int terminate(pid_t pid, int signum);
  // Scheduling for one managed process, or for all (stopping at the first
  // failure).
  int set_scheduler(const QEL_Sched_Params &params, pid_t pid);
  int set_scheduler_all(const QEL_Sched_Params &params);

  // Grows the table to `size` (never shrinks). 0, or -1 with ENOMEM.
  int resize(size_t size);
  // The table index of `pid`, or -1.
  ssize_t find_proc(pid_t pid);
  // How many processes are managed.
  size_t managed();

  // The event-handler side. SIGCHLD runs handle_signal in signal context,
  // where the reactor may not be called (its notification queue locks and
  // allocates): it writes one byte to the manager's own wake-up pipe, whose
  // read end the reactor watches, and handle_input, in the reactor's event
  // loop, reaps every ended child without blocking.
  int handle_signal(int signum, siginfo_t *info = nullptr,
                    ucontext_t *context = nullptr) override;
  int handle_input(int handle = -1) override;
  // With the signal mask the manager forgets its reactor. 0.
  int handle_close(int handle, unsigned long close_mask) override;

private:
  // Makes the wake-up pipe and registers its read end and SIGCHLD with
  // `reactor`; -1 (nothing registered) on failure.
  int watch(QEL_Reactor *reactor);
  // Undoes watch() on the current reactor.
  void unwatch();

  struct Process_Descriptor {
    QEL_Process *process_;
    QEL_Event_Handler *exit_notify_;
  };

  // Runs action(table index) under the lock for a managed `pid`; -1 with
  // EINVAL when it is not managed.
  template <class ACTION> int with_managed(pid_t pid, ACTION action);
  int append_proc(QEL_Process *process, QEL_Event_Handler *exit_handler)
      QEL_REQUIRES(lock_);
  int remove_proc(size_t index) QEL_REQUIRES(lock_);
  int notify_proc_handler(size_t index, int status) QEL_REQUIRES(lock_);
  ssize_t find_proc_i(pid_t pid) QEL_REQUIRES(lock_);
  int resize_i(size_t size) QEL_REQUIRES(lock_);
  // After waitpid gave `pid`: tells its exit handler and removes it, or
  // logs a child that was not managed.
  void reaped_i(pid_t pid, int status) QEL_REQUIRES(lock_);

  Process_Descriptor *process_table_ QEL_GUARDED_BY(lock_) = nullptr;
  size_t max_process_table_size_ QEL_GUARDED_BY(lock_) = 0;
  size_t current_count_ QEL_GUARDED_BY(lock_) = 0;
  QEL_Event_Handler *default_exit_handler_ QEL_GUARDED_BY(lock_) = nullptr;
  QEL_Recursive_Thread_Mutex lock_;
  // Open while a reactor reaps for the manager; the write end is read in
  // signal context, hence the lock-free copy.
  QEL_Pipe wakeup_;
  std::atomic<int> wakeup_write_{-1};

  static QEL_Process_Manager *instance_;
  static bool delete_instance_;
};

#endif
