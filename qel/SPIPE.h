#ifndef QEL_SPIPE_H
#define QEL_SPIPE_H

#include "qel/IPC_SAP.h"
#include "qel/SPIPE_Addr.h"

// The base of the rendezvous-pipe wrappers: a handle and the local
// rendezvous address.
class QEL_SPIPE : public QEL_IPC_SAP {
public:
  // Closes an open handle (close's result, the handle -1 afterwards); 0
  // when there is none.
  int close();
  // close(), then the rendezvous point goes from the file system: -1 when
  // either failed.
  int remove();
  int get_local_addr(QEL_SPIPE_Addr &addr) const;

protected:
  QEL_SPIPE() = default;

  QEL_SPIPE_Addr local_addr_;
};

#endif
