/*
 * Checks how command lines split into argument vectors, how vectors join back into a line, how a
 * variable in a text expands, and how QEL_ARGV does this work as an object. The helpers split,
 * join and args_of turn raw results into plain strings and vectors, with marker texts such as
 * "<failed>" where something went wrong, so that one comparison shows both content and failure.
 * Tests that change the environment or the process allocator run in a child, whose exit code tells
 * which step failed.
 */
#include "qel/ARGV.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qel/Allocator.h"
#include "qel/OS_NS_stdlib.h"
#include "qel/OS_NS_unistd.h"
#include "support/Child_Process.h"
#include "support/Counting_Allocator.h"

namespace {

typedef std::vector<std::string> Args;

// Frees a vector made by string_to_argv.
void free_argv(char **argv) {
  if (argv == nullptr)
    return;
  // Strings and array are released differently: each string through QEL_OS::free, the pointer
  // array through delete[].
  for (char **arg = argv; *arg != nullptr; ++arg)
    QEL_OS::free(*arg);
  delete[] argv;
}

// The arguments string_to_argv makes of `line`, or {"<failed>"}.
Args split(const char *line, bool substitute = false) {
  int argc = -1;
  char **argv = nullptr;
  if (QEL_OS::string_to_argv(line, argc, argv, substitute) != 0)
    return {"<failed>"};
  Args args(argv, argv + argc);
  // This reads argv[0] when the line has no arguments, so even then the vector must exist and hold
  // its closing null.
  if (argv[argc] != nullptr)
    args.push_back("<not null-terminated>");
  free_argv(argv);
  return args;
}

// The line argv_to_string makes of `args`, or "<none>" when it joins
// nothing.
std::string join(const Args &args, bool quote, bool substitute = false) {
  std::vector<const char *> argv;
  for (const std::string &arg : args)
    argv.push_back(arg.c_str());
  argv.push_back(nullptr);
  char *buf = reinterpret_cast<char *>(1);
  const int joined = QEL_OS::argv_to_string(
      static_cast<int>(args.size()), argv.data(), buf, substitute, quote);
  if (joined == 0)
    return buf == nullptr ? "<none>" : "<buf not null>";
  std::string line = buf;
  // A wrong count spoils the text, so the caller's comparison fails without a check of its own.
  if (joined != static_cast<int>(args.size()))
    line += "<count>";
  delete[] buf;
  return line;
}

TEST(String_To_Argv, SplitsAtWhiteSpaceOutsideQuotes) {
  // An unclosed quote drops its whole argument: "x a'y z" gives only x. A backslash does not
  // escape another one: in the last case the first backslash stays as text and the second escapes
  // the quote, so the argument runs on to the final quote.
  const struct Case {
    const char *line;
    Args args;
  } cases[] = {
      {"", {}},
      {" \t\n ", {}},
      {"a", {"a"}},
      {"  a 'b c' d\"e f\"g", {"a", "b c", "de fg"}},
      {"a\tb\nc  d ", {"a", "b", "c", "d"}},
      {"#a b", {}},
      // A '#' counts only where the line starts.
      {"a #b", {"a", "#b"}},
      {"x 'y", {"x"}},
      {"x a'y z", {"x"}},
      {"a \"b\\\"c\"", {"a", "b\"c"}},
      {"'it\\'s'", {"it's"}},
      // A backslash before the other kind of quote stays.
      {"'a\\\"b'", {"a\\\"b"}},
      {"\"a'b\"", {"a'b"}},
      {"a\\b", {"a\\b"}},
      {"'' \"\"", {"", ""}},
      {"pre'mid dle'post next", {"premid dlepost", "next"}},
      {"\"x\\\\\" y\"", {"x\\\" y"}},
  };
  for (const Case &c : cases)
    EXPECT_EQ(c.args, split(c.line)) << "line: [" << c.line << "]";
}

TEST(String_To_Argv, NullLineFails) {
  // Both outputs start with wrong values to show that a failure resets them too.
  int argc = 7;
  char **argv = reinterpret_cast<char **>(1);
  errno = 0;
  EXPECT_EQ(-1, QEL_OS::string_to_argv(nullptr, argc, argv));
  EXPECT_EQ(EINVAL, errno);
  EXPECT_EQ(0, argc);
  EXPECT_EQ(nullptr, argv);
}

TEST(String_To_Argv, LongArgumentsUseTheHeap) {
  const std::string long_arg(5000, 'x');
  const std::string quoted(4100, 'q');
  EXPECT_EQ((Args{"a", long_arg, "b"}),
            split(("a " + long_arg + " b").c_str()));
  EXPECT_EQ((Args{quoted + " " + quoted}),
            split(("'" + quoted + " " + quoted + "'").c_str()));
  // Many short arguments make a long line too.
  std::string line;
  Args many;
  // The numbers take 6890 digits and the blanks 4000, so the line has 10890 characters. The double
  // blanks, also at the end, must not make empty arguments.
  for (int i = 0; i < 2000; ++i) {
    many.push_back(std::to_string(i));
    line += many.back() + "  ";
  }
  EXPECT_EQ(many, split(line.c_str()));
}

TEST(Argv_To_String, JoinsWithABlankAfterEveryArgument) {
  // Quotes go only around arguments that are empty or hold white space; x"y therefore passes
  // through with its quote unescaped. Without quoting, an empty argument leaves just its blank.
  const struct Case {
    Args args;
    bool quote;
    const char *line;
  } cases[] = {
      {{"a", "b c", ""}, true, "a \"b c\" \"\" "},
      {{"a", "b c", ""}, false, "a b c  "},
      {{"say \"hi\" now"}, true, "\"say \\\"hi\\\" now\" "},
      {{"x\"y"}, true, "x\"y "},
      {{"t\tab", "n\nl"}, true, "\"t\tab\" \"n\nl\" "},
      {{}, true, "<none>"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(c.line, join(c.args, c.quote)) << c.args.size() << c.quote;
}

TEST(Argv_To_String, StopsAtTheFirstNullAndCountsItsVector) {
  const char *argv[] = {"a", "b", nullptr, "c"};
  char *buf = nullptr;
  EXPECT_EQ(2, QEL_OS::argv_to_string(4, argv, buf));
  EXPECT_STREQ("a b ", buf);
  delete[] buf;

  EXPECT_EQ(2, QEL_OS::argv_to_string(argv, buf));
  EXPECT_STREQ("a b ", buf);
  delete[] buf;

  // buf still holds the pointer freed above, so the call must set it to null even when there is
  // nothing to join.
  const char *none[] = {nullptr};
  EXPECT_EQ(0, QEL_OS::argv_to_string(none, buf));
  EXPECT_EQ(nullptr, buf);
  EXPECT_EQ(0, QEL_OS::argv_to_string(nullptr, buf));
  EXPECT_EQ(0, QEL_OS::argv_to_string(-1, argv, buf));
}

TEST(Argv_To_String, QuotedLinesSplitBackIntoTheSameArguments) {
  // Quoting applies to arguments with white space (or none at all): only
  // those, and arguments without quotes, come back unchanged.
  const Args args = {"plain",       "two words", "",
                     "say \"hi\"",  "tab\there", "'single quoted'",
                     "back\\slash", "\" \"",     "a\"b c\"d e"};
  EXPECT_EQ(args, split(join(args, true).c_str()));
}

// Environment expansion, each case in a child so that the test's own
// environment stays as it was. A child gives the number of the first case
// that failed (0 when all passed) and prints it.
int check_expansions() {
  const std::string long_name(5000, 'N');
  const std::string long_value(6000, 'v');
  ::setenv("QEL_T_H", "/h", 1);
  ::setenv("QEL_T_X", "1", 1);
  ::setenv("QEL_T_Y", "2", 1);
  ::setenv("QEL_T_EMPTY", "", 1);
  ::setenv("QEL_T_BLANK", "b c", 1);
  ::setenv("QEL_T_LONG", long_value.c_str(), 1);
  ::setenv(long_name.c_str(), "found", 1);
  ::unsetenv("QEL_T_UNSET");

  // Only the first variable is replaced. Its name runs as far as it can, so $QEL_T_X_ looks up
  // QEL_T_X_ and stays as text, though QEL_T_X is set. A variable set to an empty value vanishes;
  // an unset one stays as written.
  const struct Case {
    std::string text;
    std::string expected;
  } cases[] = {
      {"$QEL_T_H/x", "/h/x"},
      {"$QEL_T_UNSET/x", "$QEL_T_UNSET/x"},
      {"a$QEL_T_X$QEL_T_Y", "a1$QEL_T_Y"},
      {"plain", "plain"},
      {"", ""},
      {"$", "$"},
      {"a$", "a$"},
      {"$.x", "$.x"},
      {"pre $QEL_T_X.post", "pre 1.post"},
      {"[$QEL_T_X]-{$QEL_T_Y}", "[1]-{$QEL_T_Y}"},
      {"$QEL_T_EMPTY/x", "/x"},
      {"$QEL_T_X_", "$QEL_T_X_"},
      {"($QEL_T_LONG)", "(" + long_value + ")"},
      {"$" + long_name + "/x", "found/x"},
      {"$" + long_name + "M/x", "$" + long_name + "M/x"},
  };
  // The table uses results 1 to 15 and the helper checks 100 to 102, so a result names one place.
  int number = 0;
  for (const Case &c : cases) {
    ++number;
    char *result = QEL_OS::strenvdup(c.text.c_str());
    const bool ok = result != nullptr && c.expected == result;
    QEL_OS::free(result);
    if (!ok) {
      std::fprintf(stderr, "strenvdup case %d failed\n", number);
      return number;
    }
  }

  // Through the command-line helpers.
  if (split("a $QEL_T_H/x", true) != Args{"a", "/h/x"} ||
      split("a $QEL_T_H/x", false) != Args{"a", "$QEL_T_H/x"})
    return 100;
  // Expansion comes before the decision to quote: $QEL_T_BLANK has no white space itself, but its
  // value "b c" does and gets quotes.
  if (join({"$QEL_T_BLANK", "$QEL_T_X"}, true, true) != "\"b c\" 1 " ||
      join({"$QEL_T_X"}, true, false) != "$QEL_T_X ")
    return 101;
  QEL_ARGV expanded("x $QEL_T_X");
  QEL_ARGV literal("x $QEL_T_X", false);
  if (expanded.argc() != 2 || std::strcmp(expanded.argv()[1], "1") != 0 ||
      std::strcmp(literal.argv()[1], "$QEL_T_X") != 0)
    return 102;
  return 0;
}

TEST(Strenvdup, ExpandsTheFirstVariable) {
  EXPECT_EQ(0, qel_test::wait_child(qel_test::spawn(check_expansions)));
}

TEST(Strenvdup, NullTextIsRefused) {
  errno = 0;
  EXPECT_EQ(nullptr, QEL_OS::strenvdup(nullptr));
  EXPECT_EQ(EINVAL, errno);
}

Args args_of(QEL_ARGV &argv) {
  // argv() must come before argc(): building the vector can change the count. The vector stays the
  // object's, so nothing is freed here.
  char **vector = argv.argv();
  if (vector == nullptr)
    return {"<null>"};
  Args args(vector, vector + argv.argc());
  if (vector[argv.argc()] != nullptr)
    args.push_back("<not null-terminated>");
  return args;
}

TEST(ARGV, SplitsTheCommandLineItIsGiven) {
  QEL_ARGV argv("-ORBInitRef 'a b' \"c\\\"d\"");
  EXPECT_EQ(3, argv.argc());
  EXPECT_EQ((Args{"-ORBInitRef", "a b", "c\"d"}), args_of(argv));
  EXPECT_STREQ("-ORBInitRef 'a b' \"c\\\"d\"", argv.buf());

  // A null command line still gives a vector, an empty one; the iterative form with nothing added
  // gives null instead.
  QEL_ARGV empty(static_cast<const char *>(nullptr));
  EXPECT_EQ(0, empty.argc());
  EXPECT_EQ(Args{}, args_of(empty));
}

TEST(ARGV, AddIsOnlyForTheIterativeForm) {
  QEL_ARGV made("a b");
  errno = 0;
  EXPECT_EQ(-1, made.add("c"));
  EXPECT_EQ(EINVAL, errno);
  EXPECT_EQ(2, made.argc());

  QEL_ARGV iterative;
  errno = 0;
  EXPECT_EQ(-1, iterative.add(nullptr));
  EXPECT_EQ(EINVAL, errno);
  EXPECT_EQ(nullptr, iterative.argv());
  EXPECT_EQ(nullptr, iterative.buf());
  EXPECT_EQ(0, iterative.argc());
}

TEST(ARGV, QuotedArgumentsMakeRoomForTheirQuotesAndEscapes) {
  // With quoting asked for, add() quotes even plain words. A lone quote grows from one character
  // to four, and four quotes to ten. A quote that already has a backslash gets no second one, so
  // a\"b c comes back as a"b c.
  const char *const args[] = {
      "say \"hi\" to \"them\"", "plain", "\"", "a\\\"b c", "\"\"\"\"", ""};
  QEL_ARGV argv;
  for (const char *arg : args)
    ASSERT_EQ(0, argv.add(arg, true));
  EXPECT_EQ(6, argv.argc());
  EXPECT_STREQ("\"say \\\"hi\\\" to \\\"them\\\"\" \"plain\" \"\\\"\" "
               "\"a\\\"b c\" \"\\\"\\\"\\\"\\\"\" \"\"",
               argv.buf());
  EXPECT_EQ(
      (Args{"say \"hi\" to \"them\"", "plain", "\"", "a\"b c", "\"\"\"\"", ""}),
      args_of(argv));
}

TEST(ARGV, UnquotedArgumentsAreSplitAgain) {
  QEL_ARGV argv;
  ASSERT_EQ(0, argv.add("a b"));
  ASSERT_EQ(0, argv.add("c"));
  // Until the vector is built, argc() counts the added items; afterwards it counts the arguments
  // they split into, here 3.
  EXPECT_EQ(2, argv.argc());
  EXPECT_STREQ("a b c", argv.buf());
  EXPECT_EQ((Args{"a", "b", "c"}), args_of(argv));
  EXPECT_EQ(3, argv.argc());
}

TEST(ARGV, AddingAfterTheVectorWasBuiltRebuildsIt) {
  QEL_ARGV argv;
  // Empty unquoted arguments vanish when the line is split: the vector
  // has fewer arguments than the queue.
  ASSERT_EQ(0, argv.add(""));
  ASSERT_EQ(0, argv.add(""));
  EXPECT_EQ(Args{}, args_of(argv));
  EXPECT_EQ(0, argv.argc());

  ASSERT_EQ(0, argv.add("x y", true));
  // The new item makes argc() count the queue again: two empty items and "x y". The two leading
  // blanks in the line are the separators after the empty ones.
  EXPECT_EQ(3, argv.argc());
  EXPECT_STREQ("  \"x y\"", argv.buf());
  EXPECT_EQ(Args{"x y"}, args_of(argv));
  ASSERT_EQ(0, argv.add("z"));
  EXPECT_EQ((Args{"x y", "z"}), args_of(argv));
}

TEST(ARGV, RunningOutOfQueueNodesFailsTheAdd) {
  // The queue takes its nodes from the process allocator: swapped for a
  // counting one in a child.
  const pid_t child = qel_test::spawn([] {
    qel_test::Counting_Allocator alloc;
    QEL_Allocator *previous = QEL_Allocator::instance(&alloc);
    int result = 0;
    {
      // The inner scope destroys argv while the counting allocator is still installed, so its
      // nodes go back to where they came from.
      QEL_ARGV argv;
      if (argv.add("a") != 0)
        result = 1;
      alloc.fail_after(0);
      errno = 0;
      if (result == 0 && (argv.add("b") != -1 || errno != ENOMEM))
        result = 2;
      alloc.fail_after(-1);
      // The failed "b" must leave no trace: the line is "a c" and the count 2.
      if (result == 0 && (argv.add("c") != 0 || argv.argc() != 2 ||
                          std::strcmp(argv.buf(), "a c") != 0))
        result = 3;
    }
    QEL_Allocator::instance(previous);
    return result;
  });
  EXPECT_EQ(0, qel_test::wait_child(child));
}

} // namespace
