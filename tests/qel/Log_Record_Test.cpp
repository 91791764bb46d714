/*
 * Checks a log record from construction to output: how its text is stored and measured, how
 * priorities get their names, how format_msg and print lay out and filter it, and how it passes
 * through the CDR streams. Tests that change the time zone, memory limit or masks do so in a
 * child, which reports by exit status or stderr. The encoding tests compare fixed byte offsets,
 * then feed hand-made payloads to the decoder for values at and beyond its limits.
 */
#include "qel/Log_Record.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sstream>
#include <string>
#include <sys/resource.h>

#include <gtest/gtest.h>

#include "qel/InputCDR.h"
#include "qel/Log_Category.h"
#include "qel/Log_Msg.h"
#include "qel/OutputCDR.h"
#include "support/Child_Process.h"
#include "support/Sanitizers.h"
#include "support/Stderr_Capture.h"

namespace {

struct Length_Case {
  size_t text_length;
  uint32_t length;
};

// 32 bytes of fixed fields, the text and its NUL, rounded up to 8.
TEST(QEL_Log_Record, LengthCountsFixedFieldsTextAndNulRoundedUpTo8) {
  // 7 characters fill 32 + 7 + 1 = 40 exactly; one more makes 41, which rounds up to 48. 4096
  // gives 4129, rounded up to 4136.
  const Length_Case cases[] = {
      {0, 40}, {3, 40}, {7, 40}, {8, 48}, {4096, 4136},
  };
  QEL_Log_Record record(LM_INFO, time_t(0), 1);
  for (const Length_Case &c : cases) {
    SCOPED_TRACE(c.text_length);
    ASSERT_EQ(0, record.msg_data(std::string(c.text_length, 'x').c_str()));
    EXPECT_EQ(c.length, record.length());
    EXPECT_EQ(c.text_length + 1, record.msg_data_len());
  }
}

TEST(QEL_Log_Record, ConstructorsSetTheFields) {
  QEL_Log_Record empty;
  EXPECT_EQ(0u, empty.type());
  EXPECT_EQ(0, empty.pid());
  EXPECT_EQ(QEL_Time_Value::zero, empty.time_stamp());
  EXPECT_STREQ("", empty.msg_data());
  EXPECT_EQ(nullptr, empty.category());

  QEL_Log_Record by_seconds(LM_WARNING, time_t(77), 12);
  EXPECT_EQ(static_cast<unsigned long>(LM_WARNING), by_seconds.type());
  EXPECT_EQ(QEL_Time_Value(77, 0), by_seconds.time_stamp());
  EXPECT_EQ(12, by_seconds.pid());

  QEL_Log_Record by_time(LM_ALERT, QEL_Time_Value(5, 250000), 13);
  EXPECT_EQ(QEL_Time_Value(5, 250000), by_time.time_stamp());
  // priority() gives the number of the highest set bit and not the value: LM_ALERT comes back as
  // 9, while type() returns the value as it was set.
  EXPECT_EQ(9u, by_time.priority());
}

TEST(QEL_Log_Record, TextGrowsBeyond4096AndShrinksBackInPlace) {
  QEL_Log_Record record;
  const std::string long_text(10000, 'L');
  ASSERT_EQ(0, record.msg_data(long_text.c_str()));
  EXPECT_EQ(long_text, record.msg_data());
  EXPECT_EQ(10001u, record.msg_data_len());
  EXPECT_EQ(10040u, record.length());

  ASSERT_EQ(0, record.msg_data("short"));
  EXPECT_STREQ("short", record.msg_data());
  EXPECT_EQ(40u, record.length());

  // A null text is refused and leaves the old one in place. errno is cleared first so that an
  // earlier EINVAL cannot pass for this one.
  errno = 0;
  EXPECT_EQ(-1, record.msg_data(nullptr));
  EXPECT_EQ(EINVAL, errno);
  EXPECT_STREQ("short", record.msg_data());
}

// A larger array that cannot be had leaves the old text. The address-space
// limit that makes the allocation fail would also starve a sanitizer's
// shadow memory, so those builds skip it.
#if QEL_TEST_ASAN || QEL_TEST_TSAN
#define QEL_TEST_LIMITS_ADDRESS_SPACE 0
#else
#define QEL_TEST_LIMITS_ADDRESS_SPACE 1
#endif

TEST(QEL_Log_Record, TextThatCannotBeCopiedKeepsThePreviousOne) {
  if (!QEL_TEST_LIMITS_ADDRESS_SPACE)
    GTEST_SKIP() << "address-space limits and sanitizers do not mix";
  // The limit would bind the whole test program and, with the hard limit lowered too, could not be
  // raised again without privileges, so a child takes it on. Each failing step exits with its own
  // number.
  const pid_t pid = qel_test::spawn([] {
    QEL_Log_Record record;
    if (record.msg_data("before") != 0)
      return 1;
    // The 64 MiB source is allocated before the limit, which leaves 32 MiB on top of what is
    // mapped by then; a second 64 MiB copy cannot fit.
    const size_t big = 64u << 20;
    char *text = static_cast<char *>(std::malloc(big));
    if (text == nullptr)
      return 2;
    std::memset(text, 'x', big - 1);
    text[big - 1] = '\0';
    // Room for what is mapped now plus a little, not for another copy.
    FILE *statm = std::fopen("/proc/self/statm", "r");
    // The first field of statm is the total size in pages, the same address space that RLIMIT_AS
    // counts.
    unsigned long pages = 0;
    if (statm == nullptr || std::fscanf(statm, "%lu", &pages) != 1)
      return 3;
    std::fclose(statm);
    const rlim_t limit =
        static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE) + (32u << 20);
    const rlimit rl = {limit, limit};
    if (setrlimit(RLIMIT_AS, &rl) != 0)
      return 4;
    errno = 0;
    if (record.msg_data(text) != -1 || errno != ENOMEM)
      return 5;
    if (std::strcmp(record.msg_data(), "before") != 0 || record.length() != 40)
      return 6;
    return 0;
  });
  EXPECT_EQ(0, qel_test::wait_child(pid));
}

struct Name_Case {
  unsigned long priority;
  const char *name;
};

TEST(QEL_Log_Record, PriorityNamesGoByTheHighestSetBit) {
  // 0 has no bit set and shares the name LM_SHUTDOWN. LM_ERROR | LM_DEBUG goes by LM_ERROR, the
  // higher bit, and 0x800, which is 2048, shows as octal 4000.
  const Name_Case cases[] = {
      {0, "LM_SHUTDOWN"},
      {LM_SHUTDOWN, "LM_SHUTDOWN"},
      {LM_TRACE, "LM_TRACE"},
      {LM_DEBUG, "LM_DEBUG"},
      {LM_INFO, "LM_INFO"},
      {LM_NOTICE, "LM_NOTICE"},
      {LM_WARNING, "LM_WARNING"},
      {LM_STARTUP, "LM_STARTUP"},
      {LM_ERROR, "LM_ERROR"},
      {LM_CRITICAL, "LM_CRITICAL"},
      {LM_ALERT, "LM_ALERT"},
      {LM_EMERGENCY, "LM_EMERGENCY"},
      {LM_ERROR | LM_DEBUG, "LM_ERROR"},
      {0x800, "LM_UNK(04000)"},
      {0x80000000ul, "LM_UNK(020000000000)"},
  };
  for (const Name_Case &c : cases) {
    SCOPED_TRACE(c.priority);
    EXPECT_STREQ(c.name, QEL_Log_Record::priority_name(
                             static_cast<QEL_Log_Priority>(c.priority)));
  }
  // Every unnamed bit shows its value in octal.
  for (unsigned bit = 11; bit < 32; ++bit) {
    char expected[32];
    std::snprintf(expected, sizeof expected, "LM_UNK(0%lo)", 1ul << bit);
    EXPECT_STREQ(expected, QEL_Log_Record::priority_name(
                               static_cast<QEL_Log_Priority>(1ul << bit)));
  }

  QEL_Log_Record record;
  // The setter takes a priority value but the getter returns a bit number, so the two do not
  // mirror each other: passing the 8 back to the setter would store another priority.
  record.priority(LM_CRITICAL);
  EXPECT_EQ(static_cast<unsigned long>(LM_CRITICAL), record.type());
  EXPECT_EQ(8u, record.priority());
  record.priority(0x800);
  EXPECT_EQ(11u, record.priority());
}

TEST(QEL_Log_Record, PriorityNameBeyondTheTableIsRefused) {
  if (sizeof(unsigned long) <= 4)
    GTEST_SKIP() << "every bit of a priority has a name here";
  // Bit 40 lies beyond the 32 that have names, where neither a lookup nor a replacement is
  // accepted: both return null.
  const auto beyond = static_cast<QEL_Log_Priority>(1ul << 40);
  errno = 0;
  EXPECT_EQ(nullptr, QEL_Log_Record::priority_name(beyond));
  EXPECT_EQ(EINVAL, errno);
  EXPECT_EQ(nullptr, QEL_Log_Record::priority_name(beyond, "X"));
}

TEST(QEL_Log_Record, PriorityNameCanBeReplaced) {
  // The table keeps the pointer itself, as the comparison below shows, so a replacement name must
  // outlive its use there; a static array does.
  static const char renamed[] = "APP_DEBUG";
  const char *old = QEL_Log_Record::priority_name(LM_DEBUG, renamed);
  EXPECT_STREQ("LM_DEBUG", old);
  EXPECT_EQ(renamed, QEL_Log_Record::priority_name(LM_DEBUG));
  // The table is shared by the whole process: without this, later tests would see APP_DEBUG.
  QEL_Log_Record::priority_name(LM_DEBUG, old);
  EXPECT_STREQ("LM_DEBUG", QEL_Log_Record::priority_name(LM_DEBUG));
}

// Formats a fixed record with each set of flags in a child whose local time
// is UTC; the results come back one per line.
TEST(QEL_Log_Record, FormatsThePlainLongAndShortLayouts) {
  int status = -1;
  const std::string out = qel_test::stderr_of(
      [] {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        // 1000000000 seconds is 2001-09-09 01:46:40 UTC, and the 123456 microseconds are cut to
        // .123.
        QEL_Log_Record record(LM_ERROR, QEL_Time_Value(1000000000, 123456),
                              4242);
        if (record.msg_data("disk full") != 0)
          return 1;
        // VERBOSE wins when both verbose flags are set, a null host becomes "<local_host>", and
        // STDERR does not affect the layout. A size of 11 holds 10 characters and the NUL, just
        // the date; 5 holds "disk". Cutting still returns 0.
        struct {
          const char *host;
          unsigned long flags;
          size_t size;
        } const cases[] = {
            {"node7", 0, 4225},
            {"node7", QEL_Log_Msg::VERBOSE, 4225},
            {nullptr, QEL_Log_Msg::VERBOSE, 4225},
            {"node7", QEL_Log_Msg::VERBOSE_LITE, 4225},
            {"node7", QEL_Log_Msg::VERBOSE | QEL_Log_Msg::VERBOSE_LITE, 4225},
            {"node7", QEL_Log_Msg::STDERR, 4225},
            {"node7", QEL_Log_Msg::VERBOSE_LITE, 11}, // cut, terminated
            {"node7", 0, 5},
        };
        for (const auto &c : cases) {
          char buffer[4225];
          std::memset(buffer, '#', sizeof buffer);
          const int r = record.format_msg(c.host, c.flags, buffer, c.size);
          std::fprintf(stderr, "%d:%s\n", r, buffer);
        }
        return 0;
      },
      &status);
  EXPECT_EQ(0, status);
  EXPECT_EQ("0:disk full\n"
            "0:2001-09-09 01:46:40.123@node7@4242@LM_ERROR@disk full\n"
            "0:2001-09-09 01:46:40.123@<local_host>@4242@LM_ERROR@disk full\n"
            "0:2001-09-09 01:46:40.123@LM_ERROR@disk full\n"
            "0:2001-09-09 01:46:40.123@node7@4242@LM_ERROR@disk full\n"
            "0:disk full\n"
            "0:2001-09-09\n"
            "0:disk\n",
            out);
}

TEST(QEL_Log_Record, PlainLayoutIsCutToTheBuffer) {
  QEL_Log_Record record(LM_INFO, time_t(0), 1);
  ASSERT_EQ(0, record.msg_data(std::string(6000, 'p').c_str()));
  std::ostringstream stream;
  EXPECT_EQ(0, record.print("host", 0, stream));
  EXPECT_EQ(QEL_Log_Record::MAXVERBOSELOGMSGLEN - 1, stream.str().size());
  EXPECT_EQ(std::string::npos, stream.str().find_first_not_of('p'));
  // A buffer of one has room for the NUL alone, which still counts as success; a null buffer does
  // not.
  char small[1];
  EXPECT_EQ(0, record.format_msg("host", 0, small, sizeof small));
  EXPECT_EQ('\0', small[0]);
  EXPECT_EQ(-1, record.format_msg("host", 0, nullptr, 10));
}

// What print wrote to a C stream and to an output stream, with its results,
// as "<file result>:<stream result>:<text>" (the text once when both agree).
std::string print_both(const QEL_Log_Record &record) {
  FILE *file = std::tmpfile();
  if (file == nullptr)
    return "<no tmpfile>";
  const int file_result = record.print("h", 0, file);
  // Reading a stream after writing to it needs a reposition between the two; this also goes back
  // to the start.
  std::rewind(file);
  char text[256] = "";
  const size_t n = std::fread(text, 1, sizeof text - 1, file);
  text[n] = '\0';
  std::fclose(file);
  std::ostringstream stream;
  const int stream_result = record.print("h", 0, stream);
  std::string out = std::to_string(file_result) + ":" +
                    std::to_string(stream_result) + ":" + text;
  if (stream.str() != text)
    out += "|stream differs:" + stream.str();
  return out;
}

// The masks are process-wide and per thread: every case runs in a child,
// which sends its transcript back.
TEST(QEL_Log_Record, PrintAppliesTheLoggerGate) {
  int status = -1;
  const std::string out = qel_test::stderr_of(
      [] {
        QEL_Log_Msg *logger = QEL_Log_Msg::instance();
        if (logger == nullptr)
          return 1;
        // Neither record has a category, so the logger's masks alone decide.
        QEL_Log_Record error(LM_ERROR, time_t(0), 1);
        QEL_Log_Record info(LM_INFO, time_t(0), 1);
        error.msg_data("error\n");
        info.msg_data("info\n");
        // Initial masks: the process mask lets everything through.
        std::fprintf(stderr, "[%s]", print_both(info).c_str());
        // A record passes when its priority is in the process mask or the thread mask, so both
        // must be cleared to close the gate. A closed gate is no error: print writes nothing and
        // returns 0, shown as "0:0:" with no text.
        logger->priority_mask(0, QEL_Log_Msg::PER_PROCESS);
        logger->priority_mask(0, QEL_Log_Msg::PER_THREAD);
        std::fprintf(stderr, "[%s]", print_both(error).c_str());
        // The thread mask alone opens the gate.
        logger->priority_mask(LM_ERROR, QEL_Log_Msg::PER_THREAD);
        std::fprintf(stderr, "[%s]", print_both(error).c_str());
        std::fprintf(stderr, "[%s]", print_both(info).c_str());
        // So does the process mask alone.
        logger->priority_mask(0, QEL_Log_Msg::PER_THREAD);
        logger->priority_mask(LM_INFO, QEL_Log_Msg::PER_PROCESS);
        std::fprintf(stderr, "[%s]", print_both(info).c_str());
        return 0;
      },
      &status);
  EXPECT_EQ(0, status);
  EXPECT_EQ("[0:0:info\n][0:0:][0:0:error\n][0:0:][0:0:info\n]", out);
}

TEST(QEL_Log_Record, PrintAppliesTheCategoryGate) {
  int status = -1;
  const std::string out = qel_test::stderr_of(
      [] {
        QEL_Log_Category category("Print_Test");
        QEL_Log_Category_TSS *per_thread = category.per_thr_obj();
        if (per_thread == nullptr)
          return 1;
        QEL_Log_Record record(LM_WARNING, time_t(0), 1);
        record.msg_data("warn\n");
        record.category(per_thread);
        category.priority_mask(0);
        per_thread->priority_mask(0);
        std::fprintf(stderr, "[%s]", print_both(record).c_str());
        // The per-thread record's mask alone opens the gate...
        per_thread->priority_mask(LM_WARNING);
        std::fprintf(stderr, "[%s]", print_both(record).c_str());
        // ... and so does the category's.
        per_thread->priority_mask(0);
        category.priority_mask(LM_WARNING | LM_ERROR);
        std::fprintf(stderr, "[%s]", print_both(record).c_str());
        // Through the category gate, the logger gate still applies.
        QEL_Log_Msg::instance()->priority_mask(0, QEL_Log_Msg::PER_PROCESS);
        std::fprintf(stderr, "[%s]", print_both(record).c_str());
        return 0;
      },
      &status);
  EXPECT_EQ(0, status);
  EXPECT_EQ("[0:0:][0:0:warn\n][0:0:warn\n][0:0:]", out);
}

TEST(QEL_Log_Record, PrintReportsAStreamThatCannotBeWritten) {
  QEL_Log_Record record(LM_ERROR, time_t(0), 1);
  record.msg_data("lost\n");
  FILE *read_only = std::fopen("/dev/null", "r");
  ASSERT_NE(nullptr, read_only);
  // The failure shows only if the record gets through the logger gate, since a closed gate gives
  // 0. The initial masks admit it.
  EXPECT_EQ(-1, record.print("h", 0, read_only));
  std::fclose(read_only);

  std::ostringstream broken;
  broken.setstate(std::ios::badbit);
  EXPECT_EQ(-1, record.print("h", 0, broken));

  errno = 0;
  EXPECT_EQ(-1, record.print("h", 0, static_cast<FILE *>(nullptr)));
  EXPECT_EQ(EINVAL, errno);
}

} // namespace

// ------------------------------------------------------------ encoded form

namespace {

// The output can be spread over a chain of blocks, so the pieces are joined in order before
// offsets are used.
std::string bytes_of(const QEL_OutputCDR &out) {
  std::string bytes;
  for (const QEL_Message_Block *b = out.begin(); b != nullptr; b = b->cont())
    bytes.append(b->rd_ptr(), b->length());
  return bytes;
}

TEST(Log_Record_CDR, AbcEncodesIn28OctetsAndReadsBack) {
  QEL_Log_Record record(LM_WARNING, QEL_Time_Value(1234, 5678), 42);
  ASSERT_EQ(0, record.msg_data("abc"));
  QEL_OutputCDR out;
  ASSERT_TRUE(out << record);
  const std::string bytes = bytes_of(out);
  ASSERT_EQ(28u, bytes.size());
  // The fields sit at fixed offsets: four octets each for type and process id, eight for seconds
  // from offset 8, four each for microseconds and text length, then the text from 24. With "abc"
  // and its NUL that is 24 + 4 = 28, with no rounding, while length() would report 40 for this
  // record.
  uint32_t type, pid, usecs, length;
  int64_t secs;
  std::memcpy(&type, bytes.data() + 0, 4);
  std::memcpy(&pid, bytes.data() + 4, 4);
  std::memcpy(&secs, bytes.data() + 8, 8);
  std::memcpy(&usecs, bytes.data() + 16, 4);
  std::memcpy(&length, bytes.data() + 20, 4);
  EXPECT_EQ(static_cast<uint32_t>(LM_WARNING), type);
  EXPECT_EQ(42u, pid);
  EXPECT_EQ(1234, secs);
  EXPECT_EQ(5678u, usecs);
  EXPECT_EQ(4u, length);
  EXPECT_EQ(std::string("abc", 4), bytes.substr(24));

  QEL_InputCDR in(bytes.data(), bytes.size());
  QEL_Log_Record back;
  ASSERT_TRUE(in >> back);
  EXPECT_STREQ("abc", back.msg_data());
  EXPECT_EQ(static_cast<unsigned long>(LM_WARNING), back.type());
  EXPECT_EQ(42, back.pid());
  EXPECT_EQ(QEL_Time_Value(1234, 5678), back.time_stamp());
}

// A hand-made payload: the fields in host order, then `text_octets` octets.
std::string payload(int64_t secs, uint32_t length, const char *text,
                    size_t text_octets) {
  // length is what the payload claims and text_octets is what follows, so the two can be made to
  // disagree. text must have at least text_octets readable octets, its NUL included.
  std::string p(24, '\0');
  const uint32_t type = LM_INFO, pid = 7, usecs = 0;
  std::memcpy(&p[0], &type, 4);
  std::memcpy(&p[4], &pid, 4);
  std::memcpy(&p[8], &secs, 8);
  std::memcpy(&p[16], &usecs, 4);
  std::memcpy(&p[20], &length, 4);
  return p + std::string(text, text_octets);
}

TEST(Log_Record_CDR, LargeSecondsAreCappedAt32Bits) {
  const std::string p = payload(3000000000LL, 3, "hi", 3);
  QEL_InputCDR in(p.data(), p.size());
  QEL_Log_Record record;
  ASSERT_TRUE(in >> record);
  // 3000000000 is above 2147483647, the largest signed 32-bit value; it is held at that limit and
  // does not wrap to a negative time.
  EXPECT_EQ(2147483647, record.time_stamp().sec());
  EXPECT_STREQ("hi", record.msg_data());
}

TEST(Log_Record_CDR, ALengthBeyondTheDataFailsAndKeepsTheText) {
  QEL_Log_Record record;
  ASSERT_EQ(0, record.msg_data("kept"));
  // Four octets follow, so a claim of 5 is one too many, and 0xFFFFFFFF is the largest claim
  // possible, which becomes 0 if one is added in 32 bits. Each fails the extraction, clears the
  // stream's good bit and leaves the old text.
  for (uint32_t length : {5u, 0xFFFFFFFFu}) {
    const std::string p = payload(1, length, "abcd", 4);
    QEL_InputCDR in(p.data(), p.size());
    EXPECT_FALSE(in >> record);
    EXPECT_FALSE(in.good_bit());
    EXPECT_STREQ("kept", record.msg_data());
  }
}

} // namespace
