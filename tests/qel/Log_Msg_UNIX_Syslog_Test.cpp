/*
 * Checks how a log writer drives the system log by recording the calls it makes. The replacement
 * functions write into one global record, which a test resets, fills by using a writer, and then
 * inspects. The two conversion tests skip the recording and run tables through static functions.
 * Where logger state matters, the body runs in a child with its own copy of the record, so the
 * child prints what it recorded to stderr and the parent compares that text.
 */
#include "qel/Log_Msg_UNIX_Syslog.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <syslog.h>
#include <vector>

#include <gtest/gtest.h>

#include "qel/Log_Msg.h"
#include "qel/Log_Record.h"
#include "support/Child_Process.h"
#include "support/Stderr_Capture.h"

// This program's own system-log functions take the place of the C
// library's for the whole process, the framework library included: the
// writer's calls are recorded here and nothing reaches the real system log.
namespace {

// Since 0 is a possible option, facility or mask, -1 marks a call that was not made. Assigning a
// fresh Syslog_Calls() is how a test starts over.
struct Syslog_Calls {
  int opens = 0;
  const char *ident = nullptr;
  std::string ident_text;
  int option = -1;
  int facility = -1;
  int mask = -1;
  int closes = 0;
  std::vector<std::pair<int, std::string>> entries;
};

Syslog_Calls calls;

void record_entry(int priority, const char *format, va_list args) {
  // Larger than the longest text logged here, 6000 characters, so a shortened entry was cut by the
  // writer and not by this buffer.
  char text[8192];
  std::vsnprintf(text, sizeof text, format, args);
  calls.entries.emplace_back(priority, text);
}

} // namespace

extern "C" {

void openlog(const char *ident, int option, int facility) {
  ++calls.opens;
  calls.ident = ident;
  calls.ident_text = ident != nullptr ? ident : "<null>";
  calls.option = option;
  calls.facility = facility;
}

void closelog() {
  ++calls.closes;
}

int setlogmask(int mask) noexcept {
  const int old = calls.mask;
  calls.mask = mask;
  return old;
}

void syslog(int priority, const char *format, ...) {
  va_list args;
  va_start(args, format);
  record_entry(priority, format, args);
  va_end(args);
}

void vsyslog(int priority, const char *format, va_list args) {
  record_entry(priority, format, args);
}

// The form that fortified builds call in place of syslog.
void __syslog_chk(int priority, int, const char *format, ...) {
  va_list args;
  va_start(args, format);
  record_entry(priority, format, args);
  va_end(args);
}

} // extern "C"

namespace {

struct Level_Case {
  unsigned long priority;
  int level;
};

// Conversion goes by exact value: 0, the unassigned 0x800 and the pair LM_DEBUG | LM_INFO all fall
// back to LOG_ERR, and the pair is not resolved by either of its bits.
TEST(QEL_Log_Msg_UNIX_Syslog, MapsPrioritiesToLevels) {
  const Level_Case cases[] = {
      {LM_SHUTDOWN, LOG_INFO},   {LM_TRACE, LOG_DEBUG},
      {LM_DEBUG, LOG_DEBUG},     {LM_INFO, LOG_INFO},
      {LM_NOTICE, LOG_NOTICE},   {LM_WARNING, LOG_WARNING},
      {LM_STARTUP, LOG_INFO},    {LM_ERROR, LOG_ERR},
      {LM_CRITICAL, LOG_CRIT},   {LM_ALERT, LOG_ALERT},
      {LM_EMERGENCY, LOG_EMERG}, {0, LOG_ERR},
      {0x800, LOG_ERR},          {LM_DEBUG | LM_INFO, LOG_ERR},
  };
  for (const Level_Case &c : cases) {
    SCOPED_TRACE(c.priority);
    EXPECT_EQ(c.level,
              QEL_Log_Msg_UNIX_Syslog::convert_log_priority(c.priority));
  }
}

struct Mask_Case {
  unsigned long mask;
  int syslog_mask;
};

// Unlike a single priority, a mask is converted bit by bit and the results are joined. LM_ERROR |
// LM_WARNING gives 8 | 16 = 24, two priorities that share LOG_INFO give one bit, and bits without
// a priority add nothing.
TEST(QEL_Log_Msg_UNIX_Syslog, MapsPriorityMasksLevelByLevel) {
  const Mask_Case cases[] = {
      {0, 0},
      {2047, LOG_UPTO(LOG_DEBUG)},
      {LM_ERROR | LM_WARNING, LOG_MASK(LOG_ERR) | LOG_MASK(LOG_WARNING)},
      {LM_SHUTDOWN | LM_STARTUP, LOG_MASK(LOG_INFO)},
      {LM_TRACE, LOG_MASK(LOG_DEBUG)},
      {LM_EMERGENCY | LM_ALERT | LM_CRITICAL,
       LOG_MASK(LOG_EMERG) | LOG_MASK(LOG_ALERT) | LOG_MASK(LOG_CRIT)},
      {0x800 | 0x1000, 0}, // no priority there
  };
  for (const Mask_Case &c : cases) {
    SCOPED_TRACE(c.mask);
    EXPECT_EQ(c.syslog_mask, QEL_Log_Msg_UNIX_Syslog::convert_log_mask(c.mask));
  }
}

TEST(QEL_Log_Msg_UNIX_Syslog, OpensAsUserWithPidOnTheConsoleForAllLevels) {
  calls = Syslog_Calls();
  QEL_Log_Msg_UNIX_Syslog writer;
  {
    // The inner scope ends the string's life before the text is compared, so the later check
    // relies on the writer holding its own copy.
    std::string ident = "syslog-test-ident";
    EXPECT_EQ(0, writer.open(ident.c_str()));
    // The system log keeps the pointer it was given: not the caller's.
    EXPECT_NE(ident.c_str(), calls.ident);
  }
  EXPECT_EQ(1, calls.opens);
  ASSERT_NE(nullptr, calls.ident);
  EXPECT_STREQ("syslog-test-ident", calls.ident);
  EXPECT_EQ(LOG_CONS | LOG_PID, calls.option);
  EXPECT_EQ(LOG_USER, calls.facility);
  EXPECT_EQ(LOG_UPTO(LOG_DEBUG), calls.mask);

  EXPECT_EQ(0, writer.reset());
  EXPECT_EQ(1, calls.closes);
  EXPECT_EQ(0, writer.close());
  EXPECT_EQ(2, calls.closes);
}

TEST(QEL_Log_Msg_UNIX_Syslog, OpensWithTheProgramNameWhenGivenNoIdent) {
  int status = -1;
  const std::string out = qel_test::stderr_of(
      [] {
        calls = Syslog_Calls();
        QEL_Log_Msg *logger = QEL_Log_Msg::instance();
        if (logger == nullptr ||
            logger->open("syslog-program", QEL_Log_Msg::STDERR, nullptr) != 0)
          return 1;
        QEL_Log_Msg_UNIX_Syslog writer;
        // With no ident, the name that the logger was opened with is passed on; had a null been
        // passed, ident_text would read "<null>".
        writer.open(nullptr);
        std::fprintf(stderr, "%s", calls.ident_text.c_str());
        return 0;
      },
      &status);
  EXPECT_EQ(0, status);
  EXPECT_EQ("syslog-program", out);
}

TEST(QEL_Log_Msg_UNIX_Syslog, WritesEachNonEmptyLineAsOneEntry) {
  calls = Syslog_Calls();
  QEL_Log_Msg_UNIX_Syslog writer;
  QEL_Log_Record record(LM_WARNING, time_t(0), 1);
  // A '%' in the text is text, not a directive.
  ASSERT_EQ(0, record.msg_data("first\n\nsecond 100%s\nthird\n"));
  // Splitting at the newlines leaves an empty piece in the middle; it yields no entry, and neither
  // does the final newline, which leaves three. No open is needed first.
  EXPECT_EQ(0, writer.log(record));
  ASSERT_EQ(3u, calls.entries.size());
  const char *const lines[] = {"first", "second 100%s", "third"};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(LOG_WARNING, calls.entries[i].first);
    EXPECT_EQ(lines[i], calls.entries[i].second);
  }

  calls = Syslog_Calls();
  ASSERT_EQ(0, record.msg_data("\n\n"));
  EXPECT_EQ(0, writer.log(record));
  EXPECT_TRUE(calls.entries.empty());
}

TEST(QEL_Log_Msg_UNIX_Syslog, CutsATextLongerThanItsBuffer) {
  calls = Syslog_Calls();
  QEL_Log_Msg_UNIX_Syslog writer;
  QEL_Log_Record record(LM_INFO, time_t(0), 1);
  ASSERT_EQ(0, record.msg_data(std::string(6000, 'c').c_str()));
  EXPECT_EQ(0, writer.log(record));
  ASSERT_EQ(1u, calls.entries.size());
  // One place goes to the terminating NUL. The rest of the line is dropped, not sent as a second
  // entry.
  EXPECT_EQ(QEL_Log_Record::MAXVERBOSELOGMSGLEN - 1,
            calls.entries[0].second.size());
}

// The flags are process-wide: set them in a child.
TEST(QEL_Log_Msg_UNIX_Syslog, VerboseEntriesCarryTimeAndPriorityName) {
  // Both flags lead to the same entry layout here, although format_msg adds host and process id
  // for VERBOSE and not for VERBOSE_LITE.
  for (unsigned long flag :
       {static_cast<unsigned long>(QEL_Log_Msg::VERBOSE),
        static_cast<unsigned long>(QEL_Log_Msg::VERBOSE_LITE)}) {
    SCOPED_TRACE(flag);
    int status = -1;
    const std::string out = qel_test::stderr_of(
        [flag] {
          calls = Syslog_Calls();
          QEL_Log_Msg::set_flags(flag);
          QEL_Log_Msg_UNIX_Syslog writer;
          QEL_Log_Record record(LM_CRITICAL, time_t(0), 1);
          record.msg_data("one\ntwo");
          writer.log(record);
          for (const auto &entry : calls.entries)
            std::fprintf(stderr, "%d|%s\n", entry.first, entry.second.c_str());
          return 0;
        },
        &status);
    EXPECT_EQ(0, status);
    // "<26-character time stamp>: LM_CRITICAL: <line>"
    const std::string prefix = std::to_string(LOG_CRIT) + "|";
    const size_t first_end = out.find('\n');
    ASSERT_NE(std::string::npos, first_end) << out;
    const std::string first = out.substr(0, first_end);
    const std::string second = out.substr(first_end + 1);
    // The 18 are ": LM_CRITICAL: one", so with "2|" in front the line has 2 + 26 + 18 = 46
    // characters.
    ASSERT_EQ(prefix.size() + 26 + 18, first.size()) << first;
    EXPECT_EQ(0u, first.find(prefix)) << first;
    EXPECT_EQ(": LM_CRITICAL: one", first.substr(prefix.size() + 26));
    // The stamp depends on the local time zone, so just its shape is checked: the dash after a
    // four-digit year and the dot before the fraction.
    EXPECT_EQ('-', first[prefix.size() + 4]) << first;
    EXPECT_EQ('.', first[prefix.size() + 19]) << first;
    ASSERT_EQ(first.size() + 1, second.size()) << second;
    EXPECT_EQ(": LM_CRITICAL: two\n", second.substr(prefix.size() + 26));
  }
}

} // namespace
