/*
 * Starts a child process with fork and exec, then waits for it, ends it or tells whether it
 * exists. The options gather command line, environment, handles and ids in buffers sized at
 * construction. spawn turns them into argument and environment vectors before the fork, since the
 * child must not allocate; run_child then sets ids, handles and directory and execs. In the
 * parent, child_id_ is what wait, terminate and running go by, so they need a successful spawn
 * first. A timed wait sleeps in ppoll and lets SIGCHLD wake it early.
 */
#include "qel/Process.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <cwchar>
#include <fcntl.h>
#include <grp.h>
#include <new>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "qel/Log_Macros.h"
#include "qel/OS_Errno.h"
#include "qel/QEL.h"

extern char **environ;

namespace {

// ---- Command-line splitting ------------------------------------------

bool is_quote(char c) {
  return c == '"' || c == '\'';
}

// Splits `text` in place into at most `capacity` - 1 words of `argv`,
// which is null-terminated.
void split_words(char *text, char **argv, size_t capacity) {
  // The words point into `text`, whose separators become terminators, so `text` has to live as
  // long as `argv` is used. The text a 'b c' d gives the words a, b c and d, while x='b c' is one
  // word that keeps its quotes. Words beyond the capacity are dropped.
  size_t count = 0;
  char *p = text;
  while (*p != '\0' && count + 1 < capacity) {
    while (*p == ' ')
      ++p;
    if (*p == '\0')
      break;
    if (is_quote(*p)) {
      // A quoted word loses its quotes; the next word starts right after
      // the closing one.
      char *closing = std::strchr(p + 1, *p);
      // Without a closing quote, the rest of the text becomes the last word, opening quote
      // included.
      if (closing == nullptr) {
        argv[count++] = p;
        break;
      }
      argv[count++] = p + 1;
      *closing = '\0';
      p = closing + 1;
      continue;
    }
    argv[count++] = p;
    // Up to the next space outside quoted sections, which stay.
    while (*p != '\0' && *p != ' ') {
      if (is_quote(*p)) {
        char *closing = std::strchr(p + 1, *p);
        // A quoted section is jumped over whole, so spaces in it do not end the word; an unclosed
        // one runs to the end of the text.
        p = closing == nullptr ? p + std::strlen(p) : closing + 1;
      } else {
        ++p;
      }
    }
    if (*p != '\0')
      *p++ = '\0';
  }
  argv[count] = nullptr;
}

// Null counts as an empty path. At most `size` - 1 characters fit; a longer path fails with
// ENAMETOOLONG and leaves `target` as it was.
int set_path(char *target, const char *path, size_t size) {
  if (path == nullptr)
    path = "";
  const size_t length = std::strlen(path);
  if (length >= size) {
    errno = ENAMETOOLONG;
    return -1;
  }
  std::memcpy(target, path, length + 1);
  return 0;
}

// ---- The environment a child gets ------------------------------------

size_t name_length(const char *entry) {
  const char *equals = std::strchr(entry, '=');
  return equals == nullptr ? std::strlen(entry)
                           : static_cast<size_t>(equals - entry);
}

// This process's environment with `added` put in: an added variable
// replaces one of the same name, as putenv would. Built before the fork,
// so the child allocates nothing. Null with ENOMEM.
std::unique_ptr<char *[]> merged_environment(char *const *added) {
  // With A=1 and B=2 inherited and B=3 and C=4 added, the result is A=1, B=3, C=4 and the closing
  // null, in an array of five slots. Only the pointers are copied: the strings still belong to
  // environ and to the options, which must stay unchanged while the array is in use.
  size_t inherited = 0;
  for (char **e = environ; e != nullptr && *e != nullptr; ++e)
    ++inherited;
  size_t extra = 0;
  for (char *const *a = added; *a != nullptr; ++a)
    ++extra;
  std::unique_ptr<char *[]> merged(
      new (std::nothrow) char *[inherited + extra + 1]);
  if (merged == nullptr) {
    errno = ENOMEM;
    return nullptr;
  }
  size_t count = 0;
  for (size_t i = 0; i < inherited; ++i)
    merged[count++] = environ[i];
  for (char *const *a = added; *a != nullptr; ++a) {
    const size_t length = name_length(*a);
    size_t i = 0;
    // Both lengths must match, since comparing the characters alone would take AB for A. The
    // search also covers entries added in this loop, so of two additions with the same name the
    // later one wins.
    while (i < count && !(name_length(merged[i]) == length &&
                          std::strncmp(merged[i], *a, length) == 0))
      ++i;
    merged[i] = *a;
    if (i == count)
      ++count;
  }
  merged[count] = nullptr;
  return merged;
}

// The program to run (the options' name, else the first word) and, when
// this process's environment is passed on with additions, the merged
// one. 0, or -1 with errno.
int plan_exec(const QEL_Process_Options &options, bool exec, char *const *argv,
              const char *&path, std::unique_ptr<char *[]> &environment) {
  // argv[0] points into the options' copy of the command line, so `path` is good only until that
  // copy is rebuilt.
  if (*path == '\0')
    path = argv[0] != nullptr ? argv[0] : "";
  // A child that does not exec needs no program, so an empty command line is no error for it.
  if (!exec)
    return 0;
  if (*path == '\0') {
    errno = EINVAL; // nothing to run
    return -1;
  }
  // In the other cases `environment` stays null: either environ is passed on as it is, or
  // run_child gives env_argv() alone to execve.
  if (options.inherit_environment() && options.env_argv()[0] != nullptr) {
    environment = merged_environment(options.env_argv());
    if (environment == nullptr)
      return -1;
  }
  return 0;
}

// ---- The child's side, between fork and exec -------------------------
//
// Only async-signal-safe calls from here on: the parent may have threads.

[[noreturn]] void end_child() {
  ::_exit(errno);
}

// Supplementary groups first (a privileged process would keep its own
// otherwise), then the group ids, then the user ids; any failure ends the
// child rather than running the program with the wrong rights.
void change_ids(const QEL_Process_Options &options) {
  // An id of -1 stands for "not set", which setregid and setreuid also read as "leave unchanged".
  // With no id set at all, the supplementary groups stay as well.
  const gid_t unset_gid = static_cast<gid_t>(-1);
  const uid_t unset_uid = static_cast<uid_t>(-1);
  const bool groups =
      options.getrgid() != unset_gid || options.getegid() != unset_gid;
  const bool users =
      options.getruid() != unset_uid || options.geteuid() != unset_uid;
  if (!groups && !users)
    return;
  if (::geteuid() == 0) {
    // The single group left is the requested effective one, else the requested real one, else the
    // current effective one: with only a real group of 100 set, the list becomes {100}. This needs
    // privilege, which the setreuid below may give up, so it cannot come later.
    const gid_t only = options.getegid() != unset_gid   ? options.getegid()
                       : options.getrgid() != unset_gid ? options.getrgid()
                                                        : ::getegid();
    if (::setgroups(1, &only) != 0)
      end_child();
  }
  if (groups && ::setregid(options.getrgid(), options.getegid()) != 0)
    end_child();
  if (users && ::setreuid(options.getruid(), options.geteuid()) != 0)
    end_child();
}

// Marking instead of closing leaves the handle usable until exec succeeds. A number that is not
// open makes the first fcntl fail and is passed over.
void mark_close_on_exec(int handle) {
  const int flags = ::fcntl(handle, F_GETFD);
  if (flags != -1 && (flags & FD_CLOEXEC) == 0)
    ::fcntl(handle, F_SETFD, flags | FD_CLOEXEC);
}

// Every handle from `low` to `high` close-on-exec, in one call where the
// system offers it.
void close_on_exec_range(int low, int high) {
  if (low > high)
    return;
#if defined(CLOSE_RANGE_CLOEXEC)
  // When the call fails, for example on a kernel without it, the loop below does the same work one
  // handle at a time.
  if (::close_range(static_cast<unsigned int>(low),
                    static_cast<unsigned int>(high), CLOSE_RANGE_CLOEXEC) == 0)
    return;
#endif
  for (int handle = high; handle >= low; --handle)
    mark_close_on_exec(handle);
}

// Handles above 2 close-on-exec, except those passed to the child.
void close_unpassed_handles(const QEL_Handle_Set &passed) {
  // Marks the gaps between the passed handles. With 5 and 8 passed and a highest handle of 1023,
  // the ranges are 3 to 4, 6 to 7 and 9 to 1023. This relies on the iterator giving handles in
  // ascending order.
  const int limit = QEL::max_handles();
  const int highest = limit > 0 ? limit - 1 : QEL_Handle_Set::MAXSIZE - 1;
  int low = 3;
  QEL_Handle_Set_Iterator next(passed);
  for (int handle = next(); handle != -1; handle = next()) {
    if (handle < low)
      continue;
    // Two neighbouring passed handles give an empty range, which the callee ignores. The end is
    // capped because a passed handle may lie above `highest`.
    close_on_exec_range(low, handle - 1 < highest ? handle - 1 : highest);
    low = handle + 1;
  }
  close_on_exec_range(low, highest);
}

// Passed handles survive exec whatever their flag was.
void keep_passed_handles(const QEL_Handle_Set &passed) {
  QEL_Handle_Set_Iterator next(passed);
  for (int handle = next(); handle != -1; handle = next()) {
    const int flags = ::fcntl(handle, F_GETFD);
    if (flags != -1 && (flags & FD_CLOEXEC) != 0)
      ::fcntl(handle, F_SETFD, flags & ~FD_CLOEXEC);
  }
}

// ---- Waiting ---------------------------------------------------------

void do_nothing(int) {}

// The monotonic clock keeps a change of the system's time from stretching or cutting short a wait.
timespec monotonic_now() {
  timespec now;
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return now;
}

// `deadline` - now, never below zero.
timespec remaining_until(const timespec &deadline) {
  const timespec now = monotonic_now();
  // With a deadline of 12.2 s at 10.7 s the differences are 2 s and -500000000 ns; borrowing one
  // second makes that 1 s and 500000000 ns.
  timespec left{deadline.tv_sec - now.tv_sec, deadline.tv_nsec - now.tv_nsec};
  if (left.tv_nsec < 0) {
    left.tv_nsec += 1000000000L;
    --left.tv_sec;
  }
  if (left.tv_sec < 0)
    left = timespec{0, 0};
  return left;
}

// Installs the do-nothing SIGCHLD disposition for a scope.
class Sigchld_Interrupts {
public:
  // SIGCHLD is ignored by default and then does not interrupt ppoll; a handler, even an empty one,
  // makes ppoll return with EINTR. The disposition holds for the whole process, not just this
  // thread. installed_ ends up true only if sigaction succeeded, so the destructor restores only
  // what was really replaced.
  explicit Sigchld_Interrupts(bool install) : installed_(install) {
    if (!installed_)
      return;
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = do_nothing;
    sigemptyset(&action.sa_mask);
    installed_ = ::sigaction(SIGCHLD, &action, &previous_) == 0;
  }
  ~Sigchld_Interrupts() {
    if (installed_)
      ::sigaction(SIGCHLD, &previous_, nullptr);
  }
  // A copy would restore the old disposition a second time.
  Sigchld_Interrupts(const Sigchld_Interrupts &) = delete;
  Sigchld_Interrupts &operator=(const Sigchld_Interrupts &) = delete;

private:
  bool installed_;
  struct sigaction previous_;
};

// Blocks SIGCHLD in the calling thread for a scope; `waiting_mask` is the
// thread's mask with it unblocked, for the sleep. A SIGCHLD that comes
// between a check and the sleep is then held until the sleep starts, and
// ends it at once.
class Sigchld_Blocked {
public:
  Sigchld_Blocked() {
    sigset_t block;
    sigemptyset(&block);
    sigaddset(&block, SIGCHLD);
    ::pthread_sigmask(SIG_BLOCK, &block, &previous_);
    waiting_mask_ = previous_;
    sigdelset(&waiting_mask_, SIGCHLD);
  }
  // Restores the whole former mask instead of unblocking SIGCHLD, so a caller that had it blocked
  // before still has it blocked.
  ~Sigchld_Blocked() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  Sigchld_Blocked(const Sigchld_Blocked &) = delete;
  Sigchld_Blocked &operator=(const Sigchld_Blocked &) = delete;

  const sigset_t *waiting_mask() const { return &waiting_mask_; }

private:
  sigset_t previous_;
  sigset_t waiting_mask_;
};

// Never sleeps: 0 while the child still runs, its id once it has ended and been reaped, -1 with
// errno on failure.
pid_t poll_child(pid_t pid, int &status) {
  return QEL_OS::restart_on_eintr(
      [&] { return ::waitpid(pid, &status, WNOHANG); });
}

} // namespace

// ---- QEL_Process_Options ------------------------------------------------

QEL_Process_Options::QEL_Process_Options(bool inherit_environment,
                                         size_t command_line_buf_len,
                                         size_t env_buf_len,
                                         size_t max_env_args,
                                         size_t max_cmdline_args)
    : inherit_environment_(inherit_environment),
      environment_buf_(new (std::nothrow) char[env_buf_len + 1]),
      environment_buf_len_(env_buf_len),
      environment_argv_(new (std::nothrow) char *[max_env_args + 1]),
      max_environment_args_(max_env_args),
      command_line_buf_(new (std::nothrow) char[command_line_buf_len + 1]),
      command_line_buf_len_(command_line_buf_len),
      max_command_line_args_(max_cmdline_args),
      command_line_argv_(new (std::nothrow) char *[max_cmdline_args + 1]) {
  // A constructor has no result to report failure with, so it leaves errno at ENOMEM and the
  // pointers that failed at null; the methods that use the buffers test for that. The extra
  // element in each allocation leaves room for a terminator.
  if (environment_buf_ == nullptr || environment_argv_ == nullptr ||
      command_line_buf_ == nullptr || command_line_argv_ == nullptr) {
    errno = ENOMEM;
    return;
  }
  environment_buf_[0] = '\0';
  environment_argv_[0] = nullptr;
  command_line_buf_[0] = '\0';
  command_line_argv_[0] = nullptr;
}

// The standard handles held here are duplicates made by set_handles and belong to this object.
QEL_Process_Options::~QEL_Process_Options() {
  release_handles();
}

// Adds to the line already there, where the format overloads replace it. Words are joined by one
// space without quoting, so a word with a space in it is split again by command_line_argv unless
// it brings its own quotes. The + 2 allows for the separator and the terminator. A word that does
// not fit ends the call with 1, not -1, and the words before it stay.
int QEL_Process_Options::command_line(const char *const argv[]) {
  if (command_line_buf_ == nullptr) {
    errno = ENOMEM;
    return -1;
  }
  command_line_argv_calculated_ = false;
  char *buffer = command_line_buf_.get();
  size_t length = std::strlen(buffer);
  for (size_t i = 0; argv != nullptr && argv[i] != nullptr; ++i) {
    const size_t word = std::strlen(argv[i]);
    if (length + word + 2 > command_line_buf_len_) {
      QELIB_LOG(LM_ERROR,
                "QEL_Process:command_line: command line is longer than %d\n",
                static_cast<int>(command_line_buf_len_));
      return 1;
    }
    if (length > 0)
      buffer[length++] = ' ';
    std::memcpy(buffer + length, argv[i], word + 1);
    length += word;
  }
  return 0;
}

// A text longer than the buffer is cut to command_line_buf_len_ - 1 characters, and the result is
// still 0.
int QEL_Process_Options::command_line(const char *format, ...) {
  if (command_line_buf_ == nullptr || command_line_buf_len_ == 0)
    return -1;
  va_list args;
  va_start(args, format);
  std::vsnprintf(command_line_buf_.get(), command_line_buf_len_, format, args);
  va_end(args);
  command_line_argv_calculated_ = false;
  return 0;
}

int QEL_Process_Options::command_line(const wchar_t *format, ...) {
  if (command_line_buf_ == nullptr || command_line_buf_len_ == 0)
    return -1;
  std::unique_ptr<wchar_t[]> wide(new (std::nothrow)
                                      wchar_t[command_line_buf_len_]);
  if (wide == nullptr) {
    errno = ENOMEM;
    return -1;
  }
  // Starts out as an empty string, so that a formatting failure which writes nothing leaves
  // something readable for the loop below.
  wide[0] = L'\0';
  va_list args;
  va_start(args, format);
  std::vswprintf(wide.get(), command_line_buf_len_, format, args);
  va_end(args);
  // A text that did not fit may be left unterminated.
  wide[command_line_buf_len_ - 1] = L'\0';
  char *buffer = command_line_buf_.get();
  size_t i = 0;
  // Only the low byte of each character is kept, so characters above 0xff do not survive. The
  // forced terminator keeps `i` inside both buffers.
  for (; wide[i] != L'\0'; ++i)
    buffer[i] = static_cast<char>(wide[i] & 0xff);
  buffer[i] = '\0';
  command_line_argv_calculated_ = false;
  return 0;
}

const char *QEL_Process_Options::command_line_buf() const {
  return command_line_buf_ == nullptr ? "" : command_line_buf_.get();
}

size_t QEL_Process_Options::command_line_length() const {
  return std::strlen(command_line_buf());
}

// A length at or past the end changes nothing and keeps the split words valid. spawn uses this to
// take off the handles it appended for one child.
void QEL_Process_Options::truncate_command_line(size_t length) {
  if (command_line_buf_ != nullptr && length < command_line_length()) {
    command_line_buf_[length] = '\0';
    command_line_argv_calculated_ = false;
  }
}

void QEL_Process_Options::append_passed_handles(const QEL_Handle_Set &handles) {
  if (command_line_buf_ == nullptr)
    return;
  char *buffer = command_line_buf_.get();
  size_t length = std::strlen(buffer);
  QEL_Handle_Set_Iterator next(handles);
  // An entry has at most 14 characters, 4 for " +H " and 10 for the largest int, so with more than
  // 20 bytes free snprintf cannot cut it and its result is the length really added. Handles 5 and
  // 8 give " +H 5 +H 8". Once room runs out, the remaining handles are left off.
  for (int handle = next(); handle != -1 && length + 20 < command_line_buf_len_;
       handle = next())
    length += static_cast<size_t>(std::snprintf(
        buffer + length, command_line_buf_len_ - length, " +H %d", handle));
  command_line_argv_calculated_ = false;
}

char *const *QEL_Process_Options::command_line_argv() {
  if (command_line_buf_ == nullptr || command_line_argv_ == nullptr) {
    errno = ENOMEM;
    return nullptr;
  }
  // Splitting writes terminators into the text, so it works on a copy and command_line_buf_ stays
  // whole. The words are kept until the line changes; the next rebuild frees the copy, and with it
  // the strings of a vector returned earlier.
  if (!command_line_argv_calculated_) {
    const size_t length = command_line_length();
    std::unique_ptr<char[]> copy(new (std::nothrow) char[length + 1]);
    if (copy == nullptr) {
      errno = ENOMEM;
      return nullptr;
    }
    std::memcpy(copy.get(), command_line_buf_.get(), length + 1);
    command_line_copy_ = std::move(copy);
    split_words(command_line_copy_.get(), command_line_argv_.get(),
                max_command_line_args_ > 0 ? max_command_line_args_ : 1);
    command_line_argv_calculated_ = true;
  }
  return command_line_argv_.get();
}

// With a buffer length of 16, the first entry may have 14 characters: its terminator goes to index
// 14 and the empty entry to 15. With max_environment_args_ at 3, two entries fit. A refused entry
// changes nothing.
int QEL_Process_Options::add_env_entry(const char *text, size_t length) {
  if (environment_buf_ == nullptr || environment_argv_ == nullptr) {
    errno = ENOMEM;
    return -1;
  }
  // The last slot of the vector holds its terminator; the buffer keeps room
  // for the entry's terminator and the empty entry that ends it.
  if (environment_argv_index_ + 1 >= max_environment_args_ ||
      environment_buf_index_ + length + 1 >= environment_buf_len_) {
    errno = E2BIG;
    return -1;
  }
  char *entry = environment_buf_.get() + environment_buf_index_;
  std::memcpy(entry, text, length);
  entry[length] = '\0';
  environment_argv_[environment_argv_index_++] = entry;
  environment_argv_[environment_argv_index_] = nullptr;
  environment_buf_index_ += length + 1;
  environment_buf_[environment_buf_index_] = '\0';
  return 0;
}

int QEL_Process_Options::setenv(const char *const envp[]) {
  // Stops at the first entry that does not fit; those added before it stay.
  for (size_t i = 0; envp != nullptr && envp[i] != nullptr; ++i)
    if (add_env_entry(envp[i], std::strlen(envp[i])) != 0)
      return -1;
  return 0;
}

int QEL_Process_Options::setenv(const char *format, ...) {
  // An entry longer than 1023 characters is cut. vsnprintf returns the uncut length, which is why
  // the length is measured again with strlen below.
  char entry[1024];
  va_list args;
  va_start(args, format);
  const int written = std::vsnprintf(entry, sizeof entry, format, args);
  va_end(args);
  if (written < 0) {
    errno = EINVAL;
    return -1;
  }
  return add_env_entry(entry, std::strlen(entry));
}

int QEL_Process_Options::setenv(const char *name, const char *format, ...) {
  // The name is copied, never used as a format: a '%' in it must not
  // consume the caller's arguments.
  if (name == nullptr || *name == '\0' || std::strchr(name, '=') != nullptr) {
    errno = EINVAL;
    return -1;
  }
  va_list args;
  va_start(args, format);
  // Measuring uses up an argument list, so it works on a copy and `args` is left for the real
  // formatting.
  va_list measure;
  va_copy(measure, args);
  const int value_length = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  if (value_length < 0) {
    va_end(args);
    errno = EINVAL;
    return -1;
  }
  const size_t length = std::strlen(name);
  // Name A with value 42 gives 1 + 1 + 2 = 4 characters, A=42, in a block of five. The size comes
  // from the measured value, so nothing is cut here.
  const size_t total = length + 1 + static_cast<size_t>(value_length);
  std::unique_ptr<char[]> entry(new (std::nothrow) char[total + 1]);
  if (entry == nullptr) {
    va_end(args);
    errno = ENOMEM;
    return -1;
  }
  std::memcpy(entry.get(), name, length);
  entry[length] = '=';
  std::vsnprintf(entry.get() + length + 1,
                 static_cast<size_t>(value_length) + 1, format, args);
  va_end(args);
  return add_env_entry(entry.get(), total);
}

// Null, not an empty string, says that no variable has been added.
const char *QEL_Process_Options::env_buf() const {
  return environment_argv_index_ == 0 ? nullptr : environment_buf_.get();
}

char *const *QEL_Process_Options::env_argv() const {
  // Stands in when the vector could not be allocated, so callers such as plan_exec may read the
  // first entry without a null test.
  static char *const none[] = {nullptr};
  return environment_argv_ == nullptr ? none : environment_argv_.get();
}

int QEL_Process_Options::set_handles(int std_in, int std_out, int std_err) {
  // The former duplicates go first, so a failure below leaves the options with no standard handles
  // at all. A handle of -1 means that the child keeps its own for that position.
  release_handles();
  // Duplicates above 2 and close-on-exec: the child moves them onto 0, 1
  // and 2 itself, and no other child inherits them meanwhile.
  int handles[3] = {std_in, std_out, std_err};
  for (int i = 0; i < 3; ++i) {
    if (handles[i] == -1)
      continue;
    handles[i] = ::fcntl(handles[i], F_DUPFD_CLOEXEC, 3);
    if (handles[i] == -1) {
      // Closing the duplicates made so far could overwrite errno, and the caller should see why
      // fcntl failed.
      const QEL_Errno_Guard keep;
      for (int j = 0; j < i; ++j)
        if (handles[j] != -1)
          ::close(handles[j]);
      return -1;
    }
  }
  stdin_ = handles[0];
  stdout_ = handles[1];
  stderr_ = handles[2];
  set_handles_called_ = true;
  return 0;
}

int QEL_Process_Options::release_handles() {
  int result = 0;
  if (set_handles_called_) {
    // Each handle becomes -1 after the close, so a second call closes nothing. The result is that
    // of the last close made, or 0 without one.
    for (int *handle : {&stdin_, &stdout_, &stderr_}) {
      if (*handle != -1)
        result = ::close(*handle);
      *handle = -1;
    }
    set_handles_called_ = false;
  }
  return result;
}

int QEL_Process_Options::pass_handle(int handle) {
  // No handle, or one that is already in the set, counts as success.
  if (handle == -1 || handles_passed_.is_set(handle))
    return 0;
  return handles_passed_.set_bit(handle);
}

// Returns 1 only if `set` was written; on 0 it keeps its old contents, so the caller has to clear
// it first.
int QEL_Process_Options::passed_handles(QEL_Handle_Set &set) const {
  if (handles_passed_.num_set() == 0)
    return 0;
  set = handles_passed_;
  return 1;
}

int QEL_Process_Options::dup_handles(QEL_Handle_Set &set) const {
  if (dup_handles_.num_set() == 0)
    return 0;
  set = dup_handles_;
  return 1;
}

pid_t QEL_Process_Options::setgroup(pid_t pgrp) {
  const pid_t previous = process_group_;
  process_group_ = pgrp;
  return previous;
}

int QEL_Process_Options::working_directory(const char *path) {
  return set_path(working_directory_, path, path_size);
}

int QEL_Process_Options::process_name(const char *name) {
  return set_path(process_name_, name, path_size);
}

// ---- QEL_Process --------------------------------------------------------

QEL_Process::QEL_Process() = default;

// Handles in dup_handles_ belong to this object and are closed with it; those in handles_passed_
// still belong to the caller and are left open.
QEL_Process::~QEL_Process() {
  close_dup_handles();
}

int QEL_Process::prepare(QEL_Process_Options &) {
  return 0;
}

void QEL_Process::parent(pid_t) {}

void QEL_Process::child(pid_t) {}

void QEL_Process::unmanage() {}

pid_t QEL_Process::spawn(QEL_Process_Options &options) {
  // A negative answer from the prepare hook calls the spawn off before anything is built or
  // forked.
  if (prepare(options) < 0)
    return -1;

  const bool exec =
      (options.creation_flags() & QEL_Process_Options::NO_EXEC) == 0;
  handles_passed_.reset();
  dup_handles_.reset();
  const bool copied = options.dup_handles(dup_handles_) == 1 ||
                      options.passed_handles(handles_passed_) == 1;
  // The handles go to this child's command line only: the options stay as
  // they were for the next spawn.
  const size_t command_length = options.command_line_length();
  if (copied && exec)
    options.append_passed_handles(dup_handles_.num_set() > 0 ? dup_handles_
                                                             : handles_passed_);

  char *const *argv = options.command_line_argv();
  const char *path = options.process_name();
  std::unique_ptr<char *[]> environment;
  pid_t pid = -1;
  if (argv != nullptr &&
      plan_exec(options, exec, argv, path, environment) == 0) {
    pid = QEL::fork(path, options.avoid_zombies() ? 1 : 0);
    // Only the child gets here. It returns from spawn only with NO_EXEC, so in that mode spawn
    // returns twice, as fork does, with 0 in the child.
    if (pid == 0)
      return run_child(options, path, argv, environment.get());
  }
  {
    const QEL_Errno_Guard keep;
    options.truncate_command_line(command_length);
  }
  if (pid == -1)
    return -1;
  // With zombie avoidance the parent learns no id: there is nothing here
  // to wait for or to signal.
  child_id_ = options.avoid_zombies() ? -1 : pid;
  parent(child_id_);
  return pid;
}

pid_t QEL_Process::run_child(QEL_Process_Options &options, const char *path,
                             char *const *argv, char **environment) {
  // With an id of 0, wait, terminate and running refuse to act if the child uses its copy of this
  // object.
  child_id_ = 0;
  // -1 leaves the child in its parent's group; 0 would make it the leader of a new group.
  if (options.getgroup() != -1 && ::setpgid(0, options.getgroup()) != 0)
    end_child();
  change_ids(options);
  // The hook runs with the new ids in force but before the standard handles are moved, so its
  // output still goes where the parent's does.
  child(::getppid());
  if ((options.creation_flags() & QEL_Process_Options::NO_EXEC) != 0)
    return 0;

  const int std_handles[3] = {options.get_stdin(), options.get_stdout(),
                              options.get_stderr()};
  // The sources are duplicates above 2, so filling one target cannot destroy the source of a later
  // one. dup2 clears close-on-exec on the target, which lets it outlast exec.
  for (int target = 0; target < 3; ++target)
    if (std_handles[target] != -1 && ::dup2(std_handles[target], target) == -1)
      end_child();
  for (int handle : std_handles)
    if (handle > 2)
      ::close(handle);
  // Marking comes first and the passed handles are cleared of the flag afterwards, since one may
  // have been close-on-exec from the start.
  if (!options.handle_inheritance())
    close_unpassed_handles(handles_passed_);
  keep_passed_handles(handles_passed_);
  // Done after the change of ids, so the new user's rights decide whether the directory can be
  // entered.
  if (options.working_directory()[0] != '\0' &&
      ::chdir(options.working_directory()) != 0)
    end_child();

  // execvp takes its environment from environ, so the merged one is put there first, and it
  // searches PATH for a name without a slash. execve does not search: `path` must then lead to the
  // program itself.
  if (options.inherit_environment()) {
    if (environment != nullptr)
      environ = environment;
    ::execvp(path, argv);
  } else {
    ::execve(path, argv, options.env_argv());
  }
  // Reached only if exec failed. The errno value becomes the exit code: a program that is not
  // found gives ENOENT, 2 on Linux, which the parent sees as a raw status of 512.
  end_child();
}

pid_t QEL_Process::wait(const QEL_Time_Value &timeout, int *status) {
  // For waitpid, 0 and -1 mean a whole group or any child, so such an id must not get through.
  if (child_id_ <= 0) {
    errno = ECHILD;
    return -1;
  }
  int local = 0;
  const pid_t result = wait_for(child_id_, timeout, &local, true);
  // This is the raw waitpid status, not a plain exit code. It is 0 after a timeout too, so the
  // result has to be checked before the status.
  exit_code_ = local;
  if (status != nullptr)
    *status = local;
  return result;
}

pid_t QEL_Process::wait_for(pid_t pid, const QEL_Time_Value &timeout,
                            int *status, bool catch_sigchld) {
  // The result is the child's id once it has ended, 0 when the time ran out, or -1 with errno.
  // max_time blocks in waitpid without a limit; zero or a negative time checks just once. Only
  // times between these need the signal set-up below.
  int local = 0;
  int &st = status != nullptr ? *status : local;
  st = 0;
  if (timeout == QEL_Time_Value::max_time)
    return QEL_OS::restart_on_eintr([&] { return ::waitpid(pid, &st, 0); });
  if (timeout <= QEL_Time_Value::zero)
    return poll_child(pid, st);

  // A fixed deadline keeps interrupted sleeps from adding up to more than `timeout`. At 10.7 s
  // with a timeout of 1.5 s the sum is 11 s and 1200000000 ns, which the carry turns into 12 s and
  // 200000000 ns.
  timespec deadline = monotonic_now();
  deadline.tv_sec += timeout.sec();
  deadline.tv_nsec += static_cast<long>(timeout.usec()) * 1000;
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_nsec -= 1000000000L;
    ++deadline.tv_sec;
  }

  // The handler is in place before the signal is blocked, and destruction runs in reverse: the
  // mask is restored while the do-nothing handler is still installed, and the old disposition
  // returns last.
  const Sigchld_Interrupts interrupts(catch_sigchld);
  const Sigchld_Blocked blocked;
  for (;;) {
    // Checked before the time is, so a child that ends during the last sleep is still reaped
    // instead of being reported as a timeout. If ppoll fails for a reason other than a signal, one
    // last check ends the wait, as looping would spin.
    const pid_t result = poll_child(pid, st);
    if (result != 0)
      return result;
    const timespec left = remaining_until(deadline);
    if (left.tv_sec == 0 && left.tv_nsec == 0)
      return 0;
    // Sleeps until the time is up or a signal (SIGCHLD, usually) comes.
    if (::ppoll(nullptr, 0, &left, blocked.waiting_mask()) == -1 &&
        errno != EINTR)
      return poll_child(pid, st);
  }
}

int QEL_Process::terminate() {
  // A signal sent to 0 or -1 would reach a whole group or nearly every process, so only a real
  // child id goes on.
  if (child_id_ <= 0) {
    errno = ESRCH;
    return -1;
  }
  return QEL::terminate_process(child_id_);
}

bool QEL_Process::running() const {
  if (child_id_ <= 0)
    return false;
  // Signal 0 delivers nothing and only tests whether the process exists. Errors other than ESRCH,
  // such as a lack of permission, still mean that it exists, and so does a child that has ended
  // but has not been waited for.
  return ::kill(child_id_, 0) == 0 || errno != ESRCH;
}

namespace {

// Emptying the set afterwards makes a second call harmless; otherwise it could close numbers that
// have been reused since. Failures of close are not reported.
int close_all(QEL_Handle_Set &handles) {
  QEL_Handle_Set_Iterator next(handles);
  for (int handle = next(); handle != -1; handle = next())
    ::close(handle);
  handles.reset();
  return 0;
}

} // namespace

int QEL_Process::close_passed_handles() {
  return close_all(handles_passed_);
}

int QEL_Process::close_dup_handles() {
  return close_all(dup_handles_);
}
