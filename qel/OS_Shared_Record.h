#ifndef QEL_OS_SHARED_RECORD_H
#define QEL_OS_SHARED_RECORD_H

// A fixed-size record kept in a file and mapped by every process that opens
// the same name: the record of a process-shared event, the native mutex of a
// process-shared QEL_Mutex.

#include <cstddef>
#include <sys/types.h>

namespace QEL_OS {

// Makes a fresh record ready for use: 0, or -1 with errno and nothing left
// to undo.
typedef int (*Shared_Record_Init)(void *record, void *context);
// Undoes a successful Shared_Record_Init.
typedef void (*Shared_Record_Fini)(void *record, void *context);

// Maps the `size`-byte record of file `name` shared. When the file does not
// exist the record is built in a temporary file beside it (mode `mode`),
// made ready by `init` and only then published under `name` with link(), so
// no process ever maps a record that is not ready; a creator that loses the
// race to another undoes its record with `fini` and maps the winner's.
// `created` tells which of the two this process became. An existing file
// that is not a regular file of at least `size` bytes is refused (EINVAL):
// mapping it would fault on first use. Returns the record, or null with
// errno set. The caller unmaps it with munmap(record, size).
void *map_shared_record(const char *name, size_t size, mode_t mode,
                        Shared_Record_Init init, Shared_Record_Fini fini,
                        void *context, bool &created);

} // namespace QEL_OS

#endif
