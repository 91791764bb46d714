#ifndef QEL_LOG_MSG_IPC_H
#define QEL_LOG_MSG_IPC_H

#include "qel/Log_Msg_Backend.h"

// The logging-server client: sends each record over one TCP connection as
// an 8-byte header (byte order, payload length) followed by the record's
// encoded form.
class QEL_Log_Msg_IPC : public QEL_Log_Msg_Backend {
public:
  QEL_Log_Msg_IPC() = default;
  // Closes the connection when it is open.
  ~QEL_Log_Msg_IPC() override;

  QEL_Log_Msg_IPC(const QEL_Log_Msg_IPC &) = delete;
  QEL_Log_Msg_IPC &operator=(const QEL_Log_Msg_IPC &) = delete;

  // Connects, blocking, to "host:port" or to a port alone on this host
  // (a service name may stand for the port); 0 or -1. An open connection
  // is closed first.
  int open(const char *logger_key) override;
  // Both close the connection when it is open; 0, or -1 when close fails.
  int reset() override;
  int close() override;
  // Sends one record; the bytes sent (header and payload), or -1. A failed
  // send leaves the connection as it is.
  int log(QEL_Log_Record &record) override;

private:
  int handle_ = -1;
};

#endif
