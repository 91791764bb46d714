#ifndef QEL_GET_OPT_H
#define QEL_GET_OPT_H

// The command-line option parser: POSIX getopt with registered long options
// (--name, --name=value, --name value), an optional long-only mode, the
// three GNU orderings of options and other arguments, and errors reported
// through the logger. Each call returns the next option; the parser keeps
// its place between calls.

#include <cstddef>

#include "qel/String_Base.h"

class QEL_Allocator;

class QEL_Get_Opt {
public:
  // How options and other arguments may be mixed.
  enum {
    // Parsing ends at the first argument that is no option.
    REQUIRE_ORDER = 1,
    STOP_AT_NONOPTION = 1,
    // Other arguments are moved behind the options; parsing ends after the
    // last option with optind at the first of them.
    PERMUTE_ARGS = 2,
    PERMUTE_NONOPTIONS = 2,
    // Every other argument is returned in place as option 1 with the
    // argument in optarg.
    RETURN_IN_ORDER = 3,
    NONOPTIONS_IN_ORDER = 3
  };

  enum OPTION_ARG_MODE { NO_ARG = 0, ARG_REQUIRED = 1, ARG_OPTIONAL = 2 };

  // A registered long option: its name, whether it takes an argument, and
  // the value returned when it is matched.
  class QEL_Get_Opt_Long_Option {
  public:
    // ENOMEM leaves the name empty.
    QEL_Get_Opt_Long_Option(const char *name, OPTION_ARG_MODE mode, int value);
    ~QEL_Get_Opt_Long_Option();
    QEL_Get_Opt_Long_Option(const QEL_Get_Opt_Long_Option &) = delete;
    QEL_Get_Opt_Long_Option &
    operator=(const QEL_Get_Opt_Long_Option &) = delete;

    const char *name() const { return name_.c_str(); }
    size_t name_length() const { return name_.length(); }
    OPTION_ARG_MODE has_arg() const { return has_arg_; }
    int val() const { return val_; }

  private:
    QEL_String_Base<char> name_;
    OPTION_ARG_MODE has_arg_;
    int val_;
  };

  // Parses `argv` (permuted in place in the permuting order) from index
  // `skip_args`. `optstring`: leading '+' (order 1), '-' (order 3) and ':'
  // (a missing argument gives ':' instead of '?') in any combination, then
  // option characters, each optionally followed by ':' (argument required,
  // attached or the next argument) or "::" (argument optional, attached
  // only); "W;" makes -W name stand for --name. With POSIXLY_CORRECT in the
  // environment the order is 1 unless the option string's prefix says
  // otherwise. Errors are logged when `report_errors` is non-zero. When a
  // string cannot be copied errno is ENOMEM.
  QEL_Get_Opt(int argc, char **argv, const char *optstring = "",
              int skip_args = 1, int report_errors = 0,
              int ordering = PERMUTE_ARGS, int long_only = 0);
  ~QEL_Get_Opt();

  QEL_Get_Opt(const QEL_Get_Opt &) = delete;
  QEL_Get_Opt &operator=(const QEL_Get_Opt &) = delete;

  // The next option character or long option value; 1 for another argument
  // in order 3; '?' for an error, or ':' for a missing argument when the
  // option string began with ':'; -1 when there are no more options.
  int operator()();

  // Registers --name standing for `short_option` (added to the option
  // string, with its argument mode, when it is a letter or digit not there
  // yet; one already there must take the same argument mode). The second
  // form gives no short option: its value is 0. 0, or -1 (EINVAL for a
  // conflict or a bad argument, ENOMEM).
  int long_option(const char *name, int short_option,
                  OPTION_ARG_MODE mode = NO_ARG);
  int long_option(const char *name, OPTION_ARG_MODE mode = NO_ARG);

  // The name of the long option last matched; null when the last option
  // was none.
  const char *long_option() const;
  // The text of the option last seen: one character for a short option,
  // the name up to any '=' for a long one.
  const char *last_option() const { return last_option_.c_str(); }
  // The option string, with its leading characters and the short options
  // long_option added.
  const char *optstring() const { return optstring_.c_str(); }

  // The argument of the option just returned; null when it has none.
  char *optarg;
  // The index of the next argument to examine.
  int optind;
  // Non-zero to log errors.
  int opterr;

  int argc() const { return argc_; }
  char **argv() const { return argv_; }
  // The option character or long option value last matched.
  int opt_opt() const { return optopt_; }
  int opt_ind() const { return optind; }
  char *opt_arg() const { return optarg; }
  // The order in force after the option string's prefix was applied.
  int ordering() const { return ordering_; }

  void dump() const {}

private:
  // Moves to the next argument when the current one is used up: 0 to go
  // on with the option under next_char_, or a result to return.
  int next_argument();
  // The GNU permutation before each new argument: a block of other
  // arguments is kept just in front of optind. 0, or -1 when parsing ends.
  int permute();
  // Moves the block [nonopt_start_, nonopt_end_) behind the options that
  // follow it, up to optind.
  void permute_args();
  int short_option_i();
  // Parses `text` (a name with an optional "=value") as a long option.
  int long_option_i(const char *text);
  // The registered long option of that name, exact or by unique prefix;
  // `ambiguous` when several prefixes match and none exactly.
  QEL_Get_Opt_Long_Option *find_long_option(const char *name, size_t length,
                                            bool &ambiguous) const;
  // Where `c` is in the option string (after the leading characters), or
  // null.
  const char *find_short_option(int c) const;
  int missing_argument();
  // Reports that short option `c` lacks its argument and ends the
  // argument's scan.
  int missing_short_argument(char c);
  void record_last_option(const char *text, size_t length);
  const char *program_name() const;
  int add_long_option(QEL_Get_Opt_Long_Option *option);

  int argc_;
  char **argv_;
  QEL_String_Base<char> optstring_;
  int long_only_;
  bool has_colon_ = false;
  QEL_String_Base<char> last_option_;
  char *next_char_ = nullptr;
  int optopt_ = 0;
  int ordering_;
  int nonopt_start_;
  int nonopt_end_;
  // Where the option characters begin in optstring_.
  size_t options_begin_ = 0;
  QEL_Get_Opt_Long_Option *long_option_ = nullptr;
  size_t long_opts_capacity_ = 0;
  size_t long_opts_count_ = 0;
  QEL_Get_Opt_Long_Option **long_opts_ = nullptr;
  QEL_Allocator *allocator_;
};

#endif
