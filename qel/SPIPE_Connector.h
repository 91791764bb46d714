#ifndef QEL_SPIPE_CONNECTOR_H
#define QEL_SPIPE_CONNECTOR_H

#include <fcntl.h>
#include <sys/types.h>

#include "qel/SPIPE_Addr.h"

class QEL_SPIPE_Stream;
class QEL_Time_Value;

// Opens a rendezvous point (a FIFO or another file the path names) into a
// stream; holds no state.
class QEL_SPIPE_Connector {
public:
  QEL_SPIPE_Connector() = default;
  // connect() with these arguments; a failure of a timed connect other
  // than ETIME or EWOULDBLOCK is logged.
  QEL_SPIPE_Connector(QEL_SPIPE_Stream &new_stream,
                      const QEL_SPIPE_Addr &remote_sap,
                      QEL_Time_Value *timeout = nullptr,
                      const QEL_Addr &local_sap = QEL_Addr::sap_any,
                      int reuse_addr = 0, int flags = O_RDWR, mode_t perms = 0,
                      void *security = nullptr, int pipe_mode = 0);

  // Opens the remote path with QEL::handle_timed_open (O_CREAT taken out
  // of `flags`), then stores the handle and the remote address in the
  // stream. 0, or -1 with the open's errno.
  int connect(QEL_SPIPE_Stream &new_stream, const QEL_SPIPE_Addr &remote_sap,
              QEL_Time_Value *timeout = nullptr,
              const QEL_Addr &local_sap = QEL_Addr::sap_any, int reuse_addr = 0,
              int flags = O_RDWR, mode_t perms = 0, void *security = nullptr,
              int pipe_mode = 0) const;
};

#endif
