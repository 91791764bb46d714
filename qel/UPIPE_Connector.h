#ifndef QEL_UPIPE_CONNECTOR_H
#define QEL_UPIPE_CONNECTOR_H

#include <fcntl.h>
#include <sys/types.h>

#include "qel/SPIPE_Addr.h"

class QEL_UPIPE_Stream;
class QEL_Time_Value;

// Connecting message pipes needs a rendezvous this platform does not have:
// the rendezvous point is opened, then the connect fails.
class QEL_UPIPE_Connector {
public:
  QEL_UPIPE_Connector() = default;

  // Opens the rendezvous path with QEL::handle_timed_open (`flags` as
  // given): -1 with the open's errno when that fails, else the handle is
  // closed again and the result is -1 with EOPNOTSUPP. The stream is left
  // as it was.
  int connect(QEL_UPIPE_Stream &new_stream, const QEL_SPIPE_Addr &addr,
              QEL_Time_Value *timeout = nullptr,
              const QEL_Addr &local_sap = QEL_Addr::sap_any, int reuse_addr = 0,
              int flags = O_RDWR, mode_t perms = 0) const;
};

#endif
