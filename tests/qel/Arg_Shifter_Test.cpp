// The argument shifter: which words an option takes as its value, and
// where kept and consumed words end up in the vector.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qel/Arg_Shifter.h"
#include "support/Arg_Vector.h"

namespace {

std::vector<std::string> words(char **argv, int from, int to) {
  std::vector<std::string> out;
  for (int i = from; i < to; ++i)
    out.push_back(argv[i]);
  return out;
}

TEST(Arg_Shifter, TheValueOfAnOption) {
  struct Case {
    std::vector<std::string> argv;
    const char *value;         // null for none
    const char *current_after; // null when nothing is left
  };
  const Case cases[] = {
      {{"-Opt", "v"}, "v", "v"},
      {{"-opt", "v"}, "v", "v"}, // without regard to case
      {{"-Optv"}, "v", "-Optv"}, // joined: the word stays current
      {{"-Opt   v w"}, "v w", "-Opt   v w"},
      {{"-Opt   "}, "", "-Opt   "},    // only blanks: an empty value
      {{"-Opt"}, nullptr, nullptr},    // last: consumed, no value
      {{"-Opt", "-x"}, nullptr, "-x"}, // a word with '-' is no value
      {{"-Op", "v"}, nullptr, "-Op"},  // shorter: no match, nothing used
      {{"x", "-Opt"}, nullptr, "x"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.argv[0]);
    std::vector<std::string> storage = c.argv;
    std::vector<char *> argv;
    for (std::string &w : storage)
      argv.push_back(&w[0]);
    int argc = static_cast<int>(argv.size());
    QEL_Arg_Shifter shifter(argc, argv.data());
    const char *const value = shifter.get_the_parameter("-Opt");
    if (c.value == nullptr)
      EXPECT_EQ(nullptr, value);
    else
      EXPECT_STREQ(c.value, value);
    if (c.current_after == nullptr)
      EXPECT_EQ(nullptr, shifter.get_current());
    else
      EXPECT_STREQ(c.current_after, shifter.get_current());
  }
}

TEST(Arg_Shifter, KeptWordsComeFirstInOrderConsumedOnesFromTheEnd) {
  qel_test::Arg_Vector args{"prog", "-a", "1", "keep", "-b", "2", "last"};
  int argc = args.argc();
  {
    QEL_Arg_Shifter shifter(argc, args.argv());
    EXPECT_EQ(0, argc);
    while (shifter.is_anything_left()) {
      if (shifter.cur_arg_strncasecmp("-a") == 0 ||
          shifter.cur_arg_strncasecmp("-b") == 0)
        shifter.consume_arg(2);
      else
        shifter.ignore_arg();
    }
  }
  EXPECT_EQ(3, argc);
  EXPECT_EQ((std::vector<std::string>{"prog", "keep", "last"}),
            words(args.argv(), 0, argc));
  // Consumed from the back: the first consumed word is last.
  EXPECT_EQ((std::vector<std::string>{"2", "-b", "1", "-a"}),
            words(args.argv(), argc, args.argc()));
}

// An option handler that throws must not lose the words after it.
TEST(Arg_Shifter, WordsNotWalkedAreKept) {
  qel_test::Arg_Vector args{"prog", "-x", "a", "b"};
  int argc = args.argc();
  {
    QEL_Arg_Shifter shifter(argc, args.argv());
    shifter.ignore_arg();
    shifter.consume_arg();
  }
  EXPECT_EQ(3, argc);
  EXPECT_EQ((std::vector<std::string>{"prog", "a", "b"}),
            words(args.argv(), 0, argc));
  EXPECT_STREQ("-x", args.argv()[3]);
}

TEST(Arg_Shifter, PrefixComparison) {
  qel_test::Arg_Vector args{"-ORBNodelay  0"};
  int argc = args.argc();
  QEL_Arg_Shifter shifter(argc, args.argv());
  EXPECT_EQ(13, shifter.cur_arg_strncasecmp("-orbnodelay"));
  EXPECT_EQ(-1, shifter.cur_arg_strncasecmp("-ORBKeepalive"));
  EXPECT_EQ(4, shifter.cur_arg_strncasecmp("-ORB"));
  EXPECT_EQ(0, shifter.cur_arg_strncasecmp("-ORBNodelay  0"));
}

TEST(Arg_Shifter, AnEmptyVector) {
  int argc = 0;
  QEL_Arg_Shifter shifter(argc, nullptr);
  EXPECT_FALSE(shifter.is_anything_left());
  EXPECT_EQ(nullptr, shifter.get_the_parameter("-x"));
  shifter.ignore_arg();
  shifter.consume_arg();
  EXPECT_EQ(0, argc);
}

} // namespace
