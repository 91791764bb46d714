#ifndef QEL_HANDLE_PROPERTY_H
#define QEL_HANDLE_PROPERTY_H

#include <atomic>
#include <sys/types.h>

// What enable() and disable() of the one-handle bases (QEL_IPC_SAP,
// QEL_IO_SAP) do: switches one property of `handle` on or off. Codes: -1 or
// SIGIO signal-driven I/O, -2 or SIGURG urgent-data ownership, -3
// close-on-exec (only when `close_on_exec_code` is set), O_NONBLOCK. The
// process that takes signal ownership is recorded in `owner`. 0, or -1 when
// a system call failed; an unknown code gives -1 with errno untouched.
int qel_handle_property(int handle, int value, bool on, bool close_on_exec_code,
                        std::atomic<pid_t> &owner);

#endif
