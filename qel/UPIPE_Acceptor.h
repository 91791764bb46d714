#ifndef QEL_UPIPE_ACCEPTOR_H
#define QEL_UPIPE_ACCEPTOR_H

#include "qel/SPIPE_Acceptor.h"

class QEL_UPIPE_Stream;
class QEL_Time_Value;

// Accepting message pipes needs a rendezvous this platform does not have:
// opening and accepting fail with EOPNOTSUPP.
class QEL_UPIPE_Acceptor : public QEL_SPIPE_Acceptor {
public:
  QEL_UPIPE_Acceptor() = default;
  // open() with these arguments; its failure is logged.
  explicit QEL_UPIPE_Acceptor(const QEL_SPIPE_Addr &local_sap,
                              int reuse_addr = 1);

  // Stores the address; -1 with EOPNOTSUPP, no handle.
  int open(const QEL_SPIPE_Addr &local_sap, int reuse_addr = 1);
  // -1 with EOPNOTSUPP.
  int accept(QEL_UPIPE_Stream &new_stream,
             QEL_SPIPE_Addr *remote_addr = nullptr,
             QEL_Time_Value *timeout = nullptr, bool restart = true,
             bool reset_new_handle = false);
  int close();
};

#endif
