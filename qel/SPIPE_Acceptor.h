#ifndef QEL_SPIPE_ACCEPTOR_H
#define QEL_SPIPE_ACCEPTOR_H

#include <sys/types.h>

#include "qel/SPIPE.h"

class QEL_SPIPE_Stream;
class QEL_Time_Value;

// Accepting on a rendezvous point is not available on this platform: the
// operations fail with EOPNOTSUPP.
class QEL_SPIPE_Acceptor : public QEL_SPIPE {
public:
  QEL_SPIPE_Acceptor() = default;
  // open() with these arguments; its failure is logged.
  QEL_SPIPE_Acceptor(const QEL_SPIPE_Addr &local_sap, int reuse_addr = 1,
                     mode_t perms = 0644, void *security = nullptr,
                     int pipe_mode = 0);

  // Stores the address; -1 with EOPNOTSUPP, no handle.
  int open(const QEL_SPIPE_Addr &local_sap, int reuse_addr = 1,
           mode_t perms = 0644, void *security = nullptr, int pipe_mode = 0);
  // -1 with EOPNOTSUPP.
  int accept(QEL_SPIPE_Stream &new_stream,
             QEL_SPIPE_Addr *remote_addr = nullptr,
             QEL_Time_Value *timeout = nullptr, bool restart = true,
             bool reset_new_handle = false);
  int close();
  // close(); 0.
  int remove();
};

#endif
