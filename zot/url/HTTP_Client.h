#ifndef ZOT_HTTP_CLIENT_H
#define ZOT_HTTP_CLIENT_H

// A small blocking HTTP/1.0 client: one GET of one document, the body
// collected until the server closes the connection. No time-out: a server
// that never closes holds the caller.

#include <sys/types.h>

#include <string>

#include "qel/Connector.h"
#include "qel/INET_Addr.h"
#include "qel/SOCK_Connector.h"
#include "zot/url/HTTP_Handler.h"

class ZOT_HTTP_Client {
public:
  // The connector works with the process's reactor; connects block.
  ZOT_HTTP_Client();
  ~ZOT_HTTP_Client();

  ZOT_HTTP_Client(const ZOT_HTTP_Client &) = delete;
  ZOT_HTTP_Client &operator=(const ZOT_HTTP_Client &) = delete;

  // Keeps the path and the server's address: 0, or -1 when the host
  // cannot be resolved.
  int open(const char *filename, const char *hostname, unsigned short port);
  // One GET: the body's length (0 or more) with the body in `body`, or -1
  // after logging.
  ssize_t read(std::string &body);
  int close();

private:
  QEL_Connector<ZOT_HTTP_Handler, QEL_SOCK_Connector> connector_;
  QEL_INET_Addr server_address_;
  std::string path_;
};

#endif // ZOT_HTTP_CLIENT_H
