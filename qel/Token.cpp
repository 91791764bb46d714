#include "qel/Token.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sched.h>
#include <unistd.h>

#include "qel/Guard_T.h"
#include "qel/OS_Errno.h"

namespace {

// How long a waiter stays awake for the hand-over before it sleeps. A
// leader's turn in an event loop is shorter than that, and a hand-over to
// a thread that is awake costs neither a wake-up nor a context switch.
constexpr long awake_wait_ns = 20000;

void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

long elapsed_ns(const timespec &since) {
  timespec now;
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return (now.tv_sec - since.tv_sec) * 1000000000L +
         (now.tv_nsec - since.tv_nsec);
}

// Waits awake, up to `budget_ns`, for `done()`; whether it came. `spun_ns`
// receives about how long it waited.
template <class DONE>
bool wait_awake(DONE done, long budget_ns, long &spun_ns) {
  timespec start;
  ::clock_gettime(CLOCK_MONOTONIC, &start);
  spun_ns = 0;
  for (int i = 1; !done(); ++i) {
    cpu_relax();
    if (i % 64 == 0 && (spun_ns = elapsed_ns(start)) > budget_ns)
      return done();
  }
  return true;
}

// The cores this process may run on: its affinity mask, else the online
// cores. A waiter that spins on a core the token's owner needs delays the
// very release it waits for.
long usable_cores() {
  static const long cores = [] {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
      return static_cast<long>(CPU_COUNT(&set));
    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? online : 1L;
  }();
  return cores;
}

// Each thread learns from its own hand-overs how long to stay awake,
// apart for the two kinds of wait: a reader (an event loop's follower)
// mostly waits for a leader that sleeps in select() until input comes, a
// writer for a holder it has just woken. A spin that ended in a hand-over
// grows the budget back (doubling, up to the whole of it), one that ran
// out halves it, down to none, so a thread whose spins do not win sleeps
// at once instead of taking a core from the owner. Without a budget,
// every 16th wait spins briefly to notice when the turns got short again.
struct Spin_Record {
  long budget_ns = awake_wait_ns;
  unsigned waits_asleep = 0;
};
thread_local Spin_Record spin_records[2];

Spin_Record &spin_record(bool writer) {
  return spin_records[writer ? 1 : 0];
}

// How long to stay awake now. None unless the entry is next in line (only
// it can be handed the token by the next release), and none when the
// waiters and the owner outnumber the cores.
long spin_budget(Spin_Record &record, bool next_in_line, int waiters) {
  if (!next_in_line || waiters + 1 > usable_cores())
    return 0;
  if (record.budget_ns != 0)
    return record.budget_ns;
  return ++record.waits_asleep % 16 == 0 ? awake_wait_ns / 4 : 0;
}

void learn_from_spin(Spin_Record &record, long spun_ns, bool handed_over) {
  if (handed_over)
    record.budget_ns = std::min(
        awake_wait_ns, std::max({record.budget_ns, spun_ns, 1000L}) * 2);
  else
    record.budget_ns = record.budget_ns / 2 < 1000 ? 0 : record.budget_ns / 2;
}

} // namespace

QEL_Token::QEL_Token_Queue_Entry::QEL_Token_Queue_Entry(QEL_thread_t thread_id)
    : next_(nullptr), thread_id_(thread_id), runable_(NOT_YET) {
  ::sem_init(&wake_, 0, 0);
}

// Every post has been taken by then: a post follows only a make_runable()
// that found the thread asleep, and the thread leaves only after taking it.
QEL_Token::QEL_Token_Queue_Entry::~QEL_Token_Queue_Entry() {
  ::sem_destroy(&wake_);
}

int QEL_Token::QEL_Token_Queue_Entry::sleep(const QEL_Time_Value *timeout) {
  int expected = NOT_YET;
  if (!runable_.compare_exchange_strong(expected, ASLEEP))
    return 0; // made runable just now
  timespec deadline = {0, 0};
  if (timeout != nullptr)
    deadline = *timeout;
  for (;;) {
    const int slept = timeout != nullptr ? ::sem_timedwait(&wake_, &deadline)
                                         : ::sem_wait(&wake_);
    if (slept == 0)
      return 0;
    if (errno == EINTR)
      continue;
    const int why = errno == ETIMEDOUT ? ETIME : errno;
    expected = ASLEEP;
    if (!runable_.compare_exchange_strong(expected, NOT_YET)) {
      // Made runable as the wait gave up: its post is on the way.
      while (::sem_wait(&wake_) == -1 && errno == EINTR) {
      }
    }
    errno = why;
    return -1;
  }
}

bool QEL_Token::QEL_Token_Queue_Entry::make_runable() {
  return runable_.exchange(RUNABLE) == ASLEEP;
}

void QEL_Token::QEL_Token_Queue_Entry::wake() {
  // Callers report their own outcome after the post.
  QEL_Errno_Guard keep_error;
  ::sem_post(&wake_);
}

void QEL_Token::QEL_Token_Queue::insert_entry(QEL_Token_Queue_Entry &entry,
                                              int position) {
  entry.next_ = nullptr;
  if (head_ == nullptr) {
    head_ = tail_ = &entry;
  } else if (position < 0) {
    tail_->next_ = &entry;
    tail_ = &entry;
  } else if (position == 0) {
    entry.next_ = head_;
    head_ = &entry;
  } else {
    // Behind the first position + 1 entries, or at the tail when fewer wait.
    QEL_Token_Queue_Entry *after = head_;
    for (int i = 0; i < position && after->next_ != nullptr; ++i)
      after = after->next_;
    entry.next_ = after->next_;
    after->next_ = &entry;
    if (entry.next_ == nullptr)
      tail_ = &entry;
  }
}

void QEL_Token::QEL_Token_Queue::remove_entry(QEL_Token_Queue_Entry *entry) {
  QEL_Token_Queue_Entry *prev = nullptr;
  for (QEL_Token_Queue_Entry *cur = head_; cur != nullptr;
       prev = cur, cur = cur->next_) {
    if (cur != entry)
      continue;
    if (prev == nullptr)
      head_ = cur->next_;
    else
      prev->next_ = cur->next_;
    if (tail_ == cur)
      tail_ = prev;
    cur->next_ = nullptr;
    return;
  }
}

QEL_Token::QEL_Token_Queue_Entry *QEL_Token::QEL_Token_Queue::pop_head() {
  QEL_Token_Queue_Entry *entry = head_;
  if (entry != nullptr)
    remove_entry(entry);
  return entry;
}

// The internal lock is held only to queue and hand over: it spins before
// it sleeps unless the caller chose its attributes.
QEL_Token::QEL_Token(const char *name, void *arg)
    : lock_(name, arg != nullptr ? static_cast<QEL_mutexattr_t *>(arg)
                                 : QEL_Thread_Mutex::adaptive_attributes()),
      owner_(), in_use_(0), waiters_(0), nesting_level_(0),
      queueing_strategy_(-1) {}

QEL_Token::~QEL_Token() = default;

int QEL_Token::acquire(const QEL_Time_Value *timeout) {
  return shared_acquire(nullptr, nullptr, timeout, WRITE_TOKEN);
}

int QEL_Token::acquire(Sleep_Hook sleep_hook_func, void *arg,
                       const QEL_Time_Value *timeout) {
  return shared_acquire(sleep_hook_func, arg, timeout, WRITE_TOKEN);
}

int QEL_Token::acquire_read(const QEL_Time_Value *timeout) {
  return shared_acquire(nullptr, nullptr, timeout, READ_TOKEN);
}

int QEL_Token::acquire_write(const QEL_Time_Value *timeout) {
  return shared_acquire(nullptr, nullptr, timeout, WRITE_TOKEN);
}

int QEL_Token::tryacquire() {
  return shared_acquire(nullptr, nullptr, &QEL_Time_Value::zero, WRITE_TOKEN);
}

int QEL_Token::tryacquire_read() {
  return shared_acquire(nullptr, nullptr, &QEL_Time_Value::zero, READ_TOKEN);
}

int QEL_Token::tryacquire_write() {
  return shared_acquire(nullptr, nullptr, &QEL_Time_Value::zero, WRITE_TOKEN);
}

int QEL_Token::shared_acquire(Sleep_Hook sleep_hook_func, void *arg,
                              const QEL_Time_Value *timeout,
                              QEL_Token_Op_Type op_type) {
  QEL_Token_Queue_Entry *woken = nullptr;
  int result = 1;
  {
    QEL_Guard<QEL_Thread_Mutex> guard(lock_);
    if (!guard.locked())
      return -1;

    const QEL_thread_t self = QEL_OS::thr_self();
    if (in_use_ == 0) {
      in_use_ = op_type;
      owner_ = self;
      return 0;
    }
    if (is_owner(self)) {
      ++nesting_level_;
      return 0;
    }
    if (timeout != nullptr && *timeout == QEL_Time_Value::zero) {
      errno = ETIME;
      return -1;
    }

    QEL_Token_Queue &queue = op_type == READ_TOKEN ? readers_ : writers_;
    QEL_Token_Queue_Entry entry(self);
    queue.insert_entry(entry, queueing_strategy_);
    ++waiters_;

    if (sleep_hook_func != nullptr)
      sleep_hook_func(arg);
    else
      sleep_hook();

    const int waited = wait_for_handover(queue, entry, timeout);
    if (finish_wait(queue, entry, waited, woken) == -1)
      result = -1;
  }
  if (woken != nullptr)
    woken->wake();
  return result;
}

int QEL_Token::renew(int requeue_position, const QEL_Time_Value *timeout) {
  QEL_Token_Queue_Entry *woken = nullptr;
  int result = 0;
  {
    QEL_Guard<QEL_Thread_Mutex> guard(lock_);
    if (!guard.locked())
      return -1;

    // Nobody who would be served before the caller is waiting: keep it.
    if (writers_.head_ == nullptr &&
        (in_use_ == WRITE_TOKEN || readers_.head_ == nullptr))
      return 0;

    QEL_Token_Queue &queue = in_use_ == READ_TOKEN ? readers_ : writers_;
    QEL_Token_Queue_Entry entry(QEL_OS::thr_self());
    ++waiters_;
    const int saved_nesting_level = nesting_level_;
    nesting_level_ = 0;
    QEL_Token_Queue_Entry *const next = wakeup_next_waiter();
    // Queued only after the hand-over: queued first (at the head, as the
    // last in, first out order or requeue position 0 asks), the caller
    // would be handed its own token back and nobody else would run.
    queue.insert_entry(entry, requeue_position == 0 ? 0 : queueing_strategy_);
    if (next != nullptr) {
      lock_.release();
      next->wake();
      lock_.acquire();
    }

    const int waited = wait_for_handover(queue, entry, timeout);
    if (finish_wait(queue, entry, waited, woken) == -1)
      result = -1;
    else
      nesting_level_ = saved_nesting_level;
  }
  if (woken != nullptr)
    woken->wake();
  return result;
}

int QEL_Token::release() {
  QEL_Token_Queue_Entry *woken = nullptr;
  {
    QEL_Guard<QEL_Thread_Mutex> guard(lock_);
    if (!guard.locked())
      return -1;

    if (nesting_level_ > 0)
      --nesting_level_;
    else
      woken = wakeup_next_waiter();
  }
  if (woken != nullptr)
    woken->wake();
  return 0;
}

int QEL_Token::remove() {
  return lock_.remove();
}

void QEL_Token::sleep_hook() {}

int QEL_Token::waiters() {
  QEL_Guard<QEL_Thread_Mutex> guard(lock_);
  if (!guard.locked())
    return -1;
  return waiters_;
}

QEL_thread_t QEL_Token::current_owner() {
  QEL_Guard<QEL_Thread_Mutex> guard(lock_);
  if (!guard.locked())
    return QEL_thread_t();
  return owner_;
}

void QEL_Token::check_held() const {
  // Reading the holder takes the internal lock, which is not const.
  const QEL_thread_t owner = const_cast<QEL_Token *>(this)->current_owner();
  if (QEL_OS::thr_equal(owner, QEL_OS::thr_self()) != 0)
    return;
  std::fprintf(stderr,
               "QEL_Token::assert_held: the calling thread does not hold the "
               "token at %p\n",
               static_cast<const void *>(this));
  std::abort();
}

int QEL_Token::queueing_strategy() {
  QEL_Guard<QEL_Thread_Mutex> guard(lock_);
  return queueing_strategy_;
}

void QEL_Token::readers_compete(bool compete) {
  QEL_Guard<QEL_Thread_Mutex> guard(lock_);
  readers_compete_ = compete;
}

void QEL_Token::queueing_strategy(int queueing_strategy) {
  QEL_Guard<QEL_Thread_Mutex> guard(lock_);
  queueing_strategy_ = queueing_strategy;
}

QEL_Token::QEL_Token_Queue_Entry *QEL_Token::wakeup_next_waiter() {
  in_use_ = 0;
  owner_ = QEL_thread_t();
  // Every queued entry is counted: with none, nobody is left to choose.
  if (waiters_ == 0)
    return nullptr;

  // The chosen entry leaves its queue here, so that a later hand-over can
  // never pick a thread that already holds the token.
  int op_type = WRITE_TOKEN;
  QEL_Token_Queue_Entry *next = writers_.pop_head();
  if (next == nullptr && readers_compete_) {
    // The token stays free for whoever comes first; the woken reader stays
    // queued until it has taken the token.
    QEL_Token_Queue_Entry *reader = readers_.head_;
    if (reader == nullptr || reader_woken_)
      return nullptr;
    reader_woken_ = true;
    reader->competes_ = true;
    return reader->make_runable() ? reader : nullptr;
  }
  if (next == nullptr) {
    op_type = READ_TOKEN;
    next = readers_.pop_head();
  }
  if (next == nullptr)
    return nullptr;

  in_use_ = op_type;
  owner_ = next->thread_id_;
  return next->make_runable() ? next : nullptr;
}

int QEL_Token::wait_for_handover(QEL_Token_Queue &queue,
                                 QEL_Token_Queue_Entry &entry,
                                 const QEL_Time_Value *timeout) {
  for (;;) {
    if (!entry.is_runable()) {
      const bool writer = &queue == &writers_;
      Spin_Record &record = spin_record(writer);
      // Writers go first: a reader is next only while none waits.
      const bool next_in_line =
          queue.head_ == &entry && (writer || writers_.head_ == nullptr);
      const long budget = spin_budget(record, next_in_line, waiters_);
      if (budget != 0) {
        lock_.release();
        long spun_ns = 0;
        const bool won = wait_awake([&entry] { return entry.is_runable(); },
                                    budget, spun_ns);
        learn_from_spin(record, spun_ns, won);
        lock_.acquire();
      }
    }
    // Only a hand-over (or a wake-up to compete) makes the entry runable;
    // its thread sleeps without the lock, so that the waker can let the
    // lock go before it posts.
    if (!entry.is_runable()) {
      lock_.release();
      const int slept = entry.sleep(timeout);
      QEL_Errno_Guard keep_error;
      lock_.acquire();
      if (slept == -1)
        return -1;
    }
    if (!entry.competes_)
      return 0;
    // Woken to compete: take the token if nobody came first, else wait for
    // the next release.
    reader_woken_ = false;
    entry.competes_ = false;
    if (in_use_ == 0) {
      in_use_ = READ_TOKEN;
      owner_ = entry.thread_id_;
      return 0;
    }
    entry.runable_ = QEL_Token_Queue_Entry::NOT_YET;
  }
}

int QEL_Token::finish_wait(QEL_Token_Queue &queue, QEL_Token_Queue_Entry &entry,
                           int wait_result, QEL_Token_Queue_Entry *&woken) {
  --waiters_;
  queue.remove_entry(&entry);
  woken = nullptr;
  if (wait_result == 0)
    return 0;

  // The token was handed over, or this reader was woken to compete for
  // it, just as the wait gave up: the caller is leaving with a failure, so
  // the token (or the chance at it) must go to another waiter.
  if (entry.competes_) {
    reader_woken_ = false;
    if (in_use_ == 0) {
      QEL_Errno_Guard keep_error;
      woken = wakeup_next_waiter();
    }
  } else if (entry.is_runable()) {
    QEL_Errno_Guard keep_error;
    woken = wakeup_next_waiter();
  }
  return -1;
}

bool QEL_Token::is_owner(QEL_thread_t thread_id) const {
  return in_use_ != 0 && QEL_OS::thr_equal(owner_, thread_id) != 0;
}
