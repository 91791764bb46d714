#ifndef QEL_CONNECTOR_BASE_H
#define QEL_CONNECTOR_BASE_H

#include "qel/Unbounded_Set_Ex.h"

// What a pending connect needs of the connector that started it: a way to
// finish a connect that succeeded, and the set of handles still pending.
template <class SVC_HANDLER> class QEL_Connector_Base {
public:
  virtual ~QEL_Connector_Base() = default;

  // Gives the connected handle to the handler and activates it; a handler
  // that cannot be activated is closed.
  virtual void initialize_svc_handler(int handle, SVC_HANDLER *sh) = 0;
  // The handles of non-blocking connects not completed yet; changed only
  // under the reactor's lock.
  virtual QEL_Unbounded_Set<int> &non_blocking_handles() = 0;
};

#endif // QEL_CONNECTOR_BASE_H
