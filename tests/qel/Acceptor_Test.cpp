// The acceptor templates on 127.0.0.1: one accept event takes every
// pending connection, a failed step ends the pass but keeps the acceptor,
// closing is idempotent, strategies given stay the caller's, a burst of
// clients is queued whole.

#include "qel/Acceptor.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <set>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "qel/INET_Addr.h"
#include "qel/Reactor.h"
#include "qel/SOCK_Acceptor.h"
#include "qel/SOCK_Stream.h"
#include "qel/Svc_Handler.h"
#include "qel/Synch_Traits.h"
#include "support/Loopback_Ports.h"
#include "support/Open_Handles.h"

namespace {

typedef QEL_Svc_Handler<QEL_SOCK_Stream, QEL_NULL_SYNCH> Base;

struct Tally {
  int made = 0;
  int opened = 0;
  int alive = 0;
};

Tally &tally() {
  static Tally t;
  return t;
}

class Handler : public Base {
public:
  explicit Handler(QEL_Thread_Manager *thr_mgr = nullptr) : Base(thr_mgr) {
    ++tally().made;
    ++tally().alive;
  }
  ~Handler() override { --tally().alive; }
  int open(void *arg) override {
    ++tally().opened;
    return fail_next_open ? -1 : Base::open(arg);
  }
  static bool fail_next_open;
};
bool Handler::fail_next_open = false;

typedef QEL_Acceptor<Handler, QEL_SOCK_Acceptor> Plain;
typedef QEL_Strategy_Acceptor<Handler, QEL_SOCK_Acceptor> Strategic;

// A client connection to 127.0.0.1:port, completed by the kernel before
// anything is accepted (the backlog holds it).
int connect_to(unsigned short port) {
  const int fd = qel_test::connect_loopback(QEL_INET_Addr(port, "127.0.0.1"));
  EXPECT_NE(-1, fd);
  return fd;
}

unsigned short port_of(const QEL_SOCK_Acceptor &acceptor) {
  QEL_INET_Addr addr;
  EXPECT_EQ(0, acceptor.get_local_addr(addr));
  return addr.get_port_number();
}

// A non-blocking client whose connect to 127.0.0.1:port is under way, or
// -1.
int start_connect(unsigned short port) {
  const int fd =
      ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  const QEL_INET_Addr to(port, "127.0.0.1");
  if (fd != -1 && (::connect(fd, static_cast<const sockaddr *>(to.get_addr()),
                             static_cast<socklen_t>(to.get_size())) == 0 ||
                   errno == EINPROGRESS))
    return fd;
  if (fd != -1)
    ::close(fd);
  return -1;
}

// How many of `fds` complete their connect within a generous time-out. A
// connect whose SYN the listener dropped (its queue was full) would take a
// retransmission a second later, and be dropped again while nothing is
// accepted.
int connected_within(const std::vector<int> &fds, std::chrono::seconds limit) {
  std::vector<pollfd> pending;
  for (int fd : fds)
    pending.push_back(pollfd{fd, POLLOUT, 0});
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int done = 0;
  while (!pending.empty()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || ::poll(pending.data(), pending.size(),
                                    static_cast<int>(left.count())) <= 0)
      break;
    for (size_t i = pending.size(); i-- > 0;) {
      if (pending[i].revents == 0)
        continue;
      int error = -1;
      socklen_t len = sizeof error;
      if (::getsockopt(pending[i].fd, SOL_SOCKET, SO_ERROR, &error, &len) ==
              0 &&
          error == 0)
        ++done;
      pending.erase(pending.begin() + static_cast<long>(i));
    }
  }
  return done;
}

const QEL_INET_Addr loopback_any_port() {
  return QEL_INET_Addr(uint16_t{0}, "127.0.0.1");
}

class Acceptors : public ::testing::Test {
protected:
  Acceptors() { tally() = Tally(); }
  ~Acceptors() override {
    for (int fd : clients_)
      ::close(fd);
  }
  void connect_clients(unsigned short port, int n) {
    for (int i = 0; i < n; ++i)
      clients_.push_back(connect_to(port));
  }

  QEL_Reactor reactor_;
  std::vector<int> clients_;
};

TEST_F(Acceptors, OneEventAcceptsEveryPendingConnectionWithUseSelect) {
  struct Case {
    int use_select;
    int per_event;
  };
  for (const Case c : {Case{1, 3}, Case{0, 1}}) {
    SCOPED_TRACE(c.use_select);
    tally() = Tally();
    {
      Strategic acceptor;
      ASSERT_EQ(0,
                acceptor.open(loopback_any_port(), &reactor_, 0, c.use_select));
      connect_clients(port_of(acceptor.acceptor()), 3);
      EXPECT_EQ(0, acceptor.handle_input(acceptor.get_handle()));
      EXPECT_EQ(c.per_event, tally().made);
      EXPECT_EQ(c.per_event, tally().opened);
      // Through the reactor, the rest arrive one event at a time or not
      // at all.
      while (tally().made < 3) {
        QEL_Time_Value wait(10);
        ASSERT_GT(reactor_.handle_events(&wait), 0);
      }
      EXPECT_EQ(3, tally().made);
    }
  }
}

TEST_F(Acceptors, PlainAcceptorAcceptsMakesNonBlockingAndCloses) {
  const std::set<int> before = qel_test::open_handles();
  {
    QEL_Reactor reactor;
    Plain acceptor;
    ASSERT_EQ(0, acceptor.open(loopback_any_port(), &reactor, O_NONBLOCK));
    connect_clients(port_of(acceptor.acceptor()), 2);
    EXPECT_EQ(0, acceptor.handle_input(acceptor.get_handle()));
    EXPECT_EQ(2, tally().opened);
    EXPECT_EQ(0, acceptor.close());
    EXPECT_EQ(0, acceptor.close());
    EXPECT_EQ(nullptr, acceptor.reactor());
    // The handlers go with the reactor.
    reactor.close();
    EXPECT_EQ(0, tally().alive);
  }
  for (int fd : clients_)
    ::close(fd);
  clients_.clear();
  EXPECT_EQ(before, qel_test::open_handles());
}

TEST_F(Acceptors, RefusedOpensLeaveNothingBehind) {
  Plain plain;
  errno = 0;
  EXPECT_EQ(-1, plain.open(loopback_any_port(), nullptr));
  EXPECT_EQ(EINVAL, errno);
  Strategic strategic;
  errno = 0;
  EXPECT_EQ(-1, strategic.open(loopback_any_port(), nullptr));
  EXPECT_EQ(EINVAL, errno);
  // A port that is taken.
  Plain first;
  ASSERT_EQ(0, first.open(loopback_any_port(), &reactor_, 0, 1, 0));
  const QEL_INET_Addr taken(port_of(first.acceptor()), "127.0.0.1");
  Strategic second;
  EXPECT_EQ(-1, second.open(taken, &reactor_, 0, 1, 0));
  EXPECT_EQ(EADDRINUSE, errno);
  EXPECT_EQ(0, second.close());
}

TEST_F(Acceptors, FailedActivationEndsThePassButKeepsAccepting) {
  Strategic acceptor;
  ASSERT_EQ(0, acceptor.open(loopback_any_port(), &reactor_));
  connect_clients(port_of(acceptor.acceptor()), 2);
  Handler::fail_next_open = true;
  EXPECT_EQ(0, acceptor.handle_input(acceptor.get_handle()));
  Handler::fail_next_open = false;
  EXPECT_EQ(1, tally().made);
  EXPECT_EQ(0, tally().alive); // closed and deleted
  EXPECT_EQ(0, acceptor.handle_input(acceptor.get_handle()));
  EXPECT_EQ(2, tally().made);
  EXPECT_EQ(1, tally().alive);
}

TEST_F(Acceptors, GivenStrategiesStayTheCallersOwnAreReleased) {
  QEL_Creation_Strategy<Handler> creation(nullptr, &reactor_);
  QEL_Concurrency_Strategy<Handler> concurrency;
  QEL_Scheduling_Strategy<Handler> scheduling;
  {
    Strategic acceptor;
    ASSERT_EQ(0, acceptor.open(loopback_any_port(), &reactor_, &creation,
                               nullptr, &concurrency, &scheduling, "calc",
                               "the test service"));
    EXPECT_EQ(&creation, acceptor.creation_strategy());
    ASSERT_NE(nullptr, acceptor.accept_strategy());
    connect_clients(port_of(acceptor.acceptor()), 1);
    EXPECT_EQ(0, acceptor.handle_input(acceptor.get_handle()));
    EXPECT_EQ(1, tally().opened);

    char *text = nullptr;
    const std::string expected =
        "calc\t 127.0.0.1:" + std::to_string(port_of(acceptor.acceptor())) +
        " #the test service\n";
    EXPECT_EQ(static_cast<int>(expected.size()), acceptor.info(&text, 0));
    ASSERT_NE(nullptr, text);
    EXPECT_EQ(expected, text);
    delete[] text;

    // The default scheduling strategy cannot suspend: the acceptor stays.
    EXPECT_EQ(-1, acceptor.suspend());
    EXPECT_EQ(0, acceptor.close());
    EXPECT_EQ(nullptr, acceptor.creation_strategy());
    EXPECT_EQ(0, acceptor.close());
  }
  // Still usable: the acceptor did not delete them.
  Handler *sh = nullptr;
  EXPECT_EQ(0, creation.make_svc_handler(sh));
  delete sh;
  EXPECT_EQ(-1, scheduling.suspend());
}

// Clients that connect all at once, before anything is accepted, all
// complete their handshake and are all accepted then: the listener's
// queue holds far more than a handful of pending connections.
TEST_F(Acceptors, ABurstOfClientsIsQueuedWholeBeforeAnyAccept) {
  constexpr int burst = 64;
  for (const bool strategic : {false, true}) {
    SCOPED_TRACE(strategic ? "strategy acceptor" : "plain acceptor");
    tally() = Tally();
    Plain plain;
    Strategic strategy;
    Plain &acceptor = strategic ? strategy : plain;
    ASSERT_EQ(0, acceptor.open(loopback_any_port(), &reactor_));
    const unsigned short port = port_of(acceptor.acceptor());
    std::vector<int> burst_clients;
    for (int i = 0; i < burst; ++i) {
      burst_clients.push_back(start_connect(port));
      ASSERT_NE(-1, burst_clients.back());
    }
    clients_.insert(clients_.end(), burst_clients.begin(), burst_clients.end());
    ASSERT_EQ(burst, connected_within(burst_clients, std::chrono::seconds(5)));
    while (tally().made < burst) {
      QEL_Time_Value wait(10);
      ASSERT_GT(reactor_.handle_events(&wait), 0);
    }
    EXPECT_EQ(burst, tally().opened);
  }
}

TEST_F(Acceptors, InfoOfThePlainAcceptor) {
  Plain acceptor;
  ASSERT_EQ(0, acceptor.open(loopback_any_port(), &reactor_));
  char buffer[16];
  char *text = buffer;
  const int n = acceptor.info(&text, sizeof buffer);
  EXPECT_GT(n, static_cast<int>(sizeof buffer));
  EXPECT_EQ(std::string("QEL_Acceptor\t "), std::string(buffer, 14));
}

} // namespace
