/*
 * Writes small capability files, loads one entry at a time with getent and reads it back through
 * getval; the name matching and the number parser are also called directly. Within a test the
 * fixture's one QEL_Capabilities object is reused from load to load, so the tests also show what a
 * new load replaces and what a failed one keeps.
 */
#include "qel/Capabilities.h"

#include <cerrno>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "support/Log_Capture.h"
#include "support/Temp_Dir.h"

namespace {

const char TERMINALS[] = "# terminals\n"
                         "\n"
                         "tty|console\n"
                         "  baud#9600,\n"
                         "  echo,prompt=\\E[1m\\101\\n,\n";

class Capabilities : public ::testing::Test {
protected:
  // Writes `text` to a file and loads the entry `name` from it.
  int load(const std::string &text, const char *name) {
    const std::string path = dir_.file("caps");
    // The temporary stream dies at the end of this statement, which flushes and closes the file
    // before getent opens it.
    std::ofstream(path) << text;
    return caps_.getent(path.c_str(), name);
  }
  int number(const char *name) {
    // The same odd number serves as the mark for "not fetched", so no test may use it as a real
    // value.
    int value = -12345;
    return caps_.getval(name, value) == 0 ? value : -12345;
  }
  std::string text(const char *name) {
    QEL_String_Base<char> value;
    if (caps_.getval(name, value) != 0)
      return "<none>";
    return std::string(value.c_str(), value.length());
  }

  qel_test::TempDir dir_;
  qel_test::Quiet_Log quiet_;
  QEL_Capabilities caps_;
};

TEST_F(Capabilities, LoadsAnEntryByAnyOfItsNames) {
  ASSERT_EQ(0, load(TERMINALS, "console"));
  EXPECT_EQ(9600, number("baud"));
  EXPECT_EQ(1, number("echo"));
  // \E becomes the escape character and \101 is octal for 65, the letter A.
  EXPECT_EQ("\x1b[1mA\n", text("prompt"));

  // A missing entry keeps what was loaded.
  EXPECT_EQ(-1, load(TERMINALS, "vt"));
  EXPECT_EQ(9600, number("baud"));
  EXPECT_EQ("\x1b[1mA\n", text("prompt"));

  EXPECT_EQ(0, load(TERMINALS, "tty"));
}

TEST_F(Capabilities, FindsLaterEntriesAndKeepsHashLinesInsideAnEntry) {
  const std::string file = "first\n"
                           "  a#1,\n"
                           "\n"
                           "# between entries\n"
                           "  \n"
                           "second,alias\n"
                           "  b#2,\n"
                           "# inside the entry: a comment to the entry's end\n"
                           "  c#3,\n"
                           "\n"
                           "third\n"
                           "  d#4,";
  ASSERT_EQ(0, load(file, "second"));
  EXPECT_EQ(2, number("b"));
  // The '#' line belongs to the entry (it does not end it) and, the lines
  // being joined, comments out the rest of it.
  EXPECT_EQ(-12345, number("c"));
  ASSERT_EQ(0, load(file, "alias"));
  // The file ends right after d#4, without a newline, and the entry still loads. Loading it also
  // drops b, which came from the earlier entry.
  ASSERT_EQ(0, load(file, "third"));
  EXPECT_EQ(4, number("d"));
  EXPECT_EQ(-12345, number("b"));
}

TEST_F(Capabilities, CapabilityTexts) {
  // A numeric escape takes up to three digits in base 8 but accepts a 9: \19 gives 1 * 8 + 9 = 17,
  // or 0x11, while \1011x gives A and then 1x. A string or number without its closing comma fails
  // the load but is stored all the same. n#0x10 stores 0 and fails at the x; n#-5 stores 0 as no
  // digit precedes the minus. An unterminated last flag is dropped although the load succeeds. Of
  // two equal names the first wins.
  const struct {
    const char *text;
    int result;
    const char *name;
    int number;       // -12345: no number
    const char *word; // "<none>": no string
  } cases[] = {
      {"s=a\\,b,", 0, "s", -12345, "a,b"},
      {"s=\\19,", 0, "s", -12345, "\x11"},
      {"s=\\1011x,", 0, "s", -12345, "A1x"},
      {"s=\\t\\r\\e\\\\\\q,", 0, "s", -12345, "\t\r\x1b\\q"},
      {"s=end\\", -1, "s", -12345, "end"},
      {"n#0x10,", -1, "n", 0, "<none>"},
      {"n#42", -1, "n", 42, "<none>"},
      {"s=tail", -1, "s", -12345, "tail"},
      {"a,flag", 0, "flag", -12345, "<none>"},
      {"n#1,n#2,", 0, "n", 1, "<none>"},
      {"s=one,s=two,", 0, "s", -12345, "one"},
      {"n#-5,", -1, "n", 0, "<none>"},
      {"two words,", 0, "two words", 1, "<none>"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.result, load(std::string("e\n") + c.text + "\n", "e"));
    EXPECT_EQ(c.number, number(c.name));
    EXPECT_EQ(c.word, text(c.name));
  }
}

// A number an int cannot hold is refused, never wrapped: the entry fails
// with ERANGE and the number is not stored; what came before it is.
TEST_F(Capabilities, NumbersBeyondAnIntAreRefused) {
  // The largest int is accepted, with leading zeros too. 4294967297 is 2^32 + 1 and would wrap to
  // 1 in 32 bits; the 20-digit number exceeds even 64 bits. Parsing stops at the refused number,
  // so the b#2 behind it is not stored.
  const struct {
    const char *text;
    int result;
    int n;     // -12345: not stored
    int first; // the capability a before n
  } cases[] = {
      {"a#1,n#2147483647,", 0, 2147483647, 1},
      {"a#1,n#000000000002147483647,", 0, 2147483647, 1},
      {"a#1,n#2147483648,", -1, -12345, 1},
      {"a#1,n#4294967297,", -1, -12345, 1},
      {"a#1,n#99999999999999999999,b#2,", -1, -12345, 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    errno = 0;
    EXPECT_EQ(c.result, load(std::string("e\n") + c.text + "\n", "e"));
    if (c.result == -1) {
      EXPECT_EQ(ERANGE, errno);
    }
    EXPECT_EQ(c.n, number("n"));
    EXPECT_EQ(c.first, number("a"));
    EXPECT_EQ(-12345, number("b"));
  }
  // Read alone, such a number is not read at all.
  const char digits[] = "4294967297,";
  int value = 77;
  errno = 0;
  EXPECT_EQ(digits, QEL_Capabilities::parse(digits, value));
  EXPECT_EQ(77, value);
  EXPECT_EQ(ERANGE, errno);
}

TEST_F(Capabilities, WrongKindAndUnknownNames) {
  ASSERT_EQ(0, load(TERMINALS, "console"));
  int value = 77;
  // errno separates the two failures: it stays 0 when the name exists with the other kind of value
  // and becomes ENOENT when the name is unknown.
  errno = 0;
  EXPECT_EQ(-1, caps_.getval("prompt", value));
  EXPECT_EQ(77, value);
  EXPECT_EQ(0, errno);
  QEL_String_Base<char> word("kept");
  EXPECT_EQ(-1, caps_.getval("baud", word));
  EXPECT_STREQ("kept", word.c_str());
  EXPECT_EQ(-1, caps_.getval("nothing", value));
  EXPECT_EQ(ENOENT, errno);
  errno = 0;
  EXPECT_EQ(-1, caps_.getval("nothing", word));
  EXPECT_EQ(ENOENT, errno);
}

TEST_F(Capabilities, UnreadableFileIsLogged) {
  EXPECT_EQ(-1, caps_.getent(dir_.file("missing").c_str(), "tty"));
  EXPECT_EQ("Can't open " + dir_.file("missing") + " file\n", quiet_.text());
}

TEST(Capabilities_Names, SplitAtBarAndComma) {
  qel_test::Quiet_Log quiet;
  // Leading blanks are skipped, but a blank before the bar counts as part of the name, so "tty "
  // does not match tty.
  const struct {
    const char *name;
    const char *line;
    int result;
  } cases[] = {
      {"console", "tty|console", 1},
      {"tty", "  tty|console", 1},
      {"b", "a,b|c", 1},
      {"tty", "tty |console", 0},
      {"vt", "tty|console", 0},
      {"x", "   ", 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(c.result, QEL_Capabilities::is_entry(c.name, c.line));
  }
}

} // namespace
