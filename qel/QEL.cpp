#include "qel/QEL.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "qel/OS_NS_stdio.h"
#include "qel/OS_NS_sys_time.h"
#include "qel/OS_NS_time.h"
#include "qel/Time_Value.h"

namespace {

constexpr uint32_t crc32_polynomial = 0xEDB88320u;

constexpr std::array<uint32_t, 256> make_crc32_table() {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int bit = 0; bit < 8; ++bit)
      c = (c & 1u) ? (c >> 1) ^ crc32_polynomial : c >> 1;
    table[i] = c;
  }
  return table;
}

// Built by the compiler: no start-up order to worry about.
constexpr std::array<uint32_t, 256> crc32_table = make_crc32_table();

// Runs the (uncomplemented) register over one buffer.
inline uint32_t crc32_update(uint32_t reg, const void *buffer, size_t length) {
  const unsigned char *p = static_cast<const unsigned char *>(buffer);
  for (size_t i = 0; i < length; ++i)
    reg = crc32_table[(reg ^ p[i]) & 0xFFu] ^ (reg >> 8);
  return reg;
}

} // namespace

uint32_t QEL::crc32(const char *text) {
  if (text == nullptr)
    return 0;
  return crc32(text, std::strlen(text), 0);
}

uint32_t QEL::crc32(const void *buffer, size_t length, uint32_t crc) {
  if (buffer == nullptr)
    return crc;
  return ~crc32_update(~crc, buffer, length);
}

uint32_t QEL::crc32(const iovec *iov, int count, uint32_t crc) {
  uint32_t reg = ~crc;
  for (int i = 0; iov != nullptr && i < count; ++i)
    if (iov[i].iov_base != nullptr)
      reg = crc32_update(reg, iov[i].iov_base, iov[i].iov_len);
  return ~reg;
}

namespace {

// One step of P. J. Weinberger's hash. Characters enter as signed values, so
// bytes above 0x7F subtract; the top nibble folds back into the low bits.
inline uint32_t pjw_step(uint32_t h, int32_t c) {
  h = (h << 4) + static_cast<uint32_t>(c) * 13u;
  const uint32_t g = h & 0xF0000000u;
  if (g != 0)
    h = h ^ g ^ (g >> 24);
  return h;
}

} // namespace

uint32_t QEL::hash_pjw(const char *text) {
  uint32_t h = 0;
  for (const char *p = text; p != nullptr && *p != '\0'; ++p)
    h = pjw_step(h, static_cast<signed char>(*p));
  return h;
}

uint32_t QEL::hash_pjw(const char *text, size_t length) {
  uint32_t h = 0;
  for (size_t i = 0; text != nullptr && i < length; ++i)
    h = pjw_step(h, static_cast<signed char>(text[i]));
  return h;
}

uint32_t QEL::hash_pjw(const wchar_t *text) {
  uint32_t h = 0;
  for (const wchar_t *p = text; p != nullptr && *p != L'\0'; ++p)
    h = pjw_step(h, static_cast<int32_t>(*p));
  return h;
}

uint32_t QEL::hash_pjw(const wchar_t *text, size_t length) {
  uint32_t h = 0;
  for (size_t i = 0; text != nullptr && i < length; ++i)
    h = pjw_step(h, static_cast<int32_t>(text[i]));
  return h;
}

int QEL::get_temp_dir(char *buffer, size_t buffer_len) {
  const char *dir = std::getenv("TMPDIR");
  if (dir == nullptr)
    dir = "/tmp";
  // A slash of TMPDIR's own is kept: one more is harmless in a path.
  const size_t length = std::strlen(dir);
  if (buffer == nullptr || length + 2 > buffer_len)
    return -1;
  std::memcpy(buffer, dir, length);
  buffer[length] = '/';
  buffer[length + 1] = '\0';
  return 0;
}

const char *QEL::sock_error(int) {
  errno = EOPNOTSUPP;
  return nullptr;
}

int QEL::is_sock_error(int) {
  return 0;
}

char *QEL::timestamp(const QEL_Time_Value &time, char *buffer, size_t size,
                     bool first_digit) {
  // 26 characters and the NUL.
  if (buffer == nullptr || size < 27) {
    errno = EINVAL;
    return nullptr;
  }
  const QEL_Time_Value now =
      time == QEL_Time_Value::zero ? QEL_OS::gettimeofday() : time;
  // A negative value carries a negative usec; the calendar wants the
  // second before it and a positive fraction.
  time_t secs = now.sec();
  long usecs = now.usec();
  if (usecs < 0) {
    --secs;
    usecs += 1000000;
  }
  tm local;
  if (QEL_OS::localtime_r(&secs, &local) == nullptr)
    return nullptr;
  QEL_OS::snprintf(buffer, size, "%4.4d-%2.2d-%2.2d %2.2d:%2.2d:%2.2d.%06ld",
                   local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                   local.tm_hour, local.tm_min, local.tm_sec, usecs);
  buffer[size - 1] = '\0';
  return buffer + (first_digit ? 11 : 10);
}

char *QEL::timestamp(char *buffer, size_t size, bool first_digit) {
  return timestamp(QEL_Time_Value::zero, buffer, size, first_digit);
}

namespace {

// Characters one dump line takes: 16 * "xx " + the blank after the eighth
// byte + "  " + 16 characters + the newline.
constexpr size_t hexdump_line_len = 68;

// Formats one line of up to 16 bytes into `line` (hexdump_line_len bytes
// plus the NUL); missing bytes become blanks so every line is as wide.
void format_hexdump_line(const unsigned char *bytes, size_t count, char *line) {
  static const char digits[] = "0123456789abcdef";
  char *hex = line;
  char *text = line + 51; // after the hex column and its two blanks
  for (size_t i = 0; i < 16; ++i) {
    if (i < count) {
      *hex++ = digits[bytes[i] >> 4];
      *hex++ = digits[bytes[i] & 0xF];
      *text++ = std::isprint(bytes[i]) ? static_cast<char>(bytes[i]) : '.';
    } else {
      *hex++ = ' ';
      *hex++ = ' ';
      *text++ = ' ';
    }
    *hex++ = ' ';
    if (i == 7)
      *hex++ = ' ';
  }
  *hex++ = ' ';
  *hex++ = ' ';
  *text++ = '\n';
  *text = '\0';
}

} // namespace

size_t QEL::format_hexdump(const char *buffer, size_t length, char *text,
                           size_t text_size) {
  if (text == nullptr || text_size == 0)
    return 0;
  text[0] = '\0';
  if (buffer == nullptr)
    return 0;
  const size_t dumped = std::min(length, text_size / hexdump_line_len * 16);
  const unsigned char *bytes = reinterpret_cast<const unsigned char *>(buffer);
  char *out = text;
  size_t left = text_size;
  char line[hexdump_line_len + 1];
  for (size_t done = 0; done < dumped && left > 1; done += 16) {
    format_hexdump_line(bytes + done, std::min<size_t>(16, dumped - done),
                        line);
    const int n = QEL_OS::snprintf(out, left, "%s", line);
    // Cut output leaves the position at the NUL the print wrote last.
    const size_t used = n >= 0 && static_cast<size_t>(n) < left
                            ? static_cast<size_t>(n)
                            : left - 1;
    out += used;
    left -= used;
  }
  return dumped;
}

// --- Handles, processes, strings, numbers and the debug switch ----------

#include <atomic>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cwchar>
#include <fcntl.h>
#include <new>
#include <sys/resource.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include "qel/Handle_Set.h"
#include "qel/OS_Errno.h"
#include "qel/OS_NS_stdlib.h"
#include "qel/OS_NS_unistd.h"

namespace {

// What select() is given for a set: null when absent or empty. `bound`
// gets one more than its largest member, which is all a recount needs to
// look at afterwards.
fd_set *select_set(QEL_Handle_Set *set, int &bound) {
  if (set == nullptr)
    return nullptr;
  bound = set->max_set() + 1;
  return *set;
}

} // namespace

int QEL::select(int width, QEL_Handle_Set *readfds, QEL_Handle_Set *writefds,
                QEL_Handle_Set *exceptfds, const QEL_Time_Value *timeout) {
  timeval tv;
  if (timeout != nullptr)
    tv = *timeout;
  // select() reads and writes `width` bits of each set; ours have no more.
  width = std::min(width, static_cast<int>(QEL_Handle_Set::MAXSIZE));
  int bounds[3] = {0, 0, 0};
  fd_set *r = select_set(readfds, bounds[0]);
  fd_set *w = select_set(writefds, bounds[1]);
  fd_set *e = select_set(exceptfds, bounds[2]);
  const int result =
      ::select(width, r, w, e, timeout == nullptr ? nullptr : &tv);
  // A result of 0 has emptied the sets too; a failure leaves them alone.
  // Sets that were not passed (empty ones) keep their stale bits unread.
  if (result >= 0) {
    if (r != nullptr)
      readfds->sync(bounds[0]);
    if (w != nullptr)
      writefds->sync(bounds[1]);
    if (e != nullptr)
      exceptfds->sync(bounds[2]);
  }
  return result;
}

int QEL::select(int width, QEL_Handle_Set &readfds,
                const QEL_Time_Value *timeout) {
  return select(width, &readfds, nullptr, nullptr, timeout);
}

pid_t QEL::fork(const char *program_name, int avoid_zombies) {
  if (avoid_zombies == 0)
    return QEL_OS::fork(program_name);
  const pid_t pid = QEL_OS::fork(program_name);
  if (pid == 0) {
    // The middle process only forks and ends: _exit, since it is a copy of
    // the caller whose at-exit clean-up and buffered output are not its own.
    const pid_t grandchild = QEL_OS::fork(program_name);
    if (grandchild == 0)
      return 0;
    ::_exit(grandchild == -1 ? errno : 0);
  }
  if (pid == -1)
    return -1;
  int status = 0;
  if (QEL_OS::restart_on_eintr([&] { return ::waitpid(pid, &status, 0); }) ==
      -1)
    return -1;
  if (!WIFEXITED(status)) {
    errno = EINTR;
    return -1;
  }
  if (WEXITSTATUS(status) != 0) {
    errno = WEXITSTATUS(status);
    return -1;
  }
  return 1;
}

namespace {

// Handles 0, 1 and 2 of a daemon read and write nowhere.
void null_standard_handles() {
  const int fd = ::open("/dev/null", O_RDWR);
  if (fd == -1)
    return;
  for (int target = 0; target <= 2; ++target)
    if (fd != target)
      ::dup2(fd, target);
  if (fd > 2)
    ::close(fd);
}

} // namespace

int QEL::daemonize(const char *pathname, bool close_all_handles,
                   const char *program_name) {
  // Buffered output would otherwise be written by each copy of the process.
  std::fflush(nullptr);
  const pid_t pid = QEL_OS::fork(program_name);
  if (pid == -1)
    return -1;
  if (pid != 0)
    QEL_OS::exit(0);

  ::setsid();
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGHUP, &ignore, nullptr);
  // The session leader goes, so the daemon can never regain a terminal.
  // It leaves with _exit: its at-exit clean-up belongs to the caller.
  if (QEL_OS::fork(program_name) != 0)
    ::_exit(0);

  if (pathname != nullptr && ::chdir(pathname) == -1) {
    // Staying in the old directory is all that can be done.
  }
  ::umask(0);
  if (close_all_handles) {
    for (int fd = max_handles() - 1; fd >= 0; --fd)
      ::close(fd);
    null_standard_handles();
  }
  return 0;
}

int QEL::terminate_process(pid_t pid) {
  return ::kill(pid, SIGKILL);
}

int QEL::process_active(pid_t pid) {
  if (::kill(pid, 0) == 0)
    return 1;
  return errno == ESRCH ? 0 : -1;
}

const char *QEL::execname(const char *name) {
  return name;
}

int QEL::max_handles() {
  rlimit rl;
  if (::getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY)
    return rl.rlim_cur > static_cast<rlim_t>(INT_MAX)
               ? INT_MAX
               : static_cast<int>(rl.rlim_cur);
  const long open_max = ::sysconf(_SC_OPEN_MAX);
  return open_max > INT_MAX ? INT_MAX : static_cast<int>(open_max);
}

int QEL::set_handle_limit(int new_limit, int increase_limit_only) {
  const int current = max_handles();
  if (current == -1)
    return -1;
  rlimit rl;
  const bool known = ::getrlimit(RLIMIT_NOFILE, &rl) == 0;
  if (!known)
    rl.rlim_cur = rl.rlim_max = 0;
  if (new_limit < -1) {
    errno = EINVAL;
    return -1;
  }
  rlim_t limit = static_cast<rlim_t>(new_limit);
  if (new_limit == -1)
    limit = known ? rl.rlim_max : static_cast<rlim_t>(current);
  if (increase_limit_only != 0 && static_cast<rlim_t>(current) >= limit)
    return 0;
  rl.rlim_cur = limit;
  return ::setrlimit(RLIMIT_NOFILE, &rl);
}

bool QEL::out_of_handles(int error) {
  return error == EMFILE || error == ENFILE || error == ENOENT ||
         error == EINVAL || error == EOPNOTSUPP;
}

char *QEL::strenvdup(const char *text) {
  return QEL_OS::strenvdup(text);
}

const char *QEL::basename(const char *pathname, char delim) {
  if (pathname == nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  const char *last = std::strrchr(pathname, delim);
  return last == nullptr ? pathname : last + 1;
}

namespace {

constexpr size_t dirname_max = 4096;

} // namespace

const char *QEL::dirname(const char *pathname, char delim) {
  // One buffer per thread: callers on other threads cannot overwrite it.
  thread_local char result[dirname_max + 1];
  if (pathname == nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  const char *last = std::strrchr(pathname, delim);
  if (last == nullptr)
    return ".";
  const size_t length = static_cast<size_t>(last - pathname);
  // A cut directory would be a different one.
  if (length > dirname_max) {
    errno = ENAMETOOLONG;
    return nullptr;
  }
  std::memcpy(result, pathname, length);
  result[length] = '\0';
  return result;
}

namespace {

// A terminated copy of the first `length` characters of `text` in
// `buffer`, or null with ENOMEM when there is no buffer.
template <typename C>
C *terminated_copy(C *buffer, const C *text, size_t length) {
  if (buffer == nullptr) {
    errno = ENOMEM;
    return nullptr;
  }
  std::memcpy(buffer, text, length * sizeof(C));
  buffer[length] = C();
  return buffer;
}

template <typename C> size_t length_up_to(const C *text, size_t n) {
  size_t length = 0;
  while (length < n && text[length] != C())
    ++length;
  return length;
}

template <typename C> C *malloc_copy(const C *text, size_t n) {
  if (text == nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  const size_t length = length_up_to(text, n);
  return terminated_copy(
      static_cast<C *>(QEL_OS::malloc((length + 1) * sizeof(C))), text, length);
}

template <typename C> C *new_copy(const C *text, size_t n) {
  if (text == nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  const size_t length = length_up_to(text, n);
  return terminated_copy(new (std::nothrow) C[length + 1], text, length);
}

} // namespace

char *QEL::strndup(const char *text, size_t n) {
  return malloc_copy(text, n);
}

wchar_t *QEL::strndup(const wchar_t *text, size_t n) {
  return malloc_copy(text, n);
}

char *QEL::strnnew(const char *text, size_t n) {
  return new_copy(text, n);
}

wchar_t *QEL::strnnew(const wchar_t *text, size_t n) {
  return new_copy(text, n);
}

char *QEL::strnew(const char *text) {
  return text == nullptr ? nullptr : new_copy(text, std::strlen(text));
}

wchar_t *QEL::strnew(const wchar_t *text) {
  return text == nullptr ? nullptr : new_copy(text, std::wcslen(text));
}

const char *QEL::strend(const char *text) {
  return text == nullptr ? nullptr : text + std::strlen(text) + 1;
}

const wchar_t *QEL::strend(const wchar_t *text) {
  return text == nullptr ? nullptr : text + std::wcslen(text) + 1;
}

namespace {

inline bool same_char(char a, char b, bool case_sensitive) {
  if (case_sensitive)
    return a == b;
  return std::tolower(static_cast<unsigned char>(a)) ==
         std::tolower(static_cast<unsigned char>(b));
}

inline unsigned char fold(char c, bool case_sensitive) {
  const unsigned char u = static_cast<unsigned char>(c);
  return case_sensitive ? u : static_cast<unsigned char>(std::tolower(u));
}

// Whether `c` is in the class whose elements run from `begin` to `end`
// (the closing ']'). A range whose first end is not below its last stands
// for its two ends only.
bool in_class(char c, const char *begin, const char *end, bool case_sensitive) {
  const unsigned char x = fold(c, case_sensitive);
  for (const char *e = begin; e < end; ++e) {
    const unsigned char lo = fold(*e, case_sensitive);
    if (e + 2 < end && e[1] == '-') {
      const unsigned char hi = fold(e[2], case_sensitive);
      if (lo < hi ? lo <= x && x <= hi : x == lo || x == hi)
        return true;
      e += 2;
    } else if (x == lo) {
      return true;
    }
  }
  return false;
}

// Matches one pattern element at `p` against `c`; `next` gets the pattern
// position after the element.
bool match_one(char c, const char *p, const char *&next, bool case_sensitive,
               bool character_classes) {
  next = p + 1;
  if (*p == '?')
    return true;
  if (character_classes && *p == '[') {
    const bool negate = p[1] == '!';
    const char *begin = p + (negate ? 2 : 1);
    const char *end = std::strchr(begin, ']');
    if (end != nullptr) {
      next = end + 1;
      return in_class(c, begin, end, case_sensitive) != negate;
    }
    // Without its ']' the bracket is an ordinary character.
  }
  if (*p == '\\' && p[1] != '\0') {
    next = p + 2;
    return same_char(c, p[1], case_sensitive);
  }
  return same_char(c, *p, case_sensitive);
}

} // namespace

bool QEL::wild_match(const char *text, const char *pattern, bool case_sensitive,
                     bool character_classes) {
  if (text == pattern)
    return true;
  if (text == nullptr || pattern == nullptr)
    return false;
  const char *s = text;
  const char *p = pattern;
  // After the last run of stars: where the pattern restarts, and the text
  // position the current attempt at that star began from.
  const char *star_p = nullptr;
  const char *star_s = nullptr;
  while (*s != '\0') {
    if (*p == '*') {
      while (*p == '*')
        ++p;
      if (*p == '\0')
        return true;
      star_p = p;
      star_s = s;
      continue;
    }
    const char *next = nullptr;
    if (*p != '\0' &&
        match_one(*s, p, next, case_sensitive, character_classes)) {
      ++s;
      p = next;
      continue;
    }
    if (star_p == nullptr)
      return false;
    // Let the star take one character more than last time and try again;
    // resuming where the mismatch happened instead would miss matches such
    // as "aab" against "*ab".
    p = star_p;
    s = ++star_s;
  }
  while (*p == '*')
    ++p;
  return *p == '\0';
}

namespace {

constexpr uint16_t crc_ccitt_polynomial = 0x8408u;

constexpr std::array<uint16_t, 256> make_crc_ccitt_table() {
  std::array<uint16_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int bit = 0; bit < 8; ++bit)
      c = (c & 1u) ? (c >> 1) ^ crc_ccitt_polynomial : c >> 1;
    table[i] = static_cast<uint16_t>(c);
  }
  return table;
}

constexpr std::array<uint16_t, 256> crc_ccitt_table = make_crc_ccitt_table();

// Runs the (uncomplemented) 16-bit register over one buffer.
inline uint32_t crc_ccitt_update(uint32_t reg, const void *buffer,
                                 size_t length) {
  const unsigned char *p = static_cast<const unsigned char *>(buffer);
  for (size_t i = 0; i < length; ++i)
    reg = crc_ccitt_table[(reg ^ p[i]) & 0xFFu] ^ (reg >> 8);
  return reg;
}

inline uint16_t complement16(uint32_t value) {
  return static_cast<uint16_t>(~value & 0xFFFFu);
}

} // namespace

uint16_t QEL::crc_ccitt(const char *text) {
  if (text == nullptr)
    return 0;
  return crc_ccitt(text, std::strlen(text), 0);
}

uint16_t QEL::crc_ccitt(const void *buffer, size_t length, uint16_t crc) {
  if (buffer == nullptr)
    return crc;
  return complement16(crc_ccitt_update(complement16(crc), buffer, length));
}

uint16_t QEL::crc_ccitt(const iovec *iov, int count, uint16_t crc) {
  uint32_t reg = complement16(crc);
  for (int i = 0; iov != nullptr && i < count; ++i)
    if (iov[i].iov_base != nullptr)
      reg = crc_ccitt_update(reg, iov[i].iov_base, iov[i].iov_len);
  return complement16(reg);
}

namespace {

// Asked once; 4096 should the system not say.
size_t page_size() {
  static const size_t size = [] {
    const long ps = ::sysconf(_SC_PAGESIZE);
    return ps > 0 ? static_cast<size_t>(ps) : size_t{4096};
  }();
  return size;
}

} // namespace

size_t QEL::round_to_pagesize(size_t n) {
  const size_t ps = page_size();
  return (n + ps - 1) / ps * ps;
}

size_t QEL::round_to_allocation_granularity(size_t n) {
  return round_to_pagesize(n);
}

unsigned long QEL::gcd(unsigned long x, unsigned long y) {
  while (y != 0) {
    const unsigned long r = x % y;
    x = y;
    y = r;
  }
  return x;
}

unsigned long QEL::minimum_frame_size(unsigned long period1,
                                      unsigned long period2) {
  if (period1 == 0)
    return period2;
  if (period2 == 0)
    return period1;
  // Divided before multiplied: the product alone may not fit.
  return period1 / gcd(period1, period2) * period2;
}

unsigned long QEL::is_prime(unsigned long n, unsigned long min_factor,
                            unsigned long max_factor) {
  if (n <= 3)
    return 0;
  // 0 divides nothing; counting down the span avoids wrapping at the top.
  unsigned long factor = min_factor == 0 ? 1 : min_factor;
  if (factor > max_factor)
    return 0;
  for (unsigned long left = max_factor - factor;; --left, ++factor) {
    if (n % factor == 0)
      return factor;
    if (left == 0)
      return 0;
  }
}

namespace {

std::atomic<bool> debug_switch{false};

// QEL_DEBUG as it was at the first look.
bool debug_from_environment() {
  static const bool on = [] {
    const char *value = std::getenv("QEL_DEBUG");
    return value != nullptr && value[0] != '0';
  }();
  return on;
}

} // namespace

bool QEL::debug() {
  return debug_switch.load(std::memory_order_relaxed) ||
         debug_from_environment();
}

void QEL::debug(bool onoff) {
  debug_switch.store(onoff, std::memory_order_relaxed);
}

int QEL::major_version() {
  return 6;
}

int QEL::minor_version() {
  return 2;
}

int QEL::beta_version() {
  return 0;
}

const char *QEL::compiler_name() {
  return "g++";
}

int QEL::compiler_major_version() {
  return 4;
}

int QEL::compiler_minor_version() {
  return 8;
}

int QEL::compiler_beta_version() {
  return 0;
}

// --- End of handles, processes, strings, numbers and the debug switch ---
