#ifndef QEL_VARIADIC_IO_H
#define QEL_VARIADIC_IO_H

// The gather and scatter transfers of the I/O wrappers: `count` is the
// number of arguments after it, read as (buffer, length) pairs and moved
// with one vector call.

#include <cstdarg>
#include <cstddef>
#include <sys/types.h>
#include <sys/uio.h>

namespace QEL {

using vector_call = ssize_t (*)(int, const iovec *, int);

// -1 with EINVAL for more pairs than one call takes.
ssize_t transfer_pairs(int handle, size_t count, va_list args,
                       vector_call call);

} // namespace QEL

#endif
