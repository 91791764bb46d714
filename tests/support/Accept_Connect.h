#ifndef QEL_TEST_SUPPORT_ACCEPT_CONNECT_H
#define QEL_TEST_SUPPORT_ACCEPT_CONNECT_H

// For tests of asynchronous accept and connect: a handler that records
// every accept and connect completion besides the stream ones, loopback
// listening sockets with a chosen backlog, the set of the process's open
// descriptors (to show none leaked), and a proactor fixture.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "qel/Asynch_IO.h"
#include "qel/INET_Addr.h"
#include "qel/POSIX_AIOCB_Proactor.h"
#include "qel/Proactor.h"
#include "support/Completion_Log.h"
#include "support/Loopback_Ports.h"
#include "support/Open_Handles.h"
#include "support/Proactor_Harness.h"
#include "support/Thread_AIO.h"

namespace qel_test {

struct Socket_Outcome {
  bool accept = false;
  int success = -1;
  unsigned long error = 0;
  size_t bytes_transferred = 99;
  const void *act = nullptr;
  int handle = -2; // the accepted or connected socket
  int listen_handle = -2;
  size_t bytes_to_read = 0;
};

class Socket_Recorder : public Recording_Handler {
public:
  void handle_accept(const QEL_Asynch_Accept::Result &r) override {
    Socket_Outcome o = common(r);
    o.accept = true;
    o.handle = r.accept_handle();
    o.listen_handle = r.listen_handle();
    o.bytes_to_read = r.bytes_to_read();
    outcomes.push(o);
  }
  void handle_connect(const QEL_Asynch_Connect::Result &r) override {
    Socket_Outcome o = common(r);
    o.handle = r.connect_handle();
    outcomes.push(o);
  }

  Completion_Log<Socket_Outcome> outcomes;

private:
  static Socket_Outcome common(const QEL_Asynch_Result &r) {
    Socket_Outcome o;
    o.success = r.success();
    o.error = r.error();
    o.bytes_transferred = r.bytes_transferred();
    o.act = r.act();
    return o;
  }
};

inline int tcp_state(int fd) {
  tcp_info info{};
  socklen_t len = sizeof info;
  if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &len) != 0)
    return -1;
  return info.tcpi_state;
}

class Socket_Proactor_Test : public Handle_Watch, public ::testing::Test {
protected:
  bool outcomes(size_t n) {
    return run_until(*impl, [&] { return handler.outcomes.count() >= n; });
  }
  bool completions(size_t n) {
    return run_until(*impl, [&] { return handler.count() >= n; });
  }

  QEL_POSIX_AIOCB_Proactor *impl =
      new QEL_POSIX_AIOCB_Proactor(16, aio_calls());
  QEL_Proactor proactor{impl, true};
  Socket_Recorder handler;
};

} // namespace qel_test

#endif // QEL_TEST_SUPPORT_ACCEPT_CONNECT_H
