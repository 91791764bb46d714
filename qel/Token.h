#ifndef QEL_TOKEN_H
#define QEL_TOKEN_H

#include <atomic>
#include <semaphore.h>

#include "qel/OS_NS_Thread.h"
#include "qel/Thread_Annotations.h"
#include "qel/Thread_Mutex.h"
#include "qel/Time_Value.h"

// Whether QEL_Token::assert_held checks the caller at run time: in builds
// without NDEBUG and in builds with AddressSanitizer or ThreadSanitizer
// (the sanitized builds); elsewhere it only informs the lock analysis. A
// definition on the command line wins.
#ifndef QEL_TOKEN_CHECKS_OWNER
#if !defined(NDEBUG) || defined(__SANITIZE_ADDRESS__) ||                       \
    defined(__SANITIZE_THREAD__)
#define QEL_TOKEN_CHECKS_OWNER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QEL_TOKEN_CHECKS_OWNER 1
#endif
#endif
#endif
#ifndef QEL_TOKEN_CHECKS_OWNER
#define QEL_TOKEN_CHECKS_OWNER 0
#endif

// An exclusive, recursive lock with two ordered classes of waiters. Read and
// write acquisitions both give sole ownership; they differ only in the queue
// they wait in, and waiting writers are always served before waiting readers.
// The token is handed to the chosen waiter inside release(), so a newcomer
// can never take it from under a waiter that has been picked. Just before a
// caller goes to sleep a hook runs (with the internal lock held) so that the
// holder can be told to give the token up: the reactors wake their event
// loop this way.
//
// Time-outs are absolute; a null time-out waits without limit and a zero one
// only polls. An expired time-out is reported as -1 with ETIME.
class QEL_CAPABILITY("token") QEL_Token {
public:
  enum QEL_Token_Op_Type { READ_TOKEN = 1, WRITE_TOKEN = 2 };

  typedef void (*Sleep_Hook)(void *);

  // name and arg (native mutex attributes, may be null) go to the internal
  // lock. Waiters queue first in, first out.
  explicit QEL_Token(const char *name = nullptr, void *arg = nullptr);
  virtual ~QEL_Token();

  QEL_Token(const QEL_Token &) = delete;
  QEL_Token &operator=(const QEL_Token &) = delete;

  // Write acquisitions. 0 when the token was free or the caller already held
  // it (one more nesting level), 1 when the caller got it after waiting, -1
  // on failure (ETIME for an expired or zero time-out).
  int acquire(const QEL_Time_Value *timeout = nullptr) QEL_ACQUIRE();
  // As above, calling sleep_hook_func(arg) instead of sleep_hook().
  int acquire(Sleep_Hook sleep_hook_func, void *arg,
              const QEL_Time_Value *timeout = nullptr) QEL_ACQUIRE();
  int acquire_read(const QEL_Time_Value *timeout = nullptr) QEL_ACQUIRE();
  int acquire_write(const QEL_Time_Value *timeout = nullptr) QEL_ACQUIRE();

  // Never wait: -1 with ETIME (and no sleep hook) when another thread holds
  // the token.
  int tryacquire() QEL_TRY_ACQUIRE(0);
  int tryacquire_read() QEL_TRY_ACQUIRE(0);
  int tryacquire_write() QEL_TRY_ACQUIRE(0);
  // The holder already has sole ownership.
  int tryacquire_write_upgrade() { return 0; }

  // The common body of every acquisition; op_type is READ_TOKEN or
  // WRITE_TOKEN. Results as for acquire().
  int shared_acquire(Sleep_Hook sleep_hook_func, void *arg,
                     const QEL_Time_Value *timeout, QEL_Token_Op_Type op_type)
      QEL_ACQUIRE();

  // Called by the holder: when a writer waits (or, for a read holder, a
  // reader), gives the token to it and waits to get it back, with the
  // nesting level restored. requeue_position 0 puts the caller first in
  // line for the return; any other value queues it by the queueing
  // strategy. 0 when the caller holds the token again (or never let it go
  // because nobody waited); -1 when the time-out expired (ETIME) or the wait
  // failed, and the caller then no longer holds the token.
  int renew(int requeue_position = 0, const QEL_Time_Value *timeout = nullptr);

  // Drops one nesting level, or hands the token to the next waiter (writers
  // first), or frees it. 0, or -1 when the internal lock cannot be taken.
  int release() QEL_RELEASE();

  // Destroys the internal lock once; later calls return 0.
  int remove();

  // Runs just before a caller sleeps, with the internal lock held; must not
  // call back into the token. Does nothing here.
  virtual void sleep_hook();

  // Tells the lock analysis that the caller holds the token, where code
  // that tracks ownership at run time has just checked it. Where
  // QEL_TOKEN_CHECKS_OWNER is 1 it also checks: see check_held.
  void assert_held() const QEL_ASSERT_CAPABILITY(this) {
#if QEL_TOKEN_CHECKS_OWNER
    check_held();
#endif
  }
  // Aborts the process, after a line on standard error naming the token,
  // unless the calling thread holds the token.
  void check_held() const QEL_ASSERT_CAPABILITY(this);

  // Whether readers compete for the token instead of being handed it.
  // By default release() hands the token to the next waiter, which then
  // holds it before it even runs. Competing, a release that finds only
  // readers waiting frees the token and wakes one reader, and a reader that
  // comes while the token is free takes it at once: a leader/follower loop
  // then never waits for a woken thread to be scheduled. Writers are still
  // handed the token, before any reader.
  void readers_compete(bool compete);

  // Threads currently waiting (including one chosen but not yet running).
  int waiters();
  // The holder; the null thread id when the token is free.
  QEL_thread_t current_owner();
  // Where new waiters queue: -1 at the tail (first in, first out), 0 at the
  // head (last in, first out), n > 0 behind the first n + 1 waiters.
  int queueing_strategy();
  void queueing_strategy(int queueing_strategy);

protected:
  // One waiting thread; lives on that thread's stack. It sleeps on a
  // semaphore of its own, which whoever hands it the token posts after
  // letting go of the token's lock: the woken thread never finds that lock
  // still held by its waker.
  class QEL_Token_Queue_Entry {
  public:
    // Where the entry's thread stands. Only the thread moves NOT_YET to
    // ASLEEP (just before it sleeps) and back (when it gives up); only a
    // hand-over makes it RUNABLE, and posts the semaphore when it was
    // ASLEEP.
    enum Runable { NOT_YET = 0, ASLEEP = 1, RUNABLE = 2 };

    explicit QEL_Token_Queue_Entry(QEL_thread_t thread_id);
    ~QEL_Token_Queue_Entry();

    QEL_Token_Queue_Entry(const QEL_Token_Queue_Entry &) = delete;
    QEL_Token_Queue_Entry &operator=(const QEL_Token_Queue_Entry &) = delete;

    // Sleeps, without the token's lock, until the entry is made runable
    // or the absolute time-out passes: 0, or -1 with errno (ETIME).
    int sleep(const QEL_Time_Value *timeout);
    // Called with the token's lock held: makes the entry runable; true when
    // its thread sleeps and must be woken (wake(), after the lock is let go).
    bool make_runable();
    // Posts the semaphore of an entry whose make_runable() said so; errno
    // is kept.
    void wake();
    bool is_runable() const { return runable_.load() == RUNABLE; }

    QEL_Token_Queue_Entry *next_;
    QEL_thread_t thread_id_;
    // Set, under the token's lock, when the token has been handed to this
    // entry's thread, or when it is woken to compete for the token (then
    // with `competes_`); read without the lock while the thread waits.
    std::atomic<int> runable_;
    bool competes_ = false;

  private:
    sem_t wake_;
  };

  // A singly linked queue of entries.
  class QEL_Token_Queue {
  public:
    // Places entry by the queueing strategy position (see
    // queueing_strategy()).
    void insert_entry(QEL_Token_Queue_Entry &entry, int position = -1);
    // Unlinks entry wherever it is; nothing when it is not queued.
    void remove_entry(QEL_Token_Queue_Entry *entry);
    // Unlinks and returns the head; null when empty.
    QEL_Token_Queue_Entry *pop_head();

    QEL_Token_Queue_Entry *head_ = nullptr;
    QEL_Token_Queue_Entry *tail_ = nullptr;
  };

  // Gives the token to the first waiting writer, else the first waiting
  // reader, else frees it; with competing readers, frees it and wakes a
  // reader unless one woken already has yet to run. Called with lock_ held;
  // the entry returned (null: none) is to be woken once lock_ is let go.
  [[nodiscard]] QEL_Token_Queue_Entry *wakeup_next_waiter() QEL_REQUIRES(lock_);
  // Sleeps on entry, queued in queue, until the token is handed to it;
  // first it may wait awake for a while, when it is next in line and a
  // core is free for it. 0 once it is handed the token; -1 when the
  // time-out expires or the wait fails. Called with lock_ held.
  int wait_for_handover(QEL_Token_Queue &queue, QEL_Token_Queue_Entry &entry,
                        const QEL_Time_Value *timeout) QEL_REQUIRES(lock_);
  // Ends a wait of entry, which is queued in queue: takes it off the
  // queue and, if it failed although the token was just handed to it,
  // passes the token on (`woken` receives the entry to wake once lock_ is
  // let go). Called with lock_ held.
  int finish_wait(QEL_Token_Queue &queue, QEL_Token_Queue_Entry &entry,
                  int wait_result, QEL_Token_Queue_Entry *&woken)
      QEL_REQUIRES(lock_);
  bool is_owner(QEL_thread_t thread_id) const QEL_REQUIRES(lock_);

  // Protects the queues and the holder's state.
  QEL_Thread_Mutex lock_;
  QEL_Token_Queue writers_ QEL_GUARDED_BY(lock_);
  QEL_Token_Queue readers_ QEL_GUARDED_BY(lock_);
  QEL_thread_t owner_ QEL_GUARDED_BY(lock_);
  // 0 when free, else the QEL_Token_Op_Type of the holder.
  int in_use_ QEL_GUARDED_BY(lock_);
  int waiters_ QEL_GUARDED_BY(lock_);
  // Acquisitions by the holder beyond the first.
  int nesting_level_ QEL_GUARDED_BY(lock_);
  bool readers_compete_ QEL_GUARDED_BY(lock_) = false;
  // A reader was woken to compete and has not run yet.
  bool reader_woken_ QEL_GUARDED_BY(lock_) = false;
  int queueing_strategy_;
};

#endif
