// The logger's directive language, checked as exact texts through a
// callback sink: every directive, the length modifiers, unknown
// conversions, the directive-buffer bound, truncation at 4096 bytes, the
// nested-call directive and the prefixes.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <thread>
#include <unistd.h>

#include "qel/Log_Msg.h"
#include "qel/Time_Value.h"
#include "support/Child_Process.h"
#include "support/Log_Capture.h"
#include "support/Stderr_Capture.h"

namespace {

using qel_test::Log_Capture;
using qel_test::Logger_State;

// One row of a table: call logs through the logger it is given, expected is the exact text, and
// what names the row when the comparison fails.
struct Case {
  const char *what;
  std::function<int(QEL_Log_Msg &)> call;
  std::string expected;
};

// Lets the C library render the pointer, because the address, and so the expected text, is known
// at run time only.
std::string printed(const char *format, const void *p) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, p);
  return buffer;
}

class Log_Format_Test : public ::testing::Test {
protected:
  void SetUp() override {
    // Time stamps of given values print the same everywhere.
    setenv("TZ", "UTC", 1);
    // The C library takes over the TZ value set above when tzset() is called.
    tzset();
  }

  // The text of the one record a call emits.
  std::string text_of(const std::function<int(QEL_Log_Msg &)> &call) {
    // state is given the address of capture, so capture is declared first and is destroyed last.
    Log_Capture capture;
    Logger_State state(QEL_Log_Msg::CALLBACK, &capture);
    call(*state.logger());
    // With no record, or more than one, the result is a text such as "<records: 0>", which fails
    // the comparison and shows the count.
    return capture.texts.size() == 1
               ? capture.texts[0]
               : "<records: " + std::to_string(capture.texts.size()) + ">";
  }
};

TEST_F(Log_Format_Test, EveryDirectivePrintsItsExactText) {
  const std::string enoent = std::strerror(ENOENT);
  const int x = 0;
  const Case cases[] = {
      {"integers",
       [](QEL_Log_Msg &l) {
         // 8 in octal is 10; 255 shows the letter case of the two hexadecimal forms.
         return l.log(LM_INFO, "%d|%i|%o|%u|%x|%X", -5, 7, 8, 9u, 255u, 255u);
       },
       "-5|7|10|9|ff|FF"},
      {"flags, width, precision",
       [](QEL_Log_Msg &l) {
         return l.log(LM_INFO, "[%5d][%-5d][%05d][%+d][% d][%#x][%.3d]", 42, 42,
                      42, 42, 42, 255, 7);
       },
       "[   42][42   ][00042][+42][ 42][0xff][007]"},
      {"star widths",
       [](QEL_Log_Msg &l) {
         // Each "*" takes an int ahead of the value it belongs to: 6 is the width for 42, and 4 is
         // the width for "ab", padded on the right because of "-".
         return l.log(LM_INFO, "[%*d][%-*s]", 6, 42, 4, "ab");
       },
       "[    42][ab  ]"},
      {"long",
       [](QEL_Log_Msg &l) {
         return l.log(LM_INFO, "%ld|%lu|%lx|%Ld", LONG_MIN, ULONG_MAX,
                      0xfedcba9876543210UL, -1234567890123L);
       },
       "-9223372036854775808|18446744073709551615|fedcba9876543210|"
       "-1234567890123"},
      {"long long",
       [](QEL_Log_Msg &l) {
         // 0x1ffffffff needs 33 bits: a value cut to 32 would print as ffffffff.
         return l.log(LM_INFO, "%lld|%llu|%llx", LLONG_MIN, ULLONG_MAX,
                      0x1ffffffffULL);
       },
       "-9223372036854775808|18446744073709551615|1ffffffff"},
      {"size_t above 2^32 and a negative ssize_t",
       [](QEL_Log_Msg &l) {
         // 2^33 + 5 would print as 5 if it were cut to 32 bits. The last %z has no conversion
         // letter after it, so it is a conversion of its own and takes the unsigned 7.
         return l.log(LM_INFO, "%zu|%zd|%zx|%z", (size_t{1} << 33) + 5,
                      static_cast<ssize_t>(-3), size_t{0x123456789}, 7u);
       },
       "8589934597|-3|123456789|7"},
      {"short and char lengths",
       [](QEL_Log_Msg &l) {
         // The values are cut to the named width: 70000 - 65536 = 4464 for a short, and 300 - 256
         // = 44 for an unsigned char.
         return l.log(LM_INFO, "%hd|%hu|%hhu", 70000, 70000, 300);
       },
       "4464|4464|44"},
      {"64-bit",
       [](QEL_Log_Msg &l) {
         return l.log(LM_INFO, "%q|%Q", INT64_MIN, UINT64_MAX);
       },
       "-9223372036854775808|18446744073709551615"},
      {"characters and strings",
       [](QEL_Log_Msg &l) {
         // %C takes a string here, not a character. A null string prints as (null), and the
         // precision in %.2s keeps two characters of "abcdef".
         return l.log(LM_INFO, "%c%c|%s|%C|%s|[%5s][%-5s][%.2s]", 'o', 'k',
                      "str", "cstr", static_cast<const char *>(nullptr), "ab",
                      "ab", "abcdef");
       },
       "ok|str|cstr|(null)|[   ab][ab   ][ab]"},
      {"int and unsigned synonyms",
       [](QEL_Log_Msg &l) {
         // %b and %: take an int; %B, %w and a bare %z take an unsigned.
         return l.log(LM_INFO, "%b|%:|%B|%w|%z", -1, 2, 3u, 4u, 5u);
       },
       "-1|2|3|4|5"},
      {"floating point",
       [](QEL_Log_Msg &l) {
         // %A is not the hexadecimal form of printf: it prints fixed point like %f, so 3.0 gives
         // 3.000000 and 3.75 with one decimal gives 3.8.
         return l.log(LM_INFO, "%f|%.2e|%g|%E|%G|%F|%A|%.1A", 1.5, 1234.5,
                      0.0001, 1.0, 1e-10, 2.25, 3.0, 3.75);
       },
       "1.500000|1.23e+03|0.0001|1.000000E+00|1E-10|2.250000|3.000000|3.8"},
      {"pointer", [&x](QEL_Log_Msg &l) { return l.log(LM_INFO, "%@", &x); },
       printed("%p", &x)},
      {"wide strings",
       [](QEL_Log_Msg &l) {
         // The two wide directives differ on null: %W prints (null), while %Z prints nothing and
         // leaves just the full stop.
         return l.log(LM_INFO, "%W|%W|%Z|%Z.", L"wide",
                      static_cast<const wchar_t *>(nullptr), L"zw",
                      static_cast<const wchar_t *>(nullptr));
       },
       "wide|(null)|zw|."},
      {"file and line",
       [](QEL_Log_Msg &l) {
         // %N and %l read the position stored in the logger and take no argument, so the 0 passed
         // to log() does not show up in the text.
         l.file("some/file.cpp");
         l.linenum(42);
         return l.log(LM_INFO, "%N:%l|%l:", 0);
       },
       "some/file.cpp:42|42:"},
      {"error texts",
       [](QEL_Log_Msg &l) {
         // %m is the error text alone. %p puts its string and a colon in front, and a width pads
         // that string, not the error text: "ab" becomes four blanks and "ab".
         l.errnum(ENOENT);
         return l.log(LM_INFO, "%m|%p|%p|[%6p]", "open",
                      static_cast<const char *>(nullptr), "ab");
       },
       enoent + "|open: " + enoent + "|(null): " + enoent +
           "|[    ab: " + enoent + "]"},
      {"process and kernel thread ids",
       [](QEL_Log_Msg &l) { return l.log(LM_INFO, "%P|%t|%5t"); },
       std::to_string(getpid()) + "|" + std::to_string(gettid()) + "|" +
           std::to_string(gettid())},
      {"priority names",
       [](QEL_Log_Msg &l) { return l.log(LM_DEBUG, "%M|%.1M|%10M"); },
       "LM_DEBUG|D|  LM_DEBUG"},
      {"operation status",
       [](QEL_Log_Msg &l) {
         l.log(LM_INFO, "%R", 7);
         return l.op_status() == 7 ? 0 : -1;
       },
       "7"},
      {"signal text",
       [](QEL_Log_Msg &l) { return l.log(LM_INFO, "%S", SIGINT); },
       strsignal(SIGINT)},
      {"unknown conversions are copied as written",
       [](QEL_Log_Msg &l) {
         // An unknown conversion keeps its flags and width and takes no argument, so %d still gets
         // the 3. "%%" gives one percent sign, and a lone one at the end stays.
         return l.log(LM_INFO, "%y|%5y|%-#y|%~|%\x7f|%d|100%%|%", 3);
       },
       "%y|%5y|%-#y|%~|%\x7f|3|100%|%"},
      {"given time stamps",
       [](QEL_Log_Msg &l) {
         // 365 days after the epoch is 1971-01-01, and the rest makes 02:03:04. The "#" forms take
         // a pointer to the time to print. %#T starts with a blank, and width 30 puts four blanks
         // before the 26-character stamp.
         const QEL_Time_Value when(365 * 86400 + 2 * 3600 + 3 * 60 + 4, 123456);
         return l.log(LM_INFO, "%#D|%#T|[%#30D]", &when, &when, &when);
       },
       "1971-01-01 02:03:04.123456| 02:03:04.123456|[    1971-01-01 "
       "02:03:04.123456]"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(c.expected, text_of(c.call)) << c.what;
}

TEST_F(Log_Format_Test, StackTraceIsOneFramePerLine) {
  const std::string text =
      text_of([](QEL_Log_Msg &l) { return l.log(LM_INFO, "<%?>"); });
  // The text has to be long enough before its last two characters are taken with substr().
  ASSERT_GT(text.size(), 4u);
  EXPECT_EQ('<', text.front());
  EXPECT_EQ("\n>", text.substr(text.size() - 2));
  // The frames below the test body reach the C library's start-up.
  EXPECT_NE(std::string::npos, text.find("libc")) << text;
}

TEST_F(Log_Format_Test, StampsOfNowHaveTheirShape) {
  const std::string text =
      text_of([](QEL_Log_Msg &l) { return l.log(LM_INFO, "%D|%T"); });
  // The time itself cannot be foretold, so the digits and separators are matched. The blank after
  // the bar belongs to %T.
  EXPECT_THAT(text, ::testing::MatchesRegex(
                        R"([0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:)"
                        R"([0-9]{2}\.[0-9]{6}\| [0-9]{2}:[0-9]{2}:[0-9]{2})"
                        R"(\.[0-9]{6})"));
}

TEST_F(Log_Format_Test, EveryPriorityHasItsLetterAndName) {
  const struct {
    QEL_Log_Priority priority;
    const char *expected;
  } cases[] = {
      {LM_SHUTDOWN, "S LM_SHUTDOWN"},
      {LM_TRACE, "T LM_TRACE"},
      {LM_DEBUG, "D LM_DEBUG"},
      {LM_INFO, "I LM_INFO"},
      {LM_NOTICE, "N LM_NOTICE"},
      {LM_WARNING, "W LM_WARNING"},
      {LM_STARTUP, "U LM_STARTUP"},
      {LM_ERROR, "E LM_ERROR"},
      {LM_CRITICAL, "C LM_CRITICAL"},
      {LM_ALERT, "A LM_ALERT"},
      {LM_EMERGENCY, "! LM_EMERGENCY"},
      {static_cast<QEL_Log_Priority>(04000), "? LM_UNK(04000)"},
  };
  // %.1M cuts the name to its one-letter form. 04000 stands for no known priority, so it prints
  // "?" and its value in octal.
  for (const auto &c : cases) {
    const std::string text = text_of([&](QEL_Log_Msg &l) {
      // Turns on every bit of this thread's mask, or the logger gate could drop a priority such as
      // 04000 before its text is made.
      l.priority_mask(~0UL, QEL_Log_Msg::PER_THREAD);
      return l.log(c.priority, "%.1M %M");
    });
    EXPECT_EQ(c.expected, text) << c.priority;
  }
}

TEST_F(Log_Format_Test, IndentFollowsTheTraceDepth) {
  // Each level indents by four blanks unless "*" gives another step: depth 3 makes 12 blanks, or 6
  // with a step of 2. %$ starts a new line and indents it. %{ and %} raise and lower the depth, so
  // 1 + 2 gives 12 blanks and leaves 2, and at depth 0 %} changes nothing.
  const struct {
    int depth;
    std::function<int(QEL_Log_Msg &)> call;
    std::string expected;
    int depth_after;
  } cases[] = {
      {3, [](QEL_Log_Msg &l) { return l.log(LM_INFO, "[%I]"); },
       "[" + std::string(12, ' ') + "]", 3},
      {3, [](QEL_Log_Msg &l) { return l.log(LM_INFO, "[%*I]", 2); }, "[      ]",
       3},
      {0, [](QEL_Log_Msg &l) { return l.log(LM_INFO, "[%I]"); }, "[]", 0},
      {1, [](QEL_Log_Msg &l) { return l.log(LM_INFO, "a%$b"); }, "a\n    b", 1},
      {1, [](QEL_Log_Msg &l) { return l.log(LM_INFO, "%{%{[%I]%}"); },
       "[" + std::string(12, ' ') + "]", 2},
      {0, [](QEL_Log_Msg &l) { return l.log(LM_INFO, "%}x"); }, "x", 0},
  };
  for (const auto &c : cases) {
    // None of the rows ends at -1, so a call that did not run fails the depth check.
    int depth_after = -1;
    const std::string text = text_of([&](QEL_Log_Msg &l) {
      l.trace_depth(c.depth);
      const int r = c.call(l);
      depth_after = l.trace_depth();
      return r;
    });
    EXPECT_EQ(c.expected, text);
    EXPECT_EQ(c.depth_after, depth_after);
  }
}

TEST_F(Log_Format_Test, DirectiveTooLongForItsBufferIsCopiedAsWritten) {
  // 123 flag and width characters still fit the 128-byte directive buffer
  // (with "%", two length letters, the conversion and the NUL).
  const std::string fits = "%" + std::string(122, '0') + "5d|";
  // The zeros are read as the zero flag and the 5 as the width, so 42 fills five columns as 00042.
  EXPECT_EQ("00042|", text_of([&](QEL_Log_Msg &l) {
              return l.log(LM_INFO, fits.c_str(), 42);
            }));
  // One more is copied verbatim and takes no argument.
  const std::string too_long = "%" + std::string(124, '1') + "d|%d";
  // The 5 must go to the second %d. A copied directive that still took an argument would leave the
  // second one without its value.
  EXPECT_EQ("%" + std::string(124, '1') + "d|5", text_of([&](QEL_Log_Msg &l) {
              return l.log(LM_INFO, too_long.c_str(), 5);
            }));
  // "*" widths count with their longest decimal form.
  std::string stars = "%";
  // The longest int text, -2147483648, has 11 characters, so twelve stars count as 132, more than
  // the buffer holds. No arguments are passed, so the directive has to be refused before a width
  // is read.
  for (int i = 0; i < 12; ++i)
    stars += '*';
  stars += "d";
  EXPECT_EQ(stars, text_of([&](QEL_Log_Msg &l) {
              return l.log(LM_INFO, stars.c_str());
            }));
}

TEST_F(Log_Format_Test, MessagesAreCutAt4096Bytes) {
  const std::string long_text(5000, 'x');
  const std::string a4090(4090, 'a');
  const std::string a4095(4095, 'a');
  const Case cases[] = {
      {"ordinary characters",
       [&](QEL_Log_Msg &l) { return l.log(LM_INFO, long_text.c_str()); },
       std::string(4096, 'x')},
      {"one directive",
       [&](QEL_Log_Msg &l) { return l.log(LM_INFO, "%s", long_text.c_str()); },
       std::string(4096, 'x')},
      {"a number cut at the end",
       [&](QEL_Log_Msg &l) {
         // 4096 - 4090 leaves six bytes, so the last digit of 1234567 is lost.
         return l.log(LM_INFO, "%s%d", a4090.c_str(), 1234567);
       },
       a4090 + "123456"},
      {"nothing after the space is used up",
       [&](QEL_Log_Msg &l) {
         // One byte is left after the first string. It goes to "b"; "cd" and the second string are
         // dropped.
         return l.log(LM_INFO, "%sbcd%s", a4095.c_str(), "zz");
       },
       a4095 + "b"},
      {"file name cut to the path limit",
       [&](QEL_Log_Msg &l) {
         l.file(long_text.c_str());
         return l.log(LM_INFO, "%N");
       },
       std::string(4096, 'x')},
      {"error text cut",
       [&](QEL_Log_Msg &l) {
         // Six bytes are left, and "op: " takes four of them, so two letters of the error text
         // remain.
         l.errnum(ENOENT);
         return l.log(LM_INFO, "%s%p", a4090.c_str(), "op");
       },
       a4090 + "op: No"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(c.expected, text_of(c.call)) << c.what;
}

TEST_F(Log_Format_Test, VerbosePrefixesTheProgramNameAndCountsAgainstSpace) {
  Log_Capture capture;
  Logger_State state(QEL_Log_Msg::CALLBACK, &capture);
  QEL_Log_Msg &l = *state.logger();
  // open() stores the program name that %n and the VERBOSE prefix print.
  ASSERT_EQ(0, l.open("fmt_prog", QEL_Log_Msg::CALLBACK));
  l.log(LM_INFO, "%n says hi");
  EXPECT_EQ("fmt_prog says hi", capture.last());
  QEL_Log_Msg::set_flags(QEL_Log_Msg::VERBOSE);
  l.log(LM_INFO, "hi");
  EXPECT_EQ("fmt_prog|hi", capture.last());
  l.log(LM_INFO, std::string(5000, 'x').c_str());
  // "fmt_prog|" takes 9 of the 4096 bytes, which leaves 4087 for the message.
  EXPECT_EQ("fmt_prog|" + std::string(4096 - 9, 'x'), capture.last());
}

TEST_F(Log_Format_Test, ProgramNameIsUnknownBeforeAnyOpen) {
  int status = -1;
  const std::string err = qel_test::stderr_of(
      [] {
        // %n has no name to print until open() or sync() has given one, and falls back to a fixed
        // text.
        QEL_Log_Msg::instance()->log(LM_INFO, "[%n]");
        return 0;
      },
      &status);
  EXPECT_EQ(0, status);
  // Other tests of this program may have opened the logger already.
  if (QEL_Log_Msg::program_name() == nullptr) {
    EXPECT_EQ("[<unknown>]", err);
  }
}

TEST_F(Log_Format_Test, TimeStampPrefixComesFromTheEnvironment) {
  // The variable is matched exactly: "time" in small letters and an empty value give no prefix.
  const struct {
    const char *value;
    const char *pattern;
  } cases[] = {
      {"TIME", R"([0-9][0-9]:[0-9][0-9]:[0-9][0-9]\.[0-9]{6}\|msg)"},
      {"DATE",
       R"([0-9]{4}-[0-9][0-9]-[0-9][0-9] [0-9][0-9]:[0-9][0-9]:[0-9][0-9]\.[0-9]{6}\|msg)"},
      {"time", "msg"},
      {"", "msg"},
  };
  // The flags are shared by the whole process, so setting them here covers the threads below. The
  // callback belongs to one thread's logger, so each thread installs its own.
  Logger_State state(QEL_Log_Msg::CALLBACK);
  for (const auto &c : cases) {
    // Read once, when a thread's logger is made: a new thread sees it.
    setenv("QEL_LOG_TIMESTAMP", c.value, 1);
    std::string text;
    std::thread t([&] {
      Log_Capture capture;
      QEL_Log_Msg *l = QEL_Log_Msg::instance();
      l->msg_callback(&capture);
      l->log(LM_INFO, "msg");
      // capture is a local of this thread's function, so the logger has to let go of it first.
      l->msg_callback(nullptr);
      text = capture.last();
    });
    t.join();
    EXPECT_TRUE(::testing::Matches(::testing::MatchesRegex(c.pattern))(text))
        << c.value << ": " << text;
  }
  // Loggers made by later tests would otherwise start with a prefix.
  unsetenv("QEL_LOG_TIMESTAMP");
}

// Runs on the thread that is formatting the outer message, so instance() returns the logger that
// is already busy with it.
void log_inner() {
  QEL_Log_Msg::instance()->log(LM_INFO, "inner %d", 7);
}

TEST_F(Log_Format_Test, NestedCallLogsItsOwnMessageAfterOurs) {
  Log_Capture capture;
  Logger_State state(QEL_Log_Msg::CALLBACK, &capture);
  QEL_Log_Msg &l = *state.logger();
  // %r takes a function and calls it while "a" is already in the buffer. The inner message is
  // emitted at once and the outer one when it is complete, so the inner record comes first and its
  // text must not end up in "ab".
  l.log(LM_INFO, "a%rb", &log_inner);
  ASSERT_EQ(2u, capture.texts.size());
  EXPECT_EQ("inner 7", capture.texts[0]);
  EXPECT_EQ("ab", capture.texts[1]);
  // The offset is back: the next message starts at the buffer's start.
  l.log(LM_INFO, "next");
  EXPECT_EQ("next", capture.last());
  EXPECT_STREQ("next", l.msg());
}

TEST_F(Log_Format_Test, NestedCallUnderSilentIsBracketed) {
  Log_Capture capture;
  Logger_State state(QEL_Log_Msg::CALLBACK | QEL_Log_Msg::SILENT, &capture);
  QEL_Log_Msg &l = *state.logger();
  // No sink gets the inner message, so its text stays in the outer one, in braces at the place of
  // the %r.
  EXPECT_EQ(0, l.log(LM_INFO, "a%rb", &log_inner));
  EXPECT_TRUE(capture.texts.empty());
  EXPECT_STREQ("a{inner 7}b", l.msg());
}

// A global, because the function given to %r takes no arguments and returns nothing. It is read
// after the thread has been joined.
std::string other_thread_text;

void log_from_other_thread() {
  std::thread t([] {
    Log_Capture capture;
    QEL_Log_Msg *l = QEL_Log_Msg::instance();
    // The new thread has a logger of its own, so the outer test's callback does not see this
    // message.
    l->msg_callback(&capture);
    l->log(LM_INFO, "other thread message");
    l->msg_callback(nullptr);
    other_thread_text = capture.last();
  });
  t.join();
}

TEST_F(Log_Format_Test, NestedCallOffsetBelongsToItsThread) {
  Log_Capture capture;
  Logger_State state(QEL_Log_Msg::CALLBACK, &capture);
  // Our text nearly fills our buffer; the other thread's message must still
  // have all of its own.
  const std::string ours(4094, 'x');
  state.logger()->log(LM_INFO, (ours + "%r!").c_str(), &log_from_other_thread);
  EXPECT_EQ("other thread message", other_thread_text);
  EXPECT_EQ(ours + "!", capture.last());
}

TEST_F(Log_Format_Test, WideFormatIsNarrowed) {
  // Just the format is wide: %s still takes a narrow string.
  EXPECT_EQ("wide 5 ok", text_of([](QEL_Log_Msg &l) {
              return l.log(LM_INFO, L"wide %d %s", 5, "ok");
            }));
}

} // namespace
