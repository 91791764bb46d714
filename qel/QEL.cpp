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
