/*
 * Makes and opens a named FIFO, then keeps its path and handle for the reading and writing classes
 * built on it.
 */
#include "qel/FIFO.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "qel/Log_Macros.h"
#include "qel/OS_NS_fcntl.h"
#include "qel/OS_NS_string.h"

QEL_FIFO::QEL_FIFO(const char *rendezvous, int flags, mode_t perms,
                   void *security) {
  if (open(rendezvous, flags, perms, security) == -1)
    QELIB_LOG(LM_ERROR, "%p\n", "QEL_FIFO");
}

int QEL_FIFO::open(const char *rendezvous, int flags, mode_t perms,
                   void *security) {
  if (rendezvous == nullptr) {
    errno = EINVAL;
    return -1;
  }
  QEL_OS::strsncpy(rendezvous_, rendezvous, sizeof rendezvous_);
  // EEXIST is accepted so that reader and writer may both pass O_CREAT and start in either order.
  if ((flags & O_CREAT) != 0 && ::mkfifo(rendezvous_, perms) == -1 &&
      errno != EEXIST)
    return -1;
  set_handle(QEL_OS::open(rendezvous_, flags, 0, security));
  return get_handle() == -1 ? -1 : 0;
}

int QEL_FIFO::close() {
  const int handle = get_handle();
  if (handle == -1)
    return 0;
  // The handle is forgotten before the close, so a repeated call returns 0 and cannot close a
  // number the system has since given to another file.
  set_handle(-1);
  return ::close(handle);
}
