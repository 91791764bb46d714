// The logger's message formatting: the framework's own directive language
// turned into the text of one record, and the hexadecimal dump.

#include "qel/Log_Msg.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sys/types.h>
#include <unistd.h>

#include "qel/Allocator.h"
#include "qel/Log_Msg_Manager.h"
#include "qel/Log_Record.h"
#include "qel/OS_Errno.h"
#include "qel/OS_NS_stdio.h"
#include "qel/OS_NS_string.h"
#include "qel/OS_NS_sys_time.h"
#include "qel/QEL.h"
#include "qel/Stack_Trace.h"

namespace {

// A time stamp needs 27 bytes ("YYYY-MM-DD hh:mm:ss.uuuuuu" and the NUL).
const size_t stamp_size = 27;

// strchr also finds the terminator of its string, so the NUL is ruled out first. Callers look
// ahead to f[1], which may be the end of the format.
bool is_integer_conversion(char c) {
  return c != '\0' && std::strchr("diouxX", c) != nullptr;
}

// These are the characters the scans in fits() and directive() step over. Without the NUL test,
// which strchr would match, they would run past the end of the format.
bool is_flag(char c) {
  return c != '\0' && std::strchr(" #+-.0123456789hL*", c) != nullptr;
}

// The one-letter names of "%.1M".
char priority_letter(unsigned long priority) {
  switch (priority) {
  case LM_SHUTDOWN:
    return 'S';
  case LM_TRACE:
    return 'T';
  case LM_DEBUG:
    return 'D';
  case LM_INFO:
    return 'I';
  case LM_NOTICE:
    return 'N';
  case LM_WARNING:
    return 'W';
  case LM_STARTUP:
    // "S" already stands for LM_SHUTDOWN.
    return 'U';
  case LM_ERROR:
    return 'E';
  case LM_CRITICAL:
    return 'C';
  case LM_ALERT:
    return 'A';
  case LM_EMERGENCY:
    return '!';
  default:
    return '?';
  }
}

} // namespace

// One message being formatted into the thread's buffer. The write position
// and the space left move together; the space never counts the byte kept
// for the terminator.
class QEL_Log_Msg::Formatter {
public:
  // Directive buffer: "%", flags and width, up to two length letters, the
  // conversion and the NUL.
  enum { DIRECTIVE_SIZE = 128, MAX_FLAG_CHARS = DIRECTIVE_SIZE - 5 };

  // The flags are read once, so one message is formatted under one set of them even when another
  // thread changes them meanwhile.
  Formatter(QEL_Log_Msg &logger, QEL_Log_Priority priority, va_list args)
      : logger_(logger), priority_(priority),
        flags_(QEL_Log_Msg::flags_.load(std::memory_order_relaxed)) {
    // The directives consume this copy through several methods; the caller's list stays where it
    // was. The destructor's va_end pairs with it.
    va_copy(args_, args);
    // Inside a "%r" call msg_off_ lies after the outer message's text. A value past MAXLOGMSGLEN,
    // or a negative one, which the cast makes huge, is cut to the limit and leaves no space.
    const size_t off = std::min(static_cast<size_t>(logger.msg_off_),
                                static_cast<size_t>(QEL_Log_Msg::MAXLOGMSGLEN));
    bp_ = logger.msg_ + off;
    space_ = QEL_Log_Msg::MAXLOGMSGLEN - off;
  }
  ~Formatter() { va_end(args_); }

  Formatter(const Formatter &) = delete;
  Formatter &operator=(const Formatter &) = delete;

  void prefixes();
  void walk(const char *format);
  // Terminates the text where the writing stopped.
  void finish() { *bp_ = '\0'; }
  bool abort_requested() const { return abort_; }

private:
  // The order is that of the letters table in with(), which length_ indexes; change both together.
  enum Length { NONE, SHORT, CHAR, LONG, LONG_LONG, SIZE };

  void put(char c) {
    if (space_ == 0)
      return;
    *bp_++ = c;
    --space_;
  }
  // Copies [from, to) while there is space.
  void copy(const char *from, const char *to) {
    while (from != to && space_ > 0)
      put(*from++);
  }
  void copy_prefix(const char *text);

  // Bounded print into the space left; a cut or failed print keeps what was
  // written.
  template <class T> void print(const char *format, T value) {
    *bp_ = '\0';
    // The size includes the NUL, hence space_ + 1. With 5 bytes left and an 8-character text the
    // result does not fit, so strnlen counts the 5 characters that did and space_ drops to 0. The
    // NUL stored first makes a print that wrote nothing count as 0.
    const int n = QEL_OS::snprintf(bp_, space_ + 1, format, value);
    size_t written = n >= 0 && static_cast<size_t>(n) <= space_
                         ? static_cast<size_t>(n)
                         : strnlen(bp_, space_);
    bp_ += written;
    space_ -= written;
  }
  // The directive buffer completed with `conversion`; integer conversions
  // also get the length letters.
  const char *with(const char *conversion, bool integer = false);

  const char *directive(const char *f);
  const char *verbatim(const char *start, const char *last);
  bool fits(const char *f) const;
  // Does no bounds check: directive() calls fits() before the first add().
  void add(char c) { directive_[length_of_directive_++] = c; }
  void add_width(int width);
  bool flags_begin(const char *text) const;
  void drop_first_flag();

  void signed_integer(char conversion);
  void unsigned_integer(char conversion);
  void text(const char *s) { print(with("s"), s != nullptr ? s : "(null)"); }
  // The text of the logger's error number.
  const char *error_string();
  void time_stamp(char conversion);
  void priority_name();
  void program_name();
  void indent();
  void nested_call();

  QEL_Log_Msg &logger_;
  QEL_Log_Priority priority_;
  unsigned long flags_;
  va_list args_;
  char *bp_;
  size_t space_;
  // Has no NUL until with() completes it.
  char directive_[DIRECTIVE_SIZE];
  // Counts the "%" and the flags but not the conversion, so each with() starts again from the same
  // place.
  size_t length_of_directive_ = 0;
  Length length_ = NONE;
  // The last "*" width: the unit of "%I".
  int indent_unit_ = 0;
  // Only noted here; log() ends the process once the record has gone to the sinks.
  bool abort_ = false;
};

void QEL_Log_Msg::Formatter::copy_prefix(const char *text) {
  // The "|" always finds its byte.
  while (*text != '\0' && space_ > 1)
    put(*text++);
  // The loop stops with one byte to spare: with 3 bytes left, "prog" becomes "pr|".
  put('|');
}

// Writes the program name first, then the time, each closed by a "|". A missing name, a lock not
// obtained or a failed time stamp leaves out that prefix and the message goes on.
void QEL_Log_Msg::Formatter::prefixes() {
  if ((flags_ & QEL_Log_Msg::VERBOSE) != 0) {
    // Held while the name is copied, because open() may replace it on another thread.
    QEL_Log_Msg_Lock_Guard guard;
    const char *name =
        guard.locked() ? QEL_Log_Msg::program_name_.load() : nullptr;
    if (name != nullptr)
      copy_prefix(name);
  }
  // A value of 1 copies from the pointer that QEL::timestamp returns; other non-zero values copy
  // the buffer from its start.
  if (logger_.timestamp_ != 0) {
    char stamp[stamp_size];
    if (const char *time_of_day = QEL::timestamp(stamp, sizeof stamp, true))
      copy_prefix(logger_.timestamp_ == 1 ? time_of_day : stamp);
  }
}

// Ordinary characters are copied one by one and directive() handles the rest. A full buffer ends
// the walk, so the directives after that point take no arguments and have no side effects.
void QEL_Log_Msg::Formatter::walk(const char *f) {
  while (*f != '\0' && space_ > 0) {
    if (*f != '%') {
      put(*f++);
    } else if (f[1] == '%') {
      put('%');
      f += 2;
    } else {
      f = directive(f);
    }
  }
}

// Each "*" counts as the longest int, since add_width() stores its digits. The limit of 123 leaves
// room for the "%", three characters such as "lld" and the NUL: 1 + 123 + 3 + 1 = 128.
bool QEL_Log_Msg::Formatter::fits(const char *f) const {
  size_t count = 0;
  for (; is_flag(*f); ++f)
    count += *f == '*' ? 11 : 1; // "-2147483648"
  return count <= MAX_FLAG_CHARS;
}

// Copies through the character at last and resumes behind it: "%5k done" gives "%5k" and goes on
// at the blank. At the end of the format the NUL is neither copied nor passed, so walk() still
// sees it and stops.
const char *QEL_Log_Msg::Formatter::verbatim(const char *start,
                                             const char *last) {
  if (*last == '\0') {
    copy(start, last);
    return last;
  }
  copy(start, last + 1);
  return last + 1;
}

// Writing the number into the directive lets print() pass a single value whatever the flags were.
// A width of -8 turns "%*s" into "%-8s", which pads on the right as printf does.
void QEL_Log_Msg::Formatter::add_width(int width) {
  char digits[16];
  const int n = std::snprintf(digits, sizeof digits, "%d", width);
  for (int i = 0; i < n; ++i)
    add(digits[i]);
}

// Compares just behind the "%", which is why the length must be at least n + 1.
bool QEL_Log_Msg::Formatter::flags_begin(const char *text) const {
  const size_t n = std::strlen(text);
  return length_of_directive_ >= n + 1 &&
         std::memcmp(directive_ + 1, text, n) == 0;
}

// Needs at least one stored flag. For "%#10" the length is 4, so the 2 bytes "10" move down over
// the "#" and leave "%10" with length 3.
void QEL_Log_Msg::Formatter::drop_first_flag() {
  std::memmove(directive_ + 1, directive_ + 2, length_of_directive_ - 2);
  --length_of_directive_;
}

// The stored length is left alone, so a later call overwrites the conversion written here. The
// returned pointer is the shared buffer, good until the next call.
const char *QEL_Log_Msg::Formatter::with(const char *conversion, bool integer) {
  size_t n = length_of_directive_;
  if (integer) {
    // A "%8llu" arrives as "%8" with length_ LONG_LONG; "ll" and then "u" are appended.
    static const char *const letters[] = {"", "h", "hh", "l", "ll", "z"};
    for (const char *l = letters[length_]; *l != '\0'; ++l)
      directive_[n++] = *l;
  }
  while (*conversion != '\0')
    directive_[n++] = *conversion++;
  directive_[n] = '\0';
  return directive_;
}

// `f` is at the "%"; returns where the walk goes on.
const char *QEL_Log_Msg::Formatter::directive(const char *f) {
  // Gathers flags, width and length until a conversion letter decides which argument type to take.
  // The type read by va_arg must match what the caller passed, or this and later directives read
  // wrong values.
  const char *const start = f++;
  if (!fits(f)) {
    // Too long for the directive buffer: the whole directive is copied as
    // written and takes no argument.
    while (is_flag(*f))
      ++f;
    return verbatim(start, f);
  }
  // Flags and length start afresh with each directive. indent_unit_ is kept, so a "*" width also
  // sets the unit for later "%I" and "%$".
  length_of_directive_ = 0;
  length_ = NONE;
  add('%');
  // In the switch, "continue" goes on to the next character of the same directive, while "break"
  // ends the directive at the return below.
  for (;; ++f) {
    const char c = *f;
    switch (c) {
    case ' ':
    case '#':
    case '+':
    case '-':
    case '.':
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9':
      add(c);
      continue;
    case 'h':
      // The first "h" gives SHORT and a second one CHAR, so "%hhx" prints with "hh".
      length_ = length_ == SHORT ? CHAR : SHORT;
      continue;
    case 'L':
      length_ = LONG;
      continue;
    case '*': {
      const int width = va_arg(args_, int);
      add_width(width);
      indent_unit_ = width;
      continue;
    }
    case 'l':
      // "%l" is the line number; "%ld", "%llu" and the like are lengths.
      if (is_integer_conversion(f[1])) {
        length_ = LONG;
        continue;
      }
      if (f[1] == 'l' && is_integer_conversion(f[2])) {
        length_ = LONG_LONG;
        // Steps over the second "l"; the loop's own ++f then lands on the conversion.
        ++f;
        continue;
      }
      print(with("d"), logger_.linenum_);
      break;
    case 'z':
      // "%z" alone is an unsigned int; "%zu" and the like a size.
      if (is_integer_conversion(f[1])) {
        length_ = SIZE;
        continue;
      }
      print(with("u"), va_arg(args_, unsigned));
      break;
    case 'a':
      (void)va_arg(args_, int);
      print(with("s"), "Aborting...");
      abort_ = true;
      break;
    case 'A':
      print(with("f"), va_arg(args_, double));
      break;
    case 'b':
    case ':':
      print(with("d"), va_arg(args_, int));
      break;
    case 'B':
    case 'w':
      print(with("u"), va_arg(args_, unsigned));
      break;
    case 'c':
      print(with("c"), va_arg(args_, int));
      break;
    case 'C':
    case 's':
      text(va_arg(args_, const char *));
      break;
    case 'd':
    case 'i':
      signed_integer(c);
      break;
    case 'o':
    case 'u':
    case 'x':
    case 'X':
      unsigned_integer(c);
      break;
    case 'D':
    case 'T':
      time_stamp(c);
      break;
    case 'e':
    case 'E':
    case 'f':
    case 'F':
    case 'g':
    case 'G': {
      const char conversion[] = {c, '\0'};
      print(with(conversion), va_arg(args_, double));
      break;
    }
    case 'I':
      indent();
      break;
    case '$':
      put('\n');
      indent();
      break;
    case '{':
      // The depth belongs to the logger and outlasts the message, so it indents later "%I" and
      // "%$" too. Nothing is printed.
      ++logger_.trace_depth_;
      break;
    case '}':
      // An unmatched "%}" leaves the depth at 0, so indent() is not given a negative depth from
      // here.
      if (logger_.trace_depth_ > 0)
        --logger_.trace_depth_;
      break;
    case 'm':
      print(with("s"), error_string());
      break;
    case 'M':
      priority_name();
      break;
    case 'n':
      program_name();
      break;
    case 'N':
      print(with("s"), logger_.file_);
      break;
    case 'p':
      // The flags go with the caller's text, not with the error's.
      text(va_arg(args_, const char *));
      print(": %s", error_string());
      break;
    case 'P':
      print(with("d"), QEL_Log_Msg::process_id());
      break;
    case 'q':
      print(with("lld"), va_arg(args_, long long));
      break;
    case 'Q':
      print(with("llu"), va_arg(args_, unsigned long long));
      break;
    case 'r':
      nested_call();
      break;
    case 'R': {
      const int status = va_arg(args_, int);
      // Besides being printed, the value becomes the logger's status.
      logger_.status_ = status;
      print(with("d"), status);
      break;
    }
    case 'S':
      text(QEL_OS::strsignal(va_arg(args_, int)));
      break;
    case 't':
      // The format is fixed, so flags and width have no effect here.
      print("%d", static_cast<int>(QEL_OS::thr_gettid()));
      break;
    case 'W': {
      // A null pointer prints "(null)" here, while "%Z" below prints nothing for it.
      const wchar_t *wide = va_arg(args_, const wchar_t *);
      print(with("ls"), wide != nullptr ? wide : L"(null)");
      break;
    }
    case 'Z':
      if (const wchar_t *wide = va_arg(args_, const wchar_t *))
        print(with("ls"), wide);
      break;
    case '@':
      print(with("p"), va_arg(args_, void *));
      break;
    case '?': {
      // The caller's stack, without the formatter's own frames.
      const QEL_Stack_Trace trace(2);
      print(with("s"), trace.c_str());
      break;
    }
    default:
      // Not a conversion of ours: copied as written, from its "%" on.
      return verbatim(start, f);
    }
    return f + 1;
  }
}

// The number is the one stored in the logger, so library calls made during formatting do not
// change the message. Clearing errno does not reach the caller, as log() holds a guard that puts
// it back.
const char *QEL_Log_Msg::Formatter::error_string() {
  errno = 0;
  return QEL_OS::strerror(logger_.errnum_);
}

// The argument type follows length_, because reading a wider or narrower type than was passed
// would upset the arguments after it.
void QEL_Log_Msg::Formatter::signed_integer(char conversion) {
  const char letter[] = {conversion, '\0'};
  const char *format = with(letter, true);
  switch (length_) {
  case LONG:
    print(format, va_arg(args_, long));
    break;
  case LONG_LONG:
    print(format, va_arg(args_, long long));
    break;
  case SIZE:
    print(format, va_arg(args_, ssize_t));
    break;
  default: // shorter types arrive promoted to int
    print(format, va_arg(args_, int));
    break;
  }
}

void QEL_Log_Msg::Formatter::unsigned_integer(char conversion) {
  const char letter[] = {conversion, '\0'};
  const char *format = with(letter, true);
  switch (length_) {
  case LONG:
    print(format, va_arg(args_, unsigned long));
    break;
  case LONG_LONG:
    print(format, va_arg(args_, unsigned long long));
    break;
  case SIZE:
    print(format, va_arg(args_, size_t));
    break;
  // Short and char values arrive as a full int and the length letters narrow them again: 300 under
  // "%hhu" prints 44.
  default:
    print(format, va_arg(args_, unsigned));
    break;
  }
}

void QEL_Log_Msg::Formatter::time_stamp(char conversion) {
  QEL_Time_Value when = QEL_Time_Value::zero;
  // Only a "#" directly behind the "%" makes the directive take a time argument. A null pointer
  // takes its argument too and leaves the zero value, the same as no "#".
  if (flags_begin("#")) {
    if (const QEL_Time_Value *given = va_arg(args_, const QEL_Time_Value *))
      when = *given;
    // The flag was only a marker for this method; printf leaves "#" undefined with "s".
    drop_first_flag();
  }
  char stamp[stamp_size];
  // "%T" starts at the blank before the hours.
  const char *from_time = QEL::timestamp(when, stamp, sizeof stamp);
  if (from_time != nullptr)
    print(with("s"), conversion == 'D' ? stamp : from_time);
}

void QEL_Log_Msg::Formatter::priority_name() {
  // "%.1M" prints one letter, such as "E" for LM_ERROR. Left to printf, the precision would cut
  // the full name to its first letter, and several names could share it.
  if (flags_begin(".1")) {
    print("%c", priority_letter(priority_));
    return;
  }
  const char *name = QEL_Log_Record::priority_name(priority_);
  print(with("s"), name != nullptr ? name : "");
}

void QEL_Log_Msg::Formatter::program_name() {
  // open() may replace the name on another thread.
  QEL_Log_Msg_Lock_Guard guard;
  // The name must not be read without the lock, so the directive then prints nothing. The guard
  // lives until the print is done.
  if (!guard.locked())
    return;
  const char *name = QEL_Log_Msg::program_name_.load();
  print(with("s"), name != nullptr ? name : "<unknown>");
}

void QEL_Log_Msg::Formatter::indent() {
  // The product is taken in long long, as a large unit times the depth could overflow an int. A
  // width of 2 at depth 3 gives 6 blanks, the default unit 12; a negative width gives none.
  const long long unit = indent_unit_ != 0 ? indent_unit_ : 4;
  long long count = unit * logger_.trace_depth_;
  while (count-- > 0 && space_ > 0)
    put(' ');
}

// Calls the caller's function, which may itself log through this thread's logger and so use the
// same buffer. Moving msg_off_ to the write position keeps our text out of its reach. Under SILENT
// the text it left in the buffer becomes part of this message in braces, as in "{ok}"; otherwise
// the NUL stored at the end discards it.
void QEL_Log_Msg::Formatter::nested_call() {
  typedef void (*Function)();
  Function function = va_arg(args_, Function);
  // Must be put back before returning: log() uses msg_off_ again to find where its own text
  // begins.
  const int saved_off = logger_.msg_off_;
  const bool silent = (flags_ & QEL_Log_Msg::SILENT) != 0;
  if (silent && space_ > 1)
    put('{');
  // A message logged by the function starts here, after our text.
  logger_.msg_off_ = static_cast<int>(bp_ - logger_.msg_);
  *bp_ = '\0';
  if (function != nullptr)
    function();
  if (silent) {
    const size_t left = strnlen(bp_, space_);
    // The nested text is taken only when the closing brace fits as well; otherwise the NUL below
    // cuts it off.
    if (left + 1 <= space_) {
      bp_ += left;
      space_ -= left;
      put('}');
    }
  }
  *bp_ = '\0';
  logger_.msg_off_ = saved_off;
}

// ------------------------------------------------------------ log calls

int QEL_Log_Msg::process_id() {
  // -2 means not yet asked. Threads racing here store the same number, so relaxed order is enough.
  int pid = pid_.load(std::memory_order_relaxed);
  if (pid == -2) {
    pid = static_cast<int>(::getpid());
    pid_.store(pid, std::memory_order_relaxed);
  }
  return pid;
}

int QEL_Log_Msg::log(const char *format, QEL_Log_Priority priority,
                     va_list argp, QEL_Log_Category_TSS *category) {
  // The pending values are cleared before the priority test, so those meant for a suppressed
  // message cannot stick to a later one. They are applied only when this message goes on.
  const bool pending = conditional_values_.is_set_;
  conditional_values_.is_set_ = false;
  if (!log_priority_enabled(priority))
    return 0;
  if (pending)
    apply_pending();

  QEL_Errno_Guard keep_errno;
  if (format == nullptr || msg_ == nullptr)
    return -1;
  // The time is taken before formatting, so a slow "%r" function does not shift it.
  QEL_Log_Record record(priority, QEL_OS::gettimeofday(), process_id());
  record.category(category);

  Formatter formatter(*this, priority, argp);
  formatter.prefixes();
  formatter.walk(format);
  formatter.finish();
  // The same start as in the constructor, so a nested message hands on its own text without the
  // outer one.
  const size_t off = std::min(static_cast<size_t>(msg_off_),
                              static_cast<size_t>(MAXLOGMSGLEN));
  int result = -1;
  if (record.msg_data(msg_ + off) == 0)
    result = log(record, formatter.abort_requested());
  // The sinks have had their turn by now; the record is also printed to stderr, and the process
  // ends without returning to the caller.
  if (formatter.abort_requested()) {
    record.print(local_host_.load(), 0, stderr);
    std::abort();
  }
  return result;
}

int QEL_Log_Msg::log_hexdump(QEL_Log_Priority priority, const char *buffer,
                             size_t size, const char *text,
                             QEL_Log_Category_TSS *category) {
  if (!log_priority_enabled(priority))
    return 0;
  // A log call leaves errno as it found it, also when it fails.
  QEL_Errno_Guard keep_errno;
  // A null buffer is accepted with size 0 and logs just the heading.
  if (buffer == nullptr && size != 0)
    return -1;
  QEL_Allocator *allocator = QEL_Allocator::instance();
  const size_t text_size = 3969 + (text != nullptr ? std::strlen(text) : 0);
  char *dump = allocator != nullptr
                   ? static_cast<char *>(allocator->malloc(text_size))
                   : nullptr;
  if (dump == nullptr)
    return -1;

  int used = 0;
  if (text != nullptr)
    used = QEL_OS::snprintf(dump, text_size, "%s - ", text);
  // The heading gives the full size, even when fewer bytes are shown.
  used += QEL_OS::snprintf(dump + used, text_size - used, "HEXDUMP %u bytes",
                           static_cast<unsigned>(size));
  // Counts 68 characters of text for 16 bytes of data, and keeps 58 back for the notice and line
  // end. With no text and size 5000 the heading takes 18, so (3969 - 18 - 58) / 68 is 57 lines, or
  // 912 bytes shown.
  const size_t shown_limit = (text_size - used - 58) / 68 * 16;
  size_t shown = size;
  if (size > shown_limit) {
    shown = shown_limit;
    used += QEL_OS::snprintf(dump + used, text_size - used,
                             " (showing first %u bytes)",
                             static_cast<unsigned>(shown));
  }
  used += QEL_OS::snprintf(dump + used, text_size - used, "\n");
  QEL::format_hexdump(buffer, shown, dump + used, text_size - used);

  QEL_Log_Record record(priority, QEL_OS::gettimeofday(), process_id());
  record.category(category);
  // Reports whether the record took the text; what the sinks return is not passed on.
  int result = 0;
  if (record.msg_data(dump) == 0)
    log(record, 0);
  else
    result = -1;
  // Freed only after the record has been logged, and on the failure path as well.
  allocator->free(dump);
  return result;
}
