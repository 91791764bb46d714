/*
 * Fetches one document per read: open stores the path and address, then read connects with a
 * handler that does the whole exchange and copies out the collected body.
 */
#include "zot/url/HTTP_Client.h"

#include <new>

#include "qel/Log_Msg.h"
#include "qel/Reactor.h"
#include "zot/types/Debug.h"

ZOT_HTTP_Client::ZOT_HTTP_Client() : connector_(QEL_Reactor::instance()) {}

ZOT_HTTP_Client::~ZOT_HTTP_Client() {
  close();
  connector_.close();
}

int ZOT_HTTP_Client::open(const char *filename, const char *hostname,
                          unsigned short port) {
  path_ = filename;
  return server_address_.set(port, hostname);
}

ssize_t ZOT_HTTP_Client::read(std::string &body) {
  // A fresh reader each time lets read be repeated after one open; its destructor closes the
  // connection.
  ZOT_HTTP_Reader reader(path_.c_str());
  // The exchange runs inside the connect, from the handler's open.
  ZOT_HTTP_Handler *handler = &reader;
  if (connector_.connect(handler, server_address_) == -1) {
    ZOTLIB_LOG(LM_ERROR, "ZOT (%P|%t) - HTTP_Client::read, Connector error\n");
    return -1;
  }
  try {
    body = reader.body();
  } catch (const std::bad_alloc &) {
    return -1;
  }
  return static_cast<ssize_t>(reader.byte_count());
}

int ZOT_HTTP_Client::close() {
  path_.clear();
  return 0;
}
