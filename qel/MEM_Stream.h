#ifndef QEL_MEM_STREAM_H
#define QEL_MEM_STREAM_H

// A connected shared-memory stream, made by QEL_MEM_Acceptor or
// QEL_MEM_Connector.

#include "qel/MEM_IO.h"

class QEL_MEM_Stream : public QEL_MEM_IO {
public:
  QEL_MEM_Stream() = default;

  // Sends the end-of-stream node, lets go of the pool and closes the
  // socket: the socket's close result.
  int close();
};

#endif
