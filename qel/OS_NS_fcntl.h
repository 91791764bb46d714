#ifndef QEL_OS_NS_FCNTL_H
#define QEL_OS_NS_FCNTL_H

#include <fcntl.h>
#include <sys/types.h>

namespace QEL_OS {

// Opens a file: the handle, or -1 with errno. The security attributes have
// no meaning on this platform and are ignored.
int open(const char *path, int flags, mode_t perms = 0644,
         void *security = nullptr);
// A wide path is narrowed character by character (each keeps its low
// byte); -1 with ENOMEM when the narrow copy cannot be made.
int open(const wchar_t *path, int flags, mode_t perms = 0644,
         void *security = nullptr);

} // namespace QEL_OS

#endif
