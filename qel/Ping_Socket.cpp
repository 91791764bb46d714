/*
 * Sends ICMP echo requests and waits for replies. make_echo_check joins the two halves:
 * send_echo_check builds and sends a request, then receive_echo_reply reads datagrams until
 * process_incoming_dgram accepts one or the time is up. The process id ties the halves together,
 * written into each request and compared in each reply. Both buffers and the sequence number are
 * members used without a lock, so calls on one object must not overlap.
 */
#include "qel/Ping_Socket.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

#include "qel/Log_Macros.h"
#include "qel/OS_NS_sys_time.h"

namespace {

// The echo request's layout. 16-bit fields are in host byte order; the
// send time is two 32-bit words whatever the size of the platform's
// timeval.
struct Echo_Header {
  uint8_t type;
  uint8_t code;
  uint16_t checksum;
  uint16_t id;
  uint16_t sequence;
  uint32_t sent_sec;
  uint32_t sent_usec;
};
// The struct is copied into the packet byte for byte, so padding would shift its fields: 8 bytes
// of ICMP header and 8 of time.
static_assert(sizeof(Echo_Header) == 16, "echo header and send time");

const uint8_t ICMP_ECHO_REQUEST = 8;
const uint8_t ICMP_ECHO_REPLY_TYPE = 0;
const int32_t SPARE_USEC = 500; // a wait shorter than this is not worth it

uint16_t process_id() {
  // The id field has 16 bits, so process 70000 goes out as 70000 - 65536 = 4464.
  return static_cast<uint16_t>(::getpid() & 0xffff);
}

} // namespace

QEL_Ping_Socket::QEL_Ping_Socket() = default;

QEL_Ping_Socket::QEL_Ping_Socket(const QEL_Addr &local, int protocol,
                                 int reuse_addr) {
  if (open(local, protocol, reuse_addr) == -1) {
    QELIB_LOG(LM_DEBUG, "QEL_Ping_Socket::QEL_Ping_Socket: %p\n", "open");
    return;
  }
  int size = 64 * 1024;
  set_option(SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
}

int QEL_Ping_Socket::open(const QEL_Addr &local, int protocol, int reuse_addr) {
  return QEL_ICMP_Socket::open(local, protocol, reuse_addr);
}

int QEL_Ping_Socket::send_echo_check(QEL_INET_Addr &remote_addr,
                                     bool to_connect) {
  if (get_handle() == -1) {
    errno = EBADF;
    return -1;
  }
  // ICMP has no ports. This changes the caller's own address object, which keeps port 0
  // afterwards.
  remote_addr.set_port_number(0);
  if (to_connect && !connected_socket_) {
    if (::connect(get_handle(), static_cast<sockaddr *>(remote_addr.get_addr()),
                  static_cast<socklen_t>(remote_addr.get_size())) == -1 &&
        errno != EINTR)
      return -1;
    connected_socket_ = true;
  }
  std::memset(icmp_send_buff_, 0, sizeof icmp_send_buff_);
  Echo_Header header{};
  header.type = ICMP_ECHO_REQUEST;
  header.id = process_id();
  header.sequence = sequence_number_++;
  const QEL_Time_Value now = QEL_OS::gettimeofday();
  header.sent_sec = static_cast<uint32_t>(now.sec());
  header.sent_usec = static_cast<uint32_t>(now.usec());
  std::memcpy(icmp_send_buff_, &header, sizeof header);
  // Summed while the checksum field is still zero, as ICMP requires; the second copy then puts the
  // result into the packet.
  header.checksum = calculate_checksum(icmp_send_buff_, ECHO_REQUEST_LENGTH);
  std::memcpy(icmp_send_buff_, &header, sizeof header);
  const ssize_t sent = send(icmp_send_buff_, ECHO_REQUEST_LENGTH, remote_addr);
  return sent == static_cast<ssize_t>(ECHO_REQUEST_LENGTH) ? 0 : -1;
}

int QEL_Ping_Socket::receive_echo_reply(const QEL_Time_Value *timeout) {
  if (timeout == nullptr) {
    errno = EINVAL;
    return -1;
  }
  const QEL_Time_Value start = QEL_OS::gettimeofday();
  QEL_Time_Value wait = *timeout;
  std::memset(icmp_recv_buff_, 0, sizeof icmp_recv_buff_);
  for (;;) {
    const ssize_t n = recv(icmp_recv_buff_, sizeof icmp_recv_buff_, 0, &wait);
    // An interrupted wait goes on with the time left; other errors return at once with the errno
    // that recv left.
    if (n == -1 && errno != EINTR)
      return -1;
    if (n != -1 && process_incoming_dgram(icmp_recv_buff_, n) == 0)
      return 0;
    const QEL_Time_Value elapsed = QEL_OS::gettimeofday() - start;
    if (elapsed >= *timeout)
      break;
    // Only the rest is waited for, so unrelated datagrams cannot stretch the timeout: with 1 s
    // allowed and one arriving after 0.4 s, the next wait is 0.6 s.
    wait = *timeout - elapsed;
    if (wait <= QEL_Time_Value(0, SPARE_USEC))
      break;
  }
  errno = ETIMEDOUT;
  return -1;
}

int QEL_Ping_Socket::make_echo_check(QEL_INET_Addr &remote_addr,
                                     bool to_connect,
                                     const QEL_Time_Value *timeout) {
  const int sent = send_echo_check(remote_addr, to_connect);
  if (sent == -1)
    return -1;
  QELIB_LOG(LM_DEBUG, "(%P|%t) QEL_Ping_Socket::make_echo_check - sent %d.\n",
            sent);
  return receive_echo_reply(timeout);
}

int QEL_Ping_Socket::process_incoming_dgram(const char *buf, ssize_t len) {
  if (len < 1)
    return -1;
  // The low four bits of the first byte give the IP header's length in 32-bit words: 0x45 means 5
  // * 4 = 20 bytes, which leaves 64 of an 84-byte datagram.
  const ssize_t ip_len = (static_cast<unsigned char>(buf[0]) & 0x0f) * 4;
  const ssize_t icmp_len = len - ip_len;
  // Also catches a header length beyond the datagram, where icmp_len is negative, before anything
  // is read through `icmp`.
  if (icmp_len < 8) {
    QELIB_LOG(LM_DEBUG,
              "(%P|%t) QEL_Ping_Socket::process_incoming_dgram - ICMP length "
              "is %d < 8.\n",
              static_cast<int>(icmp_len));
    QELIB_LOG(LM_ERROR,
              "(%P|%t) QEL_Ping_Socket::process_incoming_dgram - The ICMP "
              "header either not received or is corrupted.");
    return -1;
  }
  const char *icmp = buf + ip_len;
  if (static_cast<uint8_t>(icmp[0]) != ICMP_ECHO_REPLY_TYPE) {
    QELIB_LOG(LM_DEBUG,
              "(%P|%t) QEL::Ping_Socket::process_incoming_dgram - received "
              "datagram that is not ICMP_ECHOREPLY.\n");
    return -1;
  }
  QELIB_LOG(LM_DEBUG, "(%P|%t) QEL_Ping_Socket::process_incoming_dgram - "
                      "ICMP_ECHOREPLY received.\n");
  uint16_t id;
  // Copied because the address may not be aligned for 16 bits, and not swapped because the request
  // wrote the id in host order too.
  std::memcpy(&id, icmp + 4, sizeof id);
  if (id != process_id()) {
    QELIB_LOG(LM_ERROR,
              "(%P|%t) QEL_Ping_Socket::process_incoming_dgram - The ICMP "
              "header received is a reply to request of another process (%d; "
              "expected %d).\n",
              static_cast<int>(id), static_cast<int>(process_id()));
    return -1;
  }
  if (icmp_len < 16) {
    QELIB_LOG(LM_ERROR,
              "(%P|%t) QEL_Ping_Socket::process_incoming_dgram - ICMP length "
              "is %d < 16.",
              static_cast<int>(icmp_len));
    return -1;
  }
  uint16_t sequence;
  std::memcpy(&sequence, icmp + 6, sizeof sequence);
  // Byte 8 of an IPv4 header is the time to live; a header too short to hold it logs 0.
  QELIB_LOG(LM_DEBUG,
            "(%P|%t) QEL::Ping_Socket::process_incoming_dgram - received ICMP "
            "datagram with length of %d bytes (not counting IP-header): "
            "seq=%u, ttl=%d.\n",
            static_cast<int>(icmp_len), static_cast<unsigned>(sequence),
            ip_len > 8 ? static_cast<int>(static_cast<unsigned char>(buf[8]))
                       : 0);
  return 0;
}
