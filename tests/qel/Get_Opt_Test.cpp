/*
 * Drives QEL_Get_Opt over small argument vectors and checks what it returns, logs and leaves in
 * the vector. Args owns a writable vector, step turns one call's result into text, and parse runs
 * a parser to its end and joins those steps with the final argument order, so a whole run compares
 * as one string. The table test covers the syntax in that notation, and later tests cover
 * accessors, registration conflicts, a failed allocation, diagnostics and the environment. The
 * last test runs random vectors through both this parser and the C library's getopt_long and
 * demands equal steps.
 */
#include "qel/Get_Opt.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <getopt.h>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/Child_Process.h"
#include "support/Counting_Allocator.h"
#include "support/Log_Capture.h"

namespace {

// One long option to register: its name, the value the parser returns for it, and whether it takes
// an argument.
struct Long_Spec {
  const char *name;
  int value;
  QEL_Get_Opt::OPTION_ARG_MODE mode;
};

// An argument vector the parser may permute: "prog" and the arguments.
class Args {
public:
  // Pointers are taken only once texts_ is complete: a growing vector moves its strings, and a
  // short string keeps its characters inside itself, so earlier pointers would dangle. The closing
  // null follows the convention for argv.
  explicit Args(const std::vector<const char *> &args) {
    texts_.push_back("prog");
    for (const char *a : args)
      texts_.push_back(a);
    for (std::string &t : texts_)
      pointers_.push_back(&t[0]);
    pointers_.push_back(nullptr);
  }
  // Counts "prog" but not the closing null pointer.
  int argc() const { return static_cast<int>(texts_.size()); }
  char **argv() { return pointers_.data(); }
  // The arguments after "prog", as they now stand.
  std::string joined() const {
    // Reads pointers_, not texts_, because permuting reorders the pointers while the strings stay
    // put. The loop bounds leave out "prog" at the front and the null at the end.
    std::string out;
    for (size_t i = 1; i + 1 < pointers_.size(); ++i)
      out += (i > 1 ? " " : "") + std::string(pointers_[i]);
    return out;
  }

private:
  std::vector<std::string> texts_;
  std::vector<char *> pointers_;
};

// One call's result: the option as a character (or its number), "=optarg"
// when there is one, "@optind".
std::string step(int result, const char *optarg, int optind) {
  // Values outside the printable range, such as -1, 0 and 1, are written as numbers. So ('o',
  // "file", 3) gives "o=file@3" and (1, "x", 2) gives "1=x@2". An empty argument still shows its
  // "=", as in "f=@5", which tells it from a null one.
  std::string out = result > ' ' && result < 127
                        ? std::string(1, static_cast<char>(result))
                        : std::to_string(result);
  if (optarg != nullptr)
    out += "=" + std::string(optarg);
  return out + "@" + std::to_string(optind);
}

// Every call until -1, then "|" and the final arguments.
std::string parse(const std::vector<const char *> &args, const char *optstring,
                  int ordering, const std::vector<Long_Spec> &longs = {},
                  int long_only = 0) {
  Args a(args);
  // The 1 skips "prog" and the 0 turns diagnostics off. The parser works on the vector inside a,
  // which is declared first and so outlives it.
  QEL_Get_Opt get_opt(a.argc(), a.argv(), optstring, 1, 0, ordering, long_only);
  for (const Long_Spec &l : longs)
    EXPECT_EQ(0, get_opt.long_option(l.name, l.value, l.mode)) << l.name;
  std::string trace;
  // The limit of 40 calls ends the loop even if the parser never returns -1; the trace then fails
  // the comparison instead of hanging the test.
  for (int i = 0; i < 40; ++i) {
    // The call stands on its own line because step reads optarg and optind, which it sets; as an
    // argument of step it could be evaluated after them.
    const int c = get_opt();
    trace += (i > 0 ? " " : "") + step(c, get_opt.optarg, get_opt.optind);
    if (c == -1)
      break;
  }
  return trace + " | " + a.joined();
}

const int PERMUTE = QEL_Get_Opt::PERMUTE_ARGS;
const int REQUIRE = QEL_Get_Opt::REQUIRE_ORDER;
const int IN_ORDER = QEL_Get_Opt::RETURN_IN_ORDER;
const QEL_Get_Opt::OPTION_ARG_MODE NO = QEL_Get_Opt::NO_ARG;
const QEL_Get_Opt::OPTION_ARG_MODE REQ = QEL_Get_Opt::ARG_REQUIRED;
const QEL_Get_Opt::OPTION_ARG_MODE OPT = QEL_Get_Opt::ARG_OPTIONAL;

// One row of the table: the inputs of parse and the exact text it must return.
struct Table_Case {
  std::vector<const char *> args;
  const char *optstring;
  int ordering;
  std::vector<Long_Spec> longs;
  int long_only;
  const char *expected;
};

TEST(Get_Opt, Table) {
  // The two names share "ver", which is therefore ambiguous, while "verb" and "vers" each pick
  // one.
  const std::vector<Long_Spec> verbose_version = {{"verbose", 'v', NO},
                                                  {"version", 'V', NO}};
  // The longer name is registered first, so "--debug" meets a prefix match before its exact match,
  // and the exact one must still win.
  const std::vector<Long_Spec> debug = {{"debugger", 'g', NO},
                                        {"debug", 'd', NO}};
  const std::vector<Long_Spec> with_args = {
      {"file", 'f', REQ}, {"level", 'l', OPT}, {"quiet", 'q', NO}};
  // Take x -a y -b when permuting. "-a" is at index 2, so optind is 3 after it, and "-b" at index
  // 4 gives 5. At the end x and y have moved behind the options, and optind drops back to 3, the
  // index of x. A leading '+' or '-' in the option string overrides the ordering passed in, and a
  // leading ':' changes the result for a missing argument from '?' to ':'.
  const Table_Case cases[] = {
      // Grouped short options advance optind once.
      {{"-ab"}, "ab", PERMUTE, {}, 0, "a@1 b@2 -1@2 | -ab"},
      // Attached and separate required arguments.
      {{"-ofile"}, "o:", PERMUTE, {}, 0, "o=file@2 -1@2 | -ofile"},
      {{"-o", "file"}, "o:", PERMUTE, {}, 0, "o=file@3 -1@3 | -o file"},
      {{"-o"}, "o:", PERMUTE, {}, 0, "?@2 -1@2 | -o"},
      {{"-o"}, ":o:", PERMUTE, {}, 0, ":@2 -1@2 | -o"},
      // An optional argument only comes attached.
      {{"-o", "x"}, "o::", PERMUTE, {}, 0, "o@2 -1@2 | -o x"},
      {{"-ox"}, "o::", PERMUTE, {}, 0, "o=x@2 -1@2 | -ox"},
      // The three orderings.
      {{"x", "-a", "y", "-b"},
       "ab",
       PERMUTE,
       {},
       0,
       "a@3 b@5 -1@3 | -a -b x y"},
      {{"x", "-a", "y", "-b"},
       "ab",
       IN_ORDER,
       {},
       0,
       "1=x@2 a@3 1=y@4 b@5 -1@5 | x -a y -b"},
      {{"x", "-a", "y", "-b"}, "ab", REQUIRE, {}, 0, "-1@1 | x -a y -b"},
      {{"x", "-a", "y", "-b"}, "+ab", PERMUTE, {}, 0, "-1@1 | x -a y -b"},
      {{"x", "-a"}, "-ab", PERMUTE, {}, 0, "1=x@2 a@3 -1@3 | x -a"},
      // "--" ends the options and is consumed; "-" is an argument.
      {{"-a", "--", "-b"}, "ab", PERMUTE, {}, 0, "a@2 -1@3 | -a -- -b"},
      {{"x", "-a", "--", "-b"}, "ab", PERMUTE, {}, 0, "a@3 -1@3 | -a -- x -b"},
      {{"-", "-a"}, "ab", PERMUTE, {}, 0, "a@3 -1@2 | -a -"},
      // Unknown options and ':' itself are errors.
      {{"-z", "-:"}, "ab:", PERMUTE, {}, 0, "?@2 ?@3 -1@3 | -z -:"},
      // Prefixes, ambiguity and the exact match that beats prefixes.
      {{"--ver"}, "", PERMUTE, verbose_version, 0, "?@2 -1@2 | --ver"},
      {{"--verb", "--versi"},
       "",
       PERMUTE,
       verbose_version,
       0,
       "v@2 V@3 -1@3 | --verb --versi"},
      {{"--debug", "--debugg"},
       "",
       PERMUTE,
       debug,
       0,
       "d@2 g@3 -1@3 | --debug --debugg"},
      {{"--nothing"}, "", PERMUTE, debug, 0, "?@2 -1@2 | --nothing"},
      // Long arguments: "=", the next argument, missing, optional, refused.
      {{"--file=a", "--file", "b", "--fi="},
       "",
       PERMUTE,
       with_args,
       0,
       "f=a@2 f=b@4 f=@5 -1@5 | --file=a --file b --fi="},
      {{"--file"}, "", PERMUTE, with_args, 0, "?@2 -1@2 | --file"},
      {{"--file"}, ":", PERMUTE, with_args, 0, ":@2 -1@2 | --file"},
      {{"--level", "x", "--level=3"},
       "",
       PERMUTE,
       with_args,
       0,
       "l@2 l=3@4 -1@3 | --level --level=3 x"},
      {{"--quiet=yes"}, "", PERMUTE, with_args, 0, "q@2 -1@2 | --quiet=yes"},
      // Long options registered a short form each.
      {{"-fx", "-l", "-q"},
       "",
       PERMUTE,
       with_args,
       0,
       "f=x@2 l@3 q@4 -1@4 | -fx -l -q"},
      // "W;": -W name and -Wname are long options.
      {{"-W", "verbose", "-Wversion"},
       "W;",
       PERMUTE,
       verbose_version,
       0,
       "v@3 V@4 -1@4 | -W verbose -Wversion"},
      {{"-W"}, "W;", PERMUTE, verbose_version, 0, "?@2 -1@2 | -W"},
      // Long-only: a single dash starts a long option, and falls back to
      // short options when none matches.
      {{"-verbose", "-ab"},
       "ab",
       PERMUTE,
       verbose_version,
       1,
       "v@2 a@2 b@3 -1@3 | -verbose -ab"},
      // Without long options "--x" is the short option '-'.
      {{"--x"}, "x", PERMUTE, {}, 0, "?@1 x@2 -1@2 | --x"},
  };
  for (const Table_Case &c : cases) {
    // Rebuilt only for the failure message, since parse reports the arguments in their final
    // order.
    std::string args;
    for (const char *a : c.args)
      args += std::string(" ") + a;
    EXPECT_EQ(c.expected,
              parse(c.args, c.optstring, c.ordering, c.longs, c.long_only))
        << "args:" << args << " optstring: \"" << c.optstring << "\" ordering "
        << c.ordering;
  }
}

TEST(Get_Opt, SkipCountAndAccessors) {
  Args a({"-a", "-b", "rest"});
  // A skip count of 2 starts parsing at index 2, past both "prog" and "-a", so the first option
  // returned is 'b'.
  QEL_Get_Opt get_opt(a.argc(), a.argv(), "ab", 2, 0,
                      QEL_Get_Opt::PERMUTE_ARGS);
  EXPECT_EQ(2, get_opt.optind);
  EXPECT_EQ('b', get_opt());
  EXPECT_STREQ("b", get_opt.last_option());
  EXPECT_EQ('b', get_opt.opt_opt());
  EXPECT_EQ(nullptr, get_opt.long_option());
  EXPECT_EQ(-1, get_opt());
  // Index 3 is "rest", the first argument that is no option; argc still counts all four entries.
  EXPECT_EQ(3, get_opt.opt_ind());
  EXPECT_EQ(a.argv(), get_opt.argv());
  EXPECT_EQ(4, get_opt.argc());

  // No argument vector at all.
  QEL_Get_Opt none(0, nullptr, "a");
  // With a null vector the first call ends at once, and optind is 0 in spite of the default skip
  // count.
  EXPECT_EQ(-1, none());
  EXPECT_EQ(0, none.optind);
}

TEST(Get_Opt, LongOptionAccessors) {
  Args a({"--verb=x", "--lev"});
  QEL_Get_Opt get_opt(a.argc(), a.argv(), "");
  ASSERT_EQ(0, get_opt.long_option("verbose", 'v', QEL_Get_Opt::ARG_REQUIRED));
  // Registered without a value of its own, so finding it returns 0 and the caller must ask
  // long_option() which one it was.
  ASSERT_EQ(0, get_opt.long_option("level", QEL_Get_Opt::NO_ARG));
  EXPECT_EQ('v', get_opt());
  // long_option() gives the full registered name, while last_option() gives the abbreviation as it
  // was typed, without the dashes or "=x".
  EXPECT_STREQ("verbose", get_opt.long_option());
  EXPECT_STREQ("verb", get_opt.last_option());
  EXPECT_STREQ("x", get_opt.optarg);
  EXPECT_EQ(0, get_opt());
  EXPECT_STREQ("level", get_opt.long_option());
  EXPECT_EQ(-1, get_opt());
  // The end of the options also clears the name of the last long option.
  EXPECT_EQ(nullptr, get_opt.long_option());
}

TEST(Get_Opt, RegisteringLongOptionsExtendsAndChecksTheShortOnes) {
  Args a({});
  qel_test::Log_Capture capture;
  qel_test::Logger_State state(QEL_Log_Msg::CALLBACK, &capture);
  // The option string already holds a without an argument, b with a required one and c with an
  // optional one. The last 1 turns diagnostics on, so that the conflicts below are logged.
  QEL_Get_Opt get_opt(a.argc(), a.argv(), ":ab:c::", 1, 1);
  EXPECT_EQ(0, get_opt.long_option("file", 'f', QEL_Get_Opt::ARG_REQUIRED));
  EXPECT_EQ(0, get_opt.long_option("level", 'l', QEL_Get_Opt::ARG_OPTIONAL));
  EXPECT_EQ(0, get_opt.long_option("all", 'a', QEL_Get_Opt::NO_ARG));
  EXPECT_EQ(0, get_opt.long_option("bee", 'b', QEL_Get_Opt::ARG_REQUIRED));
  // Not a letter or digit: only the value.
  EXPECT_EQ(0, get_opt.long_option("odd", 300, QEL_Get_Opt::ARG_REQUIRED));
  // Only f and l were new, so "f:" and "l::" were appended in order of registration. The entries
  // for a and b agreed with the existing ones and added nothing, and 300 is no letter or digit.
  EXPECT_STREQ(":ab:c::f:l::", get_opt.optstring());
  EXPECT_TRUE(capture.texts.empty());

  const struct {
    const char *name;
    int short_option;
    QEL_Get_Opt::OPTION_ARG_MODE mode;
    const char *message;
  } conflicts[] = {
      {"call", 'c', QEL_Get_Opt::ARG_REQUIRED,
       "Existing short option 'c' takes optional argument; adding call "
       "requires ARG_OPTIONAL\n"},
      {"bee2", 'b', QEL_Get_Opt::NO_ARG,
       "Existing short option 'b' requires an argument; adding bee2 requires "
       "ARG_REQUIRED\n"},
      {"all2", 'a', QEL_Get_Opt::ARG_OPTIONAL,
       "Existing short option 'a' does not accept an argument; adding all2 "
       "requires NO_ARG\n"},
  };
  // Each mode differs from the one the option string gives that letter, so the registration fails
  // and must leave the string as it was.
  for (const auto &c : conflicts) {
    // Cleared so that EINVAL can only come from this call.
    errno = 0;
    EXPECT_EQ(-1, get_opt.long_option(c.name, c.short_option, c.mode));
    EXPECT_EQ(EINVAL, errno);
    EXPECT_EQ(c.message, capture.last());
  }
  EXPECT_STREQ(":ab:c::f:l::", get_opt.optstring());
  EXPECT_EQ(-1, get_opt.long_option(nullptr, QEL_Get_Opt::NO_ARG));
}

// A long option that cannot be stored is refused, always with a message,
// and the parser keeps working with what it has.
TEST(Get_Opt, LongOptionThatCannotBeStored) {
  qel_test::Log_Capture capture;
  qel_test::Logger_State state(QEL_Log_Msg::CALLBACK, &capture);
  qel_test::Counting_Allocator allocator;
  {
    // Declared before the parser and so destroyed after it: what the parser frees on destruction
    // still happens within this scope.
    qel_test::Default_Allocator_Scope scope(&allocator);
    Args a({"--one", "--two"});
    QEL_Get_Opt get_opt(a.argc(), a.argv(), "", 1, 0);
    ASSERT_EQ(0, get_opt.long_option("one", 'o'));
    // The name's copy succeeds, the larger array does not.
    allocator.fail_after(1);
    errno = 0;
    EXPECT_EQ(-1, get_opt.long_option("two", 't'));
    EXPECT_EQ(ENOMEM, errno);
    // Logged even though the parser was built with error reporting off.
    EXPECT_EQ("Could not add long option to array.\n", capture.last());
    allocator.fail_after(-1);
    // The first option still works, and "--two" is unknown because it was never stored.
    EXPECT_EQ('o', get_opt());
    EXPECT_EQ('?', get_opt());
    EXPECT_EQ(-1, get_opt());
  }
  // Checked after the block, when the parser is gone. A count of zero means that the name copied
  // for the refused option was freed too.
  EXPECT_EQ(0u, allocator.outstanding());
  EXPECT_EQ(0u, allocator.foreign_frees());
}

// The diagnostics, word for word, and their absence when errors are not
// reported.
TEST(Get_Opt, ErrorMessages) {
  qel_test::Log_Capture capture;
  qel_test::Logger_State state(QEL_Log_Msg::CALLBACK, &capture);
  // The expected result holds with and without reporting; the message is expected only with it.
  const struct {
    std::vector<const char *> args;
    const char *optstring;
    int expected;
    const char *message;
  } cases[] = {
      {{"-z"}, "a", '?', "prog: illegal short option -- z\n"},
      {{"-b"}, "b:", '?', "prog: short option requires an argument -- b\n"},
      {{"-b"}, ":b:", ':', "prog: short option requires an argument -- b\n"},
      {{"-W"}, "W;", '?', "prog: short option requires an argument -- W\n"},
      {{"--ver"}, "", '?', "prog: option `--ver' is ambiguous\n"},
      {{"--zzz=1"}, "", '?', "prog: illegal long option '--zzz'\n"},
      {{"--file"},
       "",
       '?',
       "prog: long option '--file' requires an argument\n"},
      {{"--quiet=1"},
       "",
       'q',
       "prog: long option `--quiet' doesn't allow an argument\n"},
  };
  for (const auto &c : cases) {
    // Runs each case silently first and then with reporting, because the flag may change only what
    // is logged, not what is returned.
    for (int report = 0; report <= 1; ++report) {
      capture.texts.clear();
      Args a(c.args);
      QEL_Get_Opt get_opt(a.argc(), a.argv(), c.optstring, 1, report);
      // All four are registered for each case, which is what makes "--ver" ambiguous between the
      // first two.
      get_opt.long_option("verbose", 'v');
      get_opt.long_option("version", 'V');
      get_opt.long_option("file", 'f', QEL_Get_Opt::ARG_REQUIRED);
      get_opt.long_option("quiet", 'q');
      EXPECT_EQ(c.expected, get_opt()) << c.message;
      if (report == 0) {
        EXPECT_TRUE(capture.texts.empty()) << c.message;
      } else {
        EXPECT_EQ(c.message, capture.last());
        ASSERT_FALSE(capture.types.empty());
        EXPECT_EQ(static_cast<unsigned long>(LM_ERROR), capture.types.back());
      }
    }
  }
}

// The environment is process-wide: each case runs in a child.
TEST(Get_Opt, PosixlyCorrectStopsAtTheFirstArgumentUnlessThePrefixSaysOther) {
  // Returns 0 on success or the number of the check that failed, which is then the value the
  // parent compares.
  const auto body = [] {
    ::setenv("POSIXLY_CORRECT", "1", 1);
    // The variable turns the requested permuting into stopping at x, the first argument that is no
    // option.
    if (parse({"x", "-a"}, "a", PERMUTE) != "-1@1 | x -a")
      return 1;
    // A leading '-' still asks for arguments in order and wins over the variable.
    if (parse({"x", "-a"}, "-a", PERMUTE) != "1=x@2 a@3 -1@3 | x -a")
      return 2;
    // A leading ':' says nothing about ordering, so parsing stops at x, index 2, and the second
    // "-a" is left unread.
    if (parse({"-a", "x", "-a"}, ":a", PERMUTE) != "a@2 -1@2 | -a x -a")
      return 3;
    // No arguments are parsed here; only the ordering settled by the constructor is read.
    QEL_Get_Opt order(1, nullptr, "a", 1, 0, PERMUTE);
    return order.ordering() == REQUIRE ? 0 : 4;
  };
  EXPECT_EQ(0, qel_test::run_in_child(body));
}

// The permuting order against the C library's getopt_long on random
// argument vectors: the same results, arguments, optind after each call and
// final order of the vector.
TEST(Get_Opt, PermutingMatchesTheCLibrary) {
  if (std::getenv("POSIXLY_CORRECT") != nullptr)
    GTEST_SKIP() << "POSIXLY_CORRECT changes the C library's order";

  // Every long option has its own value, so that a shared prefix is always
  // ambiguous for both. A no-argument option given "=value" is left out:
  // the C library refuses it, this parser returns it after the diagnostic.
  const Long_Spec longs[] = {{"alpha", 'A', NO},
                             {"beta", 'B', REQ},
                             {"bar", 'R', NO},
                             {"gamma", 'G', OPT},
                             {"delta", 0, NO}};
  // The mix covers grouped, attached, missing and empty arguments, unknown options and
  // abbreviations: "--b" fits both beta and bar, while "--ba" fits only bar. The capital letters
  // are the short forms that registering the long options adds.
  const char *const pool[] = {
      "-a",      "-b",     "-ab",     "-ba",   "-c",      "-cval", "-d",
      "-dval",   "-ac",    "-x",      "-:",    "-",       "--",    "x",
      "y",       "z",      "--alpha", "--al",  "--beta",  "--be",  "--beta=v",
      "--beta=", "--bar",  "--b",     "--ba",  "--gamma", "--gam", "--gamma=g",
      "--delta", "--nope", "---",     "-A",    "-B",      "-Bv",   "-G",
      "-Gg",     "-R",     "-bA",     "value", "--ga="};
  const size_t pool_size = sizeof pool / sizeof pool[0];

  // The same options in the C library's form. A null flag makes getopt_long return the value
  // itself, and the all-zero entry added last ends the array, which has no length of its own.
  std::vector<option> c_longs;
  for (const Long_Spec &l : longs) {
    const int has_arg = l.mode == NO    ? no_argument
                        : l.mode == REQ ? required_argument
                                        : optional_argument;
    c_longs.push_back({l.name, has_arg, nullptr, l.value});
  }
  c_longs.push_back({nullptr, 0, nullptr, 0});

  // The seed is fixed and the standard defines this generator's sequence, so a failing round comes
  // back on the next run. Adding or moving a draw changes the vectors of later rounds.
  std::mt19937 random(20240611);
  for (int round = 0; round < 3000; ++round) {
    std::vector<const char *> args;
    // From 0 to 8 arguments, so the empty command line is tried as well.
    const size_t count = random() % 9;
    for (size_t i = 0; i < count; ++i)
      args.push_back(pool[random() % pool_size]);
    const char *optstring = random() % 2 == 0 ? "abc:d::" : ":abc:d::";

    // Both parsers reorder the vector they are given, so each gets its own copy.
    Args ours(args);
    Args theirs(args);
    QEL_Get_Opt get_opt(ours.argc(), ours.argv(), optstring, 1, 0,
                        QEL_Get_Opt::PERMUTE_ARGS);
    for (const Long_Spec &l : longs)
      ASSERT_EQ(0, get_opt.long_option(l.name, l.value, l.mode));

    ::optind = 0; // a full restart of the C library's parser
    ::opterr = 0;
    std::string trace;
    for (int call = 0; call < 40; ++call) {
      // Uses the string as extended by the registrations, for example "abc:d::AB:RG::", so that
      // both parsers accept the same short options. The value 0 of delta adds no letter.
      const int expected =
          ::getopt_long(theirs.argc(), theirs.argv(), get_opt.optstring(),
                        c_longs.data(), nullptr);
      const std::string expected_step = step(expected, ::optarg, ::optind);
      const int result = get_opt();
      trace += " " + expected_step;
      // Compared after each call, so a failure shows the first step that differs, not just a
      // different end.
      ASSERT_EQ(expected_step, step(result, get_opt.optarg, get_opt.optind))
          << "arguments \"" << Args(args).joined() << "\", optstring \""
          << get_opt.optstring() << "\", steps so far:" << trace;
      if (expected == -1)
        break;
    }
    // Equal steps do not prove equal permuting, so the final order of the arguments is compared
    // too.
    ASSERT_EQ(theirs.joined(), ours.joined())
        << "arguments \"" << Args(args).joined() << "\"";
  }
}

} // namespace
