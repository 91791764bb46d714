#include "qel/Log_Macros.h"

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <pthread.h>
#include <unistd.h>

// The early form of the framework's log funnel: it formats the common
// directives and writes one line to standard error, keeping the caller's
// errno. The thread loggers, categories, masks and sinks replace its body.
namespace {

void append_directive(std::string &out, char conversion, va_list &args,
                      const char *file, int line, int saved_errno) {
  char buf[64];
  switch (conversion) {
  case 'p': {
    const char *s = va_arg(args, const char *);
    out += s ? s : "(null)";
    out += ": ";
    out += std::strerror(saved_errno);
    break;
  }
  case 's': {
    const char *s = va_arg(args, const char *);
    out += s ? s : "(null)";
    break;
  }
  case 'd':
  case 'i':
    std::snprintf(buf, sizeof buf, "%d", va_arg(args, int));
    out += buf;
    break;
  case 'u':
    std::snprintf(buf, sizeof buf, "%u", va_arg(args, unsigned));
    out += buf;
    break;
  case 'x':
    std::snprintf(buf, sizeof buf, "%x", va_arg(args, unsigned));
    out += buf;
    break;
  case 'Q':
    std::snprintf(buf, sizeof buf, "%llu",
                  static_cast<unsigned long long>(va_arg(args, uint64_t)));
    out += buf;
    break;
  case 'm':
    out += std::strerror(saved_errno);
    break;
  case 'P':
    std::snprintf(buf, sizeof buf, "%d", static_cast<int>(getpid()));
    out += buf;
    break;
  case 't':
    std::snprintf(buf, sizeof buf, "%lu",
                  static_cast<unsigned long>(pthread_self()));
    out += buf;
    break;
  case 'N':
    out += file ? file : "";
    break;
  case 'l':
    std::snprintf(buf, sizeof buf, "%d", line);
    out += buf;
    break;
  case '%':
    out += '%';
    break;
  default:
    out += '%';
    out += conversion;
    break;
  }
}

} // namespace

int qel_lib_log(const char *file, int line, int /*op_status*/,
                QEL_Log_Priority /*priority*/, const char *format, ...) {
  const int saved_errno = errno;
  std::string out;
  va_list args;
  va_start(args, format);
  for (const char *f = format; *f; ++f) {
    if (*f != '%' || f[1] == '\0') {
      out += *f;
      continue;
    }
    ++f;
    append_directive(out, *f, args, file, line, saved_errno);
  }
  va_end(args);
  ssize_t written = ::write(STDERR_FILENO, out.data(), out.size());
  (void)written;
  errno = saved_errno;
  return 0;
}
