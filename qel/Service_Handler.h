#ifndef QEL_SERVICE_HANDLER_H
#define QEL_SERVICE_HANDLER_H

// A completion handler for a connection: hooks an application calls when
// it takes over a new connection (its handle and first data, its
// addresses, its act). Nothing in the library calls them; each does
// nothing unless overridden.

#include "qel/Handler.h"

class QEL_INET_Addr;

class QEL_Service_Handler : public QEL_Handler {
public:
  QEL_Service_Handler() = default;
  ~QEL_Service_Handler() override = default;

  virtual void open(int new_handle, QEL_Message_Block &message_block);
  virtual void addresses(const QEL_INET_Addr &remote_address,
                         const QEL_INET_Addr &local_address);
  virtual void act(const void *act);
};

#endif
