/*
 * Parses argv one option per call of operator(), with state kept between calls. next_argument()
 * picks the argument at optind and sets next_char_ behind its dashes; short options are then taken
 * letter by letter from next_char_, long ones whole by long_option_i(). When permuting,
 * non-options are gathered in the block [nonopt_start_, nonopt_end_) and moved behind the options,
 * so argv itself is reordered. Long options must be registered before parsing; registering one may
 * also add its letter to the option string.
 */
#include "qel/Get_Opt.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "qel/Allocator.h"
#include "qel/Log_Macros.h"

namespace {

// These form the prefix of the option string: in "+:ab:" the options begin at 'a', so
// options_begin_ is 2.
bool is_leading_character(char c) {
  return c == '+' || c == '-' || c == ':';
}

// Any argument that does not start with '-', and "-" alone.
bool is_nonoption(const char *argument) {
  return argument == nullptr || argument[0] != '-' || argument[1] == '\0';
}

// "--" does not count as a non-option, so the scan in permute() stops at it.
bool is_double_dash(const char *argument) {
  return argument != nullptr && std::strcmp(argument, "--") == 0;
}

} // namespace

QEL_Get_Opt::QEL_Get_Opt_Long_Option::QEL_Get_Opt_Long_Option(
    const char *name, OPTION_ARG_MODE mode, int value)
    : name_(name), has_arg_(mode), val_(value) {}

QEL_Get_Opt::QEL_Get_Opt_Long_Option::~QEL_Get_Opt_Long_Option() = default;

QEL_Get_Opt::QEL_Get_Opt(int argc, char **argv, const char *optstring,
                         int skip_args, int report_errors, int ordering,
                         int long_only)
    : optarg(nullptr), optind(skip_args), opterr(report_errors), argc_(argc),
      argv_(argv), long_only_(long_only), ordering_(ordering),
      nonopt_start_(skip_args), nonopt_end_(skip_args),
      allocator_(QEL_Allocator::instance()) {
  if (optstring == nullptr)
    optstring = "";
  // A constructor has no result to return, so a failed copy shows only in errno.
  if (optstring_.set(optstring) != 0 || last_option_.set("") != 0)
    errno = ENOMEM;

  // Replaces the ordering the caller passed; a '-' prefix can still change it below.
  if (std::getenv("POSIXLY_CORRECT") != nullptr)
    ordering_ = REQUIRE_ORDER;
  // The prefix is what the option string itself asks for, so it decides
  // over the environment.
  const char *p = optstring_.c_str();
  // The last ordering character wins: "+-" ends as RETURN_IN_ORDER.
  for (; is_leading_character(*p); ++p) {
    if (*p == '+')
      ordering_ = REQUIRE_ORDER;
    else if (*p == '-')
      ordering_ = RETURN_IN_ORDER;
    else
      has_colon_ = true;
  }
  // Kept as an offset, not a pointer, so it stays valid if a later append moves the string.
  options_begin_ = static_cast<size_t>(p - optstring_.c_str());
}

// The options come from new and the array from the allocator, so each is released in its own way.
QEL_Get_Opt::~QEL_Get_Opt() {
  for (size_t i = 0; i < long_opts_count_; ++i)
    delete long_opts_[i];
  if (allocator_ != nullptr)
    allocator_->free(long_opts_);
}

const char *QEL_Get_Opt::program_name() const {
  return argc_ > 0 && argv_[0] != nullptr ? argv_[0] : "";
}

// Takes a length because a long name may be followed by "=value", which is not part of it.
void QEL_Get_Opt::record_last_option(const char *text, size_t length) {
  last_option_.set(text, length, true);
}

const char *QEL_Get_Opt::long_option() const {
  return long_option_ == nullptr ? nullptr : long_option_->name();
}

// The result points into the option string, so callers read the colons behind the letter through
// it. A zero character is refused because strchr would match the terminator, and reading on from
// there would leave the string.
const char *QEL_Get_Opt::find_short_option(int c) const {
  if (c == '\0')
    return nullptr;
  return std::strchr(optstring_.c_str() + options_begin_, c);
}

// Returns the option's value, '?' or ':' for an error, 1 for a non-option handed out in order, and
// -1 at the end. optarg and long_option_ are cleared first, so a result never carries data from
// the previous call.
int QEL_Get_Opt::operator()() {
  optarg = nullptr;
  long_option_ = nullptr;
  if (argv_ == nullptr) {
    optind = 0;
    return -1;
  }
  // Inside a cluster the next letter is waiting: "-abc" takes three calls but only one new
  // argument.
  if (next_char_ == nullptr || *next_char_ == '\0') {
    const int result = next_argument();
    if (result != 0)
      return result;
    // Only a fresh argument can be a long option.
    const char *argument = argv_[optind];
    if (long_opts_count_ > 0 && (argument[1] == '-' || long_only_ != 0))
      return long_option_i(next_char_);
  }
  return short_option_i();
}

// Returns 0 with next_char_ set when an option is ready, 1 with optarg set for a non-option, and
// -1 when parsing ends.
int QEL_Get_Opt::next_argument() {
  next_char_ = nullptr;
  // A caller may have moved optind anywhere.
  if (optind < 0 || optind > argc_)
    return -1;
  if (ordering_ == PERMUTE_ARGS && permute() == -1)
    return -1;
  if (optind >= argc_ || argv_[optind] == nullptr)
    return -1;

  char *argument = argv_[optind];
  if (is_nonoption(argument)) {
    if (ordering_ != RETURN_IN_ORDER)
      return -1;
    optarg = argument;
    ++optind;
    return 1;
  }
  // Reached only when not permuting, since permute() handles "--" itself. It is skipped, so optind
  // names the first operand.
  if (is_double_dash(argument)) {
    ++optind;
    return -1;
  }
  next_char_ = argument + 1;
  if (long_opts_count_ > 0 && *next_char_ == '-')
    ++next_char_;
  return 0;
}

// Moves options parsed since the last call in front of the block, then extends the block over the
// non-options that follow. For "prog a -x b -y" the second call turns "a -x" into "-x a" and adds
// b; the third moves -y forward, giving "prog -x -y a b" with optind at 3, the index of a.
int QEL_Get_Opt::permute() {
  // The block may have been overtaken by a caller that moved optind back.
  if (nonopt_end_ > optind)
    nonopt_end_ = optind;
  if (nonopt_start_ > optind)
    nonopt_start_ = optind;

  if (nonopt_start_ != nonopt_end_ && nonopt_end_ != optind)
    permute_args();
  else if (nonopt_end_ != optind)
    nonopt_start_ = optind;

  while (optind < argc_ && is_nonoption(argv_[optind]))
    ++optind;
  nonopt_end_ = optind;

  // "--" ends the options: it goes in front of the block, and everything
  // after it belongs to the caller.
  if (optind != argc_ && is_double_dash(argv_[optind])) {
    // For "prog a -- -b" the block and "--" change places, giving "prog -- a -b". The block then
    // reaches to argc_, and optind ends at 2, on a.
    ++optind;
    if (nonopt_start_ != nonopt_end_ && nonopt_end_ != optind)
      permute_args();
    else if (nonopt_start_ == nonopt_end_)
      nonopt_start_ = optind;
    nonopt_end_ = argc_;
    optind = argc_;
  }

  // At the end optind goes back to the start of the block, where the caller finds its operands.
  if (optind == argc_) {
    if (nonopt_start_ != nonopt_end_)
      optind = nonopt_start_;
    return -1;
  }
  return 0;
}

void QEL_Get_Opt::permute_args() {
  // Exchanges [start, end) with [end, optind) in place by cycles: gcd(n, m)
  // cycles of (n + m) / gcd(n, m) moves each.
  const int n = nonopt_end_ - nonopt_start_;
  // Both parts must be non-empty, which the callers check; with two zeros the divisor below would
  // be 0.
  const int m = optind - nonopt_end_;
  const int total = n + m;
  int a = n;
  int b = m;
  while (b != 0) {
    const int t = a % b;
    a = b;
    b = t;
  }
  // With n = 2 and m = 4 there are two cycles of three moves: positions 0, 4, 2 and 1, 5, 3.
  const int cycles = a;
  const int cycle_length = total / cycles;
  char **base = argv_ + nonopt_start_;
  for (int i = 0; i < cycles; ++i) {
    // The element at i goes to i + m (mod total), and so on round the
    // cycle.
    char *carried = base[i];
    int position = i;
    for (int j = 0; j < cycle_length; ++j) {
      position = (position + m) % total;
      char *displaced = base[position];
      base[position] = carried;
      carried = displaced;
    }
  }
  // The block now starts m places later, behind the options moved in front of it.
  nonopt_start_ += m;
  nonopt_end_ = optind;
}

// A leading ':' in the option string lets the caller tell a missing argument from an unknown
// option.
int QEL_Get_Opt::missing_argument() {
  return has_colon_ ? ':' : '?';
}

int QEL_Get_Opt::missing_short_argument(char c) {
  if (opterr != 0)
    QELIB_LOG(LM_ERROR, "%s: short option requires an argument -- %c\n",
              program_name(), c);
  // Makes the next call start on a fresh argument.
  next_char_ = nullptr;
  return missing_argument();
}

int QEL_Get_Opt::short_option_i() {
  const char c = *next_char_++;
  record_last_option(&c, 1);
  // After the last letter optind already names the next argument; the branches below rely on this
  // and advance it themselves only when text was left in this one.
  if (*next_char_ == '\0')
    ++optind;

  // Converted through unsigned char so that a character above 127 does not become a negative
  // value.
  const char *spec = find_short_option(static_cast<unsigned char>(c));
  optopt_ = static_cast<unsigned char>(c);
  // ':' occurs in the option string as a marker, so finding it there does not make it an option.
  if (spec == nullptr || c == ':') {
    if (opterr != 0)
      QELIB_LOG(LM_ERROR, "%s: illegal short option -- %c\n", program_name(),
                c);
    return '?';
  }

  // "W;" in the option string makes "-W name" and "-Wname" mean "--name". In both forms optind is
  // on the argument that holds the name, which long_option_i() then steps over.
  if (c == 'W' && spec[1] == ';') {
    const char *name = next_char_;
    if (*name == '\0') {
      if (optind >= argc_) {
        // -W as the last argument: its name is missing.
        return missing_short_argument(c);
      }
      name = argv_[optind];
    }
    return long_option_i(name);
  }

  // next_char_ is left alone, so the next call goes on with the cluster.
  if (spec[1] != ':')
    return c;

  // "-ofile" sets optarg to "file", whereas "-o file" leaves it null and treats file as a separate
  // argument.
  if (spec[2] == ':') {
    // Optional: only as the rest of this argument.
    if (*next_char_ != '\0') {
      optarg = next_char_;
      ++optind;
    }
  } else if (*next_char_ != '\0') {
    optarg = next_char_;
    ++optind;
  } else if (optind < argc_) {
    // The next argument is taken whatever it looks like, even with a leading dash.
    optarg = argv_[optind++];
  } else {
    return missing_short_argument(c);
  }
  // The rest of the argument served as the option's value and must not be read as further letters.
  next_char_ = nullptr;
  return c;
}

// An abbreviation is accepted when it is unique: with verbose and version registered, "verb" finds
// the first and "ver" is ambiguous. An exact name wins at once, even if longer names share it as a
// prefix.
QEL_Get_Opt::QEL_Get_Opt_Long_Option *
QEL_Get_Opt::find_long_option(const char *name, size_t length,
                              bool &ambiguous) const {
  QEL_Get_Opt_Long_Option *match = nullptr;
  int prefix_matches = 0;
  for (size_t i = 0; i < long_opts_count_; ++i) {
    QEL_Get_Opt_Long_Option *option = long_opts_[i];
    if (std::strncmp(option->name(), name, length) != 0)
      continue;
    if (option->name_length() == length) {
      ambiguous = false;
      return option;
    }
    match = option;
    ++prefix_matches;
  }
  ambiguous = prefix_matches > 1;
  return ambiguous ? nullptr : match;
}

int QEL_Get_Opt::long_option_i(const char *text) {
  const char *equals = std::strchr(text, '=');
  const size_t length = equals == nullptr ? std::strlen(text)
                                          : static_cast<size_t>(equals - text);
  // Recorded before the lookup, so the name as typed is available for an unknown option too.
  record_last_option(text, length);
  // The argument the name came from, for the messages and the long-only
  // fall-back.
  const char *argument = optind < argc_ ? argv_[optind] : text;

  bool ambiguous = false;
  QEL_Get_Opt_Long_Option *option = find_long_option(text, length, ambiguous);
  if (ambiguous) {
    if (opterr != 0)
      QELIB_LOG(LM_ERROR, "%s: option `%s' is ambiguous\n", program_name(),
                argument);
    next_char_ = nullptr;
    // The bad argument is stepped over so that the next call moves on.
    ++optind;
    return '?';
  }

  // The short-option fall-back works because next_char_ still equals text. Names given through -W
  // never start right behind the dash, so they are excluded.
  if (option == nullptr) {
    // In long-only mode "-abc" may still be short options.
    if (long_only_ != 0 && argument[0] == '-' && argument[1] != '-' &&
        text == argument + 1 &&
        find_short_option(static_cast<unsigned char>(*text)) != nullptr)
      return short_option_i();
    if (opterr != 0)
      QELIB_LOG(LM_ERROR, "%s: illegal long option '--%s'\n", program_name(),
                last_option_.c_str());
    next_char_ = nullptr;
    ++optind;
    return '?';
  }

  // Must come before a separate value is read, since optind then names the argument after the
  // option.
  ++optind;
  next_char_ = nullptr;
  // A value given to a NO_ARG option is dropped: optarg stays null and the option is still
  // returned.
  if (equals != nullptr) {
    if (option->has_arg() != NO_ARG)
      optarg = const_cast<char *>(equals + 1);
    else if (opterr != 0)
      QELIB_LOG(LM_ERROR, "%s: long option `--%s' doesn't allow an argument\n",
                program_name(), option->name());
  } else if (option->has_arg() == ARG_REQUIRED) {
    if (optind < argc_) {
      optarg = argv_[optind++];
    } else {
      if (opterr != 0)
        QELIB_LOG(LM_ERROR, "%s: long option '--%s' requires an argument\n",
                  program_name(), option->name());
      // long_option_ stays null on this path, so optopt_ is what tells which option lacked its
      // value.
      optopt_ = option->val();
      return missing_argument();
    }
  }
  long_option_ = option;
  optopt_ = option->val();
  // Options registered without a short equivalent return 0; long_option() then tells them apart.
  return option->val();
}

int QEL_Get_Opt::long_option(const char *name, OPTION_ARG_MODE mode) {
  return long_option(name, 0, mode);
}

int QEL_Get_Opt::long_option(const char *name, int short_option,
                             OPTION_ARG_MODE mode) {
  if (name == nullptr || mode < NO_ARG || mode > ARG_OPTIONAL) {
    errno = EINVAL;
    return -1;
  }

  // The range is tested first because isalnum is defined only for unsigned char values and EOF.
  // Any other value is merely what the option returns.
  if (short_option > 0 && short_option < 256 && std::isalnum(short_option)) {
    const char *spec = find_short_option(short_option);
    if (spec == nullptr) {
      const char text[] = {static_cast<char>(short_option), ':', ':', '\0'};
      // For 'x' this appends "x", "x:" or "x::", the same notation that short_option_i() reads.
      const size_t length = mode == NO_ARG ? 1 : mode == ARG_REQUIRED ? 2 : 3;
      if (optstring_.append(text, length) != 0)
        return -1;
    } else {
      const char *complaint = nullptr;
      // A letter already present must agree with the mode, since both spellings share one
      // specification. spec[2] is read only after a ':' in spec[1], so the terminator is never
      // passed.
      if (spec[1] == ':' && spec[2] == ':') {
        if (mode != ARG_OPTIONAL)
          complaint = "Existing short option '%c' takes optional argument; "
                      "adding %s requires ARG_OPTIONAL\n";
      } else if (spec[1] == ':') {
        if (mode != ARG_REQUIRED)
          complaint = "Existing short option '%c' requires an argument; "
                      "adding %s requires ARG_REQUIRED\n";
      } else if (mode != NO_ARG) {
        complaint = "Existing short option '%c' does not accept an argument; "
                    "adding %s requires NO_ARG\n";
      }
      if (complaint != nullptr) {
        if (opterr != 0)
          QELIB_LOG(LM_ERROR, complaint, short_option, name);
        errno = EINVAL;
        return -1;
      }
    }
  }

  QEL_Get_Opt_Long_Option *option =
      new (std::nothrow) QEL_Get_Opt_Long_Option(name, mode, short_option);
  // An empty stored name for a non-empty one counts as a failed copy. The array owns the option
  // only once add_long_option() returns 0; until then it is deleted here.
  if (option == nullptr || (*name != '\0' && option->name_length() == 0) ||
      add_long_option(option) != 0) {
    delete option;
    QELIB_LOG(LM_ERROR, "Could not add long option to array.\n");
    errno = ENOMEM;
    return -1;
  }
  return 0;
}

int QEL_Get_Opt::add_long_option(QEL_Get_Opt_Long_Option *option) {
  // Parsers are short-lived and have a handful of long options: the array
  // grows by one entry at a time.
  if (long_opts_count_ == long_opts_capacity_) {
    if (allocator_ == nullptr)
      return -1;
    const size_t capacity = long_opts_capacity_ + 1;
    // The new array is obtained before the old one is released, so a failure leaves the registered
    // options intact.
    void *memory = allocator_->malloc(capacity * sizeof *long_opts_);
    if (memory == nullptr)
      return -1;
    QEL_Get_Opt_Long_Option **grown =
        static_cast<QEL_Get_Opt_Long_Option **>(memory);
    for (size_t i = 0; i < long_opts_count_; ++i)
      grown[i] = long_opts_[i];
    allocator_->free(long_opts_);
    long_opts_ = grown;
    long_opts_capacity_ = capacity;
  }
  long_opts_[long_opts_count_++] = option;
  return 0;
}
