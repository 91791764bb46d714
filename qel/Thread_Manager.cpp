/*
 * Starts threads, keeps a record of those still running, and lets callers signal, list, wait for
 * and join them. Spawning locks a recycled record, starts the thread, then lists the record in the
 * table. When the thread reports its exit, its hooks run and the record leaves the table; a
 * joinable thread that no joiner has claimed leaves a small copy in the terminated list. lock_
 * guards these lists, while a record's own lock covers what it shares with its thread. Joiners
 * claim a thread under lock_ and join it after unlocking, because an ending thread needs lock_ to
 * report.
 */
#include "qel/Thread_Manager.h"

#include <cerrno>
#include <ctime>
#include <new>
#include <pthread.h>

#include "qel/Log_Msg.h"
#include "qel/OS_Errno.h"
#include "qel/Object_Manager.h"
#include "qel/Optional_Guard.h"
#include "qel/Thread_Adapter.h"
#include "qel/Thread_Exit.h"

// Stored with release order and read with acquire order in instance(), so a thread that sees the
// pointer also sees the finished object behind it.
std::atomic<QEL_Thread_Manager *> QEL_Thread_Manager::thr_mgr_{nullptr};
// True while thr_mgr_ holds a manager that instance() created itself, which is the case where
// close_singleton() has to delete it.
bool QEL_Thread_Manager::delete_thr_mgr_ = false;
// Goes from null to a holder once, in set_thr_exit(), and is not cleared again here.
std::atomic<QEL_TSS<QEL_Thread_Exit> *> QEL_Thread_Manager::thr_exit_{nullptr};

namespace {

// The managers that exist, so that the exit object of a thread that outlived
// its manager does not report to freed memory. Written by constructors and
// destructors (write side), read by every reporting exit (read side).
QEL_rwlock_t live_managers_lock = PTHREAD_RWLOCK_INITIALIZER;
// Head of a doubly linked list that runs through live_prev_ and live_next_ of the managers
// themselves, so joining or leaving it needs no allocation and cannot fail for lack of memory.
QEL_Thread_Manager *live_managers = nullptr;

// Whether a joinable thread has ended. glibc's pthread_kill reports success
// for a thread that has ended but was not joined yet, so a signal tells
// nothing. The kernel clears the thread id kept in the handle when the
// thread ends, and pthread_getcpuclockid reads that id, failing with ESRCH
// once it is gone. Only asked about joinable threads, whose handles stay
// valid until they are joined.
bool has_ended(QEL_hthread_t handle) {
  // Filled in by the call but not used: the return code alone is the answer.
  clockid_t clock;
  return pthread_getcpuclockid(handle, &clock) == ESRCH;
}

// Makes the calling thread's logger forget `td`. `parked` is the logger the
// record kept, if any (the thread's own, its thread key already cleared).
void detach_log_msg(QEL_Thread_Descriptor *td, QEL_Log_Msg *parked) {
  QEL_Log_Msg *logger = parked;
  // Without a parked logger the thread's own one is used, but instance() is called only when
  // exists() says there is one.
  if (logger == nullptr && QEL_Log_Msg::exists())
    logger = QEL_Log_Msg::instance();
  // A logger that names a different record, for example one of a second manager, keeps it.
  if (logger != nullptr && logger->thr_desc() == td)
    logger->thr_desc(nullptr);
}

} // namespace

// ------------------------------------------------------------ life cycle

QEL_Thread_Manager::QEL_Thread_Manager(size_t prealloc, size_t lwm, size_t inc,
                                       size_t hwm)
    : zero_cond_(lock_), thread_desc_freelist_(QEL_FREE_LIST_ALWAYS_ALLOC,
                                               prealloc, lwm, hwm, inc) {
  // Done in the body, after the members are built, because from here on an exiting thread can find
  // this manager and take its lock.
  enlist();
}

QEL_Thread_Manager::QEL_Thread_Manager(
    const QEL_Condition_Attributes &attributes, size_t prealloc, size_t lwm,
    size_t inc, size_t hwm)
    : zero_cond_(lock_, attributes),
      thread_desc_freelist_(QEL_FREE_LIST_ALWAYS_ALLOC, prealloc, lwm, hwm,
                            inc) {
  enlist();
}

// The order matters. close() waits for the threads or forgets them, delist() then stops new exit
// reports and waits for those under way, and only after that are the remaining records freed, when
// no reporting exit can still be using them.
QEL_Thread_Manager::~QEL_Thread_Manager() {
  close();
  delist();
  Guard guard(lock_);
  remove_thr_all();
  while (QEL_Thread_Descriptor_Base *ended = terminated_thr_list_.pop_front())
    delete ended;
}

void QEL_Thread_Manager::enlist() {
  QEL_OS::rw_wrlock(&live_managers_lock);
  // The new manager goes in at the head; its own live_prev_ stays null, which is how delist()
  // recognises the head.
  live_next_ = live_managers;
  if (live_managers != nullptr)
    live_managers->live_prev_ = this;
  live_managers = this;
  QEL_OS::rw_unlock(&live_managers_lock);
}

void QEL_Thread_Manager::delist() {
  QEL_OS::rw_wrlock(&live_managers_lock);
  // A null live_prev_ means this manager is the head, so the head pointer moves on instead. With
  // A, B, C listed and A leaving, live_managers becomes B and B's live_prev_ becomes null.
  if (live_prev_ != nullptr)
    live_prev_->live_next_ = live_next_;
  else
    live_managers = live_next_;
  if (live_next_ != nullptr)
    live_next_->live_prev_ = live_prev_;
  QEL_OS::rw_unlock(&live_managers_lock);

  // Exits that found this manager before it left the list finish first.
  Guard guard(lock_);
  // zero_cond_ serves two conditions, an empty table and no reporting exits, so a wakeup may be
  // meant for the other one and the count is tested again after each wait.
  while (guard.locked() && reporting_exits_ > 0)
    zero_cond_.wait();
}

QEL_Thread_Manager *QEL_Thread_Manager::instance() {
  // The common case costs one atomic load and takes no lock.
  QEL_Thread_Manager *manager = thr_mgr_.load(std::memory_order_acquire);
  if (manager != nullptr)
    return manager;
  QEL_Static_Object_Guard guard;
  if (!guard.locked())
    return nullptr;
  // Looked at again under the guard, since another thread may have created the manager between the
  // first load and the lock. The guard already gives the ordering, so a relaxed load is enough.
  manager = thr_mgr_.load(std::memory_order_relaxed);
  if (manager == nullptr) {
    manager = new (std::nothrow) QEL_Thread_Manager;
    if (manager == nullptr) {
      errno = ENOMEM;
      return nullptr;
    }
    delete_thr_mgr_ = true;
    thr_mgr_.store(manager, std::memory_order_release);
  }
  return manager;
}

// Replaces the shared manager and hands the previous one back. Ownership moves to the caller for
// both: with delete_thr_mgr_ cleared, close_singleton() deletes neither, even if the previous one
// had been created by instance().
QEL_Thread_Manager *QEL_Thread_Manager::instance(QEL_Thread_Manager *manager) {
  QEL_Static_Object_Guard guard;
  QEL_Thread_Manager *previous = thr_mgr_.exchange(manager);
  delete_thr_mgr_ = false;
  return previous;
}

void QEL_Thread_Manager::close_singleton() {
  QEL_Static_Object_Guard guard;
  if (!guard.locked())
    return;
  if (delete_thr_mgr_) {
    // The pointer is cleared before the manager is closed, so the lock-free path of instance()
    // stops handing out an object that is about to be deleted.
    if (QEL_Thread_Manager *manager = thr_mgr_.exchange(nullptr)) {
      manager->close();
      delete manager;
    }
    delete_thr_mgr_ = false;
  }
  QEL_Thread_Exit::cleanup(thr_exit_.load(std::memory_order_acquire));
}

int QEL_Thread_Manager::set_thr_exit(QEL_TSS<QEL_Thread_Exit> *holder) {
  QEL_TSS<QEL_Thread_Exit> *none = nullptr;
  // The first holder wins. A later call finds a non-null pointer, changes nothing and returns -1,
  // which leaves its holder with the caller.
  return thr_exit_.compare_exchange_strong(none, holder) ? 0 : -1;
}

int QEL_Thread_Manager::close() {
  // Waits without a time limit for the joinable threads, and drops detached ones from the table
  // instead of waiting for them.
  if (automatic_wait_)
    return wait(nullptr, true, true);
  Guard guard(lock_);
  if (!guard.locked())
    return -1;
  // Without automatic waiting the threads run on; just their records leave the table, and any
  // thread blocked in wait() is woken once it is empty.
  remove_thr_all();
  return 0;
}

// ------------------------------------------------------------ creation

int QEL_Thread_Manager::spawn(QEL_THR_FUNC func, void *arg, long flags,
                              QEL_thread_t *thread_id,
                              QEL_hthread_t *thread_handle, long priority,
                              int grp_id, void *stack, size_t stack_size,
                              const char **thr_name) {
  QEL_Base_Thread_Adapter::prepare_creator_context();
  // Held until the record is listed, so the group number, the new thread and its table entry
  // appear to other callers as one step.
  Guard guard(lock_);
  if (!guard.locked())
    return -1;
  // -1 asks for a new group. With grp_id_ at 4 the thread gets group 4 and the counter moves to 5;
  // the number stays used up even if the spawn then fails.
  if (grp_id == -1)
    grp_id = grp_id_++;
  // An explicit priority would have no effect while the thread inherits its creator's scheduling,
  // so that flag is dropped.
  if (priority != QEL_DEFAULT_THREAD_PRIORITY)
    flags &= ~THR_INHERIT_SCHED;
  if (spawn_i(func, arg, flags, thread_id, thread_handle, priority, grp_id,
              stack, stack_size, nullptr, thr_name) == -1)
    return -1;
  return grp_id;
}

int QEL_Thread_Manager::spawn_n(size_t n, QEL_THR_FUNC func, void *arg,
                                long flags, long priority, int grp_id,
                                QEL_Task_Base *task,
                                QEL_hthread_t thread_handles[], void *stack[],
                                size_t stack_size[], const char *thr_name[]) {
  return spawn_n(nullptr, n, func, arg, flags, priority, grp_id, stack,
                 stack_size, thread_handles, task, thr_name);
}

int QEL_Thread_Manager::spawn_n(QEL_thread_t thread_ids[], size_t n,
                                QEL_THR_FUNC func, void *arg, long flags,
                                long priority, int grp_id, void *stack[],
                                size_t stack_size[],
                                QEL_hthread_t thread_handles[],
                                QEL_Task_Base *task, const char *thr_name[]) {
  QEL_Base_Thread_Adapter::prepare_creator_context();
  Guard guard(lock_);
  if (!guard.locked())
    return -1;
  // Picked once before the loop, so the n threads share one new group instead of getting one each.
  if (grp_id == -1)
    grp_id = grp_id_++;
  for (size_t i = 0; i < n; ++i) {
    // The first failure ends the loop with -1. Threads started before it keep running and stay in
    // the table under grp_id, so with n = 5 and a failure at i = 3, three threads exist.
    if (spawn_i(func, arg, flags, thread_ids ? &thread_ids[i] : nullptr,
                thread_handles ? &thread_handles[i] : nullptr, priority, grp_id,
                stack ? stack[i] : nullptr, stack_size ? stack_size[i] : 0,
                task, thr_name ? &thr_name[i] : nullptr) == -1)
      return -1;
  }
  return grp_id;
}

// Callers hold lock_. Takes a record, starts the thread on it and lists it; on failure both the
// record and the adapter are freed and errno tells why.
int QEL_Thread_Manager::spawn_i(QEL_THR_FUNC func, void *arg, long flags,
                                QEL_thread_t *thread_id,
                                QEL_hthread_t *thread_handle, long priority,
                                int grp_id, void *stack, size_t stack_size,
                                QEL_Task_Base *task, const char **thr_name) {
  QEL_Thread_Descriptor *td = thread_desc_freelist_.remove();
  // A record without its own lock is as useless as none, since the handshake with the new thread
  // depends on that lock. Deleting null is harmless, so both cases share this path.
  if (td == nullptr || td->sync_ == nullptr) {
    delete td;
    errno = ENOMEM;
    return -1;
  }
  // Hooks a thread that ended unreported left behind.
  while (td->at_exit_list_ != nullptr)
    td->at_pop(false);
  // A recycled record can still carry values of its last thread. The state matters in particular:
  // append_thr() only adds bits, so an old terminated or joining bit would otherwise stick to the
  // new thread.
  td->flags_ = 0;
  td->thr_id_ = QEL_thread_t();
  td->thr_handle_ = QEL_hthread_t();
  td->grp_id_ = 0;
  td->thr_state_ = QEL_THR_IDLE;
  td->task_ = nullptr;

  // Held until the record is in the table: the new thread waits for it
  // before it runs anything of its own.
  td->sync_->acquire();
  td->log_msg_ = nullptr;
  td->terminated_ = false;
  // The new thread's logger will name the record.
  td->thread_holds_ = true;

  // A thread the manager will never join is created detached, or its stack
  // would never be given back.
  if (QEL_Thread_Descriptor_Base::is_detached(flags))
    flags |= THR_DETACHED;

  // Tells the new thread which manager and record it belongs to. It gets the flags after the
  // change above, so both sides agree on whether the thread is detached.
  QEL_Thread_Adapter *adapter = new (std::nothrow)
      QEL_Thread_Adapter(func, arg, qel_thread_adapter, this, td, flags);
  if (adapter == nullptr) {
    td->sync_->release();
    delete td;
    errno = ENOMEM;
    return -1;
  }

  QEL_thread_t id;
  QEL_hthread_t handle;
  // Because lock_ is held across this call, even a thread that ends at once cannot report its exit
  // before append_thr() has listed its record.
  if (QEL_OS::thr_create(func, arg, flags, &id, &handle, priority, stack,
                         stack_size, adapter, thr_name) == -1) {
    // Unlocking and freeing could overwrite errno, and the caller needs the value left by the
    // failed creation.
    QEL_Errno_Guard keep;
    td->sync_->release();
    delete adapter;
    delete td;
    return -1;
  }
  if (thread_id != nullptr)
    *thread_id = id;
  if (thread_handle != nullptr)
    *thread_handle = handle;
  // Releases the record's lock as its last step, which lets the new thread go on.
  return append_thr(id, handle, QEL_THR_SPAWNED, grp_id, task, flags, td);
}

int QEL_Thread_Manager::append_thr(QEL_thread_t thread_id,
                                   QEL_hthread_t thread_handle, uint32_t state,
                                   int grp_id, QEL_Task_Base *task, long flags,
                                   QEL_Thread_Descriptor *td) {
  // A null td means the thread was not started here but registered by insert_thr(), so a record is
  // made for it and there is no lock to hand over.
  const bool spawned = td != nullptr;
  if (!spawned) {
    td = new (std::nothrow) QEL_Thread_Descriptor;
    if (td == nullptr) {
      errno = ENOMEM;
      return -1;
    }
  }
  td->thr_id_ = thread_id;
  td->thr_handle_ = thread_handle;
  td->grp_id_ = grp_id;
  td->task_ = task;
  td->flags_ = flags;
  // Added to the bits already there, which for a spawned thread is the idle state set by
  // spawn_i().
  td->thr_state_ |= state;
  // A record made here is not shared yet; a spawned one is locked.
  td->tm_ = this;
  // New records go to the front, so walks over the table meet the youngest thread first.
  thr_table_.push_front(td);
  if (spawned)
    td->sync_->release();
  return 0;
}

int QEL_Thread_Manager::insert_thr(QEL_thread_t thread_id,
                                   QEL_hthread_t thread_handle, int grp_id,
                                   long flags) {
  // Refuses an id that is already in the table, because lookups stop at the first match and a
  // second record for the same thread would never be found by id.
  Guard guard(lock_);
  if (!guard.locked() || find_thread(thread_id) != nullptr)
    return -1;
  if (grp_id == -1)
    grp_id = grp_id_++;
  if (append_thr(thread_id, thread_handle, QEL_THR_SPAWNED, grp_id, nullptr,
                 flags) == -1)
    return -1;
  return grp_id;
}

// ------------------------------------------------------------ records

void QEL_Thread_Manager::remove_thr(QEL_Thread_Descriptor *td) {
  if (td->next_ != nullptr)
    thr_table_.unlink(td);
  bool unused;
  {
    QEL_Optional_Guard<QEL_Thread_Mutex> guard(td->sync_);
    // A null tm_ tells the thread that its record was dropped. It is set in the same locked
    // section that reads thread_holds_, so manager and thread cannot both decide to free the
    // record, nor both leave it.
    td->tm_ = nullptr;
    unused = !td->thread_holds_;
  }
  // A record its thread still refers to is freed when the thread lets go.
  if (unused)
    thread_desc_freelist_.add(td);
  if (thr_table_.is_empty())
    zero_cond_.broadcast();
}

void QEL_Thread_Manager::remove_thr_all() {
  // Starts again from the front each time, since remove_thr() may already have recycled the record
  // just handled.
  while (QEL_Thread_Descriptor *td = thr_table_.first())
    remove_thr(td);
}

// Callers drain the queue before they release lock_, so it holds no record that someone else could
// free in the meantime. errno is kept because the operation that filled the queue may have set it.
void QEL_Thread_Manager::remove_queued() {
  QEL_Errno_Guard keep;
  QEL_Thread_Descriptor *td = nullptr;
  while (thr_to_be_removed_.dequeue_head(td) == 0)
    remove_thr(td);
}

// Returns the first record that satisfies the predicate, or null. Callers hold lock_, and the
// result is valid only while they do or while the thread is known to stay listed.
template <class MATCH>
QEL_Thread_Descriptor *QEL_Thread_Manager::find_first(MATCH matches) {
  for (QEL_Thread_Descriptor *td = thr_table_.first(); td != nullptr;
       td = thr_table_.next(td))
    if (matches(*td))
      return td;
  return nullptr;
}

QEL_Thread_Descriptor *QEL_Thread_Manager::find_thread(QEL_thread_t id) {
  return find_first([id](const QEL_Thread_Descriptor &td) {
    return QEL_OS::thr_equal(td.thr_id_, id) != 0;
  });
}

QEL_Thread_Descriptor *QEL_Thread_Manager::find_hthread(QEL_hthread_t handle) {
  return find_first([handle](const QEL_Thread_Descriptor &td) {
    return QEL_OS::thr_equal(td.thr_handle_, handle) != 0;
  });
}

// Looks at no more than limit records from the front; with the table's size as limit that is the
// whole table.
QEL_Thread_Descriptor *QEL_Thread_Manager::find_task(QEL_Task_Base *task,
                                                     size_t limit) {
  QEL_Thread_Descriptor *td = thr_table_.first();
  for (size_t i = 0; i < limit && td != nullptr; ++i, td = thr_table_.next(td))
    if (td->task_ == task)
      return td;
  return nullptr;
}

QEL_Thread_Descriptor *QEL_Thread_Manager::find_self() {
  // A thread this manager spawned finds its record through its logger at
  // once; any other is looked up by id.
  if (QEL_Log_Msg::exists()) {
    QEL_Thread_Descriptor *td = static_cast<QEL_Thread_Descriptor *>(
        QEL_Log_Msg::instance()->thr_desc());
    // The logger may name a record of another manager, or one already dropped from this table, so
    // tm_ decides. It is read under the record's lock because remove_thr() clears it there.
    if (td != nullptr) {
      QEL_Optional_Guard<QEL_Thread_Mutex> guard(td->sync_);
      if (td->tm_ == this)
        return td;
    }
  }
  return find_thread(QEL_OS::thr_self());
}

// ------------------------------------------------------------ ending

int QEL_Thread_Manager::exit(void *status, bool do_thread_exit) {
  // The thread's last logger goes outside the manager's lock.
  delete terminate_self();
  // Optional, so that a thread which is already on its way out, as in exit_if_live(), can report
  // without starting a second native exit.
  if (do_thread_exit)
    QEL_OS::thr_exit(status);
  return 0;
}

// Ends the calling thread's record and returns the logger it kept, which the caller must delete.
// Null means there was no such logger, the thread is not managed here, or it has reported before.
QEL_Log_Msg *QEL_Thread_Manager::terminate_self() {
  Guard guard(lock_);
  if (!guard.locked())
    return nullptr;
  QEL_Thread_Descriptor *td = find_self();
  return td != nullptr ? terminate(td, guard) : nullptr;
}

// Entered with lock_ held through guard, which may be released and taken again on the way. The
// record may be freed before this returns.
QEL_Log_Msg *QEL_Thread_Manager::terminate(QEL_Thread_Descriptor *td,
                                           Guard &guard) {
  QEL_Log_Msg *parked = nullptr;
  bool pinned = false;
  {
    QEL_Optional_Guard<QEL_Thread_Mutex> record(td->sync_);
    // A thread can report twice, once by calling exit() itself and again when its exit object
    // runs. The second report stops here, so the hooks run once.
    if (td->terminated_)
      return nullptr;
    td->terminated_ = true;
    parked = td->log_msg_;
    td->log_msg_ = nullptr;
    // While the hooks run without the manager's lock, the record stays
    // alive even if another thread drops it from the table.
    pinned = record.locked();
    if (pinned)
      td->thread_holds_ = true;
  }

  // The hooks run the task's close() and may call back into this manager.
  if (pinned)
    guard.release();
  // Without a pin nothing would keep the record alive once lock_ is free, so in that case the
  // hooks run with lock_ still held.
  td->do_at_exit();
  detach_log_msg(td, parked);
  // If the lock cannot be taken again the table must not be touched, so the thread just gives up
  // its hold on the record.
  if (pinned && guard.acquire() == -1) {
    td->release_thread();
    return parked;
  }

  bool listed;
  {
    QEL_Optional_Guard<QEL_Thread_Mutex> record(td->sync_);
    // The table may have changed while lock_ was free, for example through a wait() that forgot
    // detached threads. A cleared tm_ shows it. If the record is still listed, dropping the hold
    // lets remove_thr() recycle it below.
    listed = td->tm_ == this;
    if (listed)
      td->thread_holds_ = false;
  }
  if (!listed) {
    // Dropped from the table meanwhile: nobody else frees it now.
    td->release_thread();
    return parked;
  }
  // A joiner that set the joining bit already has the handle, and a detached thread cannot be
  // joined. In both cases a terminated copy would lead to a wrong second join, so none is kept.
  if ((td->thr_state_ & QEL_THR_JOINING) == 0 && !td->is_detached()) {
    td->thr_state_ |= QEL_THR_TERMINATED;
    keep_terminated(*td);
  }
  remove_thr(td);
  return parked;
}

// Copies the base part of the record, since the full one is about to be recycled. If memory runs
// out, errno is set and no copy is kept.
void QEL_Thread_Manager::keep_terminated(const QEL_Thread_Descriptor &td) {
  QEL_Thread_Descriptor_Base *ended =
      new (std::nothrow) QEL_Thread_Descriptor_Base;
  if (ended == nullptr) {
    errno = ENOMEM;
    return;
  }
  ended->copy_base(td);
  terminated_thr_list_.push_back(ended);
}

// Reports the calling thread's exit to a manager that may have been destroyed. The pointer is
// compared with the live list before it is followed.
void QEL_Thread_Manager::exit_if_live(QEL_Thread_Manager *manager,
                                      void *status) {
  bool live = false;
  QEL_OS::rw_rdlock(&live_managers_lock);
  for (QEL_Thread_Manager *m = live_managers; m != nullptr; m = m->live_next_)
    if (m == manager) {
      live = true;
      Guard guard(manager->lock_);
      // Counted while the list is still read-locked. A destructor in delist() therefore either
      // unlinked the manager before this search, or gets the write lock later and sees the count,
      // and waits.
      ++manager->reporting_exits_;
      break;
    }
  QEL_OS::rw_unlock(&live_managers_lock);
  if (!live)
    return;

  // Runs without the list lock, because the hooks may take long or create and destroy managers,
  // which need that lock for writing.
  manager->exit(status, false);

  Guard guard(manager->lock_);
  // The last report to finish wakes a destructor waiting in delist(). With two threads reporting,
  // the count goes 2, 1, 0 and just the second one broadcasts.
  if (--manager->reporting_exits_ == 0)
    manager->zero_cond_.broadcast();
}

// ------------------------------------------------------------ joining

int QEL_Thread_Manager::join(QEL_thread_t thread_id, void **status) {
  QEL_hthread_t handle;
  {
    Guard guard(lock_);
    if (!guard.locked())
      return -1;
    // Threads that have ended are looked for first. Unlinking the copy under lock_ claims it, so a
    // second join() of the same thread no longer finds it.
    QEL_Thread_Descriptor_Base *ended = terminated_thr_list_.first();
    while (ended != nullptr && !QEL_OS::thr_equal(ended->thr_id_, thread_id))
      ended = terminated_thr_list_.next(ended);
    if (ended != nullptr) {
      terminated_thr_list_.unlink(ended);
      handle = ended->thr_handle_;
      delete ended;
    } else {
      QEL_Thread_Descriptor *td = find_thread(thread_id);
      if (td == nullptr || td->is_detached())
        return -1;
      // A second native join of one thread is undefined.
      if ((td->thr_state_ & QEL_THR_JOINING) != 0) {
        errno = EINVAL;
        return -1;
      }
      // Claims the running thread: other joiners now skip or refuse it, and terminate() keeps no
      // copy when it ends.
      td->thr_state_ |= QEL_THR_JOINING;
      handle = td->thr_handle_;
    }
  }
  // Called without lock_, because the thread must take that lock to report its exit and would
  // never finish if it were held here.
  return QEL_OS::thr_join(handle, status);
}

// Joins the threads that match, running or ended, and ignores detached ones and those claimed by
// another joiner. Handles are gathered under lock_ and joined after it is released, so threads
// spawned later are not waited for.
template <class MATCH> int QEL_Thread_Manager::wait_for(MATCH matches) {
  QEL_hthread_t *handles = nullptr;
  size_t count = 0;
  {
    Guard guard(lock_);
    if (!guard.locked())
      return -1;
    // An upper bound for the handles: with 3 records in the table and 2 terminated ones, 5 slots
    // are enough whatever the predicate picks.
    const size_t most = thr_table_.size() + terminated_thr_list_.size();
    if (most == 0)
      return 0;
    handles = new (std::nothrow) QEL_hthread_t[most];
    if (handles == nullptr) {
      errno = ENOMEM;
      return -1;
    }
    for (QEL_Thread_Descriptor *td = thr_table_.first(); td != nullptr;
         td = thr_table_.next(td)) {
      if (!matches(*td) || td->is_detached() ||
          (td->thr_state_ & QEL_THR_JOINING) != 0)
        continue;
      td->thr_state_ |= QEL_THR_JOINING;
      handles[count++] = td->thr_handle_;
    }
    QEL_Thread_Descriptor_Base *ended = terminated_thr_list_.first();
    while (ended != nullptr) {
      // Fetched before the record may be deleted, so the walk can go on.
      QEL_Thread_Descriptor_Base *next = terminated_thr_list_.next(ended);
      if (matches(*ended)) {
        terminated_thr_list_.unlink(ended);
        handles[count++] = ended->thr_handle_;
        delete ended;
      }
      ended = next;
    }
  }
  // Every thread is joined even after a failure, so that none is left
  // unjoined; the first failure is the one reported.
  int result = 0;
  QEL_Errno_Guard first_error;
  for (size_t i = 0; i < count; ++i)
    if (QEL_OS::thr_join(handles[i], nullptr) == -1 && result == 0) {
      result = -1;
      // Later joins may change errno, so the first failure is recorded here and is what the caller
      // sees.
      first_error.reset(errno);
    }
  delete[] handles;
  return result;
}

int QEL_Thread_Manager::wait_grp(int grp_id) {
  return wait_for([grp_id](const QEL_Thread_Descriptor_Base &record) {
    return record.grp_id_ == grp_id;
  });
}

int QEL_Thread_Manager::wait_task(QEL_Task_Base *task) {
  return wait_for([task](const QEL_Thread_Descriptor_Base &record) {
    return record.task_ == task;
  });
}

int QEL_Thread_Manager::wait(const QEL_Time_Value *timeout,
                             bool abandon_detached_threads,
                             bool use_absolute_time) {
  QEL_Time_Value deadline;
  // A relative timeout is turned into a point in time once. The loop below may wait more than
  // once, and with 5 seconds allowed and a wakeup after 3, just 2 remain instead of 5 again.
  if (timeout != nullptr && !use_absolute_time) {
    deadline = timeout->to_absolute_time();
    timeout = &deadline;
  }

  // Local, so that once the records are moved here no other joiner can find them and they can be
  // joined without lock_.
  QEL_Thread_Record_List<QEL_Thread_Descriptor_Base> ended;
  {
    Guard guard(lock_);
    if (!guard.locked())
      return -1;
    if (QEL_Object_Manager::shutting_down()) {
      // Nobody is left to report an exit: forget every thread.
      remove_thr_all();
    } else {
      if (abandon_detached_threads) {
        // The walk only queues the records, since removing one at this point would unlink the node
        // the loop steps on from.
        for (QEL_Thread_Descriptor *td = thr_table_.first(); td != nullptr;
             td = thr_table_.next(td))
          if (td->is_detached()) {
            td->thr_state_ |= QEL_THR_JOINING;
            thr_to_be_removed_.enqueue_tail(td);
          }
        remove_queued();
      }
      // Woken by remove_thr() when the last record goes. The test is repeated because a thread may
      // have been spawned since, or the wakeup was meant for delist(). On a timeout the terminated
      // list is left alone for a later wait.
      while (!thr_table_.is_empty())
        if (zero_cond_.wait(timeout) == -1)
          return -1;
    }
    terminated_thr_list_.move_to(ended);
  }

  while (QEL_Thread_Descriptor_Base *record = ended.pop_front()) {
    if (!record->is_detached())
      QEL_OS::thr_join(record->thr_handle_, nullptr);
    delete record;
  }
  return 0;
}

// ------------------------------------------------------------ lookups

QEL_Thread_Descriptor *
QEL_Thread_Manager::thread_descriptor(QEL_thread_t thread_id) {
  // The lock is released on return, so the pointer is good only as long as the caller knows that
  // the thread stays in the table.
  Guard guard(lock_);
  return guard.locked() ? find_thread(thread_id) : nullptr;
}

QEL_Thread_Descriptor *
QEL_Thread_Manager::hthread_descriptor(QEL_hthread_t thread_handle) {
  Guard guard(lock_);
  return guard.locked() ? find_hthread(thread_handle) : nullptr;
}

int QEL_Thread_Manager::thread_within(QEL_thread_t thread_id) {
  return thread_descriptor(thread_id) != nullptr ? 1 : 0;
}

int QEL_Thread_Manager::hthread_within(QEL_hthread_t thread_handle) {
  return hthread_descriptor(thread_handle) != nullptr ? 1 : 0;
}

// Returns -1 when the calling thread has no record here, and leaves handle unchanged then.
int QEL_Thread_Manager::thr_self(QEL_hthread_t &handle) {
  Guard guard(lock_);
  if (!guard.locked())
    return -1;
  QEL_Thread_Descriptor *td = find_self();
  if (td == nullptr)
    return -1;
  handle = td->thr_handle_;
  return 0;
}

QEL_thread_t QEL_Thread_Manager::thr_self() {
  return QEL_OS::thr_self();
}

// Null means no record here, a thread that belongs to no task, or a failed lock.
QEL_Task_Base *QEL_Thread_Manager::task() {
  Guard guard(lock_);
  if (!guard.locked())
    return nullptr;
  QEL_Thread_Descriptor *td = find_self();
  return td != nullptr ? td->task_ : nullptr;
}

// Returns 1 and fills state for a known thread, 0 for an unknown one and -1 if the lock fails;
// state is written only in the first case.
int QEL_Thread_Manager::thr_state(QEL_thread_t thread_id, uint32_t &state) {
  Guard guard(lock_);
  if (!guard.locked())
    return -1;
  QEL_Thread_Descriptor *td = QEL_OS::thr_equal(thread_id, QEL_OS::thr_self())
                                  ? find_self()
                                  : find_thread(thread_id);
  if (td == nullptr)
    return 0;
  state = td->thr_state_;
  return 1;
}

// Passes on 0 for an unknown thread and -1 for a failed lock. Otherwise enable chooses whether the
// bits should be set or clear: testresume() passes 0, so a state without the suspended bit makes
// any_set false and the result 1.
int QEL_Thread_Manager::check_state(uint32_t bits, QEL_thread_t thread_id,
                                    int enable) {
  uint32_t state = 0;
  const int known = thr_state(thread_id, state);
  if (known != 1)
    return known;
  const bool any_set = (state & bits) != 0;
  return (enable != 0 ? any_set : !any_set) ? 1 : 0;
}

int QEL_Thread_Manager::testcancel(QEL_thread_t thread_id) {
  return check_state(QEL_THR_CANCELLED, thread_id, 1);
}

int QEL_Thread_Manager::testterminate(QEL_thread_t thread_id) {
  return check_state(QEL_THR_TERMINATED, thread_id, 1);
}

int QEL_Thread_Manager::testsuspend(QEL_thread_t thread_id) {
  return check_state(QEL_THR_SUSPENDED, thread_id, 1);
}

// Asks for the suspended bit to be clear, so an unknown thread still gives 0 and does not count as
// resumed.
int QEL_Thread_Manager::testresume(QEL_thread_t thread_id) {
  return check_state(QEL_THR_SUSPENDED, thread_id, 0);
}

// ------------------------------------------------------------ groups

int QEL_Thread_Manager::get_grp(QEL_thread_t thread_id, int &grp_id) {
  Guard guard(lock_);
  QEL_Thread_Descriptor *td = guard.locked() ? find_thread(thread_id) : nullptr;
  if (td == nullptr)
    return -1;
  grp_id = td->grp_id_;
  return 0;
}

int QEL_Thread_Manager::set_grp(QEL_thread_t thread_id, int grp_id) {
  Guard guard(lock_);
  QEL_Thread_Descriptor *td = guard.locked() ? find_thread(thread_id) : nullptr;
  if (td == nullptr)
    return -1;
  // Affects running threads only. The copy kept when a thread ends takes over the group it has at
  // that moment, and wait_grp() goes by that.
  td->grp_id_ = grp_id;
  return 0;
}

// Answers with the group of the first record found for the task, which is its youngest thread;
// after set_grp() on single threads, others may differ.
int QEL_Thread_Manager::get_grp(QEL_Task_Base *task, int &grp_id) {
  Guard guard(lock_);
  QEL_Thread_Descriptor *td =
      guard.locked() ? find_task(task, thr_table_.size()) : nullptr;
  if (td == nullptr)
    return -1;
  grp_id = td->grp_id_;
  return 0;
}

int QEL_Thread_Manager::set_grp(QEL_Task_Base *task, int grp_id) {
  Guard guard(lock_);
  if (!guard.locked())
    return -1;
  for (QEL_Thread_Descriptor *td = thr_table_.first(); td != nullptr;
       td = thr_table_.next(td))
    if (td->task_ == task)
      td->grp_id_ = grp_id;
  // Also 0 when the task has no thread in the table.
  return 0;
}

// ------------------------------------------------------------ operations

int QEL_Thread_Manager::suspend_thr(QEL_Thread_Descriptor *, int) {
  // Suspending is not supported, so a matching thread makes the call fail, while a group or task
  // without threads still gives 0.
  errno = EOPNOTSUPP;
  return -1;
}

int QEL_Thread_Manager::resume_thr(QEL_Thread_Descriptor *, int) {
  errno = EOPNOTSUPP;
  return -1;
}

int QEL_Thread_Manager::cancel_thr(QEL_Thread_Descriptor *td,
                                   int async_cancel) {
  // By default cancelling is a request: the bit is set and the thread has to look for it with
  // testcancel(). A nonzero async_cancel also asks the system to cancel the thread.
  td->thr_state_ |= QEL_THR_CANCELLED;
  if (async_cancel != 0)
    return QEL_OS::thr_cancel(td->thr_id_);
  return 0;
}

int QEL_Thread_Manager::kill_thr(QEL_Thread_Descriptor *td, int signum) {
  int result;
  if (!td->is_detached() && has_ended(td->thr_handle_)) {
    errno = ESRCH;
    result = -1;
  } else {
    result = QEL_OS::thr_kill(td->thr_id_, signum);
  }
  // Only a thread that is gone loses its record; a refused signal (a bad
  // number, say) says nothing about the thread.
  if (result == -1 && errno == ESRCH)
    thr_to_be_removed_.enqueue_tail(td);
  return result;
}

int QEL_Thread_Manager::join_thr(QEL_Thread_Descriptor *td, int) {
  return QEL_OS::thr_join(td->thr_handle_, nullptr);
}

// Runs op on the matching records with lock_ held. op must not unlink a record itself but queue
// it, because the loop reads the record's successor afterwards.
template <class MATCH>
int QEL_Thread_Manager::apply_to(MATCH matches, Thread_Op op, int arg) {
  Guard guard(lock_);
  if (!guard.locked())
    return -1;
  int result = 0;
  for (QEL_Thread_Descriptor *td = thr_table_.first(); td != nullptr;
       td = thr_table_.next(td))
    if (matches(*td) && (this->*op)(td, arg) == -1)
      result = -1;
  // Has to come before lock_ is released, while the queued pointers are still sure to be valid.
  remove_queued();
  return result;
}

int QEL_Thread_Manager::apply_to_one(QEL_thread_t thread_id, Thread_Op op,
                                     int arg) {
  Guard guard(lock_);
  if (!guard.locked())
    return -1;
  QEL_Thread_Descriptor *td = find_thread(thread_id);
  if (td == nullptr) {
    // Tells an id that is not in the table from ESRCH, which kill_thr() reports for a listed
    // thread that has ended.
    errno = ENOENT;
    return -1;
  }
  const int result = (this->*op)(td, arg);
  remove_queued();
  return result;
}

namespace {

struct In_Group {
  int grp_id;
  bool operator()(const QEL_Thread_Descriptor &td) const {
    return td.grp_id() == grp_id;
  }
};

// A null task matches the threads that belong to no task.
struct Of_Task {
  QEL_Task_Base *task;
  bool operator()(const QEL_Thread_Descriptor &td) const {
    return td.task() == task;
  }
};

struct Any_Thread {
  bool operator()(const QEL_Thread_Descriptor &) const { return true; }
};

} // namespace

int QEL_Thread_Manager::suspend(QEL_thread_t thread_id) {
  return apply_to_one(thread_id, &QEL_Thread_Manager::suspend_thr, 0);
}

int QEL_Thread_Manager::resume(QEL_thread_t thread_id) {
  return apply_to_one(thread_id, &QEL_Thread_Manager::resume_thr, 0);
}

int QEL_Thread_Manager::suspend_grp(int grp_id) {
  return apply_to(In_Group{grp_id}, &QEL_Thread_Manager::suspend_thr, 0);
}

int QEL_Thread_Manager::resume_grp(int grp_id) {
  return apply_to(In_Group{grp_id}, &QEL_Thread_Manager::resume_thr, 0);
}

int QEL_Thread_Manager::suspend_task(QEL_Task_Base *task) {
  return apply_to(Of_Task{task}, &QEL_Thread_Manager::suspend_thr, 0);
}

int QEL_Thread_Manager::resume_task(QEL_Task_Base *task) {
  return apply_to(Of_Task{task}, &QEL_Thread_Manager::resume_thr, 0);
}

int QEL_Thread_Manager::suspend_all() {
  return apply_to(Any_Thread{}, &QEL_Thread_Manager::suspend_thr, 0);
}

int QEL_Thread_Manager::resume_all() {
  return apply_to(Any_Thread{}, &QEL_Thread_Manager::resume_thr, 0);
}

int QEL_Thread_Manager::cancel(QEL_thread_t thread_id, int async_cancel) {
  return apply_to_one(thread_id, &QEL_Thread_Manager::cancel_thr, async_cancel);
}

int QEL_Thread_Manager::cancel_grp(int grp_id, int async_cancel) {
  return apply_to(In_Group{grp_id}, &QEL_Thread_Manager::cancel_thr,
                  async_cancel);
}

int QEL_Thread_Manager::cancel_task(QEL_Task_Base *task, int async_cancel) {
  return apply_to(Of_Task{task}, &QEL_Thread_Manager::cancel_thr, async_cancel);
}

int QEL_Thread_Manager::cancel_all(int async_cancel) {
  return apply_to(Any_Thread{}, &QEL_Thread_Manager::cancel_thr, async_cancel);
}

int QEL_Thread_Manager::kill(QEL_thread_t thread_id, int signum) {
  return apply_to_one(thread_id, &QEL_Thread_Manager::kill_thr, signum);
}

int QEL_Thread_Manager::kill_grp(int grp_id, int signum) {
  return apply_to(In_Group{grp_id}, &QEL_Thread_Manager::kill_thr, signum);
}

int QEL_Thread_Manager::kill_task(QEL_Task_Base *task, int signum) {
  return apply_to(Of_Task{task}, &QEL_Thread_Manager::kill_thr, signum);
}

int QEL_Thread_Manager::kill_all(int signum) {
  return apply_to(Any_Thread{}, &QEL_Thread_Manager::kill_thr, signum);
}

// ------------------------------------------------------------ listing

template <class MATCH, class ITEM>
ssize_t QEL_Thread_Manager::list_threads(MATCH matches, ITEM item, size_t n) {
  // Stops after n matches, so the arrays filled by item are never overrun. A result equal to n may
  // mean that more threads match; with three threads and n = 2 the two youngest are stored.
  Guard guard(lock_);
  if (!guard.locked())
    return -1;
  size_t count = 0;
  for (QEL_Thread_Descriptor *td = thr_table_.first();
       td != nullptr && count < n; td = thr_table_.next(td))
    if (matches(*td))
      item(*td, count++);
  return static_cast<ssize_t>(count);
}

// Stores a task once however many threads it has. Records with tasks A, B, A give A, B and the
// result 2, and n limits the distinct tasks, not the records looked at.
template <class MATCH>
ssize_t QEL_Thread_Manager::list_tasks(MATCH matches, QEL_Task_Base *tasks[],
                                       size_t n) {
  Guard guard(lock_);
  if (!guard.locked())
    return -1;
  size_t count = 0;
  for (QEL_Thread_Descriptor *td = thr_table_.first();
       td != nullptr && count < n; td = thr_table_.next(td)) {
    if (td->task_ == nullptr || !matches(*td))
      continue;
    size_t i = 0;
    // Searches what is already stored; reaching count means the task is new. The cost grows with
    // threads times tasks, under lock_.
    while (i < count && tasks[i] != td->task_)
      ++i;
    if (i == count)
      tasks[count++] = td->task_;
  }
  return static_cast<ssize_t>(count);
}

namespace {

struct Store_Id {
  QEL_thread_t *ids;
  // The index comes from list_threads(), which keeps it below n, the size the caller gave.
  void operator()(const QEL_Thread_Descriptor &td, size_t i) const {
    ids[i] = td.self();
  }
};

struct Store_Handle {
  QEL_hthread_t *handles;
  void operator()(const QEL_Thread_Descriptor &td, size_t i) const {
    td.self(handles[i]);
  }
};

} // namespace

ssize_t QEL_Thread_Manager::thread_all_list(QEL_thread_t thread_ids[],
                                            size_t n) {
  return list_threads(Any_Thread{}, Store_Id{thread_ids}, n);
}

ssize_t QEL_Thread_Manager::thread_list(QEL_Task_Base *task,
                                        QEL_thread_t thread_ids[], size_t n) {
  return list_threads(Of_Task{task}, Store_Id{thread_ids}, n);
}

ssize_t QEL_Thread_Manager::hthread_list(QEL_Task_Base *task,
                                         QEL_hthread_t handles[], size_t n) {
  return list_threads(Of_Task{task}, Store_Handle{handles}, n);
}

ssize_t QEL_Thread_Manager::thread_grp_list(int grp_id,
                                            QEL_thread_t thread_ids[],
                                            size_t n) {
  return list_threads(In_Group{grp_id}, Store_Id{thread_ids}, n);
}

ssize_t QEL_Thread_Manager::hthread_grp_list(int grp_id,
                                             QEL_hthread_t handles[],
                                             size_t n) {
  return list_threads(In_Group{grp_id}, Store_Handle{handles}, n);
}

ssize_t QEL_Thread_Manager::task_all_list(QEL_Task_Base *tasks[], size_t n) {
  return list_tasks(Any_Thread{}, tasks, n);
}

ssize_t QEL_Thread_Manager::task_list(int grp_id, QEL_Task_Base *tasks[],
                                      size_t n) {
  return list_tasks(In_Group{grp_id}, tasks, n);
}

int QEL_Thread_Manager::num_threads_in_task(QEL_Task_Base *task) {
  Guard guard(lock_);
  if (!guard.locked())
    return -1;
  int count = 0;
  for (QEL_Thread_Descriptor *td = thr_table_.first(); td != nullptr;
       td = thr_table_.next(td))
    if (td->task_ == task)
      ++count;
  return count;
}

int QEL_Thread_Manager::num_tasks_in_group(int grp_id) {
  Guard guard(lock_);
  if (!guard.locked())
    return -1;
  int count = 0;
  for (QEL_Thread_Descriptor *td = thr_table_.first(); td != nullptr;
       td = thr_table_.next(td)) {
    // Threads without a task are skipped, or the missing task would count as one more.
    if (td->grp_id_ != grp_id || td->task_ == nullptr)
      continue;
    // Counted at its first record of the group only.
    QEL_Thread_Descriptor *earlier = thr_table_.first();
    // Looks for an earlier record with the same group and task, and stops at td itself if there is
    // none. For A, B, A in the group, the third record stops at the first and is not counted,
    // giving 2.
    while (earlier != td &&
           (earlier->grp_id_ != grp_id || earlier->task_ != td->task_))
      earlier = thr_table_.next(earlier);
    if (earlier == td)
      ++count;
  }
  return count;
}

// Threads that have reported their end but still wait to be joined are not included, as their
// records have left the table. A failed lock also gives 0.
size_t QEL_Thread_Manager::count_threads() {
  Guard guard(lock_);
  return guard.locked() ? thr_table_.size() : 0;
}
