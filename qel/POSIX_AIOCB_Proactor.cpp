/*
 * Runs reads and writes through POSIX AIO from a fixed table of slots and delivers each collected
 * outcome to its result object. start_aio reserves an entry in result_list_ and adds the control
 * block to aiocb_list_ once the platform has taken it; handle_events_i waits on a copy of that
 * second table, collects with find_completed_aio and dispatches after releasing lock_. Results
 * that need no platform call pass through result_queue_, which the same round drains at its end.
 * lock_ covers tables, counters and queue, while the turn admits one waiting thread at a time.
 * close frees the tables, so it must come after all other use.
 */
#include "qel/POSIX_AIOCB_Proactor.h"

#include <cerrno>
#include <chrono>
#include <new>
#include <unistd.h>

#include "qel/AIOCB_Notify_Pipe_Manager.h"
#include "qel/Guard_T.h"
#include "qel/Log_Macros.h"
#include "qel/QEL.h"

namespace {

// A marker tested for equality, not a long wait: take_turn and handle_events_i wait without limit
// on exactly this value. Finite waits must therefore stay below it, which bounded_msec ensures.
const unsigned long NO_TIME_OUT = 2147483647;
// Bounds the work of each round too, since the whole table is copied and scanned, and the thread
// count passed to aio_init.
const size_t MOST_SLOTS = 2048;

// glibc runs AIO on helper threads, 20 at most by default, and a socket
// read that waits pins one: as many as there are slots, so that waiting
// reads cannot hold back the other requests. This counts only before the
// process's first request.
void use_helper_threads(size_t slots) {
  aioinit init{};
  init.aio_threads = static_cast<int>(slots);
  init.aio_num = static_cast<int>(slots);
  // Seconds an idle helper thread lingers before it exits, so a burst of requests does not leave
  // its threads behind for long.
  init.aio_idle_time = 1;
  ::aio_init(&init);
}

} // namespace

const QEL_POSIX_AIO_Calls &QEL_POSIX_AIO_Calls::platform() {
  // Filled by position, so the order must match the struct's members. A local static is
  // initialised once, on first use, which lets constructors take it as a default argument at any
  // time.
  static const QEL_POSIX_AIO_Calls calls = {::aio_read,   ::aio_write,
                                            ::aio_error,  ::aio_return,
                                            ::aio_cancel, ::aio_suspend};
  return calls;
}

// ------------------------------------------------------- construction

QEL_POSIX_AIOCB_Proactor::QEL_POSIX_AIOCB_Proactor(
    size_t max_aio_operations, const QEL_POSIX_AIO_Calls &calls)
    : calls_(calls), aiocb_list_max_size_(max_aio_operations) {
  // The order matters: the first call settles the slot count that sizes the threads and the
  // tables, and the tables must exist before the notify read can take slot 0. A failed allocation
  // does not throw here; start_aio and handle_events report ENOMEM later.
  check_max_aio_num();
  use_helper_threads(aiocb_list_max_size_);
  create_result_aiocb_list();
  create_notify_manager();
  get_asynch_pseudo_task().start();
}

// The unnamed type argument is not read; it only selects this overload.
QEL_POSIX_AIOCB_Proactor::QEL_POSIX_AIOCB_Proactor(
    size_t max_aio_operations, Proactor_Type, const QEL_POSIX_AIO_Calls &calls)
    : calls_(calls), aiocb_list_max_size_(max_aio_operations) {
  check_max_aio_num();
  use_helper_threads(aiocb_list_max_size_);
  create_result_aiocb_list();
}

QEL_POSIX_AIOCB_Proactor::~QEL_POSIX_AIOCB_Proactor() {
  // Inside a destructor this virtual call reaches this class's close, even for a derived object.
  // After an earlier close the tables are null and that step returns 0 at once.
  close();
}

QEL_POSIX_Proactor::Proactor_Type QEL_POSIX_AIOCB_Proactor::get_impl_type() {
  return PROACTOR_AIOCB;
}

// Example: requested 5000 with a platform limit of 3000 gives 3000, then 2048. If 1024 handles are
// allowed, a raise to 2048 is tried: when it holds the result is 2048, otherwise 1024. A platform
// limit of -1 is ignored.
size_t QEL_POSIX_AIOCB_Proactor::slot_limit(size_t requested,
                                            long platform_limit) {
  size_t slots = requested;
  if (platform_limit > 0 && static_cast<size_t>(platform_limit) < slots)
    slots = static_cast<size_t>(platform_limit);
  if (slots == 0 || slots > MOST_SLOTS)
    slots = MOST_SLOTS;
  int handles = QEL::max_handles();
  if (handles > 0 && static_cast<size_t>(handles) < slots) {
    // The raise may be refused, so the limit is read back instead of being assumed.
    QEL::set_handle_limit(static_cast<int>(slots));
    handles = QEL::max_handles();
    if (handles > 0 && static_cast<size_t>(handles) < slots)
      slots = static_cast<size_t>(handles);
  }
  return slots;
}

void QEL_POSIX_AIOCB_Proactor::check_max_aio_num() {
  aiocb_list_max_size_ =
      slot_limit(aiocb_list_max_size_, ::sysconf(_SC_AIO_MAX));
  QELIB_LOG(LM_DEBUG,
            "(%P | %t) QEL_POSIX_AIOCB_Proactor::Max Number of AIOs=%d\n",
            static_cast<int>(aiocb_list_max_size_));
}

// Makes all three tables or none. The trailing () sets every entry to null, which means a free
// slot, and a null aiocb_list_ is the sign for "no tables" that the other methods test.
int QEL_POSIX_AIOCB_Proactor::create_result_aiocb_list() {
  if (aiocb_list_ != nullptr)
    return 0;
  aiocb_list_ = new (std::nothrow) aiocb *[aiocb_list_max_size_]();
  snapshot_ = new (std::nothrow) aiocb *[aiocb_list_max_size_]();
  QEL_POSIX_Asynch_Result **const results =
      new (std::nothrow) QEL_POSIX_Asynch_Result *[aiocb_list_max_size_]();
  if (aiocb_list_ != nullptr && snapshot_ != nullptr && results != nullptr) {
    result_list_ = results;
    return 0;
  }
  // delete[] accepts null, so this cleans up whichever of the three allocations succeeded.
  delete[] aiocb_list_;
  delete[] snapshot_;
  delete[] results;
  aiocb_list_ = nullptr;
  snapshot_ = nullptr;
  errno = ENOMEM;
  return -1;
}

void QEL_POSIX_AIOCB_Proactor::create_notify_manager() {
  if (aiocb_notify_pipe_manager_ != nullptr)
    return;
  // nothrow covers only the memory of the object itself; its constructor can still throw
  // bad_alloc. Either way the proactor goes on without a pipe, and notify_completion then gives
  // -1.
  try {
    aiocb_notify_pipe_manager_ =
        new (std::nothrow) QEL_AIOCB_Notify_Pipe_Manager(this);
  } catch (const std::bad_alloc &) {
    aiocb_notify_pipe_manager_ = nullptr;
  }
  if (aiocb_notify_pipe_manager_ == nullptr)
    errno = ENOMEM;
}

// Has to run while the tables exist: the manager's destructor calls wait_for_notify_read, which
// looks up slot 0.
void QEL_POSIX_AIOCB_Proactor::delete_notify_manager() {
  delete aiocb_notify_pipe_manager_;
  aiocb_notify_pipe_manager_ = nullptr;
}

// allocate_aio_slot and handle_events_i recognise the notify read by this descriptor alone, so it
// must be set before that read is started; otherwise the read would land in an ordinary slot.
void QEL_POSIX_AIOCB_Proactor::set_notify_handle(int handle) {
  notify_pipe_read_handle_ = handle;
}

// ------------------------------------------------------------ closing

int QEL_POSIX_AIOCB_Proactor::close() {
  // Users go before storage: first the pseudo task, whose handlers can post results, then the pipe
  // while slot 0 can still be looked up, then the queue, and the tables last. No thread may still
  // be in handle_events, because snapshot_ is freed without taking the turn.
  get_asynch_pseudo_task().stop();
  delete_notify_manager();
  clear_result_queue();
  return delete_result_aiocb_list();
}

void QEL_POSIX_AIOCB_Proactor::wait_for_notify_read() {
  aiocb *read = nullptr;
  {
    // The lock covers only the lookup; holding it through the wait would block every other user of
    // the tables.
    QEL_Guard<QEL_Thread_Mutex> guard(lock_);
    if (aiocb_list_ != nullptr)
      read = aiocb_list_[0];
  }
  // The write end is closed by now, which ends the read; the bound only
  // keeps a broken platform from hanging the close.
  for (int round = 0; read != nullptr && round < 100; ++round) {
    // Only the end of the read is awaited here. Its outcome stays uncollected, and
    // delete_result_aiocb_list calls aio_return for it later.
    if (calls_.error(read) != EINPROGRESS)
      return;
    const aiocb *const one[1] = {read};
    // 50 ms a round, so 100 rounds bound the wait at about 5 seconds.
    const timespec pause = {0, 50 * 1000 * 1000};
    calls_.suspend(one, 1, &pause);
  }
}

int QEL_POSIX_AIOCB_Proactor::delete_result_aiocb_list() {
  if (aiocb_list_ == nullptr)
    return 0;
  int pending = 0;
  {
    QEL_Guard<QEL_Thread_Mutex> guard(lock_);
    // Every started request is asked to cancel before the first is polled. The answers are
    // ignored, since the status poll below decides what may be freed.
    for (size_t i = 0; i < aiocb_list_max_size_; ++i)
      if (aiocb_list_[i] != nullptr)
        cancel_aiocb(result_list_[i]);
    for (size_t i = 0; i < aiocb_list_max_size_; ++i) {
      if (aiocb_list_[i] == nullptr)
        continue;
      int error = 0;
      size_t transferred = 0;
      if (get_result_status(result_list_[i], error, transferred) == 0) {
        // The platform may still write into it: it is never freed.
        ++pending;
        continue;
      }
      // Finished or cancelled: the poll has already collected the outcome, so the platform is done
      // with the control block. The handler is not called.
      delete result_list_[i];
      result_list_[i] = nullptr;
      aiocb_list_[i] = nullptr;
    }
    delete[] result_list_;
    result_list_ = nullptr;
  }
  QELIB_LOG(LM_DEBUG,
            "QEL_POSIX_AIOCB_Proactor::delete_result_aiocb_list\n number "
            "pending AIO=%d\n",
            pending);
  // From here on start_aio fails with ENOMEM, cancel_aio finds nothing and a second close returns
  // 0.
  delete[] aiocb_list_;
  aiocb_list_ = nullptr;
  delete[] snapshot_;
  snapshot_ = nullptr;
  return pending > 0 ? -1 : 0;
}

// ----------------------------------------------------- starting requests

int QEL_POSIX_AIOCB_Proactor::allocate_aio_slot(
    QEL_POSIX_Asynch_Result *result) {
  size_t slot = 0;
  // Slot 0 is kept for the notify read. With 2048 slots other requests share 1 to 2047, so the
  // read can be restarted even when all of those are taken.
  if (result->aio_fildes == notify_pipe_read_handle_) {
    if (result_list_[0] != nullptr) {
      errno = EAGAIN;
      QELIB_LOG(LM_ERROR, "%N:%l:(%P | %t)::\nQEL_POSIX_AIOCB_Proactor::"
                          "allocate_aio_slot:internal Proactor error 0\n");
      return -1;
    }
  } else {
    const int free = lowest_free_slot(1);
    if (free == -1) {
      QELIB_LOG(LM_ERROR, "%N:%l:(%P | %t)::\nQEL_POSIX_AIOCB_Proactor::"
                          "allocate_aio_slot:internal Proactor error 1\n");
      return -1;
    }
    slot = static_cast<size_t>(free);
  }
  // Completions are found by polling, so the platform is told to send no signal and run no
  // callback.
  result->aio_sigevent.sigev_notify = SIGEV_NONE;
  return static_cast<int>(slot);
}

int QEL_POSIX_AIOCB_Proactor::lowest_free_slot(size_t first) {
  for (size_t slot = first; slot < aiocb_list_max_size_; ++slot)
    if (result_list_[slot] == nullptr)
      return static_cast<int>(slot);
  return -1;
}

// 0 means started or deferred, and the table then holds the result until it is collected. On -1 no
// entry is kept and the result remains the caller's.
int QEL_POSIX_AIOCB_Proactor::start_aio(QEL_POSIX_Asynch_Result *result,
                                        int opcode) {
  bool wake = false;
  int started = -1;
  {
    QEL_Guard<QEL_Thread_Mutex> guard(lock_);
    if (!guard.locked())
      return -1;
    if (aiocb_list_ == nullptr) {
      // The tables could not be made (or are closed): nothing to start in.
      errno = ENOMEM;
      return -1;
    }
    const bool full = aiocb_list_cur_size_ >= aiocb_list_max_size_;
    // A null result only asks for room: 0 when a slot is left, -1 when the table is full.
    if (result == nullptr)
      return full ? -1 : 0;
    if (opcode == QEL_OPCODE_READ) {
      // Stored in the control block because a deferred start has no opcode argument: start_aio_i
      // reads it from there on every attempt.
      result->aio_lio_opcode = LIO_READ;
    } else if (opcode == QEL_OPCODE_WRITE) {
      result->aio_lio_opcode = LIO_WRITE;
    } else {
      QELIB_LOG(LM_ERROR, "%N:%l:(%P|%t)::start_aio: Invalid op code %d\n",
                opcode);
      return -1;
    }
    if (full) {
      errno = EAGAIN;
      return -1;
    }
    const int slot = allocate_aio_slot(result);
    if (slot == -1)
      return -1;
    // Reserves the slot before the platform is called. The control block enters aiocb_list_ only
    // after success, so a scan never polls a request that was not started.
    result_list_[slot] = result;
    ++aiocb_list_cur_size_;
    switch (start_aio_i(result)) {
    case 0:
      aiocb_list_[slot] = result->control_block();
      // The thread that waits in aio_suspend does not watch the new entry:
      // it is woken to wait again on the whole table.
      wake = waiting_;
      started = 0;
      break;
    case 1:
      ++num_deferred_aiocb_;
      started = 0;
      break;
    default:
      // Refused for good: the reservation is undone, and neither the started nor the deferred
      // count has changed.
      result_list_[slot] = nullptr;
      --aiocb_list_cur_size_;
      return -1;
    }
  }
  // No wake-up is lost: handle_events_i copies the table and sets waiting_ under one hold of
  // lock_, so either its copy has the new entry or the flag was seen as true.
  if (wake)
    notify_completion(0);
  return started;
}

int QEL_POSIX_AIOCB_Proactor::start_aio_i(QEL_POSIX_Asynch_Result *result) {
  aiocb *const request = result->control_block();
  int started;
  const char *what;
  if (request->aio_lio_opcode == LIO_READ) {
    what = "read ";
    started = calls_.read(request);
  } else if (request->aio_lio_opcode == LIO_WRITE) {
    what = "write";
    started = calls_.write(request);
  } else {
    errno = EINVAL;
    return -1;
  }
  // Counts what is in the platform, the notify read included; find_completed_aio skips its scan
  // while this is zero.
  if (started == 0) {
    ++num_started_aio_;
    return 0;
  }
  // A passing shortage of resources, so the request is worth another try. Other errors, such as
  // EBADF, would recur and end it.
  if (errno == EAGAIN || errno == ENOMEM)
    return 1;
  QELIB_LOG(LM_ERROR, "%N:%l:(%P | %t)::start_aio_i: aio_%s %p\n", what,
            "queueing failed");
  return -1;
}

int QEL_POSIX_AIOCB_Proactor::start_deferred_aio() {
  if (num_deferred_aiocb_ == 0)
    return 0;
  size_t slot = 0;
  // A deferred slot has a result but no control block in the other table. With results {R0, null,
  // R2, R3} and blocks {A0, null, null, A3} the search stops at slot 2. The lowest slot wins, not
  // the oldest request.
  while (slot < aiocb_list_max_size_ &&
         (result_list_[slot] == nullptr || aiocb_list_[slot] != nullptr))
    ++slot;
  if (slot == aiocb_list_max_size_) {
    QELIB_LOG(LM_ERROR, "%N:%l:(%P | %t)::\nstart_deferred_aio:internal "
                        "Proactor error 3\n");
    return -1;
  }
  QEL_POSIX_Asynch_Result *const result = result_list_[slot];
  switch (start_aio_i(result)) {
  case 0:
    aiocb_list_[slot] = result->control_block();
    --num_deferred_aiocb_;
    return 0;
  // Still short of resources: the counts stay as they are and the next completion tries again.
  case 1:
    return 0;
  default:
    // The caller of start_aio was already told 0, so the failure has to reach the handler as a
    // completion.
    fail_deferred(slot, static_cast<unsigned long>(errno));
    return -1;
  }
}

// Leaves the started and deferred counts to the caller, who knows which of the two the request
// belonged to.
void QEL_POSIX_AIOCB_Proactor::free_slot(size_t slot) {
  result_list_[slot] = nullptr;
  aiocb_list_[slot] = nullptr;
  --aiocb_list_cur_size_;
}

void QEL_POSIX_AIOCB_Proactor::fail_deferred(size_t slot, unsigned long error) {
  QEL_POSIX_Asynch_Result *const result = result_list_[slot];
  free_slot(slot);
  --num_deferred_aiocb_;
  result->set_error(error);
  result->set_bytes_transferred(0);
  // The slot is already free, so if queuing fails nothing else holds the result; it is destroyed
  // without its handler being told.
  if (putq_result(result) == -1)
    delete result;
}

// ------------------------------------------------- finding completions

int QEL_POSIX_AIOCB_Proactor::get_result_status(QEL_POSIX_Asynch_Result *result,
                                                int &error,
                                                size_t &transferred) {
  transferred = 0;
  // The status must come first: aio_return is valid only for a finished request, and only once.
  // After a 1 the caller therefore has to take the request out of the table.
  error = calls_.error(result->control_block());
  if (error == EINPROGRESS)
    return 0;
  // The status call itself failed; the request counts as finished with that errno, or it would
  // hold its slot forever.
  if (error == -1)
    error = errno;
  const ssize_t bytes = calls_.return_value(result->control_block());
  if (bytes > 0)
    transferred = static_cast<size_t>(bytes);
  return 1;
}

QEL_POSIX_Asynch_Result *
QEL_POSIX_AIOCB_Proactor::find_completed_aio(int &error, size_t &transferred,
                                             size_t &index, size_t &count) {
  QEL_Guard<QEL_Thread_Mutex> guard(lock_);
  // A count of 0 must stop here, as --count below would wrap around to a huge number.
  if (!guard.locked() || aiocb_list_ == nullptr || num_started_aio_ == 0 ||
      count == 0)
    return nullptr;
  for (;;) {
    // Wraps around: with 4 slots, index 3 and count 4 the scan visits 3, 0, 1, 2.
    if (index >= aiocb_list_max_size_)
      index = 0;
    if (aiocb_list_[index] != nullptr &&
        get_result_status(result_list_[index], error, transferred) == 1)
      break;
    ++index;
    if (--count == 0)
      return nullptr;
  }
  QEL_POSIX_Asynch_Result *const result = result_list_[index];
  free_slot(index);
  --num_started_aio_;
  // Steps past this slot before returning, so the next call goes on behind it and the scan ends
  // after count slots even if this one is filled again.
  ++index;
  --count;
  // The completion may have freed what the platform lacked. The return value can be ignored, as a
  // failed start reports itself through the queue.
  start_deferred_aio();
  return result;
}

int QEL_POSIX_AIOCB_Proactor::handle_events() {
  return handle_events_i(NO_TIME_OUT);
}

int QEL_POSIX_AIOCB_Proactor::handle_events(QEL_Time_Value &wait_time) {
  const auto start = std::chrono::steady_clock::now();
  const int result = handle_events_i(bounded_msec(wait_time));
  // Takes off the whole round, time spent in handlers included. The steady clock keeps changes of
  // the system time out of the sum.
  reduce_wait_time(wait_time, start);
  return result;
}

unsigned long
QEL_POSIX_AIOCB_Proactor::bounded_msec(const QEL_Time_Value &wait_time) {
  // Zero or less becomes a poll. 3,000,000 seconds are 3,000,000,000 ms and become 2147483646, one
  // below the value that would wait forever.
  const int64_t ms = wait_time.msec64();
  return ms <= 0
             ? 0
             : static_cast<unsigned long>(ms < static_cast<int64_t>(NO_TIME_OUT)
                                              ? ms
                                              : NO_TIME_OUT - 1);
}

int QEL_POSIX_AIOCB_Proactor::dispatch_completed(size_t index, size_t count) {
  int dispatched = 0;
  for (;;) {
    int error = 0;
    size_t transferred = 0;
    // index and count move on from call to call, so the loop makes a single pass. lock_ is
    // released again before the handler runs.
    QEL_POSIX_Asynch_Result *const result =
        find_completed_aio(error, transferred, index, count);
    if (result == nullptr)
      return dispatched;
    application_specific_code(result, transferred, nullptr,
                              static_cast<unsigned long>(error));
    ++dispatched;
  }
}

void QEL_POSIX_AIOCB_Proactor::reduce_wait_time(
    QEL_Time_Value &wait_time, std::chrono::steady_clock::time_point start) {
  const auto spent = std::chrono::duration_cast<std::chrono::microseconds>(
                         std::chrono::steady_clock::now() - start)
                         .count();
  // Computed in 64 bits, since 3000 seconds in microseconds already exceed 32. Example: 2.5 s less
  // 700000 spent leaves 1800000, stored as 1 s and 800000 us.
  const int64_t left =
      static_cast<int64_t>(wait_time.sec()) * 1000000 + wait_time.usec();
  if (spent < 0 || spent >= left)
    wait_time = QEL_Time_Value::zero;
  else
    wait_time.set(static_cast<int32_t>((left - spent) / 1000000),
                  static_cast<int32_t>((left - spent) % 1000000));
}

// The mutex guards only the flag and is not held during aio_suspend, so other threads can still
// time out here. With ms 0 the condition is tested once, and a poll succeeds when the turn is
// free.
bool QEL_POSIX_AIOCB_Proactor::take_turn(unsigned long ms) {
  std::unique_lock<std::mutex> turn(turn_lock_);
  const auto free = [this] { return !turn_taken_; };
  if (ms == NO_TIME_OUT)
    turn_free_.wait(turn, free);
  else if (!turn_free_.wait_for(turn, std::chrono::milliseconds(ms), free))
    return false;
  turn_taken_ = true;
  return true;
}

void QEL_POSIX_AIOCB_Proactor::pass_turn() {
  {
    std::lock_guard<std::mutex> turn(turn_lock_);
    turn_taken_ = false;
  }
  // One turn became free, so one thread is enough to wake. Each successful take_turn needs this
  // call, or later waiters stay shut out.
  turn_free_.notify_one();
}

int QEL_POSIX_AIOCB_Proactor::handle_events_i(unsigned long ms) {
  if (aiocb_list_ == nullptr) {
    errno = ENOMEM;
    return -1;
  }
  const auto start = std::chrono::steady_clock::now();
  // Timed out without a turn. Queued results need only lock_, so they are still delivered.
  if (!take_turn(ms))
    return process_result_queue() > 0 ? 1 : 0;

  timespec time_out{};
  const timespec *limit = nullptr;
  if (ms != NO_TIME_OUT) {
    const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now() - start)
                           .count();
    // Time spent waiting for the turn is taken off. With ms 2500 and 300 spent, 2200 remain: 2
    // seconds and 200000000 nanoseconds.
    const unsigned long left =
        spent < 0 || static_cast<unsigned long>(spent) >= ms
            ? 0
            : ms - static_cast<unsigned long>(spent);
    time_out.tv_sec = static_cast<time_t>(left / 1000);
    time_out.tv_nsec = static_cast<long>(left % 1000) * 1000000;
    limit = &time_out;
  }
  {
    QEL_Guard<QEL_Thread_Mutex> guard(lock_);
    for (size_t i = 0; i < aiocb_list_max_size_; ++i)
      snapshot_[i] = aiocb_list_[i];
    waiting_ = true;
  }
  const int waited =
      calls_.suspend(snapshot_, static_cast<int>(aiocb_list_max_size_), limit);
  // Saved at once, because taking and releasing the lock may change errno.
  const int wait_error = errno;
  {
    QEL_Guard<QEL_Thread_Mutex> guard(lock_);
    waiting_ = false;
  }

  // Collected in this turn, dispatched after it (so that another thread
  // can wait meanwhile); what does not fit here is found by the next turn,
  // whose wait ends at once.
  struct Finished {
    QEL_POSIX_Asynch_Result *result;
    int error;
    size_t transferred;
  } finished[32];
  size_t collected = 0;
  size_t woken = 0;
  if (waited == -1) {
    // EAGAIN is the time-out and EINTR a signal. Both are ordinary ends of a wait, and the queue
    // is still processed below.
    if (wait_error != EINTR && wait_error != EAGAIN) {
      errno = wait_error;
      QELIB_LOG(LM_ERROR, "%N:%l:(%P|%t)::%p\n",
                "handle_events: aio_suspend failed");
    }
  } else {
    size_t index = 0;
    size_t count = aiocb_list_max_size_;
    Finished *next = finished;
    // The room test must come first: find_completed_aio removes what it returns from the table, so
    // a 33rd request would be lost.
    while (collected < 32 &&
           (next->result = find_completed_aio(next->error, next->transferred,
                                              index, count)) != nullptr) {
      if (next->result->aio_fildes == notify_pipe_read_handle_) {
        // The notify read starts again before the next thread copies the
        // table: else that thread would wait without it, and no wake-up
        // could reach it.
        application_specific_code(next->result, next->transferred, nullptr,
                                  static_cast<unsigned long>(next->error));
        ++woken;
        continue;
      }
      ++collected;
      ++next;
    }
  }
  pass_turn();

  for (size_t i = 0; i < collected; ++i)
    application_specific_code(finished[i].result, finished[i].transferred,
                              nullptr,
                              static_cast<unsigned long>(finished[i].error));
  // Runs last, so results that the handlers above have posted are delivered in the same round.
  const int queued = process_result_queue();
  return collected + woken + static_cast<size_t>(queued) > 0 ? 1 : 0;
}

// ------------------------------------------------------ cancellation

int QEL_POSIX_AIOCB_Proactor::cancel_aiocb(QEL_POSIX_Asynch_Result *result) {
  // A cancelled request stays in its slot; a later scan finds it finished with ECANCELED and tells
  // its handler in the usual way.
  switch (calls_.cancel(result->aio_fildes, result->control_block())) {
  case AIO_CANCELED:
    return 0;
  case AIO_ALLDONE:
    return 1;
  default:
    return 2;
  }
}

// Example: with one running read and two deferred requests on the handle, found is 3 and cancelled
// is 2, which gives 2. A request that had already finished does not count as cancelled either.
int QEL_POSIX_AIOCB_Proactor::cancel_aio(int handle) {
  QEL_Guard<QEL_Thread_Mutex> guard(lock_);
  if (!guard.locked())
    return -1;
  if (aiocb_list_ == nullptr || aiocb_list_max_size_ == 0)
    return 1;
  int found = 0;
  int cancelled = 0;
  for (size_t i = 0; i < aiocb_list_max_size_; ++i) {
    QEL_POSIX_Asynch_Result *const result = result_list_[i];
    if (result == nullptr || result->aio_fildes != handle)
      continue;
    ++found;
    if (aiocb_list_[i] != nullptr) {
      if (cancel_aiocb(result) == 0)
        ++cancelled;
    } else {
      // The platform never had this one, so it completes through the queue.
      fail_deferred(i, ECANCELED);
      ++cancelled;
    }
  }
  if (found == 0)
    return 1;
  return found == cancelled ? 0 : 2;
}

// --------------------------------------------------- completion queue

int QEL_POSIX_AIOCB_Proactor::post_completion(QEL_POSIX_Asynch_Result *result) {
  // putq_result expects the lock to be held, as its other callers already hold it. On -1 the
  // result is still the caller's.
  QEL_Guard<QEL_Thread_Mutex> guard(lock_);
  if (!guard.locked())
    return -1;
  return putq_result(result);
}

int QEL_POSIX_AIOCB_Proactor::putq_result(QEL_POSIX_Asynch_Result *result) {
  if (result == nullptr)
    return -1;
  // Read first: once queued, another thread may dispatch and free it.
  const int signal_number = result->signal_number();
  if (result_queue_.enqueue_tail(result) == -1) {
    errno = ENOMEM;
    QELIB_LOG(LM_ERROR, "%N:%l:QEL_POSIX_AIOCB_Proactor::putq_result failed\n");
    return -1;
  }
  // The outcome is ignored: the result is queued in any case, and without a wake-up the next round
  // delivers it.
  notify_completion(signal_number);
  return 0;
}

// Takes one result per hold of the lock, so a handler runs without it and may post or start
// further requests.
QEL_POSIX_Asynch_Result *QEL_POSIX_AIOCB_Proactor::getq_result() {
  QEL_Guard<QEL_Thread_Mutex> guard(lock_);
  QEL_POSIX_Asynch_Result *result = nullptr;
  if (!guard.locked() || result_queue_.dequeue_head(result) == -1)
    return nullptr;
  return result;
}

int QEL_POSIX_AIOCB_Proactor::process_result_queue() {
  int dispatched = 0;
  while (QEL_POSIX_Asynch_Result *const result = getq_result()) {
    application_specific_code(result, result->bytes_transferred(), nullptr,
                              result->error());
    ++dispatched;
  }
  return dispatched;
}

// Destroys the results without calling their handlers.
int QEL_POSIX_AIOCB_Proactor::clear_result_queue() {
  int destroyed = 0;
  while (QEL_POSIX_Asynch_Result *const result = getq_result()) {
    delete result;
    ++destroyed;
  }
  return destroyed;
}

int QEL_POSIX_AIOCB_Proactor::notify_completion(int) {
  // Without a pipe (it could not be made) there is nothing to write to.
  return aiocb_notify_pipe_manager_ == nullptr
             ? -1
             : aiocb_notify_pipe_manager_->notify();
}
