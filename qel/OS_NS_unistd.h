#ifndef QEL_OS_NS_UNISTD_H
#define QEL_OS_NS_UNISTD_H

namespace QEL_OS {

// Configured processors; -1 with errno when the system cannot tell.
long num_processors();
// Processors online now; -1 with errno when the system cannot tell.
long num_processors_online();

} // namespace QEL_OS

// --- Command lines and argument vectors ---------------------------------

namespace QEL_OS {

// Splits a command line into `argc` arguments at white space outside
// quotes. A single- or double-quoted part keeps its white space and loses
// its quotes; inside it a backslash before the closing quote character
// stands for that quote. Quoted and unquoted pieces join into one
// argument. A '#' as the first character makes the line a comment (no
// arguments); an argument whose quote is never closed is dropped with
// everything after it. With `substitute_env_args` each argument is
// expanded as by strenvdup. `argv` is a new[] array (for delete[]) of
// `argc` malloc'd strings (for free) and a null. 0, or -1 with EINVAL
// (null `buf`) or ENOMEM, `argc` 0 and `argv` null.
int string_to_argv(const char *buf, int &argc, char **&argv,
                   bool substitute_env_args = true);

// Joins the first `argc` arguments (fewer when a null comes first), each
// followed by one blank, into a new[] array (for delete[]) in `buf`. With
// `substitute_env_args` an argument holding '$' is expanded as by
// strenvdup. With `quote_args` an empty argument, or one holding a blank,
// tab or newline, is put in double quotes with a backslash before each
// double quote inside it. Returns the number of arguments joined; 0 with
// `buf` null when there is nothing to join, or with ENOMEM.
int argv_to_string(int argc, const char *const *argv, char *&buf,
                   bool substitute_env_args = true, bool quote_args = false);
// The same for a vector that ends with a null.
int argv_to_string(const char *const *argv, char *&buf,
                   bool substitute_env_args = true, bool quote_args = false);

} // namespace QEL_OS

// --- End of command lines and argument vectors --------------------------

// --- Exact transfers, host name, processes and positioned I/O ----------

#include <cstddef>
#include <sys/types.h>
#include <sys/utsname.h>

namespace QEL_OS {

// Reads (writes) until `len` bytes moved: returns `len`, or the 0 or -1 of
// the call that ended the loop early (end of file, error, also EINTR: an
// interrupted call is not retried). `bytes_transferred`, when given, holds
// the bytes moved in either case.
ssize_t read_n(int handle, void *buf, size_t len,
               size_t *bytes_transferred = nullptr);
ssize_t write_n(int handle, const void *buf, size_t len,
                size_t *bytes_transferred = nullptr);

// This machine's node name, cut to `maxnamelen` - 1 characters and
// terminated; -1 with errno when it cannot be read, EINVAL for a null
// buffer.
int hostname(char *name, size_t maxnamelen);

// The name is accepted for other platforms' sake and ignored.
pid_t fork(const char *program_name = "<unknown>");
// Runs argv[0] with `argv` in a new process; the child that cannot start
// it ends at once with errno as its exit status. The child's id, or -1
// with errno (EINVAL for an empty argv).
pid_t fork_exec(char *argv[]);
// Not supported: -1 with EOPNOTSUPP.
int execl(const char *path, const char *arg0, ...);
int execle(const char *path, const char *arg0, ...);
int execlp(const char *file, const char *arg0, ...);

// The system calls.
ssize_t pread(int handle, void *buf, size_t nbytes, off_t offset);
ssize_t pwrite(int handle, const void *buf, size_t nbytes, off_t offset);
int uname(struct utsname *name);

} // namespace QEL_OS

// --- End of exact transfers, host name, processes and positioned I/O ---

#endif
