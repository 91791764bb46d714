#include "qel/OS_NS_unistd.h"

#include <unistd.h>

long QEL_OS::num_processors() {
  return ::sysconf(_SC_NPROCESSORS_CONF);
}

long QEL_OS::num_processors_online() {
  return ::sysconf(_SC_NPROCESSORS_ONLN);
}

// --- Command lines and argument vectors ---------------------------------

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "qel/OS_NS_stdlib.h"

namespace {
namespace cmdline {

// Arguments up to this length are unquoted on the stack.
constexpr size_t argv_work_size = 4096;

bool is_space(char c) {
  return std::isspace(static_cast<unsigned char>(c));
}
bool is_quote(char c) {
  return c == '"' || c == '\'';
}

// Past the quoted part opened at `p`: after its closing quote (the next
// same quote not preceded by a backslash), or null when it is never closed.
const char *skip_quoted(const char *p) {
  const char quote = *p++;
  while (*p != '\0' && (*p != quote || p[-1] == '\\'))
    ++p;
  return *p == '\0' ? nullptr : p + 1;
}

// The number of arguments of a command line; `end` is where the scan
// stopped.
int count_args(const char *p, const char *&end) {
  int argc = 0;
  while (*p != '\0' && *p != '#') {
    while (is_space(*p))
      ++p;
    if (*p == '\0')
      break;
    ++argc;
    while (*p != '\0' && !is_space(*p)) {
      if (!is_quote(*p)) {
        ++p;
        continue;
      }
      const char *after = skip_quoted(p);
      if (after == nullptr) {
        // Never closed: not an argument, and the end of the line.
        end = p + std::strlen(p);
        return argc - 1;
      }
      p = after;
    }
  }
  end = p;
  return argc;
}

// Unquotes the next argument from `p` into `out` (room for the scanned
// text) and returns the position after it. Agrees with count_args on
// where every quoted part ends.
const char *copy_arg(const char *p, char *out) {
  while (is_space(*p))
    ++p;
  while (*p != '\0' && !is_space(*p)) {
    if (!is_quote(*p)) {
      *out++ = *p++;
      continue;
    }
    const char quote = *p++;
    while (*p != '\0' && *p != quote) {
      if (*p == '\\' && p[1] == quote) {
        *out++ = quote;
        p += 2;
      } else {
        *out++ = *p++;
      }
    }
    if (*p == quote)
      ++p;
  }
  *out = '\0';
  return p;
}

char *duplicate(const char *text, bool substitute_env_args) {
  char *copy = substitute_env_args ? QEL_OS::strenvdup(text) : ::strdup(text);
  if (copy == nullptr)
    errno = ENOMEM;
  return copy;
}

void free_args(char **argv, int count) {
  for (int i = 0; i < count; ++i)
    QEL_OS::free(argv[i]);
  delete[] argv;
}

bool needs_quotes(const char *arg) {
  return *arg == '\0' || std::strpbrk(arg, " \t\n") != nullptr;
}

// Room one argument takes in a joined line, its blank excluded.
size_t joined_length(const char *arg, bool quote) {
  size_t length = std::strlen(arg);
  if (quote) {
    length += 2;
    for (const char *p = arg; *p != '\0'; ++p)
      length += *p == '"';
  }
  return length;
}

char *put_arg(char *out, const char *arg, bool quote) {
  if (!quote) {
    const size_t length = std::strlen(arg);
    std::memcpy(out, arg, length);
    return out + length;
  }
  *out++ = '"';
  for (; *arg != '\0'; ++arg) {
    if (*arg == '"')
      *out++ = '\\';
    *out++ = *arg;
  }
  *out++ = '"';
  return out;
}

// The environment-expanded copies of the arguments that hold '$'; the
// others are used as they are. Frees its copies when it goes.
class Expanded_Args {
public:
  Expanded_Args(const char *const *argv, int argc) : argv_(argv), argc_(argc) {}
  ~Expanded_Args() {
    if (copies_ != nullptr)
      free_args(copies_, argc_);
  }
  Expanded_Args(const Expanded_Args &) = delete;
  Expanded_Args &operator=(const Expanded_Args &) = delete;

  // 0, or -1 with ENOMEM.
  int expand() {
    for (int i = 0; i < argc_; ++i) {
      if (std::strchr(argv_[i], '$') == nullptr)
        continue;
      if (copies_ == nullptr &&
          (copies_ = new (std::nothrow) char *[argc_]()) == nullptr) {
        errno = ENOMEM;
        return -1;
      }
      if ((copies_[i] = QEL_OS::strenvdup(argv_[i])) == nullptr)
        return -1;
    }
    return 0;
  }

  const char *operator[](int i) const {
    return copies_ != nullptr && copies_[i] != nullptr ? copies_[i] : argv_[i];
  }

private:
  const char *const *argv_;
  int argc_;
  char **copies_ = nullptr;
};

} // namespace cmdline
} // namespace

int QEL_OS::string_to_argv(const char *buf, int &argc, char **&argv,
                           bool substitute_env_args) {
  argc = 0;
  argv = nullptr;
  if (buf == nullptr) {
    errno = EINVAL;
    return -1;
  }
  const char *end = nullptr;
  const int count = cmdline::count_args(buf, end);
  const size_t scanned = static_cast<size_t>(end - buf);

  char local[cmdline::argv_work_size];
  std::unique_ptr<char[]> heap;
  char *work = local;
  if (scanned >= cmdline::argv_work_size) {
    heap.reset(new (std::nothrow) char[scanned + 1]);
    work = heap.get();
  }
  char **vector = new (std::nothrow) char *[count + 1];
  if (work == nullptr || vector == nullptr) {
    delete[] vector;
    errno = ENOMEM;
    return -1;
  }

  const char *p = buf;
  for (int i = 0; i < count; ++i) {
    p = cmdline::copy_arg(p, work);
    if ((vector[i] = cmdline::duplicate(work, substitute_env_args)) ==
        nullptr) {
      cmdline::free_args(vector, i);
      return -1;
    }
  }
  vector[count] = nullptr;
  argc = count;
  argv = vector;
  return 0;
}

int QEL_OS::argv_to_string(int argc, const char *const *argv, char *&buf,
                           bool substitute_env_args, bool quote_args) {
  buf = nullptr;
  if (argc <= 0 || argv == nullptr)
    return 0;
  int count = 0;
  while (count < argc && argv[count] != nullptr)
    ++count;
  if (count == 0)
    return 0;

  cmdline::Expanded_Args args(argv, count);
  if (substitute_env_args && args.expand() == -1)
    return 0;

  size_t size = 1;
  for (int i = 0; i < count; ++i)
    size += cmdline::joined_length(
                args[i], quote_args && cmdline::needs_quotes(args[i])) +
            1;
  char *line = new (std::nothrow) char[size];
  if (line == nullptr) {
    errno = ENOMEM;
    return 0;
  }
  char *out = line;
  for (int i = 0; i < count; ++i) {
    out = cmdline::put_arg(out, args[i],
                           quote_args && cmdline::needs_quotes(args[i]));
    *out++ = ' ';
  }
  *out = '\0';
  buf = line;
  return count;
}

int QEL_OS::argv_to_string(const char *const *argv, char *&buf,
                           bool substitute_env_args, bool quote_args) {
  int argc = 0;
  while (argv != nullptr && argv[argc] != nullptr)
    ++argc;
  return argv_to_string(argc, argv, buf, substitute_env_args, quote_args);
}

// --- End of command lines and argument vectors --------------------------

// --- Exact transfers, host name, processes and positioned I/O ----------

#include <cerrno>

#include "qel/OS_NS_string.h"

namespace {

// The loop both exact transfers share; `io` moves at most the given count
// from or to the given offset of the caller's buffer.
template <typename IO>
ssize_t transfer_n(size_t len, size_t *bytes_transferred, IO io) {
  size_t moved = 0;
  ssize_t result = static_cast<ssize_t>(len);
  while (moved < len) {
    const ssize_t n = io(moved, len - moved);
    if (n == 0 || n == -1) {
      result = n;
      break;
    }
    moved += static_cast<size_t>(n);
  }
  if (bytes_transferred != nullptr)
    *bytes_transferred = moved;
  return result;
}

} // namespace

ssize_t QEL_OS::read_n(int handle, void *buf, size_t len,
                       size_t *bytes_transferred) {
  char *const bytes = static_cast<char *>(buf);
  return transfer_n(len, bytes_transferred, [=](size_t at, size_t count) {
    return ::read(handle, bytes + at, count);
  });
}

ssize_t QEL_OS::write_n(int handle, const void *buf, size_t len,
                        size_t *bytes_transferred) {
  const char *const bytes = static_cast<const char *>(buf);
  return transfer_n(len, bytes_transferred, [=](size_t at, size_t count) {
    return ::write(handle, bytes + at, count);
  });
}

int QEL_OS::hostname(char *name, size_t maxnamelen) {
  if (name == nullptr) {
    errno = EINVAL;
    return -1;
  }
  struct utsname host;
  if (::uname(&host) == -1)
    return -1;
  QEL_OS::strsncpy(name, host.nodename, maxnamelen);
  return 0;
}

pid_t QEL_OS::fork(const char *) {
  return ::fork();
}

pid_t QEL_OS::fork_exec(char *argv[]) {
  if (argv == nullptr || argv[0] == nullptr) {
    errno = EINVAL;
    return -1;
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::execv(argv[0], argv);
    // _exit, not exit: the child is a copy of the caller, whose at-exit
    // hooks and unflushed output must not run or be written twice.
    ::_exit(errno);
  }
  return pid;
}

int QEL_OS::execl(const char *, const char *, ...) {
  errno = EOPNOTSUPP;
  return -1;
}

int QEL_OS::execle(const char *, const char *, ...) {
  errno = EOPNOTSUPP;
  return -1;
}

int QEL_OS::execlp(const char *, const char *, ...) {
  errno = EOPNOTSUPP;
  return -1;
}

ssize_t QEL_OS::pread(int handle, void *buf, size_t nbytes, off_t offset) {
  return ::pread(handle, buf, nbytes, offset);
}

ssize_t QEL_OS::pwrite(int handle, const void *buf, size_t nbytes,
                       off_t offset) {
  return ::pwrite(handle, buf, nbytes, offset);
}

int QEL_OS::uname(struct utsname *name) {
  return ::uname(name);
}

// --- End of exact transfers, host name, processes and positioned I/O ---
