// The cost of logging: a message masked out through the framework's whole
// logging idiom against a bare mask test, and an emitted record reaching a
// sink that discards it against fprintf to /dev/null. After the usual table
// it prints our time per message over the baseline's. The "allocs" counter
// is the number of heap allocations per message.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <ostream>
#include <streambuf>

#include "qel/Log_Category.h"
#include "qel/Log_Macros.h"
#include "qel/Log_Msg.h"
#include "qel/Log_Msg_Callback.h"
#include "support/Ratio_Report.h"

namespace {

std::atomic<long> allocations{0};

} // namespace

// Counting replacements of the global allocation functions; they pair
// malloc with free, which the compiler cannot see through.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void *operator new(size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void *p = std::malloc(size != 0 ? size : 1))
    return p;
  throw std::bad_alloc();
}
void *operator new[](size_t size) {
  return operator new(size);
}
void *operator new(size_t size, const std::nothrow_t &) noexcept {
  allocations.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(size != 0 ? size : 1);
}
void *operator new[](size_t size, const std::nothrow_t &tag) noexcept {
  return operator new(size, tag);
}
void operator delete(void *p) noexcept {
  std::free(p);
}
void operator delete[](void *p) noexcept {
  std::free(p);
}
void operator delete(void *p, size_t) noexcept {
  std::free(p);
}
void operator delete[](void *p, size_t) noexcept {
  std::free(p);
}
#pragma GCC diagnostic pop

namespace {

const double min_time = 0.3; // seconds per benchmark: the run stays short

void report_allocations(benchmark::State &state, long before) {
  state.counters["allocs"] =
      benchmark::Counter(static_cast<double>(allocations.load() - before),
                         benchmark::Counter::kAvgIterations);
}

// Sets the process flags and the calling thread's sinks for one benchmark.
class Sink_Setup {
public:
  Sink_Setup(unsigned long flags, QEL_Log_Msg_Callback *callback,
             std::ostream *stream)
      : logger_(QEL_Log_Msg::instance()), flags_(QEL_Log_Msg::flags()) {
    QEL_Log_Msg::clr_flags(~0UL);
    QEL_Log_Msg::set_flags(flags);
    logger_->msg_callback(callback);
    logger_->msg_ostream(stream);
  }
  ~Sink_Setup() {
    logger_->msg_callback(nullptr);
    logger_->msg_ostream(nullptr);
    QEL_Log_Msg::clr_flags(~0UL);
    QEL_Log_Msg::set_flags(flags_);
  }

private:
  QEL_Log_Msg *logger_;
  unsigned long flags_;
};

void BM_QELIB_LOG_masked(benchmark::State &state) {
  QEL_Log_Category &category = QEL_Log_Category::qel_lib();
  const unsigned long old_mask = category.priority_mask(LM_ERROR);
  QELIB_LOG(LM_DEBUG, "warm-up %d\n", 0); // makes the thread's records
  const long before = allocations.load();
  int i = 0;
  for (auto _ : state) {
    QELIB_LOG(LM_DEBUG, "masked %d\n", i++);
    benchmark::ClobberMemory();
  }
  report_allocations(state, before);
  category.priority_mask(old_mask);
}
BENCHMARK(BM_QELIB_LOG_masked)->MinTime(min_time);

void BM_bare_mask_test(benchmark::State &state) {
  volatile unsigned long mask = LM_ERROR;
  int i = 0;
  for (auto _ : state) {
    if ((mask & LM_DEBUG) != 0)
      std::printf("masked %d\n", i);
    ++i;
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_bare_mask_test)->MinTime(min_time);

class Null_Callback : public QEL_Log_Msg_Callback {
public:
  void log(QEL_Log_Record &) override {}
};

void BM_QELIB_LOG_to_null_callback(benchmark::State &state) {
  Null_Callback callback;
  Sink_Setup setup(QEL_Log_Msg::CALLBACK, &callback, nullptr);
  const long before = allocations.load();
  int i = 0;
  for (auto _ : state)
    QELIB_LOG(LM_INFO, "value %d of %s\n", i++, "bench");
  report_allocations(state, before);
}
BENCHMARK(BM_QELIB_LOG_to_null_callback)->MinTime(min_time);

// Takes every character and keeps none.
class Null_Buffer : public std::streambuf {
protected:
  int_type overflow(int_type c) override { return traits_type::not_eof(c); }
  std::streamsize xsputn(const char *, std::streamsize n) override { return n; }
};

void BM_QELIB_LOG_to_null_ostream(benchmark::State &state) {
  Null_Buffer buffer;
  std::ostream stream(&buffer);
  Sink_Setup setup(QEL_Log_Msg::OSTREAM, nullptr, &stream);
  const long before = allocations.load();
  int i = 0;
  for (auto _ : state)
    QELIB_LOG(LM_INFO, "value %d of %s\n", i++, "bench");
  report_allocations(state, before);
}
BENCHMARK(BM_QELIB_LOG_to_null_ostream)->MinTime(min_time);

void BM_fprintf_dev_null(benchmark::State &state) {
  FILE *null = std::fopen("/dev/null", "w");
  if (null == nullptr) {
    state.SkipWithError("cannot open /dev/null");
    return;
  }
  int i = 0;
  for (auto _ : state) {
    std::fprintf(null, "value %d of %s\n", i++, "bench");
    std::fflush(null);
  }
  std::fclose(null);
}
BENCHMARK(BM_fprintf_dev_null)->MinTime(min_time);

const qel_bench::Pair pairs[] = {
    {"BM_QELIB_LOG_masked", "BM_bare_mask_test"},
    {"BM_QELIB_LOG_to_null_callback", "BM_fprintf_dev_null"},
    {"BM_QELIB_LOG_to_null_ostream", "BM_fprintf_dev_null"},
};

} // namespace

int main(int argc, char **argv) {
  return qel_bench::run_with_ratios(argc, argv, pairs, "message");
}
