// The thread logger: the logging idiom's exact output on standard error,
// the gates, errno, the sinks and their order against the shared lock and
// the signal mask, the open flag algebra, stream ownership, inheritance by
// new threads, the hexadecimal dump and the abort directive.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <functional>
#include <future>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "qel/Allocator.h"
#include "qel/Base_Thread_Adapter.h"
#include "qel/Log_Category.h"
#include "qel/Log_Macros.h"
#include "qel/Log_Msg.h"
#include "qel/Log_Msg_Backend.h"
#include "qel/Log_Msg_Manager.h"
#include "qel/Log_Record.h"
#include "qel/OS_NS_Thread.h"
#include "qel/Recursive_Thread_Mutex.h"
#include "support/Child_Process.h"
#include "support/Counting_Allocator.h"
#include "support/Log_Capture.h"
#include "support/Other_Thread.h"
#include "support/Stderr_Capture.h"

namespace {

using qel_test::Log_Capture;
using qel_test::Logger_State;
using qel_test::stderr_of;

// A child's log output followed by the line it expected, after a marker:
// both halves must be equal.
const char marker[] = "EXPECTED:";

// A child process calls this after its log call, because its process id, thread id and line number
// are known there and not in the parent. The text is written straight to standard error behind the
// marker, past the logger. A line is cut at 1023 characters.
void write_expected(const char *format, ...) {
  char line[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  std::string out = std::string(marker) + line;
  ssize_t n = ::write(STDERR_FILENO, out.data(), out.size());
  (void)n;
}

// Splits the output at the first marker, so the logged text must not contain the marker itself.
// The left half is what the logger wrote, the right half what the child expected. sizeof counts
// the marker's final NUL, hence the - 1.
void expect_halves_equal(const std::string &out) {
  const size_t at = out.find(marker);
  ASSERT_NE(std::string::npos, at) << out;
  EXPECT_EQ(out.substr(at + sizeof marker - 1), out.substr(0, at));
}

TEST(Log_Msg_Test, IdiomPrintsPositionIdsAndTheSavedErrno) {
  int status = -1;
  const std::string out = stderr_of(
      [] {
        // A forked child refreshes the cached process id.
        QEL_Log_Msg::instance()->sync(nullptr);
        errno = ENOENT;
        // __LINE__ + 1 has to name the line of the log call, so nothing may be put between this
        // line and the next.
        const int line = __LINE__ + 1;
        QELIB_LOG(LM_ERROR, "QEL (%P|%t) %N:%l %p\n", "open");
        // Tested before write_expected(), whose own calls may change errno.
        if (errno != ENOENT)
          return 3;
        write_expected("QEL (%d|%d) %s:%d open: %s\n", getpid(), gettid(),
                       __FILE__, line, std::strerror(ENOENT));
        // The plain form of the idiom leaves the operation status at 0; the return form in the
        // next test sets it to -1.
        return QEL_Log_Msg::instance()->op_status() == 0 ? 0 : 4;
      },
      &status);
  EXPECT_EQ(0, status);
  expect_halves_equal(out);
}

TEST(Log_Msg_Test, ReturnFormMarksTheOperationFailed) {
  int status = -1;
  const std::string out = stderr_of(
      [] {
        errno = EACCES;
        QELIB_LOG_RETURN(LM_ERROR, "%m\n");
        return QEL_Log_Msg::instance()->op_status() == -1 ? 0 : 1;
      },
      &status);
  EXPECT_EQ(0, status);
  EXPECT_EQ(std::string(std::strerror(EACCES)) + "\n", out);
}

TEST(Log_Msg_Test, IdiomIsOneStatement) {
  Log_Capture capture;
  Logger_State state(QEL_Log_Msg::CALLBACK, &capture);
  // The missing braces are the point: the else pairs with "if (i == 0)" and the loop compiles only
  // if each macro expands to a single statement. Round 0 logs "first", round 1 logs "second 1".
  for (int i = 0; i < 2; ++i)
    if (i == 0)
      QELIB_LOG(LM_INFO, "first");
    else
      QELIB_LOG_RETURN(LM_INFO, "second %d", i);
  ASSERT_EQ(2u, capture.texts.size());
  EXPECT_EQ("second 1", capture.texts[1]);
}

TEST(Log_Msg_Test, MaskedMessagePrintsNothingAndLeavesNoStalePosition) {
  Log_Capture capture;
  Logger_State state(QEL_Log_Msg::CALLBACK, &capture);
  QEL_Log_Msg *logger = state.logger();
  QEL_Log_Category &category = QEL_Log_Category::qel_lib();

  // The log call has to stay on the very next line, because __LINE__ + 1 is taken as its position.
  const int emitted_line = __LINE__ + 1;
  QELIB_LOG(LM_INFO, "%N:%l");
  const std::string position =
      std::string(__FILE__) + ":" + std::to_string(emitted_line);
  ASSERT_EQ(position, capture.last());

  // Out at the category gate.
  const unsigned long category_mask = category.priority_mask(LM_ERROR);
  QEL_Log_Category_TSS *record = category.per_thr_obj();
  ASSERT_NE(nullptr, record);
  // Leaves a position waiting for the next message. The masked call has to throw it away, or the
  // "%N:%l" record further down would print stale.cpp:99.
  logger->conditional_set("stale.cpp", 99, -1, EIO);
  EXPECT_EQ(0, record->log(LM_INFO, "masked"));
  QELIB_LOG(LM_INFO, "masked too");
  // The framework's category is shared by the whole process, so its old mask is put back for the
  // calls and tests that follow.
  category.priority_mask(category_mask);
  EXPECT_EQ(1u, capture.texts.size());
  // Logs through the logger directly, which sets no new position: what prints is the position the
  // logger last kept.
  logger->log(LM_INFO, "%N:%l");
  EXPECT_EQ(position, capture.last());

  // Out at the logger gate.
  logger->priority_mask(0, QEL_Log_Msg::PER_THREAD);
  // The thread mask is 0 and the process mask now holds LM_ERROR alone, so LM_INFO is in neither.
  // Both log() and log_hexdump() must return 0 here.
  logger->priority_mask(LM_ERROR, QEL_Log_Msg::PER_PROCESS);
  logger->conditional_set("stale.cpp", 99, -1, EIO);
  EXPECT_EQ(0, logger->log(LM_INFO, "masked"));
  EXPECT_EQ(0, logger->log_hexdump(LM_INFO, "abc", 3));
  // The thread mask alone now lets LM_INFO through, while the process mask still leaves it out.
  logger->priority_mask(LM_INFO, QEL_Log_Msg::PER_THREAD);
  logger->log(LM_INFO, "%N:%l");
  // One record from the start, one after the category gate and this one; the masked calls added
  // none.
  EXPECT_EQ(3u, capture.texts.size());
  EXPECT_EQ(position, capture.last());
}

TEST(Log_Msg_Test, MaskedMessageWritesNothingToStandardError) {
  int status = -1;
  const std::string out = stderr_of(
      [] {
        // The first message is stopped by the category mask.
        QEL_Log_Category::qel_lib().priority_mask(LM_ERROR);
        QELIB_LOG(LM_DEBUG, "not shown\n");
        // For the second message the category lets LM_DEBUG through and the process mask is
        // emptied, so it is the logger's gate that has to stop it.
        QEL_Log_Msg::instance()->priority_mask(0, QEL_Log_Msg::PER_PROCESS);
        QEL_Log_Category::qel_lib().priority_mask(LM_DEBUG);
        QELIB_LOG(LM_DEBUG, "not shown either\n");
        return 0;
      },
      &status);
  EXPECT_EQ(0, status);
  EXPECT_EQ("", out);
}

// A sink that spoils errno, as any system call may.
class Errno_Spoiler : public QEL_Log_Msg_Callback {
public:
  void log(QEL_Log_Record &) override { errno = EIO; }
};

TEST(Log_Msg_Test, EveryLogCallLeavesErrnoAlone) {
  Errno_Spoiler spoiler;
  Logger_State state(QEL_Log_Msg::CALLBACK, &spoiler);
  QEL_Log_Msg *logger = state.logger();
  QEL_Log_Record record(LM_INFO, 0, 1);

  // The rows go through each way into the logger: the macro, a masked priority, narrow and wide
  // formats, the hexadecimal dump, a ready-made record, and a format with an unknown signal number
  // and an unknown conversion.
  const std::function<void()> calls[] = {
      [] { QELIB_LOG(LM_INFO, "emitted %m"); },
      [=] { logger->log(static_cast<QEL_Log_Priority>(04000), "masked"); },
      [=] { logger->log(LM_INFO, "direct %p", "x"); },
      [=] { logger->log(LM_INFO, L"wide"); },
      [=] { logger->log_hexdump(LM_INFO, "abcdef", 6, "text"); },
      [&] { logger->log(record); },
      [] { QELIB_LOG(LM_INFO, "%S %y", 999); },
  };
  for (const auto &call : calls) {
    // errno is set again for every row. The callback overwrites it with EIO during an emission, so
    // EPERM afterwards means the logger saved and restored it.
    errno = EPERM;
    call();
    EXPECT_EQ(EPERM, errno);
  }
}

TEST(Log_Msg_Test, SilentReachesNoSink) {
  int status = -1;
  const std::string out = stderr_of(
      [] {
        Log_Capture capture;
        std::ostringstream stream;
        QEL_Log_Msg *logger = QEL_Log_Msg::instance();
        logger->msg_callback(&capture);
        logger->msg_ostream(&stream);
        // Three sinks are switched on together with SILENT, so the test shows that SILENT wins
        // over all three.
        QEL_Log_Msg::set_flags(QEL_Log_Msg::SILENT | QEL_Log_Msg::CALLBACK |
                               QEL_Log_Msg::OSTREAM | QEL_Log_Msg::STDERR);
        const int result = logger->log(LM_ERROR, "quiet\n");
        QELIB_LOG(LM_ERROR, "quiet too\n");
        logger->log_hexdump(LM_ERROR, "ab", 2);
        // stream is a local of this function, so the logger gives it up before it is destroyed.
        logger->msg_ostream(nullptr);
        // A silenced message is not a failure: log() must return 0.
        return result == 0 && capture.texts.empty() && stream.str().empty() ? 0
                                                                            : 1;
      },
      &status);
  EXPECT_EQ(0, status);
  EXPECT_EQ("", out);
}

// Whether the callback, the back end and the stream ran with all signals
// blocked, and whether another thread found the shared lock taken.
struct Sink_Observation {
  bool signals_blocked = false;
  bool lock_held = false;
  int calls = 0;
};

// With a null set, pthread_sigmask() changes nothing and just reports the calling thread's mask.
// Four common signals stand as a sample for all of them.
bool all_signals_blocked() {
  sigset_t current;
  pthread_sigmask(SIG_BLOCK, nullptr, &current);
  return sigismember(&current, SIGINT) == 1 &&
         sigismember(&current, SIGUSR1) == 1 &&
         sigismember(&current, SIGTERM) == 1 &&
         sigismember(&current, SIGALRM) == 1;
}

// The lock is recursive, so the thread that holds it could take it once more and learn nothing.
// The attempt has to come from another thread. A missing lock counts as not held.
bool lock_held_elsewhere() {
  QEL_Recursive_Thread_Mutex *lock = QEL_Log_Msg_Manager::get_lock();
  return lock != nullptr && qel_test::held_elsewhere(*lock);
}

class Observing_Callback : public QEL_Log_Msg_Callback {
public:
  // Runs inside the logger's emission, so what it reads is the signal mask and lock state in force
  // while a callback is called.
  void log(QEL_Log_Record &) override {
    seen.signals_blocked = all_signals_blocked();
    seen.lock_held = lock_held_elsewhere();
    ++seen.calls;
  }
  Sink_Observation seen;
};

// A back end that counts its calls and keeps the texts it gets. Its open() result can be set by
// the test, and log() returns 17, a value easy to tell from the logger's own 0 and -1.
class Test_Backend : public QEL_Log_Msg_Backend {
public:
  int open(const char *key) override {
    ++opens;
    // A std::string must not be built from a null pointer, so a missing key is recorded as a text
    // of its own.
    last_key = key != nullptr ? key : "<null>";
    return open_result;
  }
  // The comma counts the call and then yields 0 as the result.
  int reset() override { return ++resets, 0; }
  int close() override { return ++closes, 0; }
  int log(QEL_Log_Record &record) override {
    texts.push_back(record.msg_data());
    seen.signals_blocked = all_signals_blocked();
    seen.lock_held = lock_held_elsewhere();
    return 17;
  }
  int open_result = 0;
  int opens = 0, resets = 0, closes = 0;
  std::string last_key;
  std::vector<std::string> texts;
  Sink_Observation seen;
};

TEST(Log_Msg_Test, SinksRunWithSignalsBlockedAndCallbackBeforeTheLock) {
  Observing_Callback callback;
  Test_Backend backend;
  Logger_State state(QEL_Log_Msg::CALLBACK | QEL_Log_Msg::BACKEND, &callback);
  QEL_Log_Msg::msg_backend(&backend);

  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, SIGUSR1);
  // Makes sure SIGUSR1 is deliverable beforehand. Finding it blocked inside the sinks then shows
  // the logger's doing, and finding it open at the end shows that the mask was restored.
  pthread_sigmask(SIG_UNBLOCK, &unblock, nullptr);

  // The 17 is the back end's result, passed on as the result of log().
  EXPECT_EQ(17, state.logger()->log(LM_INFO, "record"));
  EXPECT_EQ(1, callback.seen.calls);
  EXPECT_TRUE(callback.seen.signals_blocked);
  // The callback runs before the shared lock is taken, the back end below while it is held. A
  // change of that order fails one of these two checks.
  EXPECT_FALSE(callback.seen.lock_held);
  ASSERT_EQ(1u, backend.texts.size());
  EXPECT_EQ("record", backend.texts[0]);
  EXPECT_TRUE(backend.seen.signals_blocked);
  EXPECT_TRUE(backend.seen.lock_held);

  sigset_t after;
  pthread_sigmask(SIG_BLOCK, nullptr, &after);
  EXPECT_EQ(0, sigismember(&after, SIGUSR1));
}

TEST(Log_Msg_Test, OpenFlagAlgebra) {
  Test_Backend backend;
  Logger_State state(QEL_Log_Msg::STDERR);
  QEL_Log_Msg *logger = state.logger();
  const unsigned long all = ~0UL;
  // Clears every bit before setting the wanted ones, so each step starts from exactly those flags,
  // whatever the last open() left behind.
  auto reset_flags = [&](unsigned long flags) {
    QEL_Log_Msg::clr_flags(all);
    QEL_Log_Msg::set_flags(flags);
  };

  // LOGGER without a key: refused, standard error kept.
  reset_flags(0);
  // The flags were 0 before the call, so STDERR in the result was put there by open(). The program
  // name is stored even though open() fails.
  EXPECT_EQ(-1, logger->open("algebra", QEL_Log_Msg::LOGGER));
  EXPECT_EQ(unsigned(QEL_Log_Msg::STDERR), QEL_Log_Msg::flags());
  EXPECT_STREQ("algebra", QEL_Log_Msg::program_name());

  // BACKEND without a custom back end.
  reset_flags(QEL_Log_Msg::STDERR);
  // msg_backend() has not been called with a back end yet, so there is nothing to open and the
  // BACKEND bit must stay off.
  EXPECT_EQ(-1, logger->open("algebra", QEL_Log_Msg::BACKEND));
  EXPECT_EQ(0u, QEL_Log_Msg::flags() & QEL_Log_Msg::BACKEND);

  // BACKEND with one: its open result, STDERR cleared when not asked.
  QEL_Log_Msg::msg_backend(&backend);
  backend.open_result = 5;
  // The back end's 5 comes back unchanged, which shows that success is not turned into 0. A null
  // program name keeps the earlier one, and the back end is reset at least once.
  EXPECT_EQ(5, logger->open(nullptr, QEL_Log_Msg::BACKEND, "key"));
  EXPECT_EQ(unsigned(QEL_Log_Msg::BACKEND), QEL_Log_Msg::flags());
  EXPECT_EQ("key", backend.last_key);
  EXPECT_GE(backend.resets, 1);
  EXPECT_STREQ("algebra", QEL_Log_Msg::program_name());
  EXPECT_EQ(17, logger->log(LM_INFO, "to the back end"));
  // The flag alone would not prove much; this shows that a message really arrives.
  EXPECT_EQ("to the back end", backend.texts.back());

  // A refusing custom back end.
  reset_flags(QEL_Log_Msg::STDERR);
  backend.open_result = -1;
  // The back end's -1 keeps the BACKEND bit off, and standard error, which was on before, stays
  // on.
  EXPECT_EQ(-1, logger->open(nullptr, QEL_Log_Msg::BACKEND));
  EXPECT_EQ(unsigned(QEL_Log_Msg::STDERR), QEL_Log_Msg::flags());

  // A failed LOGGER stays a failure when BACKEND succeeds.
  backend.open_result = 0;
  reset_flags(0);
  // LOGGER fails for want of a key and brings STDERR back; BACKEND opens and sets its own bit.
  // Both bits are on at the end, and the result is still -1.
  EXPECT_EQ(-1,
            logger->open(nullptr, QEL_Log_Msg::LOGGER | QEL_Log_Msg::BACKEND));
  EXPECT_EQ(unsigned(QEL_Log_Msg::STDERR | QEL_Log_Msg::BACKEND),
            QEL_Log_Msg::flags());

  // Opening without LOGGER or SYSLOG drops them for standard error.
  reset_flags(QEL_Log_Msg::LOGGER | QEL_Log_Msg::SYSLOG);
  // Both flags were set by hand without a connection behind them. open() must clear them, and as
  // CALLBACK was asked for without STDERR, CALLBACK is what remains.
  EXPECT_EQ(0, logger->open(nullptr, QEL_Log_Msg::CALLBACK));
  EXPECT_EQ(unsigned(QEL_Log_Msg::CALLBACK), QEL_Log_Msg::flags());

  // OSTREAM gives a thread without a stream standard error's stream.
  logger->msg_ostream(nullptr);
  reset_flags(QEL_Log_Msg::STDERR);
  EXPECT_EQ(0, logger->open(nullptr, QEL_Log_Msg::OSTREAM));
  EXPECT_EQ(&std::cerr, logger->msg_ostream());
  EXPECT_EQ(unsigned(QEL_Log_Msg::OSTREAM), QEL_Log_Msg::flags());

  // The short format wins over the long one; other flags stay.
  reset_flags(QEL_Log_Msg::STDERR | QEL_Log_Msg::CALLBACK);
  // VERBOSE and VERBOSE_LITE are asked for together, and VERBOSE is missing from the result.
  // CALLBACK was not asked for but was set before, so it stays.
  EXPECT_EQ(0,
            logger->open(nullptr, QEL_Log_Msg::STDERR | QEL_Log_Msg::VERBOSE |
                                      QEL_Log_Msg::VERBOSE_LITE |
                                      QEL_Log_Msg::SILENT));
  EXPECT_EQ(unsigned(QEL_Log_Msg::STDERR | QEL_Log_Msg::CALLBACK |
                     QEL_Log_Msg::VERBOSE_LITE | QEL_Log_Msg::SILENT),
            QEL_Log_Msg::flags());

  // The manager refuses BACKEND without a custom back end.
  QEL_Log_Msg::msg_backend(nullptr);
  // init_backend() takes the flags by address, so the enumerator is first copied into a variable.
  const unsigned long backend_flag = QEL_Log_Msg::BACKEND;
  EXPECT_EQ(-1, QEL_Log_Msg_Manager::init_backend(&backend_flag));
}

TEST(Log_Msg_Test, LoggerSendsRecordsToTheServerAtTheKey) {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_NE(-1, listener);
  // The braces leave the port at 0, which makes the system choose a free one at bind().
  // getsockname() then reads the real port, needed for the key.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(0, ::bind(listener, reinterpret_cast<sockaddr *>(&address),
                      sizeof address));
  // The system completes a connection to a listening socket before accept() is called, so open()
  // can connect and return on this same thread.
  ASSERT_EQ(0, ::listen(listener, 1));
  ASSERT_EQ(0, ::getsockname(listener, reinterpret_cast<sockaddr *>(&address),
                             &length));
  const std::string key =
      "127.0.0.1:" + std::to_string(ntohs(address.sin_port));

  Logger_State state(QEL_Log_Msg::STDERR);
  QEL_Log_Msg *logger = state.logger();
  ASSERT_EQ(0, logger->open("server", QEL_Log_Msg::LOGGER, key.c_str()));
  EXPECT_EQ(unsigned(QEL_Log_Msg::LOGGER), QEL_Log_Msg::flags());
  const int peer = ::accept(listener, nullptr, nullptr);
  ASSERT_NE(-1, peer);
  // The back end's byte count is the emission's result.
  const int sent = logger->log(LM_INFO, "over the wire");
  // A frame starts with 8 bytes of header, so a larger count means that a payload went out as
  // well.
  EXPECT_GT(sent, 8);
  // A failed send gives -1, which would turn into a huge size if it were converted directly.
  std::string received(static_cast<size_t>(sent > 0 ? sent : 0), '\0');
  size_t got = 0;
  // A stream socket may hand over the frame in pieces, so reading goes on until all bytes counted
  // by log() are in, or until the connection ends or fails.
  while (got < received.size()) {
    const ssize_t n = ::read(peer, &received[got], received.size() - got);
    if (n <= 0)
      break;
    got += static_cast<size_t>(n);
  }
  EXPECT_EQ(received.size(), got);
  // The frame is binary with the text somewhere inside it, so it is searched, not compared.
  EXPECT_NE(std::string::npos, received.find("over the wire"));
  // Opening without LOGGER disconnects and goes back to standard error.
  EXPECT_EQ(0, logger->open(nullptr, QEL_Log_Msg::STDERR));
  EXPECT_EQ(unsigned(QEL_Log_Msg::STDERR), QEL_Log_Msg::flags());
  ::close(peer);
  ::close(listener);
}

TEST(Log_Msg_Test, VerboseStandardErrorLine) {
  int status = -1;
  const std::string out = stderr_of(
      [] {
        QEL_Log_Msg *logger = QEL_Log_Msg::instance();
        // Drops the process id cached before the fork; the verbose line prints this process's own
        // id.
        logger->sync(nullptr);
        // A fixed host name replaces the machine's, so the pattern below can spell it out.
        logger->local_host("hostx");
        if (logger->open("progv", QEL_Log_Msg::STDERR | QEL_Log_Msg::VERBOSE) !=
            0)
          return 1;
        QELIB_LOG(LM_WARNING, "careful\n");
        // The parent cannot know the child's id in advance, so the child sends it behind the
        // marker.
        write_expected("%d", getpid());
        return 0;
      },
      &status);
  EXPECT_EQ(0, status);
  const size_t at = out.find(marker);
  ASSERT_NE(std::string::npos, at);
  const std::string pid = out.substr(at + sizeof marker - 1);
  // The child's id is put into the pattern. The stamp of this layout has three decimals, while the
  // %D directive prints six.
  EXPECT_THAT(out.substr(0, at),
              ::testing::MatchesRegex(
                  "[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}"
                  "\\.[0-9]{3}@hostx@" +
                  pid + "@LM_WARNING@progv\\|careful\n"));
}

// A stream that counts its destruction.
class Counted_Stream : public std::ostream {
public:
  Counted_Stream() : std::ostream(&buffer_) { ++alive; }
  ~Counted_Stream() override { --alive; }
  std::string str() const { return buffer_.str(); }
  // Atomic, because the last reference may be dropped by another thread when it ends, as one of
  // the tests below has it.
  static std::atomic<int> alive;

private:
  std::stringbuf buffer_;
};
std::atomic<int> Counted_Stream::alive{0};

TEST(Log_Msg_Test, OwnedStreamIsDeletedWithItsLastReference) {
  Logger_State state(QEL_Log_Msg::STDERR);
  QEL_Log_Msg *logger = state.logger();

  // Replaced: deleted.
  logger->msg_ostream(new Counted_Stream, true);
  // The logger now holds the only reference and owns the stream, so installing another one must
  // delete it: the count goes from 1 to 0.
  EXPECT_EQ(1, Counted_Stream::alive);
  std::ostringstream other;
  logger->msg_ostream(&other, false);
  EXPECT_EQ(0, Counted_Stream::alive);

  // Taken back by installing it again without ownership: survives.
  Counted_Stream *kept = new Counted_Stream;
  logger->msg_ostream(kept, true);
  // The same pointer without ownership takes the right to delete away from the logger, so letting
  // go of it on the next line leaves the stream alive.
  logger->msg_ostream(kept, false);
  logger->msg_ostream(nullptr);
  EXPECT_EQ(1, Counted_Stream::alive);

  // Handed over after the fact.
  logger->msg_ostream(kept, false);
  // The other direction: the same pointer with ownership makes the logger responsible for a stream
  // it had only borrowed. cleanup_ostream() then deletes it and leaves no stream behind.
  logger->msg_ostream(kept, true);
  logger->cleanup_ostream();
  EXPECT_EQ(0, Counted_Stream::alive);
  EXPECT_EQ(nullptr, logger->msg_ostream());
}

// What a new thread found in its own logger. depth starts at -1, which neither run expects, so a
// thread that did not run is noticed.
struct Inherited {
  std::ostream *stream = nullptr;
  unsigned long mask = 0;
  int depth = -1;
  bool restart = true;
  bool hooks = false;
};

// Runs in the new thread and reads that thread's logger before logging one line, which shows
// whether the inherited stream can be written to as well.
void *report_inheritance(void *arg) {
  Inherited *seen = static_cast<Inherited *>(arg);
  QEL_Log_Msg *logger = QEL_Log_Msg::instance();
  seen->stream = logger->msg_ostream();
  seen->mask = logger->priority_mask(QEL_Log_Msg::PER_THREAD);
  seen->depth = logger->trace_depth();
  seen->restart = logger->restart();
  logger->log(LM_INFO, "from the new thread\n");
  return nullptr;
}

// The thread writes into the local variable seen, so it has to be joined before the function
// returns. If the thread cannot be created, the starting values are returned.
Inherited run_inheriting_thread() {
  Inherited seen;
  QEL_thread_t id;
  QEL_hthread_t handle;
  if (QEL_OS::thr_create(&report_inheritance, &seen, THR_JOINABLE, &id,
                         &handle) == 0)
    QEL_OS::thr_join(handle, nullptr);
  return seen;
}

TEST(Log_Msg_Test, NewThreadTakesOverItsCreatorsStreamAndMask) {
  Logger_State state(QEL_Log_Msg::OSTREAM);
  QEL_Log_Msg *logger = state.logger();
  // Checks that the thread adapter's hook pointers hold the logger's own two functions before
  // threads are made that depend on them.
  EXPECT_EQ(&QEL_Log_Msg::init_hook,
            QEL_Base_Thread_Adapter::init_log_msg_hook_);
  EXPECT_EQ(&QEL_Log_Msg::inherit_hook,
            QEL_Base_Thread_Adapter::inherit_log_msg_hook_);

  std::ostringstream stream;
  logger->msg_ostream(&stream);
  // Mask, depth and restart are each set to something a fresh logger does not have, so that
  // taken-over values can be told from the defaults 0, 0 and true.
  logger->priority_mask(LM_INFO | LM_ERROR, QEL_Log_Msg::PER_THREAD);
  logger->trace_depth(2);
  logger->restart(false);
  Inherited seen = run_inheriting_thread();
  EXPECT_EQ(&stream, seen.stream);
  EXPECT_EQ(unsigned(LM_INFO | LM_ERROR), seen.mask);
  EXPECT_EQ(2, seen.depth);
  EXPECT_FALSE(seen.restart);
  EXPECT_EQ("from the new thread\n", stream.str());

  // Without a stream the new thread starts as any fresh logger.
  logger->msg_ostream(nullptr);
  // The creator still has its mask, depth 2 and restart off, yet the thread sees 0, 0 and true:
  // having a stream is the condition for taking over the rest.
  seen = run_inheriting_thread();
  EXPECT_EQ(nullptr, seen.stream);
  EXPECT_EQ(0u, seen.mask);
  EXPECT_EQ(0, seen.depth);
  EXPECT_TRUE(seen.restart);
  // Puts back the setting this test turned off, for the tests that run on this thread later.
  logger->restart(true);
}

TEST(Log_Msg_Test, InheritedOwnedStreamOutlivesItsCreatorsReference) {
  Logger_State state(QEL_Log_Msg::OSTREAM);
  QEL_Log_Msg *logger = state.logger();
  Counted_Stream *stream = new Counted_Stream;
  logger->msg_ostream(stream, true);

  // The thread ends first: the creator still owns the stream.
  run_inheriting_thread();
  EXPECT_EQ(1, Counted_Stream::alive);
  EXPECT_EQ("from the new thread\n", stream->str());

  // The creator lets go first: the thread deletes it when it ends.
  std::promise<void> dropped;
  std::shared_future<void> dropped_future = dropped.get_future().share();
  struct Args {
    std::shared_future<void> go;
  } args{dropped_future};
  QEL_thread_t id;
  QEL_hthread_t handle;
  ASSERT_EQ(0, QEL_OS::thr_create(
                   [](void *a) -> void * {
                     static_cast<Args *>(a)->go.wait();
                     QEL_Log_Msg::instance()->log(LM_INFO, "still here\n");
                     return nullptr;
                   },
                   &args, THR_JOINABLE, &id, &handle));
  // The new thread's reference has to be counted by the time thr_create() returns. If it were
  // taken later, this call could delete the stream before the thread used it.
  logger->msg_ostream(nullptr);
  EXPECT_EQ(1, Counted_Stream::alive);
  dropped.set_value();
  // The stream is deleted as the thread ends, so the count is read after the join. args is a local
  // too and must outlive the thread.
  QEL_OS::thr_join(handle, nullptr);
  EXPECT_EQ(0, Counted_Stream::alive);
}

TEST(Log_Msg_Test, ThreadsWriteWholeRecordsToASharedStream) {
  Logger_State state(QEL_Log_Msg::OSTREAM);
  std::ostringstream shared;
  const int threads = 8, messages = 200;
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t)
    pool.emplace_back([&, t] {
      QEL_Log_Msg *logger = QEL_Log_Msg::instance();
      // Each thread has its own logger but installs the same stream, without ownership, so what
      // keeps the lines whole is the lock around the write.
      logger->msg_ostream(&shared);
      for (int m = 0; m < messages; ++m)
        QELIB_LOG(LM_INFO, "thread %d message %d end\n", t, m);
      // Leaves the logger without a pointer to the local stream when the thread ends.
      logger->msg_ostream(nullptr);
    });
  for (std::thread &t : pool)
    t.join();
  std::istringstream lines(shared.str());
  std::string line;
  int count = 0;
  // Two records written into each other would break this pattern, and a lost one would show in the
  // count, 8 * 200 = 1600. One digit is enough for the thread numbers 0 to 7.
  const auto whole = ::testing::MatchesRegex("thread [0-9] message [0-9]+ end");
  while (std::getline(lines, line)) {
    EXPECT_THAT(line, whole);
    ++count;
  }
  EXPECT_EQ(threads * messages, count);
}

TEST(Log_Msg_Test, EachThreadHasItsOwnLogger) {
  QEL_Log_Msg *mine = QEL_Log_Msg::instance();
  ASSERT_NE(nullptr, mine);
  EXPECT_TRUE(QEL_Log_Msg::exists());
  EXPECT_EQ(mine, QEL_Log_Msg::instance());
  bool existed = true;
  QEL_Log_Msg *theirs = nullptr;
  std::thread t([&] {
    // Asked before instance(), since that call makes the logger and exists() would then be true.
    existed = QEL_Log_Msg::exists();
    theirs = QEL_Log_Msg::instance();
  });
  t.join();
  EXPECT_FALSE(existed);
  EXPECT_NE(nullptr, theirs);
  EXPECT_NE(mine, theirs);
}

TEST(Log_Msg_Test, DebugMessagesAreEnabledForThisAndLaterThreads) {
  QEL_Log_Msg *logger = QEL_Log_Msg::instance();
  const unsigned long before = logger->priority_mask(QEL_Log_Msg::PER_THREAD);
  // The call returns the mask as it was before the change.
  EXPECT_EQ(before, QEL_Log_Msg::enable_debug_messages());
  EXPECT_NE(0u, logger->priority_mask(QEL_Log_Msg::PER_THREAD) & LM_DEBUG);
  unsigned long later = 0;
  std::thread t([&] {
    // This thread starts after the change, so its fresh logger must come up with LM_DEBUG already
    // in its mask, and with nothing else.
    later = QEL_Log_Msg::instance()->priority_mask(QEL_Log_Msg::PER_THREAD);
  });
  t.join();
  EXPECT_EQ(unsigned(LM_DEBUG), later);
  // Later tests start threads as well, so the setting is taken back.
  QEL_Log_Msg::disable_debug_messages();
  EXPECT_EQ(before, logger->priority_mask(QEL_Log_Msg::PER_THREAD));
}

TEST(Log_Msg_Test, HexdumpOfTwentyBytes) {
  Log_Capture capture;
  Logger_State state(QEL_Log_Msg::CALLBACK, &capture);
  const char data[20] = {'0', '1', '2',    '3',    '4',    '5', '6',
                         '7', '8', '9',    'a',    'b',    'c', 'd',
                         'e', 'f', '\x01', '\x02', '\xff', '~'};
  // Each byte takes two digits and a blank, and one more blank follows the eighth: 49 columns. Two
  // blanks, 16 characters and the newline make 68.
  const std::string line1 = "30 31 32 33 34 35 36 37  38 39 61 62 63 64 65 66 "
                            "  0123456789abcdef\n";
  // Four bytes are left for the second row. The twelve missing ones are filled with blanks, 12
  // columns in the first half and 24 in the second, so the text column stays in line. Bytes 01, 02
  // and ff print as dots, "~" as itself.
  const std::string line2 = "01 02 ff 7e " + std::string(12, ' ') + " " +
                            std::string(24, ' ') + "  ...~" +
                            std::string(12, ' ') + "\n";
  ASSERT_EQ(68u, line1.size());
  ASSERT_EQ(68u, line2.size());

  EXPECT_EQ(0, state.logger()->log_hexdump(LM_INFO, data, sizeof data));
  EXPECT_EQ("HEXDUMP 20 bytes\n" + line1 + line2, capture.last());
  EXPECT_EQ(0,
            state.logger()->log_hexdump(LM_INFO, data, sizeof data, "packet"));
  // A given title goes in front of the header; the rows stay the same.
  EXPECT_EQ("packet - HEXDUMP 20 bytes\n" + line1 + line2, capture.last());
  EXPECT_EQ(unsigned(LM_INFO), capture.types.back());
}

TEST(Log_Msg_Test, HexdumpOfALargeBufferShowsWhatFits) {
  Log_Capture capture;
  Logger_State state(QEL_Log_Msg::CALLBACK, &capture);
  const std::string data(1000, 'z');
  state.logger()->log_hexdump(LM_INFO, data.data(), data.size());
  const std::string text = capture.last();
  // Whole rows are shown: 57 rows of 16 bytes make the 912 in the header, and 57 * 68 = 3876 bytes
  // of rows follow it, which keeps the message below 4096 bytes.
  const std::string header = "HEXDUMP 1000 bytes (showing first 912 bytes)\n";
  EXPECT_EQ(header, text.substr(0, header.size()));
  EXPECT_EQ(header.size() + 57 * 68, text.size());
}

TEST(Log_Msg_Test, HexdumpWithoutMemoryFailsAndLogsNothing) {
  Log_Capture capture;
  Logger_State state(QEL_Log_Msg::CALLBACK, &capture);
  qel_test::Counting_Allocator allocator;
  allocator.fail_after(0);
  // The failing allocator replaces the process's own one, so it stays in place for just the one
  // call and the old one is put back before the checks.
  QEL_Allocator *old = QEL_Allocator::instance(&allocator);
  // A log call never changes errno, also when it fails.
  errno = EDOM;
  const int result = state.logger()->log_hexdump(LM_INFO, "abc", 3);
  // Copied at once, because putting the allocator back and the checks below could change errno.
  const int error = errno;
  QEL_Allocator::instance(old);
  EXPECT_EQ(-1, result);
  EXPECT_EQ(EDOM, error);
  EXPECT_TRUE(capture.texts.empty());
  // The failed call must not leave a block behind.
  EXPECT_EQ(0u, allocator.outstanding());
}

TEST(Log_Msg_Test, CloseDisposesOfTheLoggerAndLoggingStillWorks) {
  int status = -1;
  const std::string out = stderr_of(
      [] {
        QELIB_LOG(LM_INFO, "one\n");
        QEL_Log_Msg::close();
        // Asked before anything else touches the logger, since the next log call makes a new one.
        if (QEL_Log_Msg::exists())
          return 1;
        // The category's record must not keep the disposed logger.
        QELIB_LOG(LM_INFO, "two\n");
        // The category's record was bound to the first logger, so it must have been bound again to
        // the one that now exists.
        return QEL_Log_Category::qel_lib().per_thr_obj()->logger() ==
                       QEL_Log_Msg::instance()
                   ? 0
                   : 2;
      },
      &status);
  EXPECT_EQ(0, status);
  EXPECT_EQ("one\ntwo\n", out);
}

TEST(Log_Msg_Test, SyncRefreshesTheProcessIdAfterFork) {
  Log_Capture capture;
  Logger_State state(QEL_Log_Msg::CALLBACK, &capture);
  state.logger()->log(LM_INFO, "%P"); // caches the parent's id
  const pid_t pid = qel_test::spawn([] {
    Log_Capture child;
    QEL_Log_Msg *logger = QEL_Log_Msg::instance();
    logger->msg_callback(&child);
    logger->log(LM_INFO, "%P");
    // The fork copies the cached id, so the child first prints its parent's. Without this check
    // the second one would prove nothing, because the id might not have been cached at all.
    const bool stale = child.last() == std::to_string(getppid());
    // sync() refreshes the id and takes the program name too, which is why one record can check
    // both.
    logger->sync("after_fork");
    logger->log(LM_INFO, "%P %n");
    const bool fresh = child.last() == std::to_string(getpid()) + " after_fork";
    return stale && fresh ? 0 : 1;
  });
  EXPECT_EQ(0, qel_test::wait_child(pid));
}

TEST(Log_Msg_DeathTest, AbortDirectiveEmitsThenPrintsAndAborts) {
  int status = -1;
  const std::string out = stderr_of(
      [] {
        // The record reaches the callback, not standard error, before the
        // plain copy that goes to standard error.
        struct To_Stderr : QEL_Log_Msg_Callback {
          void log(QEL_Log_Record &record) override {
            std::string line = std::string("callback:") + record.msg_data();
            // Written directly to standard error, so the parent sees in one text which of the two
            // copies came first.
            ssize_t n = ::write(STDERR_FILENO, line.data(), line.size());
            (void)n;
          }
        } callback;
        QEL_Log_Msg::instance()->msg_callback(&callback);
        QEL_Log_Msg::instance()->sync("dier");
        // VERBOSE: the standard-error copy is still the plain layout.
        QEL_Log_Msg::set_flags(QEL_Log_Msg::CALLBACK | QEL_Log_Msg::VERBOSE);
        // In this logger %a takes an int and aborts the process after the message is emitted; it
        // is not printf's hexadecimal floating point.
        QEL_Log_Msg::instance()->log(LM_ERROR, "fatal %a\n", 1);
        // Reached if the process survives the directive; the status is then 0 and the check below
        // fails.
        return 0;
      },
      &status);
  // A child ended by a signal is reported as 128 plus the signal's number.
  EXPECT_EQ(128 + SIGABRT, status);
  EXPECT_EQ("callback:dier|fatal Aborting...\ndier|fatal Aborting...\n", out);

  // EXPECT_EXIT runs the statement in a child process and checks both the signal that ended it and
  // its standard error against the pattern.
  EXPECT_EXIT(QEL_Log_Msg::instance()->log(LM_ERROR, "stop %a\n", 2),
              ::testing::KilledBySignal(SIGABRT), "stop Aborting");
}

} // namespace
