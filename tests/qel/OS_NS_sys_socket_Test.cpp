/*
 * Checks the socket calls that take quality-of-service parameters. Connect and accept run over a
 * real loopback connection and must behave like the plain system calls, while negative lengths are
 * refused. Operations that exist only for quality of service must fail with EOPNOTSUPP. The flow
 * and QoS records are then tested as plain holders of values, without a socket.
 */
#include "qel/OS_NS_sys_socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// A listening loopback socket on a port the system chose.
class Listener {
public:
  // The port starts as 0, which lets bind choose one, and getsockname writes the choice back into
  // address_ for clients to use. If a step fails, fd() is -1, so a test must check it first.
  Listener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    address_.sin_family = AF_INET;
    address_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address_;
    if (fd_ == -1 || ::bind(fd_, as_sockaddr(), length) != 0 ||
        ::listen(fd_, 1) != 0 ||
        ::getsockname(fd_, as_sockaddr(), &length) != 0)
      close_fd();
  }
  ~Listener() { close_fd(); }
  int fd() const { return fd_; }
  const sockaddr *address() const {
    return reinterpret_cast<const sockaddr *>(&address_);
  }

private:
  sockaddr *as_sockaddr() { return reinterpret_cast<sockaddr *>(&address_); }
  // Resetting to -1 keeps the destructor from closing the descriptor again after a failed
  // constructor.
  void close_fd() {
    if (fd_ != -1)
      ::close(fd_);
    fd_ = -1;
  }
  int fd_;
  sockaddr_in address_{};
};

TEST(OS_NS_sys_socket, QoSConnectAndAcceptActAsThePlainCalls) {
  Listener listener;
  ASSERT_NE(-1, listener.fd());
  const int client = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_NE(-1, client);
  QEL_QoS qos;
  // One thread can connect before it accepts, because the system completes the connection from the
  // listen queue.
  EXPECT_EQ(0, QEL_OS::connect(client, listener.address(), sizeof(sockaddr_in),
                               QEL_QoS_Params(nullptr, nullptr, &qos)));
  sockaddr_in peer{};
  int peer_length = sizeof peer;
  const int server =
      QEL_OS::accept(listener.fd(), reinterpret_cast<sockaddr *>(&peer),
                     &peer_length, QEL_Accept_QoS_Params());
  ASSERT_NE(-1, server);
  EXPECT_EQ(static_cast<int>(sizeof(sockaddr_in)), peer_length);
  EXPECT_EQ(htonl(INADDR_LOOPBACK), peer.sin_addr.s_addr);
  // A byte sent through one descriptor and read from the other shows that they are the two ends of
  // one connection.
  EXPECT_EQ(1, ::write(client, "x", 1));
  char c = 0;
  EXPECT_EQ(1, ::read(server, &c, 1));
  EXPECT_EQ('x', c);
  ::close(server);
  ::close(client);
}

TEST(OS_NS_sys_socket, NegativeLengthsAreRefused) {
  // The length is a signed int here; turned into the unsigned socklen_t, -1 would become a huge
  // size.
  int length = -1;
  errno = 0;
  EXPECT_EQ(-1, QEL_OS::accept(0, nullptr, &length, QEL_Accept_QoS_Params()));
  EXPECT_EQ(EINVAL, errno);
  errno = 0;
  EXPECT_EQ(-1, QEL_OS::connect(0, nullptr, -1, QEL_QoS_Params()));
  EXPECT_EQ(EINVAL, errno);
}

TEST(OS_NS_sys_socket, QoSOnlyCallsAreNotSupported) {
  QEL_QoS qos;
  unsigned long returned = 0;
  errno = 0;
  EXPECT_EQ(-1, QEL_OS::join_leaf(0, nullptr, 0, QEL_QoS_Params()));
  EXPECT_EQ(EOPNOTSUPP, errno);
  errno = 0;
  EXPECT_EQ(-1, QEL_OS::ioctl(0, 1, nullptr, 0, nullptr, 0, &returned, nullptr,
                              nullptr));
  EXPECT_EQ(EOPNOTSUPP, errno);
  errno = 0;
  EXPECT_EQ(-1, QEL_OS::ioctl(0, 1, qos, &returned));
  EXPECT_EQ(EOPNOTSUPP, errno);
  errno = 0;
  iovec one = {const_cast<char *>("x"), 1};
  EXPECT_EQ(-1, QEL_OS::sendv_partial_i(0, &one, 1));
  EXPECT_EQ(EOPNOTSUPP, errno);
  errno = 0;
  EXPECT_EQ(-1, QEL_OS::send_partial_i(0, "x", 1, 0));
  EXPECT_EQ(EOPNOTSUPP, errno);
  EXPECT_EQ(0, QEL_OS::socket_init(2, 2));
  EXPECT_EQ(0, QEL_OS::socket_fini());
}

TEST(OS_NS_sys_socket, QoSRecordsCarryValuesOnly) {
  QEL_Flow_Spec flow;
  EXPECT_EQ(0u, flow.token_rate());
  EXPECT_EQ(0u, flow.minimum_policed_size());
  EXPECT_EQ(0, flow.priority());
  // Ten different values make a swapped parameter visible: the first is the token rate, the eighth
  // the minimum policed size.
  QEL_Flow_Spec given(1, 2, 3, 4, 5, 6, 7, 8, 9, 10);
  EXPECT_EQ(1u, given.token_rate());
  EXPECT_EQ(8u, given.minimum_policed_size());
  EXPECT_EQ(9, given.ttl());
  EXPECT_EQ(10, given.priority());

  QEL_QoS qos;
  EXPECT_EQ(nullptr, qos.sending_flowspec());
  // The record hands back the same pointer, not a copy, so the flow spec must outlive its use.
  qos.receiving_flowspec(&given);
  EXPECT_EQ(&given, qos.receiving_flowspec());
  char data[] = "specific";
  qos.provider_specific(iovec{data, sizeof data});
  errno = 0;
  const iovec ps = qos.provider_specific();
  // The value set above is not returned: reading it gives an empty iovec and EOPNOTSUPP.
  EXPECT_EQ(EOPNOTSUPP, errno);
  EXPECT_EQ(nullptr, ps.iov_base);
  EXPECT_EQ(0u, ps.iov_len);
}

} // namespace
