#ifndef QEL_THREAD_MANAGER_H
#define QEL_THREAD_MANAGER_H

// Creates threads and keeps a table of them, with the group each belongs to
// and the task it runs for: threads can be cancelled, signalled, joined and
// waited for singly, by group, by task or all together, and a joinable
// thread that ended before anybody joined it leaves what a late join needs.

#include <atomic>
#include <cstddef>
#include <sys/types.h>

#include "qel/Condition_Thread_Mutex.h"
#include "qel/Free_List.h"
#include "qel/Guard_T.h"
#include "qel/Thread_Annotations.h"
#include "qel/Thread_Descriptor.h"
#include "qel/Thread_Mutex.h"
#include "qel/Unbounded_Queue.h"

class QEL_Condition_Attributes;
class QEL_Task_Base;
class QEL_Thread_Exit;
template <class TYPE> class QEL_TSS;

constexpr size_t QEL_DEFAULT_THREAD_MANAGER_PREALLOC = 0;
constexpr size_t QEL_DEFAULT_THREAD_MANAGER_LWM = 1;
constexpr size_t QEL_DEFAULT_THREAD_MANAGER_INC = 1;
constexpr size_t QEL_DEFAULT_THREAD_MANAGER_HWM = 25000;

class QEL_Thread_Manager {
public:
  // Bits of a record's state word.
  enum : uint32_t {
    QEL_THR_IDLE = 0x0,
    QEL_THR_SPAWNED = 0x1,
    QEL_THR_RUNNING = 0x2,
    QEL_THR_SUSPENDED = 0x4,
    QEL_THR_CANCELLED = 0x8,
    QEL_THR_TERMINATED = 0x10,
    QEL_THR_JOINING = 0x10000000
  };

  explicit QEL_Thread_Manager(
      size_t prealloc = QEL_DEFAULT_THREAD_MANAGER_PREALLOC,
      size_t lwm = QEL_DEFAULT_THREAD_MANAGER_LWM,
      size_t inc = QEL_DEFAULT_THREAD_MANAGER_INC,
      size_t hwm = QEL_DEFAULT_THREAD_MANAGER_HWM);
  // The zero condition is made with the given attributes.
  explicit QEL_Thread_Manager(
      const QEL_Condition_Attributes &attributes,
      size_t prealloc = QEL_DEFAULT_THREAD_MANAGER_PREALLOC,
      size_t lwm = QEL_DEFAULT_THREAD_MANAGER_LWM,
      size_t inc = QEL_DEFAULT_THREAD_MANAGER_INC,
      size_t hwm = QEL_DEFAULT_THREAD_MANAGER_HWM);
  // close(), then the records, locks and lists go.
  virtual ~QEL_Thread_Manager();

  QEL_Thread_Manager(const QEL_Thread_Manager &) = delete;
  QEL_Thread_Manager &operator=(const QEL_Thread_Manager &) = delete;

  // The process-wide manager, made on first use; null with ENOMEM.
  static QEL_Thread_Manager *instance();
  // Installs a caller-owned manager; returns the previous one.
  static QEL_Thread_Manager *instance(QEL_Thread_Manager *manager);
  // Process shut-down: closes and deletes a manager that instance() made,
  // and the holder of the threads' exit objects.
  static void close_singleton();
  // Records the holder of the threads' exit objects: -1 when one is
  // already recorded.
  static int set_thr_exit(QEL_TSS<QEL_Thread_Exit> *holder);

  // With automatic wait, waits for every thread (abandoning detached ones);
  // otherwise forgets every record. 0, or -1 when the lock fails.
  int close();

  // Every creation returns the group id (-1 asks for a new one), or -1 on
  // failure; threads already created by a group form stay.
  int spawn(QEL_THR_FUNC func, void *arg = nullptr,
            long flags = THR_NEW_LWP | THR_JOINABLE | THR_INHERIT_SCHED,
            QEL_thread_t *thread_id = nullptr,
            QEL_hthread_t *thread_handle = nullptr,
            long priority = QEL_DEFAULT_THREAD_PRIORITY, int grp_id = -1,
            void *stack = nullptr, size_t stack_size = 0,
            const char **thr_name = nullptr);
  int spawn_n(size_t n, QEL_THR_FUNC func, void *arg = nullptr,
              long flags = THR_NEW_LWP | THR_JOINABLE | THR_INHERIT_SCHED,
              long priority = QEL_DEFAULT_THREAD_PRIORITY, int grp_id = -1,
              QEL_Task_Base *task = nullptr,
              QEL_hthread_t thread_handles[] = nullptr, void *stack[] = nullptr,
              size_t stack_size[] = nullptr, const char *thr_name[] = nullptr);
  int spawn_n(QEL_thread_t thread_ids[], size_t n, QEL_THR_FUNC func, void *arg,
              long flags, long priority = QEL_DEFAULT_THREAD_PRIORITY,
              int grp_id = -1, void *stack[] = nullptr,
              size_t stack_size[] = nullptr,
              QEL_hthread_t thread_handles[] = nullptr,
              QEL_Task_Base *task = nullptr, const char *thr_name[] = nullptr);

  // Registers an already running thread (no task): the group id, or -1 when
  // the id is listed already or no record can be had.
  int insert_thr(QEL_thread_t thread_id, QEL_hthread_t thread_handle,
                 int grp_id = -1, long flags = 0);

  // Terminates the calling thread's record (its at-exit hooks run), then
  // ends the thread when asked. 0.
  int exit(void *status = nullptr, bool do_thread_exit = true);
  // What a thread's exit object does when the thread ends: exit(status,
  // false) on `manager`, unless that manager has been destroyed.
  static void exit_if_live(QEL_Thread_Manager *manager, void *status);

  // Joins one thread, also one that ended before the call: 0 with its
  // status, or -1 (not listed, detached, already being joined, or the
  // native error).
  int join(QEL_thread_t thread_id, void **status = nullptr);
  // Joins every joinable thread of the group (task): 0, or -1 at the first
  // failure.
  int wait_grp(int grp_id);
  int wait_task(QEL_Task_Base *task);
  // Waits until every thread has ended (a null time-out: no limit; ETIME
  // and -1 at the deadline), then joins the ended joinable ones. With
  // `abandon_detached_threads` detached threads are forgotten instead.
  int wait(const QEL_Time_Value *timeout = nullptr,
           bool abandon_detached_threads = false,
           bool use_absolute_time = true);

  // Lookups (the find_ forms expect the lock held).
  QEL_Thread_Descriptor *thread_descriptor(QEL_thread_t thread_id);
  QEL_Thread_Descriptor *hthread_descriptor(QEL_hthread_t thread_handle);
  int thread_within(QEL_thread_t thread_id);
  int hthread_within(QEL_hthread_t thread_handle);
  // The calling thread's handle from its own record: 0, or -1 without one.
  int thr_self(QEL_hthread_t &handle);
  QEL_thread_t thr_self();
  // The task the calling thread runs for, or null.
  QEL_Task_Base *task();

  // 1 and the state word, or 0 when the thread is not listed (-1: lock).
  int thr_state(QEL_thread_t thread_id, uint32_t &state);
  int testcancel(QEL_thread_t thread_id);
  int testterminate(QEL_thread_t thread_id);
  int testsuspend(QEL_thread_t thread_id);
  int testresume(QEL_thread_t thread_id);

  // -1 when the thread is not listed.
  int get_grp(QEL_thread_t thread_id, int &grp_id);
  int set_grp(QEL_thread_t thread_id, int grp_id);
  // The group of the task's first record; -1 when the task has no thread.
  int get_grp(QEL_Task_Base *task, int &grp_id);
  int set_grp(QEL_Task_Base *task, int grp_id);

  // Suspension is not supported on this platform: EOPNOTSUPP and -1 with
  // any thread (suspend_all of an empty manager is 0).
  int suspend(QEL_thread_t thread_id);
  int resume(QEL_thread_t thread_id);
  int suspend_grp(int grp_id);
  int resume_grp(int grp_id);
  int suspend_task(QEL_Task_Base *task);
  int resume_task(QEL_Task_Base *task);
  int suspend_all();
  int resume_all();
  // Marks threads cancelled; with `async_cancel` also cancels them natively.
  int cancel(QEL_thread_t thread_id, int async_cancel = 0);
  int cancel_grp(int grp_id, int async_cancel = 0);
  int cancel_task(QEL_Task_Base *task, int async_cancel = 0);
  int cancel_all(int async_cancel = 0);
  // Sends a signal; a thread found to have ended loses its record and the
  // operation reports -1.
  int kill(QEL_thread_t thread_id, int signum);
  int kill_grp(int grp_id, int signum);
  int kill_task(QEL_Task_Base *task, int signum);
  int kill_all(int signum);

  // Each fills the array up to n and returns the entries written (-1:
  // lock). Tasks are listed once each.
  ssize_t thread_all_list(QEL_thread_t thread_ids[], size_t n);
  ssize_t thread_list(QEL_Task_Base *task, QEL_thread_t thread_ids[], size_t n);
  ssize_t hthread_list(QEL_Task_Base *task, QEL_hthread_t handles[], size_t n);
  ssize_t thread_grp_list(int grp_id, QEL_thread_t thread_ids[], size_t n);
  ssize_t hthread_grp_list(int grp_id, QEL_hthread_t handles[], size_t n);
  ssize_t task_all_list(QEL_Task_Base *tasks[], size_t n);
  ssize_t task_list(int grp_id, QEL_Task_Base *tasks[], size_t n);
  int num_threads_in_task(QEL_Task_Base *task);
  int num_tasks_in_group(int grp_id);
  // The number of listed threads.
  size_t count_threads();

  // Whether close() (and so the destructor) waits for the threads.
  bool wait_on_exit() const { return automatic_wait_; }
  void wait_on_exit(bool automatic_wait) { automatic_wait_ = automatic_wait; }

  int run_thread_exit_hooks(int) { return 0; }
  void dump() const {}

protected:
  // The common step of every spawn: takes and locks a record, creates the
  // thread and lists the record (which lets the new thread run on). The
  // record's lock passes from spawn_i to append_thr, beyond the analysis.
  int spawn_i(QEL_THR_FUNC func, void *arg, long flags, QEL_thread_t *thread_id,
              QEL_hthread_t *thread_handle, long priority, int grp_id,
              void *stack, size_t stack_size, QEL_Task_Base *task,
              const char **thr_name)
      QEL_REQUIRES(lock_) QEL_NO_THREAD_SAFETY_ANALYSIS;
  // Fills a record (a new one when `td` is null) and lists it at the front;
  // a record handed in by spawn_i has its descriptor lock released. 0, or
  // -1 with ENOMEM.
  int append_thr(QEL_thread_t thread_id, QEL_hthread_t thread_handle,
                 uint32_t state, int grp_id, QEL_Task_Base *task, long flags,
                 QEL_Thread_Descriptor *td = nullptr)
      QEL_REQUIRES(lock_) QEL_NO_THREAD_SAFETY_ANALYSIS;
  void remove_thr(QEL_Thread_Descriptor *td) QEL_REQUIRES(lock_);
  void remove_thr_all() QEL_REQUIRES(lock_);

  QEL_Thread_Descriptor *find_thread(QEL_thread_t thread_id)
      QEL_REQUIRES(lock_);
  QEL_Thread_Descriptor *find_hthread(QEL_hthread_t thread_handle)
      QEL_REQUIRES(lock_);
  // The first record of the task among the first `limit` ones.
  QEL_Thread_Descriptor *find_task(QEL_Task_Base *task, size_t limit)
      QEL_REQUIRES(lock_);
  // 1 when the thread is listed and any of `bits` is set (`enable`) or none
  // is (not `enable`), else 0; -1 when the lock fails.
  int check_state(uint32_t bits, QEL_thread_t thread_id, int enable = 1);

  // The per-record operations behind the group, task and all forms.
  int suspend_thr(QEL_Thread_Descriptor *td, int = 0);
  int resume_thr(QEL_Thread_Descriptor *td, int = 0);
  int cancel_thr(QEL_Thread_Descriptor *td, int async_cancel = 0);
  int kill_thr(QEL_Thread_Descriptor *td, int signum) QEL_REQUIRES(lock_);
  int join_thr(QEL_Thread_Descriptor *td, int = 0);

private:
  typedef QEL_Guard<QEL_Thread_Mutex> Guard;
  typedef int (QEL_Thread_Manager::*Thread_Op)(QEL_Thread_Descriptor *, int);
  template <class MATCH>
  QEL_Thread_Descriptor *find_first(MATCH matches) QEL_REQUIRES(lock_);
  // The calling thread's record in this table, or null.
  QEL_Thread_Descriptor *find_self() QEL_REQUIRES(lock_);
  // Terminates the calling thread's record, if it has one in this table;
  // returns the logger the record kept, for the caller to delete. A frame
  // of its own, left before exit() ends the thread.
  QEL_Log_Msg *terminate_self();
  // exit() on the calling thread's record; the lock is held on entry and
  // normally on return, and released while the at-exit hooks run. Whether
  // it is given up depends on the record, which the analysis cannot follow.
  QEL_Log_Msg *terminate(QEL_Thread_Descriptor *td, Guard &guard)
      QEL_REQUIRES(lock_) QEL_NO_THREAD_SAFETY_ANALYSIS;
  // Lists an ended joinable thread for a later join.
  void keep_terminated(const QEL_Thread_Descriptor &td) QEL_REQUIRES(lock_);
  // Applies `op` to every record that `matches` and removes the records
  // found dead meanwhile; -1 when any application failed.
  template <class MATCH> int apply_to(MATCH matches, Thread_Op op, int arg);
  // Applies `op` to the one record with that id; ENOENT and -1 without it.
  int apply_to_one(QEL_thread_t thread_id, Thread_Op op, int arg);
  void remove_queued() QEL_REQUIRES(lock_);
  // Copies the joinable records that `matches` (and takes the ended ones)
  // and joins them all outside the lock.
  template <class MATCH> int wait_for(MATCH matches);
  template <class MATCH, class ITEM>
  ssize_t list_threads(MATCH matches, ITEM item, size_t n);
  template <class MATCH>
  ssize_t list_tasks(MATCH matches, QEL_Task_Base *tasks[], size_t n);

  // The process-wide list of live managers, so that a thread outliving its
  // manager does not report to it.
  void enlist();
  void delist();

  QEL_Thread_Record_List<QEL_Thread_Descriptor>
      thr_table_ QEL_GUARDED_BY(lock_);
  QEL_Thread_Record_List<QEL_Thread_Descriptor_Base>
      terminated_thr_list_ QEL_GUARDED_BY(lock_);
  QEL_Unbounded_Queue<QEL_Thread_Descriptor *>
      thr_to_be_removed_ QEL_GUARDED_BY(lock_);
  int grp_id_ QEL_GUARDED_BY(lock_) = 1;
  bool automatic_wait_ = true;
  QEL_Thread_Mutex lock_;
  QEL_Condition_Thread_Mutex zero_cond_;
  QEL_Locked_Free_List<QEL_Thread_Descriptor, QEL_Thread_Mutex>
      thread_desc_freelist_;
  // Exits in progress through exit_if_live; the destructor waits for them.
  int reporting_exits_ QEL_GUARDED_BY(lock_) = 0;
  QEL_Thread_Manager *live_next_ = nullptr;
  QEL_Thread_Manager *live_prev_ = nullptr;

  friend class QEL_Thread_Exit;
  static std::atomic<QEL_Thread_Manager *> thr_mgr_;
  static bool delete_thr_mgr_;
  static std::atomic<QEL_TSS<QEL_Thread_Exit> *> thr_exit_;
};

#endif
