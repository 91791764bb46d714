// IIOP connections over 127.0.0.1: a client handler made and connected by
// the strategy connector with the broker's steps, a server handler over the
// accepted socket, GIOP messages both ways through their transports; the
// socket options read back; a connection to itself refused; the transport's
// reads and writes at their edges (end of stream, would-block, time-outs,
// a closed peer); listen points of bidirectional GIOP.

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "qel/Connector.h"
#include "qel/SOCK_Connector.h"
#include "qel/TP_Reactor.h"
#include "support/Arg_Vector.h"
#include "support/LF_Lane.h"
#include "support/Log_Capture.h"
#include "support/Loopback_Ports.h"
#include "support/ORB_Core_Doubles.h"
#include "support/Open_Handles.h"
#include "zot/transport/Base_Transport_Property.h"
#include "zot/orb/BiDir_Adapter.h"
#include "zot/transport/Blocked_Connect_Strategy.h"
#include "zot/orb/Connect_Concurrency_Strategy.h"
#include "zot/orb/Connect_Creation_Strategy.h"
#include "zot/types/Debug.h"
#include "zot/orb/Default_Client_Strategy_Factory.h"
#include "zot/orb/Default_Resource_Factory.h"
#include "zot/orb/Default_Server_Strategy_Factory.h"
#include "zot/giop/GIOP_Message_Base.h"
#include "zot/transport/Acceptor_Registry.h"
#include "zot/iiop/IIOP_Acceptor.h"
#include "zot/standard/IOP.h"
#include "zot/requests/Operation_Details.h"
#include "zot/orb/Thread_Lane_Resources.h"
#include "zot/iiop/IIOP_Connection_Handler.h"
#include "zot/iiop/IIOP_Endpoint.h"
#include "zot/iiop/IIOP_Protocol_Factory.h"
#include "zot/iiop/IIOP_Transport.h"
#include "zot/cdr/InputCDR.h"
#include "zot/transport/LF_Connect_Strategy.h"
#include "zot/transport/LF_Event.h"
#include "zot/orb/ORB_Core_Auto_Ptr.h"
#include "zot/cdr/OutputCDR.h"
#include "zot/transport/Reactive_Connect_Strategy.h"
#include "zot/transport/Reply_Dispatcher.h"
#include "zot/transport/Transport_Cache_Manager_T.h"
#include "zot/transport/Transport_Mux_Strategy.h"
#include "zot/transport/Wait_Strategy.h"

namespace {

typedef QEL_Strategy_Connector<ZOT_IIOP_Connection_Handler, QEL_SOCK_Connector>
    IIOP_Base_Connector;

// Sets the debug level for a scope.
struct Debug_Level {
  explicit Debug_Level(unsigned int level) : saved(ZOT_debug_level) {
    ZOT_debug_level = level;
  }
  ~Debug_Level() { ZOT_debug_level = saved; }
  unsigned int saved;
};

// A bidirectional library that honours listen points (the BiDir policy
// BOTH).
class Honouring_BiDir : public ZOT_BiDir_Adapter {
public:
  void load_policy_validators(ZOT_Policy_Validator &) override {}
  bool honours_listen_points(ZOT_ORB_Core *) override { return true; }
};
extern "C" void _gobble_Honouring_BiDir(void *object) {
  delete static_cast<QEL_Service_Object *>(object);
}
extern "C" void *_make_Honouring_BiDir(gobbler *out) {
  if (out != nullptr)
    *out = _gobble_Honouring_BiDir;
  return static_cast<QEL_Service_Object *>(new Honouring_BiDir);
}
QEL_Static_Svc_Descriptor honouring_bidir = {"BiDirGIOP_Loader", SVC_OBJ_T,
                                             _make_Honouring_BiDir,
                                             DELETE_OBJECT | DELETE_SELF, 1};

int int_option(int handle, int level, int option) {
  int value = -1;
  socklen_t length = sizeof value;
  return ::getsockopt(handle, level, option, &value, &length) == 0 ? value
                                                                   : -99;
}

bool non_blocking(int handle) {
  return (::fcntl(handle, F_GETFL) & O_NONBLOCK) != 0;
}

class IIOP_Test : public qel_test::Handle_Watch, public ::testing::Test {
protected:
  explicit IIOP_Test(const char *wait_strategy = "rw",
                     bool honour_listen_points = false)
      : core_(zot_test::make_lf_core(
            "iiop", reactor_, wait_strategy,
            {&qel_svc_desc_ZOT_Default_Server_Strategy_Factory,
             &qel_svc_desc_ZOT_Default_Resource_Factory,
             honour_listen_points ? &honouring_bidir : nullptr})) {
    // Peers are cached by their dotted address: no reverse lookups.
    core_->orb_params()->incoming_by_dotted_decimal(1);
    listener_ = qel_test::listen_loopback(address_);
  }
  ~IIOP_Test() override {
    for (ZOT_IIOP_Connection_Handler *h : handlers_) {
      h->close_connection();
      h->remove_reference();
    }
    if (listener_ != -1)
      ::close(listener_);
  }

public:
  ZOT_IIOP_Connection_Handler *connect_to_listener() {
    return connect(address_);
  }
  ZOT_IIOP_Connection_Handler *accept_from_listener() { return accept(); }

protected:
  // A client handler connected by the strategy connector with the broker's
  // creation and activation steps; null when that failed.
  ZOT_IIOP_Connection_Handler *connect(const QEL_INET_Addr &to,
                                       const QEL_Addr &from = QEL_Addr::sap_any,
                                       int reuse = 0) {
    ZOT_Connect_Creation_Strategy<ZOT_IIOP_Connection_Handler> creation(
        core_->thr_mgr(), core_.get());
    ZOT_Connect_Concurrency_Strategy<ZOT_IIOP_Connection_Handler> concurrency(
        core_.get());
    IIOP_Base_Connector connector(nullptr, &creation, nullptr, &concurrency);
    ZOT_IIOP_Connection_Handler *h = nullptr;
    if (connector.connect(h, to, QEL_Synch_Options::defaults, from, reuse) ==
        -1) {
      if (h != nullptr)
        h->remove_reference(); // closed by the connector: ours to drop
      return nullptr;
    }
    handlers_.push_back(h);
    return h;
  }

  // The server's handler for the next connection on the listener.
  ZOT_IIOP_Connection_Handler *accept() {
    const int fd = ::accept(listener_, nullptr, nullptr);
    if (fd == -1)
      return nullptr;
    auto *h = new ZOT_IIOP_Connection_Handler(core_.get());
    h->set_handle(fd);
    h->transport()->opened_as(ZOT_SERVER_ROLE);
    handlers_.push_back(h);
    return h->open(nullptr) == 0 ? h : nullptr;
  }

  // A GIOP message of `type` with `body` octets, sent through the
  // transport's send_message.
  int send_giop(ZOT_IIOP_Connection_Handler &h, GIOP::MsgType type,
                size_t body) {
    ZOT_OutputCDR &out = *h.transport()->out_stream();
    out.reset();
    if (!h.transport()->messaging_object()->write_protocol_header(
            type, ZOT_GIOP_Message_Version(), out))
      return -1;
    for (size_t i = 0; i < body; ++i)
      if (!out.write_octet(static_cast<CORBA::Octet>(i)))
        return -1;
    return h.iiop_transport()->send_message(
        out, nullptr, nullptr,
        ZOT_Message_Semantics(ZOT_Message_Semantics::SEND_ONEWAY), nullptr);
  }

  // Reads `n` octets through the transport (blocking socket or not).
  std::vector<unsigned char> read_giop(ZOT_IIOP_Connection_Handler &h,
                                       size_t n) {
    std::vector<unsigned char> got(n);
    size_t have = 0;
    QEL_Time_Value limit(30);
    while (have < n) {
      const ssize_t r = h.iiop_transport()->recv(
          reinterpret_cast<char *>(got.data()) + have, n - have, &limit);
      if (r == -1)
        break;
      have += static_cast<size_t>(r);
    }
    got.resize(have);
    return got;
  }

  QEL_TP_Reactor tp_;
  QEL_Reactor reactor_{&tp_};
  ZOT_ORB_Core_Auto_Ptr core_;
  QEL_INET_Addr address_;
  int listener_ = -1;
  std::vector<ZOT_IIOP_Connection_Handler *> handlers_;
};

TEST_F(IIOP_Test, ClientAndServerHandlersExchangeGiopMessages) {
  ZOT_IIOP_Connection_Handler *client = connect(address_);
  ASSERT_NE(nullptr, client);
  ZOT_IIOP_Connection_Handler *server = accept();
  ASSERT_NE(nullptr, server);
  EXPECT_EQ(ZOT_CLIENT_ROLE, client->transport()->opened_as());
  EXPECT_EQ(ZOT_LF_Event::LFS_SUCCESS, client->state());
  EXPECT_EQ(ZOT_LF_Event::LFS_SUCCESS, server->state());
  EXPECT_EQ(static_cast<size_t>(client->get_handle()),
            client->transport()->id());

  for (int round = 0; round < 3; ++round) {
    ASSERT_EQ(1, send_giop(*client, GIOP::Request, 64));
    const std::vector<unsigned char> request = read_giop(*server, 76);
    ASSERT_EQ(76u, request.size());
    EXPECT_EQ(std::string("GIOP"),
              std::string(request.begin(), request.begin() + 4));
    EXPECT_EQ(GIOP::Request, request[7]);
    EXPECT_EQ(64, request[8]) << "the size the header announces";
    EXPECT_EQ(63, request[75]);

    ASSERT_EQ(1, send_giop(*server, GIOP::Reply, 64));
    const std::vector<unsigned char> reply = read_giop(*client, 76);
    ASSERT_EQ(76u, reply.size());
    EXPECT_EQ(GIOP::Reply, reply[7]);
  }
}

// Handlers open on several threads at once (the reactor's, the callers'):
// tracing an open leaves the process-wide text of get_host_addr() alone.
TEST_F(IIOP_Test, TracingAnOpenLeavesTheSharedAddressTextAlone) {
  qel_test::Quiet_Log log;
  const Debug_Level tracing(10);
  const QEL_INET_Addr elsewhere(uint16_t{0}, "10.1.2.3");
  const char *const shared = elsewhere.get_host_addr();
  ASSERT_STREQ("10.1.2.3", shared);
  ASSERT_NE(nullptr, connect(address_));
  ASSERT_NE(nullptr, accept());
  EXPECT_STREQ("10.1.2.3", shared);
  EXPECT_NE(std::string::npos, log.text().find("The local addr is <127.0.0.1:"))
      << log.text();
}

// The options open() sets, read back from the sockets; accepted sockets
// are non-blocking even under a blocking (RW) wait strategy.
TEST_F(IIOP_Test, SocketOptionsReadBack) {
  core_->orb_params()->nodelay(0);
  ZOT_IIOP_Connection_Handler *client = connect(address_);
  ASSERT_NE(nullptr, client);
  ZOT_IIOP_Connection_Handler *server = accept();
  ASSERT_NE(nullptr, server);
  for (ZOT_IIOP_Connection_Handler *h : {client, server}) {
    const int s = h->get_handle();
    EXPECT_GE(int_option(s, SOL_SOCKET, SO_SNDBUF), 65535);
    EXPECT_GE(int_option(s, SOL_SOCKET, SO_RCVBUF), 65535);
    EXPECT_EQ(0, int_option(s, IPPROTO_TCP, TCP_NODELAY));
    EXPECT_EQ(0, int_option(s, SOL_SOCKET, SO_KEEPALIVE));
    EXPECT_EQ(FD_CLOEXEC, ::fcntl(s, F_GETFD) & FD_CLOEXEC);
  }
  EXPECT_FALSE(non_blocking(client->get_handle()));
  EXPECT_TRUE(non_blocking(server->get_handle()));

  core_->orb_params()->nodelay(1);
  core_->orb_params()->keepalive(1);
  ZOT_IIOP_Connection_Handler *second = connect(address_);
  ASSERT_NE(nullptr, second);
  EXPECT_NE(0, int_option(second->get_handle(), IPPROTO_TCP, TCP_NODELAY));
  EXPECT_NE(0, int_option(second->get_handle(), SOL_SOCKET, SO_KEEPALIVE));
}

// Linux refuses a hop limit of 0, which fails the connection; -1 leaves
// the system's value.
TEST_F(IIOP_Test, HopLimit) {
  QEL_INET_Addr any;
  const int probe = qel_test::connect_loopback(address_);
  ASSERT_NE(-1, probe);
  const int system_ttl = int_option(probe, IPPROTO_IP, IP_TTL);
  ::close(probe);
  struct Case {
    int limit;
    int ttl; // -1: the connection fails
  };
  for (const Case &c :
       {Case{-1, system_ttl}, Case{1, 1}, Case{255, 255}, Case{0, -1}}) {
    core_->orb_params()->ip_hop_limit(c.limit);
    const Debug_Level debug(1);
    qel_test::Quiet_Log log;
    ZOT_IIOP_Connection_Handler *h = connect(address_);
    if (c.ttl == -1) {
      EXPECT_EQ(nullptr, h);
      EXPECT_NE(std::string::npos, log.text().find("couldn't set hop limit"))
          << log.text();
    } else {
      ASSERT_NE(nullptr, h) << c.limit;
      EXPECT_EQ(c.ttl, int_option(h->get_handle(), IPPROTO_IP, IP_TTL));
    }
    const int drained = ::accept(listener_, nullptr, nullptr);
    if (drained != -1)
      ::close(drained);
  }
}

TEST_F(IIOP_Test, TypeOfServiceAndLinger) {
  ZOT_IIOP_Connection_Handler *h = connect(address_);
  ASSERT_NE(nullptr, h);
  const int s = h->get_handle();
  EXPECT_EQ(0, h->set_dscp_codepoint(10));
  EXPECT_EQ(40, int_option(s, IPPROTO_IP, IP_TOS));
  // The same code point again makes no system call: what was set behind
  // the handler's back stays.
  const int other = 8;
  ASSERT_EQ(0, ::setsockopt(s, IPPROTO_IP, IP_TOS, &other, sizeof other));
  EXPECT_EQ(0, h->set_dscp_codepoint(10));
  EXPECT_EQ(8, int_option(s, IPPROTO_IP, IP_TOS));
  EXPECT_EQ(40, h->dscp_codepoint());

  h->abort();
  ::linger l{};
  socklen_t length = sizeof l;
  ASSERT_EQ(0, ::getsockopt(s, SOL_SOCKET, SO_LINGER, &l, &length));
  EXPECT_EQ(1, l.l_onoff);
  EXPECT_EQ(0, l.l_linger);

  core_->orb_params()->linger_timeout(70000);
  h->close_connection();
  ASSERT_EQ(0, ::getsockopt(s, SOL_SOCKET, SO_LINGER, &l, &length));
  EXPECT_EQ(1, l.l_onoff);
  EXPECT_EQ(4464, l.l_linger); // 70000 in 16 bits
  core_->orb_params()->linger_timeout(-1);
}

// A client whose port base is P connecting to an unlistened 127.0.0.1:P
// meets itself (TCP simultaneous open): open refuses the connection.
TEST_F(IIOP_Test, SelfConnectionRefused) {
  QEL_INET_Addr free_port;
  const int probe = qel_test::listen_loopback(free_port);
  ASSERT_NE(-1, probe);
  ::close(probe);
  const Debug_Level debug(1);
  qel_test::Quiet_Log log;
  EXPECT_EQ(nullptr, connect(free_port, free_port, 1));
  EXPECT_NE(std::string::npos, log.text().find("Holy Cow!")) << log.text();
}

TEST_F(IIOP_Test, ReadsAtTheirEdges) {
  ZOT_IIOP_Connection_Handler *client = connect(address_);
  ASSERT_NE(nullptr, client);
  ZOT_IIOP_Connection_Handler *server = accept();
  ASSERT_NE(nullptr, server);
  ZOT_IIOP_Transport &t = *server->iiop_transport();
  char buffer[16];

  // Nothing there on a non-blocking socket: 0.
  EXPECT_EQ(0, t.recv(buffer, sizeof buffer, nullptr));
  // A time-out that passes: ETIME, not logged.
  {
    const Debug_Level debug(5);
    qel_test::Quiet_Log log;
    QEL_Time_Value short_wait(0, 1000);
    errno = 0;
    EXPECT_EQ(-1, t.recv(buffer, sizeof buffer, &short_wait));
    EXPECT_EQ(ETIME, errno);
    EXPECT_EQ(std::string::npos, log.text().find("read failure"));
  }
  // A read clears the closed-on-read flag; the peer's end sets it.
  t.connection_closed_on_read(true);
  ASSERT_EQ(1, send_giop(*client, GIOP::Request, 4));
  EXPECT_EQ(16u, read_giop(*server, 16).size());
  EXPECT_FALSE(t.connection_closed_on_read());
  ::shutdown(client->get_handle(), SHUT_WR);
  QEL_Time_Value limit(30);
  EXPECT_EQ(-1, t.recv(buffer, sizeof buffer, &limit));
  EXPECT_TRUE(t.connection_closed_on_read());
}

// A peer that closed its end: the sends fail with EPIPE (or a reset), and
// the process gets no SIGPIPE, whose default would end it.
TEST_F(IIOP_Test, ClosedPeerGivesEpipeNotSigpipe) {
  ZOT_IIOP_Connection_Handler *client = connect(address_);
  ASSERT_NE(nullptr, client);
  const int fd = ::accept(listener_, nullptr, nullptr);
  ASSERT_NE(-1, fd);
  ::close(fd);
  ZOT_IIOP_Transport &t = *client->iiop_transport();
  char octets[64] = {};
  iovec iov{octets, sizeof octets};
  ssize_t result = 0;
  for (int i = 0; i < 100 && result != -1; ++i) {
    size_t sent = 0;
    iovec v = iov;
    result = t.send(&v, 1, sent, nullptr);
  }
  EXPECT_EQ(-1, result);
  EXPECT_TRUE(errno == EPIPE || errno == ECONNRESET) << errno;
}

// A request that went clears the first-request flag; one that failed
// leaves it.
TEST_F(IIOP_Test, SendRequestClearsFirstRequestOnlyWhenSent) {
  ZOT_IIOP_Connection_Handler *client = connect(address_);
  ASSERT_NE(nullptr, client);
  ZOT_IIOP_Transport &t = *client->iiop_transport();
  ZOT_OutputCDR broken; // no GIOP header: cannot be completed
  EXPECT_EQ(-1, t.send_request(nullptr, core_.get(), broken,
                               ZOT_Message_Semantics(), nullptr));
  EXPECT_TRUE(t.first_request());

  ZOT_OutputCDR &out = *t.out_stream();
  out.reset();
  ASSERT_TRUE(t.messaging_object()->write_protocol_header(
      GIOP::Request, ZOT_GIOP_Message_Version(), out));
  ASSERT_TRUE(out.write_ulong(7));
  EXPECT_EQ(0, t.send_request(
                   nullptr, core_.get(), out,
                   ZOT_Message_Semantics(ZOT_Message_Semantics::SEND_ONEWAY),
                   nullptr));
  EXPECT_FALSE(t.first_request());
}

// Timed reads and writes never switch the socket's blocking mode, which a
// thread blocked reading the same socket shares.
TEST_F(IIOP_Test, TimedTransfersLeaveTheBlockingModeAlone) {
  ZOT_IIOP_Connection_Handler *client = connect(address_);
  ASSERT_NE(nullptr, client);
  const int peer = ::accept(listener_, nullptr, nullptr);
  ASSERT_NE(-1, peer);
  const int s = client->get_handle();
  ASSERT_FALSE(non_blocking(s));
  std::atomic<bool> done{false}, seen_non_blocking{false};
  std::thread watcher([&] {
    while (!done)
      if (non_blocking(s))
        seen_non_blocking = true;
  });
  ZOT_IIOP_Transport &t = *client->iiop_transport();
  QEL_Time_Value limit(30), none(0, 0);
  char octet = 'x', back;
  for (int i = 0; i < 2000; ++i) {
    iovec v{&octet, 1};
    size_t sent = 0;
    ASSERT_EQ(1, t.send(&v, 1, sent, &limit));
    ASSERT_EQ(1, ::recv(peer, &back, 1, 0));
    ASSERT_EQ(1, ::send(peer, &back, 1, 0));
    ASSERT_EQ(1, t.recv(&back, 1, &limit));
    EXPECT_EQ(-1, t.recv(&back, 1, &none)); // nothing more: ETIME
  }
  done = true;
  watcher.join();
  EXPECT_FALSE(seen_non_blocking);
  ::close(peer);
}

// The connect time-out of a pending connect closes the handler and leaves
// its event timed out; the reactor's close upcall changes nothing.
TEST_F(IIOP_Test, TimeoutClosesAndReactorCloseLeavesUsable) {
  ZOT_IIOP_Connection_Handler *h = connect(address_);
  ASSERT_NE(nullptr, h);
  EXPECT_EQ(
      0, h->handle_close(h->get_handle(), QEL_Event_Handler::ALL_EVENTS_MASK));
  EXPECT_FALSE(h->is_closed());
  ZOT_IIOP_Connection_Handler *server = accept();
  ASSERT_NE(nullptr, server);
  ASSERT_EQ(1, send_giop(*h, GIOP::Request, 8));
  EXPECT_EQ(20u, read_giop(*server, 20).size());

  EXPECT_EQ(0, h->handle_timeout(QEL_Time_Value::zero, nullptr));
  EXPECT_TRUE(h->is_closed());
  EXPECT_NE(ZOT_LF_Event::LFS_SUCCESS, h->state());
}

// Each connect strategy's options drive the connector: the blocked one
// fails at once on a closed port (the handler closed, errno kept); the
// reactive and leader/follower ones leave the connect pending, and their
// wait ends with the connection, failed or made.
TEST_F(IIOP_Test, ConnectsThroughEachStrategy) {
  const QEL_INET_Addr refused = qel_test::closed_port();
  ZOT_Blocked_Connect_Strategy blocked(core_.get());
  ZOT_Reactive_Connect_Strategy reactive(core_.get());
  ZOT_LF_Connect_Strategy lf(core_.get(), false);
  ZOT_Connect_Creation_Strategy<ZOT_IIOP_Connection_Handler> creation(
      core_->thr_mgr(), core_.get());
  ZOT_Connect_Concurrency_Strategy<ZOT_IIOP_Connection_Handler> concurrency(
      core_.get());
  IIOP_Base_Connector connector(core_->reactor(), &creation, nullptr,
                                &concurrency);
  struct Case {
    ZOT_Connect_Strategy *strategy;
    const QEL_INET_Addr *to;
    bool pending;
    bool connected;
  };
  for (const Case &c : {Case{&blocked, &refused, false, false},
                        Case{&reactive, &refused, true, false},
                        Case{&lf, &refused, true, false},
                        Case{&reactive, &address_, true, true},
                        Case{&lf, &address_, true, true}}) {
    QEL_Synch_Options options;
    c.strategy->synch_options(nullptr, options);
    ZOT_IIOP_Connection_Handler *h = nullptr;
    errno = 0;
    const int result = connector.connect(h, *c.to, options);
    ASSERT_NE(nullptr, h);
    const QEL_Event_Handler_var ours(h);
    if (!c.pending) {
      EXPECT_EQ(-1, result);
      EXPECT_EQ(ECONNREFUSED, errno);
      EXPECT_TRUE(h->is_closed());
      continue;
    }
    ASSERT_EQ(-1, result);
    ASSERT_EQ(EWOULDBLOCK, errno);
    QEL_Time_Value limit(30);
    const int waited = c.strategy->wait(h, &limit);
    EXPECT_EQ(c.connected, waited != -1);
    EXPECT_EQ(c.connected, h->state() == ZOT_LF_Event::LFS_SUCCESS);
    EXPECT_EQ(!c.connected, h->is_closed());
    EXPECT_TRUE(connector.non_blocking_handles().is_empty());
    if (c.connected) {
      h->close_connection();
      const int drained = ::accept(listener_, nullptr, nullptr);
      if (drained != -1)
        ::close(drained);
    }
  }
}

// What the cache of `h`'s lane hands out for host:port (a plain,
// non-bidirectional lookup, as a call makes); null for nothing available.
ZOT_Transport *cached(ZOT_IIOP_Connection_Handler &h, const char *host,
                      CORBA::UShort port) {
  ZOT::Transport_Cache_Manager *const cache =
      h.transport()->transport_cache_manager();
  if (cache == nullptr)
    return nullptr;
  ZOT_IIOP_Endpoint endpoint(host, port, -1);
  ZOT_Base_Transport_Property key(&endpoint);
  ZOT_Transport *found = nullptr;
  size_t busy = 0;
  if (cache->find_transport(&key, found, busy) !=
      ZOT::Transport_Cache_Manager::FOUND_AVAILABLE) {
    if (found != nullptr)
      found->remove_reference();
    return nullptr;
  }
  found->make_idle();
  found->remove_reference(); // the connection's handler still holds it
  return found;
}

// An accepted connection is cached, idle, under its peer's dotted address.
TEST_F(IIOP_Test, AcceptedConnectionsAreCachedUnderThePeersAddress) {
  ZOT_IIOP_Connection_Handler *client = connect_to_listener();
  ASSERT_NE(nullptr, client);
  ZOT_IIOP_Connection_Handler *server = accept_from_listener();
  ASSERT_NE(nullptr, server);
  ASSERT_NE(nullptr, server->transport()->transport_cache_manager());
  QEL_INET_Addr client_end;
  ASSERT_EQ(0, client->peer().get_local_addr(client_end));
  EXPECT_EQ(nullptr,
            cached(*server, "127.0.0.1", client_end.get_port_number()));
  ASSERT_EQ(0, server->add_transport_to_cache());
  EXPECT_EQ(server->transport(),
            cached(*server, "127.0.0.1", client_end.get_port_number()));
}

// Counts the replies handed to it.
class Counting_Dispatcher : public ZOT_Reply_Dispatcher {
public:
  int dispatch_reply(ZOT_Pluggable_Reply_Params &) override {
    ++replies;
    return 1;
  }
  void reply_timed_out() override {}
  void connection_closed() override { ++closures; }
  std::atomic<int> replies{0}, closures{0};
};

class IIOP_MT_Test : public IIOP_Test {
protected:
  IIOP_MT_Test() : IIOP_Test("mt") {}
};

// A reply the server sends reaches the call waiting for it on the client
// through the reactor: the client handler's input upcall reads it and the
// connection's multiplexing strategy hands it to the dispatcher bound to
// its request id. The handler stays registered for the next one.
TEST_F(IIOP_MT_Test, RepliesReachTheirCallThroughTheReactor) {
  ZOT_IIOP_Connection_Handler *client = connect_to_listener();
  ASSERT_NE(nullptr, client);
  ZOT_IIOP_Connection_Handler *server = accept_from_listener();
  ASSERT_NE(nullptr, server);
  // As the first request sent would.
  ASSERT_EQ(0, client->transport()->wait_strategy()->register_handler());
  ASSERT_TRUE(client->transport()->wait_strategy()->is_registered());
  const int handle = client->get_handle();
  EXPECT_TRUE(non_blocking(handle));

  auto *rd = new Counting_Dispatcher;
  ZOT_Transport_Mux_Strategy::Dispatcher_Ptr held(rd);
  ZOT_Reply_Dispatcher::intrusive_remove_ref(rd);
  for (CORBA::ULong id = 1; id <= 2; ++id) {
    ASSERT_EQ(0, client->transport()->tms()->bind_dispatcher(id, held));
    // A GIOP 1.2 reply, little-endian: request id, NO_EXCEPTION, no
    // service contexts, then 8 octets of results.
    std::vector<char> reply = {
        'G', 'I', 'O', 'P', 1, 2, 1, 1, 20, 0, 0, 0, static_cast<char>(id),
        0,   0,   0,   0,   0, 0, 0, 0, 0,  0, 0, 1, 2,
        3,   4,   5,   6,   7, 8};
    iovec v{reply.data(), reply.size()};
    size_t sent = 0;
    ASSERT_EQ(static_cast<ssize_t>(reply.size()),
              server->iiop_transport()->send(&v, 1, sent, nullptr));
    for (int pass = 0; pass < 300 && rd->replies < static_cast<int>(id);
         ++pass) {
      QEL_Time_Value tv(0, 100000);
      reactor_.handle_events(&tv);
    }
    EXPECT_EQ(static_cast<int>(id), rd->replies.load());
  }
  EXPECT_FALSE(client->is_closed());
  EXPECT_EQ(0, rd->closures.load());
}

class IIOP_BiDir_Test : public IIOP_Test {
protected:
  IIOP_BiDir_Test() : IIOP_Test("rw", true) {}
};

// A listen-point list written big-endian, as an encapsulation.
std::vector<char> big_endian_listen_points(const char *host, uint16_t port) {
  std::vector<char> e = {0, 0, 0, 0, 0, 0, 0, 1};
  const uint32_t n = static_cast<uint32_t>(std::strlen(host)) + 1;
  for (int i = 3; i >= 0; --i)
    e.push_back(static_cast<char>(n >> (8 * i)));
  e.insert(e.end(), host, host + n);
  while (e.size() % 2 != 0)
    e.push_back(0);
  e.push_back(static_cast<char>(port >> 8));
  e.push_back(static_cast<char>(port & 0xFF));
  return e;
}

// What one end of a new connection returned and logged (at debug level
// 1) reading a big-endian list with the listen point 127.0.0.1:2809.
struct Torn {
  int result = -2;
  std::string log;
  ZOT_IIOP_Connection_Handler *server = nullptr;
  ZOT_IIOP_Connection_Handler *client = nullptr;
};

// Read by the accepted end (or the connecting one), whose flag is first
// set to `flag`, in an ORB under the BiDir policy (or not).
Torn tear_listen_points(IIOP_Test &test, ZOT_ORB_Core &core, bool policy = true,
                        int flag = -1, bool on_client = false, size_t cut = 0) {
  Torn torn;
  if ((torn.client = test.connect_to_listener()) == nullptr ||
      (torn.server = test.accept_from_listener()) == nullptr)
    return torn;
  std::vector<char> bytes = big_endian_listen_points("127.0.0.1", 2809);
  bytes.resize(bytes.size() - cut); // cut short by `cut` octets
  ZOT_InputCDR in(bytes.data(), bytes.size());
  const Debug_Level debug(1);
  qel_test::Quiet_Log log;
  core.bidir_giop_policy(policy);
  ZOT_IIOP_Connection_Handler *const reader =
      on_client ? torn.client : torn.server;
  reader->transport()->bidirectional_flag(flag);
  torn.result = reader->iiop_transport()->tear_listen_point_list(in);
  torn.log = log.text();
  return torn;
}

TEST_F(IIOP_BiDir_Test, BigEndianListenPointsAreRead) {
  const Torn torn = tear_listen_points(*this, *core_);
  ASSERT_NE(nullptr, torn.server);
  EXPECT_EQ(0, torn.server->transport()->bidirectional_flag());
  EXPECT_NE(std::string::npos,
            torn.log.find("Listening port [2809] on [127.0.0.1]"))
      << torn.log;
  // A call to that address now finds this connection, idle.
  EXPECT_EQ(0, torn.result);
  EXPECT_EQ(torn.server->transport(), cached(*torn.server, "127.0.0.1", 2809));
  IIOP::ListenPointList empty;
  EXPECT_EQ(-1, torn.server->process_listen_point_list(empty));
}

// Without a library that honours them, listen points change nothing.
TEST_F(IIOP_Test, ListenPointsIgnoredUnlessTheBiDirPolicyIsBoth) {
  const Torn torn = tear_listen_points(*this, *core_);
  ASSERT_NE(nullptr, torn.server);
  EXPECT_EQ(0, torn.result);
  EXPECT_EQ(std::string::npos, torn.log.find("Listening port")) << torn.log;
  EXPECT_NE(std::string::npos, torn.log.find("the BiDir policy is not BOTH"));
}

// A body cut short anywhere is refused whole: the connection stays
// undecided and is not re-filed.
TEST_F(IIOP_BiDir_Test, TruncatedListenPointsChangeNothing) {
  for (size_t cut : {size_t{1}, size_t{3}, size_t{12}, size_t{17}}) {
    SCOPED_TRACE(cut);
    const Torn torn = tear_listen_points(*this, *core_, true, -1, false, cut);
    ASSERT_NE(nullptr, torn.server);
    EXPECT_EQ(-1, torn.result);
    EXPECT_EQ(-1, torn.server->transport()->bidirectional_flag());
    EXPECT_EQ(nullptr, cached(*torn.server, "127.0.0.1", 2809));
  }
}

// A list is read only by an accepted connection still undecided in an
// ORB under the policy: a client's own connection (a reply's context), one
// that sent its own points (its even ids would turn odd) or one that took
// a list already keeps its flag and its place in the cache.
TEST_F(IIOP_BiDir_Test, ListenPointsRefusedOutsideAnUndecidedAcceptedEnd) {
  struct Case {
    const char *name;
    bool policy;
    int flag;
    bool on_client;
  };
  const Case cases[] = {{"no policy", false, -1, false},
                        {"sent its own points", true, 1, false},
                        {"took a list already", true, 0, false},
                        {"the connecting end", true, -1, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const Torn torn =
        tear_listen_points(*this, *core_, c.policy, c.flag, c.on_client);
    ASSERT_NE(nullptr, torn.server);
    ZOT_IIOP_Connection_Handler *const reader =
        c.on_client ? torn.client : torn.server;
    EXPECT_EQ(0, torn.result);
    EXPECT_EQ(c.flag, reader->transport()->bidirectional_flag());
    EXPECT_EQ(nullptr, cached(*torn.server, "127.0.0.1", 2809));
    EXPECT_NE(std::string::npos, torn.log.find("listen points ignored"))
        << torn.log;
  }
}

// One listen point per endpoint of each IIOP acceptor, in order, with the
// host each publishes.
TEST_F(IIOP_Test, ListenPointsOfIiopAcceptorsInOrder) {
  core_->orb_params()->dotted_decimal_addresses(1);
  ZOT_IIOP_Acceptor first, second;
  ASSERT_EQ(0, first.open(core_.get(), &reactor_, 1, 2, "127.0.0.1:0",
                          "hostname_in_ior=pub.example"));
  ASSERT_EQ(0,
            second.open(core_.get(), &reactor_, 1, 2, "127.0.0.1:0", nullptr));
  ZOT_IIOP_Connection_Handler *client = connect_to_listener();
  ASSERT_NE(nullptr, client);
  ZOT_IIOP_Transport &t = *client->iiop_transport();
  IIOP::ListenPointList points;
  EXPECT_EQ(1, t.get_listen_point(points, &first));
  EXPECT_EQ(1, t.get_listen_point(points, &second));
  ASSERT_EQ(2u, points.length());
  EXPECT_STREQ("pub.example", points[0].host.in());
  EXPECT_EQ(first.addresses()[0].get_port_number(), points[0].port);
  EXPECT_STREQ("127.0.0.1", points[1].host.in());
  EXPECT_EQ(second.addresses()[0].get_port_number(), points[1].port);
  EXPECT_NE(points[0].port, points[1].port);
  EXPECT_EQ(-1, t.get_listen_point(points, nullptr));
  EXPECT_EQ(2u, points.length());
  first.close();
  second.close();
}

// The listen points of the lane's IIOP acceptors go into service context
// 5 of a request, in acceptor order, and read back through the transport.
TEST_F(IIOP_BiDir_Test, BidirContextCarriesTheLanesListenPoints) {
  ZOT_IIOP_Connection_Handler *client = connect_to_listener();
  ASSERT_NE(nullptr, client);
  ZOT_IIOP_Transport &t = *client->iiop_transport();
  {
    // No acceptor yet: no context, and the line that says why.
    const Debug_Level debug(1);
    qel_test::Quiet_Log log;
    ZOT_Operation_Details none("op", 2);
    t.set_bidir_context_info(none);
    const IOP::ServiceContext *found = nullptr;
    EXPECT_FALSE(none.request_service_context().get_context(5, &found));
    EXPECT_NE(std::string::npos, log.text().find("listen_point list is empty"));
  }
  core_->orb_params()->dotted_decimal_addresses(1);
  ASSERT_EQ(0, core_->resource_factory()->init_protocol_factories());
  ZOT_ORB_Parameters::Endpoint_Set endpoints;
  endpoints.enqueue_tail(ZOT_ORB_Parameters::String("iiop://127.0.0.1:0"));
  endpoints.enqueue_tail(ZOT_ORB_Parameters::String("iiop://127.0.0.1:0"));
  ASSERT_EQ(0,
            core_->lane_resources()->open_acceptor_registry(endpoints, false));
  ZOT_Acceptor_Registry &registry =
      *core_->lane_resources()->acceptor_registry();
  ASSERT_EQ(2u, registry.size());

  ZOT_Operation_Details details("op", 2);
  t.set_bidir_context_info(details);
  const IOP::ServiceContext *context = nullptr;
  ASSERT_TRUE(details.request_service_context().get_context(5, &context));
  ZOT_InputCDR in(
      reinterpret_cast<const char *>(context->context_data.get_buffer()),
      context->context_data.length());
  CORBA::Octet order = 9;
  ASSERT_TRUE(in.read_octet(order));
  EXPECT_EQ(1, order); // written little-endian
  IIOP::ListenPointList points;
  ASSERT_TRUE(in >> points);
  ASSERT_EQ(2u, points.length());
  CORBA::ULong i = 0;
  for (ZOT_Acceptor_Registry::iterator a = registry.begin();
       a != registry.end(); ++a, ++i) {
    auto *iiop = dynamic_cast<ZOT_IIOP_Acceptor *>(*a);
    ASSERT_NE(nullptr, iiop);
    EXPECT_STREQ("127.0.0.1", points[i].host.in());
    EXPECT_EQ(iiop->addresses()[0].get_port_number(), points[i].port);
  }
}

TEST(IIOP_Protocol_Factory, PrefixInAnyCase) {
  ZOT_IIOP_Protocol_Factory factory;
  EXPECT_EQ(0u, factory.tag());
  EXPECT_NE(0, factory.match_prefix("IIOP"));
  EXPECT_NE(0, factory.match_prefix("iiop"));
  EXPECT_EQ(0, factory.match_prefix("uiop"));
  EXPECT_STREQ("iiop", factory.prefix());
  EXPECT_EQ('/', factory.options_delimiter());
}

} // namespace
