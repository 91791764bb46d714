#ifndef QEL_QEL_H
#define QEL_QEL_H

// Small framework utilities that belong to no class.

#include <cstddef>
#include <cstdint>
#include <sys/uio.h>

class QEL_Time_Value;

namespace QEL {

// CRC-32 (ISO-HDLC / IEEE 802.3: reflected polynomial 0xEDB88320). Every form
// continues from a previous result `crc` (0 to start), so a message may be
// checksummed in pieces: crc32(b, lb, crc32(a, la)) == crc32(a + b).

// The characters before the NUL, starting from 0; a null text gives 0.
uint32_t crc32(const char *text);
uint32_t crc32(const void *buffer, size_t length, uint32_t crc = 0);
// All `count` vectors in order, as if they were one buffer.
uint32_t crc32(const iovec *iov, int count, uint32_t crc = 0);

// Counted explicit initialisation of the framework for applications: init
// counts up and initialises the object manager; fini counts down and
// finalises it when the count reaches 0. fini returns 1 while the count stays
// above 0 and -1 when it is already 0.
int init();
int fini();

// Writes the temporary directory ($TMPDIR, else "/tmp") and one '/' into
// `buffer`; -1 without writing anything (errno untouched) when that and the
// NUL do not fit in `buffer_len`.
int get_temp_dir(char *buffer, size_t buffer_len);

// P. J. Weinberger's hash over the characters of a text (up to the NUL), or
// over `length` bytes.
uint32_t hash_pjw(const char *text);
uint32_t hash_pjw(const char *text, size_t length);
uint32_t hash_pjw(const wchar_t *text);
uint32_t hash_pjw(const wchar_t *text, size_t length);

// Socket error texts: this platform has none of its own, so sock_error
// gives null with EOPNOTSUPP and is_sock_error 0.
const char *sock_error(int error);
int is_sock_error(int error);

// "YYYY-MM-DD hh:mm:ss.uuuuuu" of `time` (of now when it equals
// QEL_Time_Value::zero) in local time; a size below 27 fails with EINVAL.
// Returns the buffer plus 10 (the blank before the time of day), or plus 11
// (its first digit) with `first_digit`; null on failure.
char *timestamp(const QEL_Time_Value &time, char *buffer, size_t size,
                bool first_digit = false);
char *timestamp(char *buffer, size_t size, bool first_digit = false);

// Dumps at most (text_size / 68) * 16 bytes of `buffer`, 16 per line, as hex
// and printable text into `text`; returns the number of bytes dumped.
size_t format_hexdump(const char *buffer, size_t length, char *text,
                      size_t text_size);

} // namespace QEL

#endif
