#ifndef QEL_TEST_SUPPORT_PROACTOR_HARNESS_H
#define QEL_TEST_SUPPORT_PROACTOR_HARNESS_H

// For tests of the proactor: a handler that records every completion it
// receives, a loop that runs a proactor until a condition holds, and the
// skip of tests that need glibc's own AIO under ThreadSanitizer.

#include <chrono>
#include <cstddef>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include "qel/Handler.h"
#include "qel/Message_Block.h"
#include "qel/Proactor_Impl.h"
#include "qel/Time_Value.h"
#include "support/Sanitizers.h"

// glibc's AIO helper threads start further helper threads themselves,
// unseen by ThreadSanitizer, whose allocator then crashes in them: under
// it, tests run the proactor on support/Thread_AIO.h, and a test that
// needs glibc's own AIO skips.
#if QEL_TEST_TSAN
#define QEL_SKIP_REAL_AIO_UNDER_TSAN()                                         \
  GTEST_SKIP() << "glibc's AIO starts helper threads ThreadSanitizer cannot "  \
                  "follow"
#else
#define QEL_SKIP_REAL_AIO_UNDER_TSAN()                                         \
  do {                                                                         \
  } while (0)
#endif

namespace qel_test {

// What one callback was given.
struct Completion {
  enum Kind {
    READ_STREAM,
    WRITE_STREAM,
    READ_FILE,
    WRITE_FILE,
    TIME_OUT,
    WAKEUP
  };
  Kind kind;
  size_t bytes_transferred = 0;
  size_t bytes_requested = 0;
  int success = 0;
  unsigned long error = 0;
  const void *act = nullptr;
  const void *completion_key = nullptr;
  int handle = -1;
  unsigned long long offset = 0;
  QEL_Message_Block *block = nullptr;
};

class Recording_Handler : public QEL_Handler {
public:
  void handle_read_stream(const QEL_Asynch_Read_Stream::Result &r) override {
    add(Completion::READ_STREAM, r, r.bytes_to_read(), r.handle(),
        &r.message_block());
  }
  void handle_write_stream(const QEL_Asynch_Write_Stream::Result &r) override {
    add(Completion::WRITE_STREAM, r, r.bytes_to_write(), r.handle(),
        &r.message_block());
  }
  void handle_read_file(const QEL_Asynch_Read_File::Result &r) override {
    add(Completion::READ_FILE, r, r.bytes_to_read(), r.handle(),
        &r.message_block());
  }
  void handle_write_file(const QEL_Asynch_Write_File::Result &r) override {
    add(Completion::WRITE_FILE, r, r.bytes_to_write(), r.handle(),
        &r.message_block());
  }
  void handle_time_out(const QEL_Time_Value &, const void *act) override {
    Completion c{Completion::TIME_OUT};
    c.act = act;
    push(c);
  }
  void handle_wakeup() override { push(Completion{Completion::WAKEUP}); }

  std::vector<Completion> seen() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_;
  }
  size_t count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_.size();
  }

private:
  void add(Completion::Kind kind, const QEL_Asynch_Result &r, size_t requested,
           int handle, QEL_Message_Block *block) {
    Completion c{kind};
    c.bytes_transferred = r.bytes_transferred();
    c.bytes_requested = requested;
    c.success = r.success();
    c.error = r.error();
    c.act = r.act();
    c.completion_key = r.completion_key();
    c.handle = handle;
    c.offset = r.offset();
    c.block = block;
    push(c);
  }
  void push(const Completion &c) {
    std::lock_guard<std::mutex> lock(mutex_);
    seen_.push_back(c);
  }

  mutable std::mutex mutex_;
  std::vector<Completion> seen_;
};

// Runs rounds of handle_events until `done()` holds: whether it came to
// hold within a generous time.
template <class DONE> bool run_until(QEL_Proactor_Impl &proactor, DONE done) {
  const auto limit =
      std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done()) {
    if (std::chrono::steady_clock::now() > limit)
      return false;
    QEL_Time_Value round(0, 200000);
    proactor.handle_events(round);
  }
  return true;
}

} // namespace qel_test

#endif // QEL_TEST_SUPPORT_PROACTOR_HARNESS_H
