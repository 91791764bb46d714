#ifndef ZOT_HTTP_HANDLER_H
#define ZOT_HTTP_HANDLER_H

// One HTTP/1.0 exchange over a TCP connection: ZOT_HTTP_Handler runs the
// request and the reply once the connector has connected it (from open);
// ZOT_HTTP_Reader is the GET that collects a document's body. A handler
// lives on its caller's stack and is never registered with a reactor.

#include <cstddef>
#include <string>
#include <vector>

#include "qel/SOCK_Stream.h"
#include "qel/Svc_Handler.h"
#include "qel/Synch_Traits.h"

class ZOT_HTTP_Handler
    : public QEL_Svc_Handler<QEL_SOCK_Stream, QEL_NULL_SYNCH> {
public:
  ZOT_HTTP_Handler() = default;
  explicit ZOT_HTTP_Handler(const char *path) : path_(path) {}
  ~ZOT_HTTP_Handler() override;

  ZOT_HTTP_Handler(const ZOT_HTTP_Handler &) = delete;
  ZOT_HTTP_Handler &operator=(const ZOT_HTTP_Handler &) = delete;

  // Sends the request, then takes the reply: 0, or -1 after logging.
  int open(void * = nullptr) override;
  // The caller owns the handler: closing never deletes it.
  int close(unsigned long = 0) override { return 0; }

  virtual int send_request() { return -1; }
  virtual int receive_reply() { return -1; }

  // The body's bytes received.
  size_t byte_count() const { return body_length_; }
  // The body in one string (pieces joined here, once).
  std::string body() const;

protected:
  std::string path_;
  // The body as received: the part of the first read, then one piece per
  // later read of up to 8192 bytes.
  std::vector<std::string> pieces_;
  size_t body_length_ = 0;
};

class ZOT_HTTP_Reader : public ZOT_HTTP_Handler {
public:
  // The request is `method`, the path and `trailer`, blank-separated.
  ZOT_HTTP_Reader(const char *path, const char *method = "GET",
                  const char *trailer = "HTTP/1.0\r\nAccept: HTTP/1.0\r\n\r\n")
      : ZOT_HTTP_Handler(path), method_(method), trailer_(trailer) {}

  // At most 2048 bytes, sent whole.
  int send_request() override;
  // A reply whose status line says 200: the body after the first blank
  // line (CR LF or LF alone), or all of it when there is none, read until
  // the server closes.
  int receive_reply() override;

private:
  const char *method_;
  const char *trailer_;
};

#endif // ZOT_HTTP_HANDLER_H
