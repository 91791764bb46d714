#ifndef QEL_THREAD_DESCRIPTOR_H
#define QEL_THREAD_DESCRIPTOR_H

// What is known about a thread: its creation flags (all the operating-system
// layer needs), the record a thread manager keeps for a joinable thread that
// has ended, and the full record of a live managed thread.

#include <cstdint>

#include "qel/Cleanup.h"
#include "qel/OS_NS_Thread.h"
#include "qel/Thread_Annotations.h"
#include "qel/Thread_Mutex.h"

class QEL_At_Thread_Exit;
class QEL_Log_Msg;
class QEL_Task_Base;
class QEL_Thread_Manager;
template <class RECORD> class QEL_Thread_Record_List;

class QEL_OS_Thread_Descriptor {
public:
  explicit QEL_OS_Thread_Descriptor(long flags = 0) : flags_(flags) {}
  virtual ~QEL_OS_Thread_Descriptor();

  long flags() const { return flags_; }

protected:
  long flags_;
};

class QEL_Thread_Descriptor_Base : public QEL_OS_Thread_Descriptor {
public:
  QEL_Thread_Descriptor_Base();
  ~QEL_Thread_Descriptor_Base() override;

  QEL_thread_t self() const { return thr_id_; }
  void self(QEL_hthread_t &handle) const { handle = thr_handle_; }
  int grp_id() const { return grp_id_; }
  uint32_t state() const { return thr_state_; }
  QEL_Task_Base *task() const { return task_; }

  // The manager never joins a thread made with THR_DETACHED or THR_DAEMON
  // unless THR_JOINABLE is given too.
  static bool is_detached(long flags) {
    return (flags & (THR_DETACHED | THR_DAEMON)) != 0 &&
           (flags & THR_JOINABLE) == 0;
  }
  bool is_detached() const { return is_detached(flags_); }

protected:
  friend class QEL_Thread_Manager;
  friend class QEL_Thread_Record_List<QEL_Thread_Descriptor_Base>;
  friend class QEL_Thread_Record_List<class QEL_Thread_Descriptor>;

  // Takes over flags, ids, group, state and task (not the links).
  void copy_base(const QEL_Thread_Descriptor_Base &other);

  QEL_thread_t thr_id_{};
  QEL_hthread_t thr_handle_{};
  int grp_id_ = 0;
  uint32_t thr_state_ = 0;
  QEL_Task_Base *task_ = nullptr;
  QEL_Thread_Descriptor_Base *next_ = nullptr;
  QEL_Thread_Descriptor_Base *prev_ = nullptr;
};

// The record of a live thread. Its fields belong to the owning manager's
// lock, except the stack of at-exit hooks (used by the thread itself) and
// what is shared with the thread's own logger, which the descriptor lock
// guards: the owner, the parked logger and whether the thread still refers
// to the record. A record that its manager dropped while its thread still
// refers to it lives on until the thread lets go of it.
class QEL_Thread_Descriptor : public QEL_Thread_Descriptor_Base {
public:
  // Makes the descriptor lock; when it cannot be made the field stays null
  // and errno is ENOMEM.
  QEL_Thread_Descriptor();
  // Deletes the lock; hooks still stacked are dropped without running.
  ~QEL_Thread_Descriptor() override;

  // Pushes a hook that stays its owner's: 0.
  int at_exit(QEL_At_Thread_Exit &hook);
  // Pushes a hook the descriptor deletes after use: 0, or -1 for null.
  int at_exit(QEL_At_Thread_Exit *hook);
  // With a function, pushes a hook calling func(object, param) (-1 with
  // ENOMEM when it cannot be made); with a null function pops the most
  // recent hook without running it. 0 otherwise.
  int at_exit(void *object, QEL_CLEANUP_FUNC func, void *param);
  // Pops the most recent hook, running it when asked.
  void at_pop(bool apply = true);
  // Runs and pops every hook, most recent first.
  void do_at_exit();

  // The descriptor lock, which may be missing (-1 with ENOMEM): the lock
  // analysis cannot follow a lock that may not exist.
  int acquire() QEL_NO_THREAD_SAFETY_ANALYSIS;
  int release() QEL_NO_THREAD_SAFETY_ANALYSIS;
  // Waits until whoever holds the lock lets it go: how a new thread waits
  // for its record to be in its manager's table.
  int acquire_release();

  // The thread lets go of its record (its logger no longer names it). A
  // record its manager already dropped is deleted.
  void release_thread();

  // The logger's thread-key destructor offers the thread's logger: a record
  // still in a table keeps it until the record is terminated (its at-exit
  // hooks may log). false: the caller deletes the logger, and the thread has
  // let go of the record.
  static bool adopt_log_msg(QEL_OS_Thread_Descriptor *desc,
                            QEL_Log_Msg *logger);

  // The free list's chaining.
  QEL_Thread_Descriptor *get_next() const {
    return static_cast<QEL_Thread_Descriptor *>(next_);
  }
  void set_next(QEL_Thread_Descriptor *next) { next_ = next; }

private:
  friend class QEL_Thread_Manager;
  friend class QEL_At_Thread_Exit;
  friend class QEL_Task_Base;

  // Takes `hook` off the stack wherever it is, running it when asked.
  void at_pop(QEL_At_Thread_Exit *hook, bool apply);
  static void finish(QEL_At_Thread_Exit *hook, bool apply);

  QEL_At_Thread_Exit *at_exit_list_ = nullptr;
  QEL_Thread_Mutex *sync_;
  // Null once the record has left its manager's table.
  QEL_Thread_Manager *tm_ QEL_GUARDED_BY(sync_) = nullptr;
  QEL_Log_Msg *log_msg_ QEL_GUARDED_BY(sync_) = nullptr;
  bool terminated_ QEL_GUARDED_BY(sync_) = false;
  bool thread_holds_ QEL_GUARDED_BY(sync_) = false;
};

// The thread table and the list of ended joinable threads: circular, doubly
// linked through the records, with a sentinel.
template <class RECORD> class QEL_Thread_Record_List {
public:
  QEL_Thread_Record_List() { head_.next_ = head_.prev_ = &head_; }
  QEL_Thread_Record_List(const QEL_Thread_Record_List &) = delete;
  QEL_Thread_Record_List &operator=(const QEL_Thread_Record_List &) = delete;

  bool is_empty() const { return size_ == 0; }
  size_t size() const { return size_; }

  RECORD *first() const { return at(head_.next_); }
  RECORD *next(const RECORD *record) const { return at(record->next_); }

  void push_front(RECORD *record) { link(record, &head_, head_.next_); }
  void push_back(RECORD *record) { link(record, head_.prev_, &head_); }
  void unlink(RECORD *record) {
    record->prev_->next_ = record->next_;
    record->next_->prev_ = record->prev_;
    record->next_ = record->prev_ = nullptr;
    --size_;
  }
  // The first record, unlinked; null when empty.
  RECORD *pop_front() {
    RECORD *record = first();
    if (record != nullptr)
      unlink(record);
    return record;
  }
  // Moves every record to the back of `other`.
  void move_to(QEL_Thread_Record_List &other) {
    while (RECORD *record = pop_front())
      other.push_back(record);
  }

private:
  RECORD *at(QEL_Thread_Descriptor_Base *node) const {
    return node == &head_ ? nullptr : static_cast<RECORD *>(node);
  }
  void link(RECORD *record, QEL_Thread_Descriptor_Base *before,
            QEL_Thread_Descriptor_Base *after) {
    record->prev_ = before;
    record->next_ = after;
    before->next_ = record;
    after->prev_ = record;
    ++size_;
  }

  QEL_Thread_Descriptor_Base head_;
  size_t size_ = 0;
};

#endif
