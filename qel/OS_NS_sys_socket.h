#ifndef QEL_OS_NS_SYS_SOCKET_H
#define QEL_OS_NS_SYS_SOCKET_H

// The socket calls that take quality-of-service parameters. This platform
// has no quality-of-service sockets: the parameters are ignored where the
// plain call does the work, and the calls that exist only for them fail
// with EOPNOTSUPP.

#include <cstddef>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/uio.h>

#include "qel/OS_QoS.h"

namespace QEL_OS {

// Plain accept; `addrlen` (in and out) may be null together with `addr`.
// -1 with EINVAL for a negative length.
int accept(int handle, struct sockaddr *addr, int *addrlen,
           const QEL_Accept_QoS_Params &qos_params);
// Plain connect.
int connect(int handle, const struct sockaddr *addr, int addrlen,
            const QEL_QoS_Params &qos_params);

// Not supported: -1 with EOPNOTSUPP.
int join_leaf(int socket, const struct sockaddr *name, int namelen,
              const QEL_QoS_Params &qos_params);
int ioctl(int socket, unsigned long io_control_code, void *in_buffer,
          unsigned long in_buffer_size, void *out_buffer,
          unsigned long out_buffer_size, unsigned long *bytes_returned,
          void *overlapped, void *completion_func);
int ioctl(int socket, unsigned long io_control_code, QEL_QoS &qos,
          unsigned long *bytes_returned, void *buffer = nullptr,
          unsigned long buffer_size = 0, void *overlapped = nullptr,
          void *completion_func = nullptr);

// Nothing to start or stop on this platform: 0.
int socket_init(int version_high = 1, int version_low = 1);
int socket_fini();

// Not supported: -1 with EOPNOTSUPP.
ssize_t sendv_partial_i(int handle, const iovec *iov, int n);
ssize_t send_partial_i(int handle, const char *buf, size_t len, int flags);

} // namespace QEL_OS

#endif
