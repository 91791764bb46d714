/*
 * Opens a raw ICMP socket, moves datagrams through it and computes the checksum that ICMP messages
 * carry. open() has to succeed first, since send() and both recv() forms work on the handle kept
 * by the QEL_SOCK base. send() passes the buffer on as it is, so the caller stores the checksum in
 * the message beforehand.
 */
#include "qel/ICMP_Socket.h"

#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <sys/socket.h>

#include "qel/Log_Macros.h"
#include "qel/OS_Errno.h"
#include "qel/QEL.h"
#include "qel/SOCK_Acceptor.h"

int QEL_ICMP_Socket::open(const QEL_Addr &local, int protocol, int reuse_addr) {
  const protoent *proto = ::getprotobyname("icmp");
  if (proto == nullptr) {
    QELIB_LOG(LM_ERROR, "(%P|%t) QEL_ICMP_Socket::open: %p; %s\n",
              "getprotobyname",
              "ICMP protocol is not properly configured or not supported.");
    return -1;
  }
  if (proto->p_proto != protocol || proto->p_proto != IPPROTO_ICMP) {
    QELIB_LOG(LM_ERROR, "(%P|%t) QEL::ICMP_Socket::open - only IPPROTO_ICMP "
                        "protocol is currently supported.\n");
    return -1;
  }
  if (QEL_SOCK::open(SOCK_RAW, AF_INET, protocol, reuse_addr) == -1)
    return -1;
  int result;
  // The wildcard is recognised by type and size alone, so another address that matches sap_any in
  // both is bound as INADDR_ANY too.
  if (local.get_type() == QEL_Addr::sap_any.get_type() &&
      local.get_size() == QEL_Addr::sap_any.get_size())
    result = QEL::bind_port(get_handle(), INADDR_ANY, AF_INET);
  else
    result = ::bind(get_handle(), static_cast<sockaddr *>(local.get_addr()),
                    static_cast<socklen_t>(local.get_size()));
  if (result == -1) {
    // close() may change errno; the guard keeps the one that the failed bind left.
    QEL_Errno_Guard keep;
    close();
    return -1;
  }
  return 0;
}

ssize_t QEL_ICMP_Socket::send(const void *buf, size_t n, const QEL_Addr &addr,
                              int flags) const {
  return ::sendto(get_handle(), buf, n, flags,
                  static_cast<const sockaddr *>(addr.get_addr()),
                  static_cast<socklen_t>(addr.get_size()));
}

ssize_t QEL_ICMP_Socket::recv(void *buf, size_t n, QEL_Addr &addr,
                              int flags) const {
  // Goes in as the room in `addr` and comes back as the size of the sender's address.
  socklen_t len = static_cast<socklen_t>(addr.get_size());
  const ssize_t result =
      ::recvfrom(get_handle(), buf, n, flags,
                 static_cast<sockaddr *>(addr.get_addr()), &len);
  addr.set_size(static_cast<int>(len));
  return result;
}

ssize_t QEL_ICMP_Socket::recv(void *buf, size_t n, int flags,
                              const QEL_Time_Value *timeout) const {
  return QEL::recv(get_handle(), buf, n, flags, timeout);
}

uint16_t QEL_ICMP_Socket::calculate_checksum(const void *buffer,
                                             size_t length) {
  const unsigned char *p = static_cast<const unsigned char *>(buffer);
  // Wide enough that no carry is lost whatever the length.
  uint64_t sum = 0;
  for (; length >= 2; p += 2, length -= 2) {
    uint16_t word;
    // memcpy lets the buffer start at an odd address.
    std::memcpy(&word, p, sizeof word);
    sum += word;
  }
  if (length == 1) {
    const unsigned char last[2] = {*p, 0};
    uint16_t word;
    std::memcpy(&word, last, sizeof word);
    sum += word;
  }
  // Bytes ff ff ff ff sum to 0x1fffe, fold to 0xffff and complement to 0.
  while ((sum >> 16) != 0)
    sum = (sum >> 16) + (sum & 0xffff);
  return static_cast<uint16_t>(~sum);
}
