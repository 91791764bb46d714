// Parallel connects on 127.0.0.1: the endpoints of one IIOP profile raced
// through the ORB's resolver. Which attempts were started is read from the
// connector's own log lines, which attempts are still half-open from the
// kernel's socket table; a listener whose accept queue is full keeps an
// attempt pending for as long as the test needs, so the order of events
// needs no sleeps.

#include <arpa/inet.h>
#include <chrono>
#include <condition_variable>
#include <cerrno>
#include <cstdio>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <mutex>
#include <poll.h>
#include <set>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "qel/Service_Config.h"
#include "support/Own_ORB.h"
#include "support/Expect_Raises.h"
#include "support/Log_Capture.h"
#include "support/Loopback_Ports.h"
#include "support/Reference_CDR.h"
#include "support/TCP_Table.h"
#include "support/Test_Service.h"
#include "zot/transport/Base_Transport_Property.h"
#include "zot/transport/Connector_Registry.h"
#include "zot/types/Debug.h"
#include "zot/iiop/IIOP_Connector.h"
#include "zot/iiop/IIOP_Protocol_Factory.h"
#include "zot/orb/ORB.h"
#include "zot/orb/ORB_Core.h"
#include "zot/policies/Object.h"
#include "zot/invocation/Profile.h"
#include "zot/invocation/Profile_Transport_Resolver.h"
#include "zot/invocation/Stub.h"
#include "zot/types/SystemException.h"
#include "qel/Event_Handler.h"
#include "zot/transport/Transport.h"

namespace {

// An IIOP connector that cannot race endpoints, as a protocol without
// parallel support is.
class Serial_IIOP_Connector : public ZOT_IIOP_Connector {
public:
  bool supports_parallel_connects() const override { return false; }
};

class Serial_IIOP_Factory : public ZOT_IIOP_Protocol_Factory {
public:
  ZOT_Connector *make_connector() override { return new Serial_IIOP_Connector; }
};

QEL_Static_Svc_Descriptor serial_factory =
    zot_test::service_descriptor<Serial_IIOP_Factory>("Serial_IIOP_Factory");

// "IOR:" text of one IIOP 1.2 profile for 127.0.0.1 with the first port as
// its address and one alternate address per further port.
std::string one_profile(const std::vector<uint16_t> &ports,
                        const char *first_host = "127.0.0.1") {
  qel_test::Reference_CDR body(false);
  const uint8_t little = 1, major = 1, minor = 2;
  body.element(&little, 1).element(&major, 1).element(&minor, 1);
  body.string(first_host).ushort(ports[0]);
  body.ulong(3);
  for (const char c : {'k', 'e', 'y'})
    body.element(&c, 1);
  body.ulong(static_cast<uint32_t>(ports.size() - 1));
  for (size_t i = 1; i < ports.size(); ++i) {
    qel_test::Reference_CDR alternate(false);
    alternate.element(&little, 1).string("127.0.0.1").ushort(ports[i]);
    body.ulong(3).ulong(static_cast<uint32_t>(alternate.bytes().size()));
    for (uint8_t b : alternate.bytes())
      body.element(&b, 1);
  }
  qel_test::Reference_CDR ior(false);
  ior.element(&little, 1).string("IDL:Demo/Echo:1.0").ulong(1).ulong(0);
  ior.ulong(static_cast<uint32_t>(body.bytes().size()));
  for (uint8_t b : body.bytes())
    ior.element(&b, 1);
  static const char hex[] = "0123456789abcdef";
  std::string text = "IOR:";
  for (uint8_t b : ior.bytes()) {
    text += hex[b >> 4];
    text += hex[b & 15];
  }
  return text;
}

uint16_t port_of(const QEL_INET_Addr &a) {
  return static_cast<uint16_t>(a.get_port_number());
}

// A listener on 127.0.0.1 that nobody accepts from, closed at the end.
struct Listening {
  explicit Listening(int backlog = 8)
      : fd(qel_test::listen_loopback(address, backlog)) {}
  ~Listening() {
    if (fd != -1)
      ::close(fd);
  }
  Listening(const Listening &) = delete;
  Listening &operator=(const Listening &) = delete;
  uint16_t port() const { return port_of(address); }

  QEL_INET_Addr address;
  const int fd;
};

// The client sockets of this network in SYN_SENT towards 127.0.0.1:port.
int half_open_to(uint16_t port) {
  int count = 0;
  for (const auto &socket : zot_test::tcp_sockets_to(port))
    if (socket.second == zot_test::tcp_syn_sent)
      ++count;
  return count;
}

// Whether a connection waits in the listener's accept queue.
bool connection_waits(int listener) {
  pollfd ready = {listener, POLLIN, 0};
  return ::poll(&ready, 1, 0) == 1;
}

// The port the transport's socket is connected to, or 0.
uint16_t peer_port(ZOT_Transport *t) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  if (t == nullptr ||
      ::getpeername(t->event_handler_i()->get_handle(),
                    reinterpret_cast<sockaddr *>(&a), &len) != 0)
    return 0;
  return ntohs(a.sin_port);
}

class Parallel_Connect : public ::testing::Test {
protected:
  void SetUp() override {
    QEL_Service_Config::global()->insert(&serial_factory);
  }
  ~Parallel_Connect() override {
    ZOT_debug_level = level_;
    drop_orb();
  }

  void drop_orb() {
    obj_ = CORBA::Object::_nil();
    if (orb_ != nullptr) {
      orb_->destroy();
      CORBA::release(orb_);
    }
    orb_ = nullptr;
  }

  // An ORB with a configuration of its own and the options given.
  void orb(std::vector<std::string> options) {
    options.insert(options.begin(), {"-ORBGestalt", "LOCAL"});
    orb_ = zot_test::own_orb("parallel", options);
  }

  // A reference with one profile over the ports; from here on the
  // connector logs every connect it starts.
  CORBA::Object_ptr target(const std::vector<uint16_t> &ports,
                           const char *first_host = "127.0.0.1") {
    obj_ = orb_->string_to_object(one_profile(ports, first_host).c_str());
    ZOT_debug_level = 3;
    return obj_.in();
  }

  // Resolves the reference: the port of the transport chosen (0: none).
  uint16_t resolve(const std::vector<uint16_t> &ports,
                   QEL_Time_Value *timeout = nullptr,
                   const char *first_host = "127.0.0.1") {
    CORBA::Object_ptr obj = target(ports, first_host);
    ZOT::Profile_Transport_Resolver resolver(obj, obj->_stubobj());
    resolver.resolve(timeout);
    return peer_port(resolver.transport());
  }

  // The number of connects started to the port.
  int started(uint16_t port) const {
    const std::string line =
        "IIOP_Connector::begin_connection, to <127.0.0.1:" +
        std::to_string(port) + ">";
    int n = 0;
    for (const std::string &t : log_.capture.texts)
      if (t.find(line) != std::string::npos)
        ++n;
    return n;
  }

  qel_test::Quiet_Log log_;
  const unsigned int level_ = ZOT_debug_level;
  CORBA::ORB_ptr orb_ = nullptr;
  CORBA::Object_var obj_;
};

TEST_F(Parallel_Connect, ARefusedEndpointLosesToALiveOne) {
  orb({"-ORBUseParallelConnects", "1"});
  const QEL_INET_Addr refused = qel_test::closed_port();
  const Listening live;
  ASSERT_NE(live.fd, -1);
  EXPECT_EQ(resolve({port_of(refused), live.port()}), live.port())
      << log_.text();
  EXPECT_EQ(started(port_of(refused)), 1);
  EXPECT_EQ(started(live.port()), 1);
}

// The first endpoint's connect stays pending (its listener's queue is
// full), the second's completes while the race is still being started: the
// third is never started and the first is cancelled and closed.
TEST_F(Parallel_Connect, TheSecondOfThreeWinsBeforeTheThirdStarts) {
  orb({"-ORBUseParallelConnects", "1"});
  qel_test::Full_Listener full;
  ASSERT_NE(full.queued, -1);
  const Listening live, third;
  ASSERT_NE(live.fd, -1);
  ASSERT_NE(third.fd, -1);
  EXPECT_EQ(resolve({port_of(full.address), live.port(), third.port()}),
            live.port())
      << log_.text();
  EXPECT_EQ(started(port_of(full.address)), 1);
  EXPECT_EQ(started(live.port()), 1);
  EXPECT_EQ(started(third.port()), 0) << log_.text();
  EXPECT_FALSE(connection_waits(third.fd));
  EXPECT_EQ(half_open_to(port_of(full.address)), 0);
}

// A race that fails for another reason than a protocol without parallel
// support gives the profile up: no endpoint is tried a second time, one
// by one.
TEST_F(Parallel_Connect, ARaceLostEverywhereIsNotRunAgainInTurn) {
  orb({"-ORBUseParallelConnects", "1"});
  const QEL_INET_Addr a = qel_test::closed_port(), b = qel_test::closed_port();
  EXPECT_EQ(resolve({port_of(a), port_of(b)}), 0) << log_.text();
  EXPECT_EQ(started(port_of(a)), 1);
  EXPECT_EQ(started(port_of(b)), 1);
}

// The call's own time-out ends a race of attempts that never complete:
// CORBA::TIMEOUT, and none of them is left half-open; also when all but
// one attempt failed at once (TCP to a multicast address).
TEST_F(Parallel_Connect, TheCallsTimeOutEndsTheRace) {
  qel_test::Full_Listener a, b;
  ASSERT_NE(a.queued, -1);
  ASSERT_NE(b.queued, -1);
  const struct Case {
    const char *first_host;
    int started_first;
  } cases[] = {{"127.0.0.1", 1}, {"224.0.0.1", 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.first_host);
    orb({"-ORBUseParallelConnects", "1"});
    QEL_Time_Value timeout(0, 50000);
    zot_test::expect_raises<CORBA::TIMEOUT>(0x5A4F04BE, [&] {
      resolve({port_of(a.address), port_of(b.address)}, &timeout, c.first_host);
    });
    if (HasFailure())
      ADD_FAILURE() << log_.text();
    EXPECT_EQ(started(port_of(a.address)), c.started_first);
    EXPECT_EQ(started(port_of(b.address)), 1);
    EXPECT_EQ(half_open_to(port_of(a.address)), 0);
    EXPECT_EQ(half_open_to(port_of(b.address)), 0);
    log_.capture.texts.clear();
    drop_orb();
  }
}

// "-ORBParallelConnectDelay" passes between starting one endpoint and the
// next.
TEST_F(Parallel_Connect, TheDelayPassesBetweenStarts) {
  orb({"-ORBUseParallelConnects", "1", "-ORBParallelConnectDelay", "100"});
  qel_test::Full_Listener full;
  ASSERT_NE(full.queued, -1);
  const Listening live;
  ASSERT_NE(live.fd, -1);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(resolve({port_of(full.address), live.port()}), live.port())
      << log_.text();
  EXPECT_GE(std::chrono::steady_clock::now() - start,
            std::chrono::milliseconds(100));
  EXPECT_EQ(half_open_to(port_of(full.address)), 0);
}

// The raced connection is its caller's alone until released: another
// resolution meanwhile opens a connection of its own, one afterwards
// reuses it.
TEST_F(Parallel_Connect, TheWinnerIsTheCallersUntilReleased) {
  orb({"-ORBUseParallelConnects", "1"});
  const QEL_INET_Addr refused = qel_test::closed_port();
  const Listening live;
  ASSERT_NE(live.fd, -1);
  CORBA::Object_ptr obj = target({port_of(refused), live.port()});
  ZOT_Transport *first = nullptr;
  {
    ZOT::Profile_Transport_Resolver one(obj, obj->_stubobj());
    one.resolve(nullptr);
    first = one.transport();
    ASSERT_NE(first, nullptr) << log_.text();
    ZOT::Profile_Transport_Resolver two(obj, obj->_stubobj());
    two.resolve(nullptr);
    EXPECT_NE(two.transport(), nullptr);
    EXPECT_NE(two.transport(), first);
  }
  ZOT::Profile_Transport_Resolver three(obj, obj->_stubobj());
  three.resolve(nullptr);
  EXPECT_EQ(peer_port(three.transport()), live.port());
  EXPECT_EQ(started(live.port()), 2);
}

// Callers racing the same profile at once each end up with a connection of
// their own while they hold it.
TEST_F(Parallel_Connect, CallersRacingAtOnceShareNoConnection) {
  orb({"-ORBUseParallelConnects", "1"});
  qel_test::Full_Listener full;
  ASSERT_NE(full.queued, -1);
  const Listening live(64);
  ASSERT_NE(live.fd, -1);
  CORBA::Object_var obj = orb_->string_to_object(
      one_profile({port_of(full.address), live.port()}).c_str());
  constexpr size_t callers = 4;
  std::mutex lock;
  std::condition_variable all_held;
  std::vector<ZOT_Transport *> held;
  std::vector<std::thread> threads;
  for (size_t i = 0; i < callers; ++i)
    threads.emplace_back([&] {
      ZOT::Profile_Transport_Resolver resolver(obj.in(), obj->_stubobj());
      resolver.resolve(nullptr);
      std::unique_lock<std::mutex> guard(lock);
      held.push_back(resolver.transport());
      all_held.notify_all();
      all_held.wait(guard, [&] { return held.size() == callers; });
    });
  for (std::thread &t : threads)
    t.join();
  const std::set<ZOT_Transport *> distinct(held.begin(), held.end());
  EXPECT_EQ(distinct.size(), callers);
  EXPECT_EQ(distinct.count(nullptr), 0u);
  EXPECT_EQ(half_open_to(port_of(full.address)), 0);
}

// A connector that cannot race refuses with ENOTSUP, and the resolver then
// tries the endpoints one by one.
TEST_F(Parallel_Connect, WithoutParallelSupportTheEndpointsAreTriedInTurn) {
  orb({"-ORBUseParallelConnects", "1", "-ORBSvcConfDirective",
       "static Serial_IIOP_Factory \"\"", "-ORBSvcConfDirective",
       "static Resource_Factory \"-ORBProtocolFactory Serial_IIOP_Factory\""});
  const QEL_INET_Addr refused = qel_test::closed_port();
  const Listening live;
  ASSERT_NE(live.fd, -1);
  CORBA::Object_ptr obj = target({port_of(refused), live.port()});
  {
    ZOT::Profile_Transport_Resolver resolver(obj, obj->_stubobj());
    ZOT_Connector *const connector =
        orb_->orb_core()->connector_registry()->get_connector(0);
    ASSERT_NE(connector, nullptr);
    ZOT_Base_Transport_Property desc(
        obj->_stubobj()->profile_in_use()->endpoint());
    errno = 0;
    EXPECT_EQ(connector->parallel_connect(&resolver, &desc, nullptr), nullptr);
    EXPECT_EQ(errno, ENOTSUP);
  }
  EXPECT_EQ(resolve({port_of(refused), live.port()}), live.port())
      << log_.text();
  EXPECT_EQ(started(port_of(refused)), 1);
  EXPECT_EQ(started(live.port()), 1);
}

} // namespace
