#ifndef QEL_NAME_PROXY_H
#define QEL_NAME_PROXY_H

// The client end of the naming protocol: one TCP connection to a name
// server, one exchange at a time (no lock: one thread at a time).
//
// Every length a server sends is checked before it is used. A failed or
// malformed exchange closes the connection, so that a later call fails
// cleanly instead of reading what was left of an earlier answer.

#include "qel/Event_Handler.h"
#include "qel/INET_Addr.h"
#include "qel/Name_Request_Reply.h"
#include "qel/SOCK_Connector.h"
#include "qel/SOCK_Stream.h"
#include "qel/Synch_Options.h"

class QEL_Name_Proxy : public QEL_Event_Handler {
public:
  QEL_Name_Proxy() = default;
  // open(); a failure is logged (unless it is a time-out's EWOULDBLOCK).
  QEL_Name_Proxy(
      const QEL_INET_Addr &address,
      const QEL_Synch_Options &options = QEL_Synch_Options::defaults);
  ~QEL_Name_Proxy() override;

  QEL_Name_Proxy(const QEL_Name_Proxy &) = delete;
  QEL_Name_Proxy &operator=(const QEL_Name_Proxy &) = delete;

  // Connects, with the options' time-out when they ask for one.
  int open(const QEL_INET_Addr &address,
           const QEL_Synch_Options &options = QEL_Synch_Options::defaults);
  // Sends `request` and reads a reply record: its status, with errno set
  // to its errnum; -1 when the exchange fails.
  int request_reply(const QEL_Name_Request &request);
  // Sends `request`; 0, or -1 (ENAMETOOLONG for an invalid record).
  int send_request(const QEL_Name_Request &request);
  // Reads one request record into `reply`. -1 without a log record when
  // the server closed before it; -1 after "invalid length" for a record
  // that does not fit.
  int recv_reply(QEL_Name_Request &reply);
  // Drops the connection.
  void close();

  int get_handle() const override;
  void dump() const {}

private:
  int fail();

  QEL_SOCK_Connector connector_;
  QEL_SOCK_Stream peer_;
};

#endif
