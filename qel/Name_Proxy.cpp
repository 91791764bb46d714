/*
 * Carries naming records over one stream socket. send_request() encodes a record and writes it
 * whole; the answer is then read either as a fixed-size status record by request_reply() or as a
 * full request record by recv_reply(), which a caller can repeat for a list. Send and receive
 * failures, and records that cannot be decoded, go through fail(), which closes the stream.
 */
#include "qel/Name_Proxy.h"

#include <cerrno>
#include <memory>
#include <new>

#include "qel/Log_Macros.h"
#include "qel/QEL.h"

namespace {
// One wire image of the largest record, off the stack.
std::unique_ptr<unsigned char[]> image_buffer() {
  // The nothrow form gives a null pointer when memory runs out, which the callers turn into -1.
  std::unique_ptr<unsigned char[]> image(
      new (std::nothrow) unsigned char[QEL_Name_Request::MAX_MESSAGE_SIZE]);
  if (!image)
    errno = ENOMEM;
  return image;
}
} // namespace

QEL_Name_Proxy::QEL_Name_Proxy(const QEL_INET_Addr &address,
                               const QEL_Synch_Options &options) {
  // A time-out that the caller asked for is an expected outcome, so it is left to errno alone.
  if (open(address, options) == -1 &&
      !(options[QEL_Synch_Options::USE_TIMEOUT] && errno == EWOULDBLOCK))
    QELIB_LOG_RETURN(LM_ERROR, "%p\n", "QEL_Name_Proxy::QEL_Name_Proxy");
}

QEL_Name_Proxy::~QEL_Name_Proxy() {
  peer_.close();
}

int QEL_Name_Proxy::open(const QEL_INET_Addr &address,
                         const QEL_Synch_Options &options) {
  return connector_.connect(peer_, address, options.time_value());
}

void QEL_Name_Proxy::close() {
  // fail() closes before its caller looks at errno, so the error of the exchange has to outlive
  // the close.
  const QEL_Errno_Guard keep;
  peer_.close();
}

int QEL_Name_Proxy::get_handle() const {
  return peer_.get_handle();
}

int QEL_Name_Proxy::fail() {
  close();
  return -1;
}

int QEL_Name_Proxy::send_request(const QEL_Name_Request &request) {
  // Nothing has been written at this point, so a refused record leaves the connection open.
  if (!request.valid()) {
    errno = ENAMETOOLONG;
    return -1;
  }
  std::unique_ptr<unsigned char[]> image = image_buffer();
  if (!image)
    return -1;
  const uint32_t length = request.encode(image.get());
  if (length == 0)
    return -1;
  size_t sent = 0;
  // After a partial send the server would take the next record for the rest of this one, hence the
  // close.
  if (QEL::send_n(peer_.get_handle(), image.get(), length, nullptr, &sent) !=
          static_cast<ssize_t>(length) ||
      sent != length) {
    QELIB_LOG_RETURN(LM_ERROR, "%p\n", "send_n failed");
    return fail();
  }
  return 0;
}

int QEL_Name_Proxy::request_reply(const QEL_Name_Request &request) {
  if (send_request(request) == -1)
    return -1;
  unsigned char image[QEL_Name_Reply::SIZE];
  // Cleared so that a 0 after a short read means the stream ended without a system error, which is
  // reported as ECONNRESET.
  errno = 0;
  if (QEL::recv_n(peer_.get_handle(), image, sizeof image) !=
      static_cast<ssize_t>(sizeof image)) {
    if (errno == 0)
      errno = ECONNRESET;
    QELIB_LOG_RETURN(LM_ERROR, "%p\n", "recv failed");
    return fail();
  }
  QEL_Name_Reply reply;
  reply.decode(image);
  // Set on success as well, to whatever number the server sent.
  errno = static_cast<int>(reply.errnum());
  return reply.status();
}

int QEL_Name_Proxy::recv_reply(QEL_Name_Request &reply) {
  std::unique_ptr<unsigned char[]> image = image_buffer();
  if (!image)
    return -1;
  errno = 0;
  const ssize_t n = QEL::recv_n(peer_.get_handle(), image.get(), 4);
  if (n == 0) {
    // The server closed between records.
    errno = ECONNRESET;
    return fail();
  }
  if (n != 4) {
    QELIB_LOG_RETURN(LM_ERROR, "%p got %d bytes, expected %d bytes\n",
                     "recv failed", static_cast<int>(n), 4);
    return fail();
  }
  // Each byte is widened first, because 0x80 or more shifted left by 24 does not fit an int.
  const uint32_t length = (uint32_t{image[0]} << 24) |
                          (uint32_t{image[1]} << 16) |
                          (uint32_t{image[2]} << 8) | uint32_t{image[3]};
  // The lower bound keeps length - 4 from wrapping, the upper one keeps the read inside the image.
  // A length of 59 means 55 more bytes, stored from offset 4 so that decode() gets the record in
  // one piece.
  if (length < QEL_Name_Request::HEADER_SIZE ||
      length > QEL_Name_Request::MAX_MESSAGE_SIZE) {
    errno = EINVAL;
    QELIB_LOG_RETURN(LM_ERROR, "%p: %u\n", "invalid length", length);
    return fail();
  }
  size_t got = 0;
  errno = 0;
  if (QEL::recv_n(peer_.get_handle(), image.get() + 4, length - 4, nullptr,
                  &got) != static_cast<ssize_t>(length - 4)) {
    if (errno == 0)
      errno = ECONNRESET;
    QELIB_LOG_RETURN(LM_ERROR, "%p expected %d, got %d\n", "invalid length",
                     static_cast<int>(length), static_cast<int>(got));
    return fail();
  }
  // The total length has passed by now; what can still be refused is part lengths that exceed it.
  if (reply.decode(image.get(), length) == -1) {
    QELIB_LOG_RETURN(LM_ERROR, "%p: %u\n", "invalid length", length);
    return fail();
  }
  return 0;
}
