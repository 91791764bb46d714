/*
 * Checks the lines that scoped trace objects log, the text of stack traces, and how a failed
 * assertion ends the process or is masked. The trace tests route records into a callback that
 * stores them, set the depth kept in the logger, open and close trace scopes, then compare the
 * stored lines. Logger flags, the depth and the indent outlive a single test, so each test puts
 * back or resets what it depends on. Assertions that should abort run in a death test's child
 * process.
 */
#include "qel/Trace.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "qel/Log_Msg.h"
#include "qel/Log_Msg_Callback.h"
#include "qel/Log_Record.h"
#include "qel/Stack_Trace.h"
#include "support/Stderr_Capture.h"

namespace {

// Collects the calling thread's records instead of printing them.
class Capture : public QEL_Log_Msg_Callback {
public:
  Capture() {
    QEL_Log_Msg *logger = QEL_Log_Msg::instance();
    previous_ = logger->msg_callback(this);
    flags_ = QEL_Log_Msg::flags();
    QEL_Log_Msg::clr_flags(QEL_Log_Msg::STDERR);
    QEL_Log_Msg::set_flags(QEL_Log_Msg::CALLBACK);
  }
  // Clears all flags first so that CALLBACK does not linger beside the saved ones, then gives the
  // logger its former callback before this object is gone.
  ~Capture() override {
    QEL_Log_Msg::clr_flags(~0ul);
    QEL_Log_Msg::set_flags(flags_);
    QEL_Log_Msg::instance()->msg_callback(previous_);
  }
  void log(QEL_Log_Record &record) override {
    lines.push_back(record.msg_data());
  }

  std::vector<std::string> lines;

private:
  QEL_Log_Msg_Callback *previous_;
  unsigned long flags_;
};

std::string thread_id() {
  return std::to_string(static_cast<long>(syscall(SYS_gettid)));
}

void inner() {
  QEL_Trace trace("inner", 20, "file.cpp");
}

TEST(Trace, NestedScopesIndentByTheDepth) {
  Capture capture;
  QEL_Log_Msg::instance()->trace_depth(0);
  {
    QEL_Trace trace("outer", 10, "file.cpp");
    inner();
  }
  const std::string t = "(" + thread_id() + ")";
  // Depth 0 gives no blanks and depth 1 gives three, so this relies on an indent of 3 per level.
  // The leaving lines come in reverse order, as the scopes close.
  EXPECT_EQ((std::vector<std::string>{
                t + " calling outer in file `file.cpp' on line 10\n",
                "   " + t + " calling inner in file `file.cpp' on line 20\n",
                "   " + t + " leaving inner\n", t + " leaving outer\n"}),
            capture.lines);
  EXPECT_EQ(0, QEL_Log_Msg::instance()->trace_depth());
}

TEST(Trace, StoppedTracingLogsNothingAndKeepsTheDepth) {
  Capture capture;
  QEL_Log_Msg::instance()->trace_depth(0);
  QEL_Trace::stop_tracing();
  EXPECT_FALSE(QEL_Trace::is_tracing());
  { QEL_Trace trace("quiet"); }
  // Switched on again before the checks, as the setting is not tied to one trace object and later
  // tests need it.
  QEL_Trace::start_tracing();
  EXPECT_TRUE(capture.lines.empty());
  EXPECT_EQ(0, QEL_Log_Msg::instance()->trace_depth());
}

// A callback that traces while the thread is writing a trace line.
class Tracing_Capture : public Capture {
public:
  // Runs while the outer trace is writing its line; the nested object is both built and destroyed
  // within this call, yet must add no record.
  void log(QEL_Log_Record &record) override {
    QEL_Trace nested("from inside");
    Capture::log(record);
  }
};

TEST(Trace, ATraceWhileTracingLogsNothing) {
  Tracing_Capture capture;
  QEL_Log_Msg::instance()->trace_depth(0);
  { QEL_Trace trace("outer"); }
  ASSERT_EQ(2u, capture.lines.size());
  EXPECT_NE(std::string::npos, capture.lines[0].find("calling outer"));
  EXPECT_NE(std::string::npos, capture.lines[1].find("leaving outer"));
}

TEST(Trace, NestingIndentIsProcessWide) {
  const int saved = QEL_Trace::get_nesting_indent();
  QEL_Trace::set_nesting_indent(1);
  Capture capture;
  QEL_Log_Msg::instance()->trace_depth(2);
  { QEL_Trace trace("deep"); }
  // Restored before the ASSERT below, which would leave the function at once on failure.
  QEL_Trace::set_nesting_indent(saved);
  QEL_Log_Msg::instance()->trace_depth(0);
  ASSERT_EQ(2u, capture.lines.size());
  EXPECT_EQ(0u, capture.lines[0].find("  (")); // depth 2 x 1 blank
}

// The addition after the call keeps it out of tail position, so depth 500 means 501 nested calls
// when the text is taken.
int recurse(int depth, std::string &text) {
  if (depth == 0) {
    text = QEL_Stack_Trace().c_str();
    return 0;
  }
  return recurse(depth - 1, text) + 1;
}

TEST(Stack_Trace, OneFramePerLineAndAlwaysTerminated) {
  QEL_Stack_Trace trace;
  const std::string text = trace.c_str();
  // Must stop the test here, since back() on an empty string is undefined.
  ASSERT_FALSE(text.empty());
  EXPECT_EQ('\n', text.back());

  std::string deep;
  recurse(500, deep);            // far more frames than the text holds
  EXPECT_LE(deep.size(), 4095u); // with its NUL it fits 4096 bytes
  EXPECT_EQ('\n', deep.back());
}

TEST(Stack_Trace, FrameCountAndOffsetSelectFrames) {
  QEL_Stack_Trace two(0, 2);
  const std::string text = two.c_str();
  EXPECT_EQ(2, std::count(text.begin(), text.end(), '\n'));
  // An offset past the last frame must give an empty string, not a null pointer.
  QEL_Stack_Trace beyond(100000, 0);
  EXPECT_STREQ("", beyond.c_str());
}

TEST(Assert_Death, FailedAssertionLogsAndAborts) {
  EXPECT_DEATH(__qel_assert("where.cpp", 42, "x > 0"),
               "QEL_ASSERT: file where.cpp, line 42 assertion failed for "
               "'x > 0'.Aborting...");
}

TEST(Assert_Death, SilentLoggerStillAborts) {
  EXPECT_DEATH(
      {
        QEL_Log_Msg::set_flags(QEL_Log_Msg::SILENT);
        __qel_assert("where.cpp", 1, "silent");
      },
      "");
}

// With errors masked a failed assertion neither logs (to a callback or to
// standard error) nor aborts: the child returns the number of records its
// callback saw, and an abort would end it with SIGABRT instead.
TEST(Assert, MaskedErrorsLogNothingAndReturn) {
  int status = -1;
  const std::string written = qel_test::stderr_of(
      [] {
        Capture capture;
        // Capture turned STDERR off; with it on again, both outlets are open and silence is due to
        // the masks alone.
        QEL_Log_Msg::set_flags(QEL_Log_Msg::STDERR);
        QEL_Log_Msg *logger = QEL_Log_Msg::instance();
        logger->priority_mask(0, QEL_Log_Msg::PER_THREAD);
        logger->priority_mask(QEL_Log_Msg::ALL_PRIORITIES & ~LM_ERROR,
                              QEL_Log_Msg::PER_PROCESS);
        __qel_assert("where.cpp", 7, "masked");
        return static_cast<int>(capture.lines.size());
      },
      &status);
  EXPECT_EQ(0, status);
  EXPECT_EQ("", written);
}

} // namespace
