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

// A 32-bit hash of an address, from all its bits: the low bits of objects'
// addresses alike (they lie 8 or 16 octets apart) would make a poor one.
inline uint32_t hash_address(const void *address) {
  uint64_t x = reinterpret_cast<uintptr_t>(address);
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdULL;
  x ^= x >> 33;
  x *= 0xc4ceb9fe1a85ec53ULL;
  x ^= x >> 33;
  return static_cast<uint32_t>(x);
}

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

// ---- Transfers over handles (QEL_IO.cpp) ---------------------------------
//
// Time-outs are relative; null waits without limit, QEL_Time_Value::zero
// polls. An expired time-out fails with ETIME. Exact-length transfers return
// the total moved (2147483647 when larger), 0 when the peer closed first, or
// -1 with errno, and keep the number of bytes moved so far in `transferred`
// when it is not null. A timed transfer puts the handle into non-blocking
// mode for the call and restores its previous mode on every path, errno
// kept; the untimed ones leave the mode alone.

#include <sys/types.h>

struct msghdr;
struct sockaddr;
class QEL_Message_Block;

namespace QEL {

// Waits with poll for the handle to be readable (`read_ready`) and/or
// writable (`write_ready`); `exception_ready` is not used. 1 when ready (or
// when poll reports an error or hang-up on it), -1 with ETIME when the
// time-out expired, -1 with poll's errno on failure and EINVAL for a
// negative handle.
int handle_ready(int handle, const QEL_Time_Value *timeout, int read_ready,
                 int write_ready, int exception_ready);

// Stores the handle's status flags in `saved_flags` and makes it
// non-blocking when it is not yet: set_flags' result then, else the flags.
int record_and_set_non_blocking_mode(int handle, int &saved_flags);
// Makes the handle blocking again when `saved_flags` say it was; errno kept.
void restore_non_blocking_mode(int handle, int saved_flags);
// handle_ready for reading (writing), then, unless that failed,
// record_and_set_non_blocking_mode; handle_ready's result.
int enter_recv_timedwait(int handle, const QEL_Time_Value *timeout,
                         int &saved_flags);
int enter_send_timedwait(int handle, const QEL_Time_Value *timeout,
                         int &saved_flags);

// One system call each (recv, read, recvmsg, recvfrom, readv; send, write,
// sendmsg, sendto, writev): at once without a time-out, in the handle's own
// mode; with one, after waiting for readiness (-1 with ETIME and the mode
// unchanged when it expires) and in non-blocking mode.
//
// No send raises SIGPIPE on a socket: a peer that closed its end makes it
// fail with EPIPE (MSG_NOSIGNAL; the forms without flags send with it
// rather than write, see qel/Send_No_Signal.h). writev_n and write_n are
// plain writes for any handle.
ssize_t recv(int handle, void *buffer, size_t length, int flags,
             const QEL_Time_Value *timeout = nullptr);
ssize_t recv(int handle, void *buffer, size_t length,
             const QEL_Time_Value *timeout = nullptr);
ssize_t recvmsg(int handle, msghdr *message, int flags,
                const QEL_Time_Value *timeout = nullptr);
ssize_t recvfrom(int handle, void *buffer, size_t length, int flags,
                 sockaddr *address, int *address_length,
                 const QEL_Time_Value *timeout = nullptr);
ssize_t recvv(int handle, iovec *vector, int count,
              const QEL_Time_Value *timeout = nullptr);
ssize_t send(int handle, const void *buffer, size_t length, int flags,
             const QEL_Time_Value *timeout = nullptr);
ssize_t send(int handle, const void *buffer, size_t length,
             const QEL_Time_Value *timeout = nullptr);
ssize_t sendmsg(int handle, const msghdr *message, int flags,
                const QEL_Time_Value *timeout = nullptr);
ssize_t sendto(int handle, const void *buffer, size_t length, int flags,
               const sockaddr *address, int address_length,
               const QEL_Time_Value *timeout = nullptr);
ssize_t sendv(int handle, const iovec *vector, int count,
              const QEL_Time_Value *timeout = nullptr);

// `count` / 2 pairs (char pointer, size_t length) follow the count; they are
// scattered (gathered) with one readv (writev).
ssize_t recv(int handle, size_t count, ...);
ssize_t send(int handle, size_t count, ...);

// Exact-length transfers: timed when a time-out is given. The vector forms
// consume the caller's array in place: completed entries are passed over and
// the first partly moved entry is advanced by what it got.
ssize_t recv_n(int handle, void *buffer, size_t length, int flags,
               const QEL_Time_Value *timeout = nullptr,
               size_t *transferred = nullptr);
ssize_t recv_n(int handle, void *buffer, size_t length,
               const QEL_Time_Value *timeout = nullptr,
               size_t *transferred = nullptr);
ssize_t recvv_n(int handle, iovec *vector, int count,
                const QEL_Time_Value *timeout = nullptr,
                size_t *transferred = nullptr);
ssize_t send_n(int handle, const void *buffer, size_t length, int flags,
               const QEL_Time_Value *timeout = nullptr,
               size_t *transferred = nullptr);
ssize_t send_n(int handle, const void *buffer, size_t length,
               const QEL_Time_Value *timeout = nullptr,
               size_t *transferred = nullptr);
ssize_t sendv_n(int handle, iovec *vector, int count,
                const QEL_Time_Value *timeout = nullptr,
                size_t *transferred = nullptr);

// The loops behind them. Untimed: a call that would block (EAGAIN; for sends
// also ENOBUFS) waits for readiness without limit and is repeated, the mode
// is left alone. Timed: non-blocking for the call, each such wait limited by
// the whole time-out. EINTR ends the loop with -1.
ssize_t recv_n_i(int handle, void *buffer, size_t length, int flags,
                 size_t *transferred);
ssize_t recv_n_i(int handle, void *buffer, size_t length, size_t *transferred);
ssize_t recvv_n_i(int handle, iovec *vector, int count, size_t *transferred);
ssize_t send_n_i(int handle, const void *buffer, size_t length, int flags,
                 size_t *transferred);
ssize_t send_n_i(int handle, const void *buffer, size_t length,
                 size_t *transferred);
ssize_t sendv_n_i(int handle, iovec *vector, int count, size_t *transferred);
ssize_t recv_n_i(int handle, void *buffer, size_t length, int flags,
                 const QEL_Time_Value *timeout, size_t *transferred);
ssize_t recv_n_i(int handle, void *buffer, size_t length,
                 const QEL_Time_Value *timeout, size_t *transferred);
ssize_t recvv_n_i(int handle, iovec *vector, int count,
                  const QEL_Time_Value *timeout, size_t *transferred);
ssize_t send_n_i(int handle, const void *buffer, size_t length, int flags,
                 const QEL_Time_Value *timeout, size_t *transferred);
ssize_t send_n_i(int handle, const void *buffer, size_t length,
                 const QEL_Time_Value *timeout, size_t *transferred);
ssize_t sendv_n_i(int handle, iovec *vector, int count,
                  const QEL_Time_Value *timeout, size_t *transferred);

// The vector loop without any waiting: a call giving 0 or -1 ends it so.
ssize_t readv_n(int handle, iovec *vector, int count,
                size_t *transferred = nullptr);
ssize_t writev_n(int handle, iovec *vector, int count,
                 size_t *transferred = nullptr);

// Message-block chains: every message (next links) and each of its
// continuation blocks gives the bytes between its read and write positions,
// empty blocks skipped; they move in batches of at most 1024 vectors, and a
// batch giving 0 or -1 ends the transfer so. The blocks' positions are not
// changed: recv_n fills the [read, write) ranges the caller laid out.
// write_n uses writev_n, recv_n and send_n the (timed) exact-length loops.
ssize_t write_n(int handle, const QEL_Message_Block *message_block,
                size_t *transferred = nullptr);
ssize_t recv_n(int handle, QEL_Message_Block *message_block,
               const QEL_Time_Value *timeout = nullptr,
               size_t *transferred = nullptr);
ssize_t send_n(int handle, const QEL_Message_Block *message_block,
               const QEL_Time_Value *timeout = nullptr,
               size_t *transferred = nullptr);

// Waits for a non-blocking connect to finish: the handle once it is
// connected, -1 with the connect's error when it failed, ETIME when the
// time-out expired. With `is_tli` the pending error is read only when the
// handle is readable but not writable.
int handle_timed_complete(int handle, const QEL_Time_Value *timeout,
                          int is_tli = 0);
// Waits for a listener to be readable: 0 when it is; -1 with ETIMEDOUT when
// the time-out expired (EAGAIN for a zero time-out). With `restart` a wait
// interrupted by a signal starts again.
int handle_timed_accept(int listener, const QEL_Time_Value *timeout,
                        bool restart);

} // namespace QEL

// ---- end of transfers over handles ---------------------------------------

// --- Handles, processes, strings, numbers and the debug switch ----------

#include <sys/types.h>

class QEL_Handle_Set;

namespace QEL {

// File status flags (fcntl F_GETFL/F_SETFL): `flags` or-ed in, or taken
// out; O_NONBLOCK makes a handle non-blocking. 0, or -1 with errno.
int set_flags(int handle, int flags);
int clr_flags(int handle, int flags);

// select() over handle sets: a set that is null or empty goes to select()
// as null. A null time-out (relative) waits without limit. The width is
// capped at QEL_Handle_Set::MAXSIZE, the room the sets have. Every set
// passed is recounted afterwards unless select() failed (a result of 0
// leaves it empty). select()'s result.
int select(int width, QEL_Handle_Set *readfds, QEL_Handle_Set *writefds,
           QEL_Handle_Set *exceptfds, const QEL_Time_Value *timeout = nullptr);
int select(int width, QEL_Handle_Set &readfds,
           const QEL_Time_Value *timeout = nullptr);

// A new process. With `avoid_zombies` the child forks again and ends at
// once: the caller gets 1 once that child has been collected (or -1, with
// errno EINTR when a signal ended it, else its fork's errno), and the
// grandchild, which nobody needs to wait for, gets 0.
pid_t fork(const char *program_name = "<unknown>", int avoid_zombies = 0);

// Turns the caller into a daemon: it forks and the calling process exits
// with 0 (QEL_OS::exit); the child starts a new session, ignores SIGHUP
// and forks again, and the grandchild changes to `pathname` (when given),
// clears its file-creation mask and, with `close_all_handles`, closes
// every handle and puts "/dev/null" on 0, 1 and 2. Output buffered in
// standard streams is written before the first fork, so it appears once.
// 0 in the daemon; -1 with errno when the first fork fails.
int daemonize(const char *pathname = "/", bool close_all_handles = true,
              const char *program_name = "<unknown>");

// kill(pid, SIGKILL).
int terminate_process(pid_t pid);
// 1 when the process exists, 0 when it does not (ESRCH), -1 on any other
// failure.
int process_active(pid_t pid);
// `name` unchanged.
const char *execname(const char *name);

// The soft limit on open handles (RLIMIT_NOFILE), or sysconf(_SC_OPEN_MAX)
// when there is none; -1 with errno when neither can be read.
int max_handles();
// Sets the soft limit on open handles; -1 means the hard limit. With
// `increase_limit_only` a limit not above the current one changes nothing
// and gives 0. setrlimit's result; -1 with EINVAL for a limit below -1.
int set_handle_limit(int new_limit = -1, int increase_limit_only = 0);
// Whether `error` means that the process ran out of handles (EMFILE,
// ENFILE, and the ENOENT, EINVAL and EOPNOTSUPP some systems report then).
bool out_of_handles(int error);

// A copy (for free) of `text` with its first "$NAME" replaced by that
// environment variable's value, as QEL_OS::strenvdup.
char *strenvdup(const char *text);
// The text after the last `delim`, or the whole path when there is none;
// a pointer into `pathname`. Null with EINVAL for a null path.
const char *basename(const char *pathname, char delim = '/');
// The text before the last `delim`, or "." when there is none, in a buffer
// of the calling thread that the thread's next call overwrites. Null with
// ENAMETOOLONG when that text is longer than 4096 characters, with EINVAL
// for a null path.
const char *dirname(const char *pathname, char delim = '/');

// Copies of at most `n` characters (fewer when the text ends first), NUL
// terminated: strndup's from QEL_OS::malloc (for free), strnnew's from
// new[] (for delete[]). strnew copies the whole text with new[]; a null
// text gives null. Null with ENOMEM when the memory cannot be had, with
// EINVAL for a null text (strndup, strnnew).
char *strndup(const char *text, size_t n);
wchar_t *strndup(const wchar_t *text, size_t n);
char *strnnew(const char *text, size_t n);
wchar_t *strnnew(const wchar_t *text, size_t n);
char *strnew(const char *text);
wchar_t *strnew(const wchar_t *text);
// Just past the terminating NUL; null for a null text.
const char *strend(const char *text);
const wchar_t *strend(const wchar_t *text);
// The lower-case hexadecimal digit of the low 4 bits of `n`. Inline: hex
// encoders call it once per digit.
inline char nibble2hex(size_t n) {
  return "0123456789abcdef"[n & 0xF];
}

// Whether `text` matches `pattern`: '?' matches any one character, '*' any
// run of characters, a backslash makes the next pattern character literal.
// With `character_classes`, "[...]" matches one character of the class
// (elements are characters and ranges such as a-z; a leading '!' negates;
// a '-' just before the ']' is literal). Without `case_sensitive`
// characters are compared in lower case. False when either is null.
bool wild_match(const char *text, const char *pattern,
                bool case_sensitive = true, bool character_classes = false);

// CRC-16/X-25 (the CCITT polynomial, reflected: 0x8408; register started
// at the complement of `crc`, result complemented). The forms continue
// from a previous result as crc32 does: 0 to start.
uint16_t crc_ccitt(const char *text);
uint16_t crc_ccitt(const void *buffer, size_t length, uint16_t crc = 0);
uint16_t crc_ccitt(const iovec *iov, int count, uint16_t crc = 0);

// `n` rounded up to a multiple of the page size (both forms: this platform
// allocates in pages).
size_t round_to_pagesize(size_t n);
size_t round_to_allocation_granularity(size_t n);

// Greatest common divisor; gcd(x, 0) is x.
unsigned long gcd(unsigned long x, unsigned long y);
// The least common multiple of two periods; the other one when either
// is 0.
unsigned long minimum_frame_size(unsigned long period1, unsigned long period2);
// 0 for `n` up to 3; otherwise the first factor from `min_factor` to
// `max_factor` (both included; 0 is passed over) that divides `n`, or 0
// when none does.
unsigned long is_prime(unsigned long n, unsigned long min_factor,
                       unsigned long max_factor);

// The framework's debug switch: on after debug(true), or when the
// environment variable QEL_DEBUG (read on the first call) is set and does
// not start with '0'.
bool debug();
void debug(bool onoff);

// The framework's version and the compiler it claims.
int major_version();
int minor_version();
int beta_version();
const char *compiler_name();
int compiler_major_version();
int compiler_minor_version();
int compiler_beta_version();

} // namespace QEL

// --- End of handles, processes, strings, numbers and the debug switch ---

#endif
