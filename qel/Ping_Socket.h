#ifndef QEL_PING_SOCKET_H
#define QEL_PING_SOCKET_H

// An echo check over a raw ICMP socket: one echo request to a host, then a
// wait for an echo reply that carries this process's identifier.

#include <cstddef>
#include <cstdint>

#include "qel/ICMP_Socket.h"
#include "qel/INET_Addr.h"
#include "qel/Time_Value.h"

class QEL_Ping_Socket : public QEL_ICMP_Socket {
public:
  static constexpr size_t PING_BUFFER_SIZE = 2048;
  static constexpr size_t ICMP_DATA_LENGTH = 56;
  // The request: an 8-byte header, the send time and zero padding.
  static constexpr size_t ECHO_REQUEST_LENGTH = 8 + ICMP_DATA_LENGTH;

  // A reply time-out callers may pass: 0.5 s, set when the library loads.
  static const QEL_Time_Value time_default_;

  QEL_Ping_Socket();
  // open() with these arguments, then a 64 KiB receive buffer; a failure
  // is logged at LM_DEBUG and leaves the socket unopened.
  explicit QEL_Ping_Socket(const QEL_Addr &local, int protocol = IPPROTO_ICMP,
                           int reuse_addr = 0);
  // Neither closes the socket nor does anything else.
  ~QEL_Ping_Socket() = default;

  QEL_Ping_Socket(const QEL_Ping_Socket &) = delete;
  QEL_Ping_Socket &operator=(const QEL_Ping_Socket &) = delete;

  int open(const QEL_Addr &local = QEL_Addr::sap_any,
           int protocol = IPPROTO_ICMP, int reuse_addr = 0);

  // Sends one echo request (the address's port becomes 0); with `to_connect`
  // the socket is connected on the first check. 0 when all of it went out.
  int send_echo_check(QEL_INET_Addr &remote_addr, bool to_connect = false);
  // Waits up to `timeout` for an echo reply of this process: 0, or -1 (ETIME
  // when nothing arrived, ETIMEDOUT when only other datagrams did).
  int receive_echo_reply(const QEL_Time_Value *timeout);
  int make_echo_check(QEL_INET_Addr &remote_addr, bool to_connect = false,
                      const QEL_Time_Value *timeout = &time_default_);
  // 0 when the datagram (IPv4 header first) is an echo reply of this
  // process, else -1.
  int process_incoming_dgram(const char *buf, ssize_t len);

private:
  char icmp_send_buff_[PING_BUFFER_SIZE] = {};
  char icmp_recv_buff_[PING_BUFFER_SIZE] = {};
  uint16_t sequence_number_ = 0;
  bool connected_socket_ = false;
};

#endif
