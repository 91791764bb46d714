// The logging strategy service: options into the logger's masks, flags and
// output file, and the size check that rotates the file into backups. The
// logger's settings are process-wide, so every case runs in a forked child,
// with its own directory as TMPDIR.

#include "qel/Logging_Strategy.h"

#include <dlfcn.h>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <gtest/gtest.h>

#include "qel/ARGV.h"
#include "qel/DLL.h"
#include "qel/DLL_Manager.h"
#include "qel/Reactor.h"
#include "qel/Timer_Queue_T.h"
#include "support/Forked_Test.h"
#include "support/Log_Capture.h"
#include "support/Loopback_Listener.h"
#include "support/Network_Namespace.h"

namespace {

// Applies the options of a command line (split at blanks) to `strategy`.
int init(QEL_Logging_Strategy &strategy, const std::string &line) {
  QEL_ARGV args(line.c_str(), false);
  return strategy.init(args.argc(), args.argv());
}

// A logger as a fresh process has it: every priority for the process, none
// for the thread, no sink but standard error, no stream or callback.
QEL_Log_Msg *fresh_logger() {
  QEL_Log_Msg *logger = QEL_Log_Msg::instance();
  QEL_Log_Msg::clr_flags(~0UL);
  QEL_Log_Msg::set_flags(QEL_Log_Msg::STDERR);
  logger->priority_mask(QEL_Log_Msg::ALL_PRIORITIES, QEL_Log_Msg::PER_PROCESS);
  logger->priority_mask(0, QEL_Log_Msg::PER_THREAD);
  logger->msg_ostream(nullptr);
  logger->msg_callback(nullptr);
  return logger;
}

// Logs record `n`: one line of more than a kilobyte, at LM_INFO.
void write_record(int n) {
  static const std::string padding(1100, 'x');
  QEL_Log_Msg::instance()->log(LM_INFO, "record %d %s\n", n, padding.c_str());
}

std::string contents(const std::string &path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The numbers of the records a file holds, in order: "3", "1,2", "".
std::string records_in(const std::string &path) {
  std::istringstream lines(contents(path));
  std::string line;
  std::string numbers;
  while (std::getline(lines, line)) {
    const size_t at = line.find("record ");
    if (at == std::string::npos)
      continue;
    if (!numbers.empty())
      numbers += ",";
    numbers += line.substr(at + 7, line.find(' ', at + 7) - at - 7);
  }
  return numbers;
}

// What a directory holds: each name with the records in it.
std::map<std::string, std::string> listing(const std::string &path) {
  std::map<std::string, std::string> files;
  for (const std::string &name : qel_test::TempDir::entries_of(path))
    files[name] = records_in(path + "/" + name);
  return files;
}

class Logging_Strategy_Test : public qel_test::Forked_Test {
protected:
  // Runs `body` in a child; the child reports its own failures.
  template <class F> void in_child_passes(F body) {
    EXPECT_EQ(0, in_child(body));
  }
  // A new empty directory in the test's own.
  std::string subdirectory(const std::string &name) const {
    const std::string path = file(name.c_str());
    EXPECT_EQ(0, ::mkdir(path.c_str(), 0700));
    return path;
  }
};

// ------------------------------------------------------------ rotation

struct Rotation_Case {
  const char *options;
  // Rounds of one record written, then one size check.
  int rounds;
  std::map<std::string, std::string> files;
};

TEST_F(Logging_Strategy_Test, SizeChecksRotateIntoNumberedBackups) {
  const Rotation_Case cases[] = {
      // Unlimited: each rotation makes the next number.
      {"-m 1 -i 1",
       3,
       {{"log", ""}, {"log.1", "1"}, {"log.2", "2"}, {"log.3", "3"}}},
      // Two backups; the count wraps after log.2 and log.1 is overwritten.
      {"-m 1 -i 1 -N 3", 4, {{"log", ""}, {"log.1", "3"}, {"log.2", "4"}}},
      // Ordered by age: log.1 is always the newest.
      {"-m 1 -i 1 -N 3 -o", 4, {{"log", ""}, {"log.1", "4"}, {"log.2", "3"}}},
      {"-m 1 -o",
       3,
       {{"log", ""}, {"log.1", "3"}, {"log.2", "2"}, {"log.3", "1"}}},
      // No backup at all: the file is dropped and started afresh.
      {"-m 1 -N 1", 2, {{"log", ""}}},
      {"-m 1 -N 0", 1, {{"log", ""}}},
      // Not above the limit: nothing moves.
      {"-m 2", 1, {{"log", "1"}}},
      // No limit: never rotated.
      {"-i 1", 2, {{"log", "1,2"}}},
  };
  for (const Rotation_Case &c : cases) {
    SCOPED_TRACE(c.options);
    const std::string here = subdirectory(std::to_string(&c - cases));
    const std::string log = here + "/log";
    in_child_passes([&] {
      fresh_logger();
      QEL_Logging_Strategy strategy;
      ASSERT_EQ(0, init(strategy, "-s " + log + " " + c.options));
      for (int round = 1; round <= c.rounds; ++round) {
        write_record(round);
        EXPECT_EQ(0, strategy.handle_timeout(QEL_Time_Value::zero));
      }
      EXPECT_EQ(c.files, listing(here));
      // Logging goes on into the fresh file.
      write_record(9);
      const std::string before = c.files.at("log");
      EXPECT_EQ(before.empty() ? "9" : before + ",9", records_in(log));
    });
  }
}

// The backup's name is the file's name, a '.', the count's digits and the
// NUL: with a name one character too long for all of them no backup is
// attempted (rather than one under a cut name); one that just fits is.
TEST_F(Logging_Strategy_Test, BackupNamesCountTheDotAndTheTerminator) {
  // A path of exactly `length` characters in nested directories.
  const auto long_path = [this](size_t length) {
    std::string path = dir() + "/" + std::to_string(length);
    ::mkdir(path.c_str(), 0700);
    while (length - path.size() > 250) {
      path += "/" + std::string(200, 'd');
      ::mkdir(path.c_str(), 0700);
    }
    return path + "/" + std::string(length - path.size() - 1, 'f');
  };
  const struct {
    size_t length;
    bool saved;
  } cases[] = {{QEL_Log_Msg::MAXPATHLEN - 1, false},
               {QEL_Log_Msg::MAXPATHLEN - 2, true}};
  for (const auto &c : cases) {
    const std::string path = long_path(c.length);
    ASSERT_EQ(c.length, path.size());
    in_child_passes([&] {
      fresh_logger();
      qel_test::Log_Capture capture;
      QEL_Log_Msg::instance()->msg_callback(&capture);
      QEL_Log_Msg::set_flags(QEL_Log_Msg::CALLBACK);
      QEL_Logging_Strategy strategy;
      ASSERT_EQ(0, init(strategy, "-s " + path + " -m 1"));
      write_record(1);
      capture.texts.clear();
      EXPECT_EQ(0, strategy.handle_timeout(QEL_Time_Value::zero));
      const std::vector<std::string> too_long = {
          "Backup file name too long; backup logfile not saved.\n"};
      EXPECT_EQ(c.saved, capture.texts != too_long) << c.length;
      // Either way a fresh file takes the next records.
      write_record(2);
      EXPECT_EQ("2", records_in(path));
    });
  }
}

// Rotation closes and reopens a file; a stream that is no file is left
// alone, however large it grew.
TEST_F(Logging_Strategy_Test, AStreamThatIsNoFileIsNeverRotated) {
  in_child_passes([&] {
    QEL_Log_Msg *logger = fresh_logger();
    std::ostringstream memory;
    logger->msg_ostream(&memory);
    QEL_Logging_Strategy strategy;
    // Without -w the logger's own stream is kept.
    ASSERT_EQ(0, init(strategy, "-s " + file("log") + " -m 1"));
    EXPECT_EQ(&memory, logger->msg_ostream());
    write_record(1);
    EXPECT_EQ(0, strategy.handle_timeout(QEL_Time_Value::zero));
    EXPECT_NE(std::string::npos, memory.str().find("record 1 "));
    EXPECT_TRUE(listing(dir()).empty());
  });
}

// ------------------------------------------------------------ the file

TEST_F(Logging_Strategy_Test, WipeOutTruncatesOtherwiseRecordsAreAppended) {
  const struct {
    const char *options;
    const char *expected;
  } cases[] = {{"", "old\n"}, {" -w", ""}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.options);
    {
      std::ofstream old(file("log"), std::ios::trunc);
      old << "old\n";
    }
    in_child_passes([&] {
      fresh_logger();
      QEL_Logging_Strategy strategy;
      ASSERT_EQ(0, init(strategy, "-s " + file("log") + c.options));
      write_record(1);
      const std::string text = contents(file("log"));
      EXPECT_EQ(c.expected, text.substr(0, text.find("record")));
      EXPECT_EQ("1", records_in(file("log")));
    });
  }
}

// The stream may also be chosen with -f OSTREAM alone: the file is then the
// temporary directory's "logfile". -w replaces a stream the logger has.
TEST_F(Logging_Strategy_Test, TheDefaultFileIsInTheTemporaryDirectory) {
  in_child_passes([&] {
    QEL_Log_Msg *logger = fresh_logger();
    std::ostringstream memory;
    logger->msg_ostream(&memory);
    QEL_Logging_Strategy strategy;
    ASSERT_EQ(0, init(strategy, "-f OSTREAM -w"));
    EXPECT_NE(&memory, logger->msg_ostream());
    write_record(1);
    EXPECT_EQ("1", records_in(file("logfile")));
    EXPECT_TRUE(memory.str().empty());
  });
}

// A stream that cannot be had fails init and changes nothing: the logger
// keeps its sinks and its stream.
TEST_F(Logging_Strategy_Test, AFileThatCannotBeOpenedLeavesTheLoggerAsItWas) {
  in_child_passes([&] {
    QEL_Log_Msg *logger = fresh_logger();
    std::ostringstream memory;
    logger->msg_ostream(&memory);
    QEL_Log_Msg::set_flags(QEL_Log_Msg::OSTREAM);
    const unsigned long before = QEL_Log_Msg::flags();
    QEL_Logging_Strategy strategy;
    EXPECT_EQ(-1, init(strategy, "-s " + file("none/log") + " -w"));
    EXPECT_EQ(before, QEL_Log_Msg::flags());
    EXPECT_EQ(&memory, logger->msg_ostream());

    // The logger's own stream, when it is kept, must be usable.
    memory.setstate(std::ios::badbit);
    EXPECT_EQ(-1, init(strategy, "-s " + file("log")));
    EXPECT_EQ(before, QEL_Log_Msg::flags());
    EXPECT_TRUE(listing(dir()).empty());
  });
}

// ------------------------------------------------------------ masks, flags

struct Strategy_Mask_Case {
  unsigned long process_before;
  unsigned long thread_before;
  const char *options;
  unsigned long process_after;
  unsigned long thread_after;
};

TEST_F(Logging_Strategy_Test, PriorityListsSetAndClearBitsInOrder) {
  const unsigned long all = QEL_Log_Msg::ALL_PRIORITIES;
  const Strategy_Mask_Case cases[] = {
      {all, 0, "-p ~DEBUG", all & ~LM_DEBUG, 0},
      {all, 0, "-p ~DEBUG|DEBUG", all, 0},
      // Unknown names (and other spellings) are ignored.
      {LM_INFO | LM_ERROR, LM_INFO,
       "-p TRACE|~ERROR|~Debug|bogus|~ -t DEBUG|~INFO", LM_INFO | LM_TRACE,
       LM_DEBUG},
      {0, 0, "-p SHUTDOWN|STARTUP|EMERGENCY -t NOTICE|WARNING|CRITICAL|ALERT",
       LM_SHUTDOWN | LM_STARTUP | LM_EMERGENCY,
       LM_NOTICE | LM_WARNING | LM_CRITICAL | LM_ALERT},
      // Other arguments, wherever they stand, do not stop the options.
      {all, 0, "extra -p ~INFO more -z", all & ~LM_INFO, 0},
  };
  for (const Strategy_Mask_Case &c : cases) {
    SCOPED_TRACE(c.options);
    in_child_passes([&] {
      QEL_Log_Msg *logger = fresh_logger();
      logger->priority_mask(c.process_before, QEL_Log_Msg::PER_PROCESS);
      logger->priority_mask(c.thread_before, QEL_Log_Msg::PER_THREAD);
      QEL_Logging_Strategy strategy;
      ASSERT_EQ(0, init(strategy, c.options));
      EXPECT_EQ(c.process_after,
                logger->priority_mask(QEL_Log_Msg::PER_PROCESS));
      EXPECT_EQ(c.thread_after, logger->priority_mask(QEL_Log_Msg::PER_THREAD));
    });
  }
}

TEST_F(Logging_Strategy_Test, DebugRemovedFromTheProcessMaskStaysOutOfTheFile) {
  in_child_passes([&] {
    QEL_Log_Msg *logger = fresh_logger();
    QEL_Logging_Strategy strategy;
    ASSERT_EQ(0, init(strategy, "-s " + file("log") + " -p ~DEBUG"));
    logger->log(LM_DEBUG, "hidden\n");
    logger->log(LM_INFO, "shown\n");
    logger->log(LM_ERROR, "also shown\n");
    EXPECT_EQ("shown\nalso shown\n", contents(file("log")));
  });
}

struct Flag_Case {
  unsigned long before;
  const char *options;
  unsigned long after;
};

TEST_F(Logging_Strategy_Test, FlagListsReplaceTheSinksButKeepTheProgramsOwn) {
  using L = QEL_Log_Msg;
  const Flag_Case cases[] = {
      // Exact names only; CALLBACK stays.
      {L::STDERR | L::CALLBACK, "-f STDERR|VERBOSE_LITE|stderr|Bogus",
       L::STDERR | L::CALLBACK | L::VERBOSE_LITE},
      {L::STDERR | L::VERBOSE, "-f SILENT", L::SILENT},
      // No flag given: the sinks stay as they were.
      {L::STDERR | L::VERBOSE, "-n name", L::STDERR | L::VERBOSE},
      // -s chooses the file stream.
      {L::STDERR, "-s %s", L::OSTREAM},
  };
  for (const Flag_Case &c : cases) {
    SCOPED_TRACE(c.options);
    std::string options = c.options;
    const size_t at = options.find("%s");
    if (at != std::string::npos)
      options.replace(at, 2, file("log"));
    in_child_passes([&] {
      fresh_logger();
      QEL_Log_Msg::clr_flags(~0UL);
      QEL_Log_Msg::set_flags(c.before);
      QEL_Logging_Strategy strategy;
      ASSERT_EQ(0, init(strategy, options));
      EXPECT_EQ(c.after, QEL_Log_Msg::flags());
    });
  }
}

TEST_F(Logging_Strategy_Test, TheProgramNameGoesToTheLogger) {
  in_child_passes([&] {
    fresh_logger();
    QEL_Logging_Strategy strategy;
    ASSERT_EQ(0, init(strategy, "-n tester"));
    EXPECT_STREQ("tester", QEL_Log_Msg::program_name());
  });
}

// ------------------------------------------------------------ logging server

// Whether what the listener's one connection carried holds `text`.
bool received(qel_test::Loopback_Listener &listener, const char *text) {
  if (!listener.accept())
    return false;
  const std::vector<unsigned char> bytes = listener.read(65536);
  return std::string(bytes.begin(), bytes.end()).find(text) !=
         std::string::npos;
}

TEST_F(Logging_Strategy_Test, AKeyChoosesTheLoggingServer) {
  qel_test::Loopback_Listener listener;
  ASSERT_NE(0, listener.port());
  in_child_passes([&] {
    QEL_Log_Msg *logger = fresh_logger();
    QEL_Logging_Strategy strategy;
    ASSERT_EQ(0, init(strategy, "-k " + listener.key()));
    EXPECT_EQ(QEL_Log_Msg::LOGGER, QEL_Log_Msg::flags() & QEL_Log_Msg::LOGGER);
    logger->log(LM_INFO, "to the server\n");
  });
  EXPECT_TRUE(received(listener, "to the server"));
}

// -f LOGGER without -k means the local host's logging server, whose port is
// fixed: the case takes that port in a network namespace of its own, where
// nothing else can hold it. The resolver gives "localhost" an IPv4 address
// only where some interface other than loopback has one, hence the veth.
TEST_F(Logging_Strategy_Test, LoggerWithoutAKeyUsesTheLocalServerPort) {
  if (!qel_test::can_enter_private_network())
    GTEST_SKIP() << "no right to make a network namespace";
  in_child_passes([&] {
    ASSERT_TRUE(qel_test::enter_private_network(
        "ip link add qls0 type veth peer name qls1 && "
        "ip addr add 10.80.0.1/24 dev qls0 && ip link set qls0 up"));
    qel_test::Loopback_Listener listener(20012);
    ASSERT_EQ(20012, listener.port());
    EXPECT_EQ(0, in_child([&] {
                QEL_Log_Msg *logger = fresh_logger();
                QEL_Logging_Strategy strategy;
                ASSERT_EQ(0, init(strategy, "-f LOGGER"));
                logger->log(LM_INFO, "to the default server\n");
              }));
    EXPECT_TRUE(received(listener, "to the default server"));
  });
}

// ------------------------------------------------------------ the timer

TEST_F(Logging_Strategy_Test, TheSizeCheckRunsOnTheReactorsTimer) {
  in_child_passes([&] {
    fresh_logger();
    QEL_Reactor process_reactor;
    QEL_Reactor::instance(&process_reactor);
    QEL_Timer_Queue *queue = process_reactor.timer_queue();
    ASSERT_NE(nullptr, queue);

    gobbler gobble = nullptr;
    auto *strategy = dynamic_cast<QEL_Logging_Strategy *>(
        static_cast<QEL_Service_Object *>(_make_QEL_Logging_Strategy(&gobble)));
    ASSERT_NE(nullptr, strategy);
    EXPECT_EQ(&_gobble_QEL_Logging_Strategy, gobble);

    // A file with a size limit attaches to the process's reactor,
    // checking every interval.
    ASSERT_EQ(0, init(*strategy, "-s " + file("log") + " -m 1 -i 5"));
    const QEL_Time_Value now = queue->gettimeofday();
    EXPECT_EQ(&process_reactor, strategy->reactor());
    ASSERT_FALSE(queue->is_empty());
    EXPECT_LT(now + QEL_Time_Value(4), queue->earliest_time());
    EXPECT_GE(now + QEL_Time_Value(5), queue->earliest_time());

    write_record(1);
    EXPECT_EQ(1, queue->expire(now + QEL_Time_Value(6)));
    EXPECT_EQ("1", records_in(file("log.1")));
    // It recurs.
    EXPECT_FALSE(queue->is_empty());
    write_record(2);
    EXPECT_EQ(1, queue->expire(now + QEL_Time_Value(11)));
    EXPECT_EQ("2", records_in(file("log.2")));

    // Another reactor takes the timer over.
    QEL_Reactor other;
    strategy->reactor(&other);
    EXPECT_TRUE(queue->is_empty());
    EXPECT_FALSE(other.timer_queue()->is_empty());
    // A close detaches.
    EXPECT_EQ(0, strategy->handle_close(-1, QEL_Event_Handler::TIMER_MASK));
    EXPECT_EQ(nullptr, strategy->reactor());
    EXPECT_TRUE(other.timer_queue()->is_empty());

    // fini cancels it; so does deleting a strategy still attached.
    strategy->reactor(&other);
    EXPECT_FALSE(other.timer_queue()->is_empty());
    EXPECT_EQ(0, strategy->fini());
    EXPECT_TRUE(other.timer_queue()->is_empty());
    strategy->reactor(&process_reactor);
    EXPECT_FALSE(queue->is_empty());
    gobble(strategy);
    EXPECT_TRUE(queue->is_empty());
    QEL_Reactor::instance(nullptr);
  });
}

// Without a size limit, or with a zero interval, nothing is scheduled.
TEST_F(Logging_Strategy_Test, NoLimitNoTimer) {
  for (const char *options : {" -i 1", " -m 1 -i 0"}) {
    SCOPED_TRACE(options);
    in_child_passes([&] {
      fresh_logger();
      QEL_Reactor process_reactor;
      QEL_Reactor::instance(&process_reactor);
      QEL_Logging_Strategy strategy;
      ASSERT_EQ(0, init(strategy, "-s " + file("log") + options));
      EXPECT_EQ(nullptr, strategy.reactor());
      EXPECT_TRUE(process_reactor.timer_queue()->is_empty());
      QEL_Reactor::instance(nullptr);
    });
  }
}

// ------------------------------------------------------------ the library

// The service is loaded from the framework library by its factory's name;
// the library asks to stay loaded when its services go.
TEST(Logging_Strategy_Library, ExportsItsFactoryAndAnUnloadPolicy) {
  Dl_info info{};
  ASSERT_NE(0, ::dladdr(reinterpret_cast<void *>(&_make_QEL_Logging_Strategy),
                        &info));
  QEL_DLL library(info.dli_fname);
  ASSERT_EQ(nullptr, library.error());
  EXPECT_EQ(reinterpret_cast<void *>(&_make_QEL_Logging_Strategy),
            library.symbol("_make_QEL_Logging_Strategy"));

  QEL_DLL_Manager *manager = QEL_DLL_Manager::instance();
  ASSERT_NE(nullptr, manager);
  QEL_DLL_Handle *record =
      manager->open_dll(info.dli_fname, RTLD_LAZY, nullptr);
  ASSERT_NE(nullptr, record);
  void *policy = record->own_symbol("_get_dll_unload_policy");
  ASSERT_NE(nullptr, policy);
  EXPECT_EQ(2, reinterpret_cast<int (*)()>(policy)());
  EXPECT_EQ(0, manager->close_dll(info.dli_fname));
}

} // namespace
