// Bidirectional GIOP between two of our ORBs on 127.0.0.1: which requests
// carry the listen points, the request-id parity of each side, and the
// server's calls back over the client's own connection (one test writes
// the client's GIOP by hand instead). Each ORB runs its event loop in
// threads of its own (support/BiDir_Peer.h).

#include <atomic>
#include <cerrno>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "support/BiDir_Peer.h"
#include "support/Cloexec_Pipe.h"
#include "support/GIOP_Body.h"
#include "support/GIOP_Reference_Reader.h"
#include "support/Listen_Point_Request.h"
#include "support/Loopback_Listener.h"
#include "support/Raw_GIOP_Client.h"
#include "support/GIOP_Script_Server.h"
#include "zot/orb/Service_Context_Handler.h"
#include "zot/orb/Service_Context_Registry.h"
#include "zot/policies/Policy.h"
#include "zot/requests/Operation_Details.h"

namespace {

using qel_test::Bytes;
using Body = qel_test::Giop_Body;
using qel_test::listen_point;
using qel_test::request;
using zot_test::Arrival;
using zot_test::BiDir_Peer;

bool even(CORBA::ULong id) {
  return (id & 1U) == 0;
}

// A twoway call: its reply proves the request was served.
void call(Demo::Echo_ptr echo) {
  CORBA::String_var text = echo->echo_string("hello");
  EXPECT_STREQ("hello", text.in());
}

// The first GIOP 1.2 Request of a client under the policy carries its
// listen points and an even id, and the server takes the connection as
// the accepting side; later ones carry none. A LocateRequest does not
// spend them.
TEST(BiDir_Connection, FirstRequestCarriesTheListenPoints) {
  struct Case {
    const char *name;
    CORBA::UShort client_policy;
    bool validate_first;
  };
  const Case cases[] = {{"policy NORMAL", 0, false},
                        {"policy BOTH", 1, false},
                        {"BOTH after _validate_connection", 1, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    BiDir_Peer server("bidir_server");
    BiDir_Peer client("bidir_client");
    ASSERT_TRUE(server.opened());
    ASSERT_TRUE(client.opened());
    server.validate_policy(1);
    client.validate_policy(c.client_policy);
    Demo::Echo_var echo = client.echo_of(server);
    if (c.validate_first) {
      CORBA::PolicyList_var inconsistent;
      ASSERT_TRUE(echo->_validate_connection(inconsistent.out()));
    }
    call(echo.in());
    call(echo.in());
    EXPECT_EQ(c.validate_first ? 3u : 2u, server.arrivals(true).size());
    const std::vector<Arrival> seen = server.arrivals();
    ASSERT_EQ(2u, seen.size());
    const bool both = c.client_policy == 1;
    EXPECT_EQ(both, seen[0].listen_points);
    EXPECT_FALSE(seen[1].listen_points);
    EXPECT_EQ(ZOT_SERVER_ROLE, seen[0].role);
    EXPECT_EQ(seen[0].transport, seen[1].transport);
    EXPECT_EQ(both ? 0 : -1, seen[1].bidir_flag);
    if (both) {
      EXPECT_TRUE(even(seen[0].request_id)) << seen[0].request_id;
      EXPECT_TRUE(even(seen[1].request_id)) << seen[1].request_id;
    }
  }
}

// A first request that goes out in fragments: each fragment names the id
// the request took with the listen points, so the server puts it together.
TEST(BiDir_Connection, FragmentsNameTheRequestsNewId) {
  BiDir_Peer server("bidir_server");
  BiDir_Peer client("bidir_client", true, {"-ORBMaxMessageSize", "256"});
  ASSERT_TRUE(server.opened());
  server.validate_policy(1);
  client.validate_policy(1);
  Demo::Echo_var echo = client.echo_of(server);
  const std::string text(2000, 'x');
  for (int i = 0; i < 2; ++i) {
    CORBA::String_var back = echo->echo_string(text.c_str());
    EXPECT_EQ(text, back.in());
  }
  const std::vector<Arrival> seen = server.arrivals();
  ASSERT_EQ(2u, seen.size());
  EXPECT_TRUE(seen[0].listen_points);
  EXPECT_TRUE(even(seen[0].request_id)) << seen[0].request_id;
}

// Stands for a request id taken while the connection was undecided, with
// another thread's request switching it before this one went out: the id
// is odd where the connection now hands out even ones.
class Stale_Id_Handler : public ZOT_Service_Context_Handler {
public:
  int process_service_context(ZOT_Transport &, const IOP::ServiceContext &,
                              ZOT_ServerRequest *) override {
    return 0;
  }
  int generate_service_context(ZOT_Stub *, ZOT_Transport &,
                               ZOT_Operation_Details &details,
                               ZOT_Target_Specification &,
                               ZOT_OutputCDR &) override {
    details.request_id(details.request_id() | 1U);
    return 0;
  }
};

TEST(BiDir_Connection, StaleIdsAreRenewedWithTheConnectionsParity) {
  BiDir_Peer server("bidir_server");
  BiDir_Peer client("bidir_client");
  ASSERT_TRUE(server.opened());
  ASSERT_EQ(0, client.core().service_context_registry().bind(
                   0x5A4F0F00, new Stale_Id_Handler));
  server.validate_policy(1);
  client.validate_policy(1);
  Demo::Echo_var echo = client.echo_of(server);
  for (int i = 0; i < 3; ++i)
    call(echo.in());
  const std::vector<Arrival> seen = server.arrivals();
  ASSERT_EQ(3u, seen.size());
  for (const Arrival &a : seen)
    EXPECT_TRUE(even(a.request_id)) << a.request_id;
}

// GIOP 1.0 and 1.1 have no place for the points: nothing is claimed, and
// the connection stays undecided, so a 1.2 request on it claims it still.
TEST(BiDir_Connection, EarlyVersionsCarryNone) {
  for (const char *version : {"1.0", "1.1"}) {
    SCOPED_TRACE(version);
    BiDir_Peer server("bidir_server");
    BiDir_Peer client("bidir_client");
    ASSERT_TRUE(server.opened());
    server.validate_policy(1);
    client.validate_policy(1);
    Demo::Echo_var early = client.echo_of(server, version);
    call(early.in());
    Demo::Echo_var later = client.echo_of(server, "1.2");
    call(later.in());
    const std::vector<Arrival> seen = server.arrivals();
    ASSERT_EQ(2u, seen.size());
    EXPECT_FALSE(seen[0].listen_points);
    EXPECT_EQ(-1, seen[0].bidir_flag);
    EXPECT_EQ(seen[0].transport, seen[1].transport);
    EXPECT_TRUE(seen[1].listen_points);
    EXPECT_TRUE(even(seen[1].request_id)) << seen[1].request_id;
  }
}

// A server under the policy calls the client back over the client's
// connection, with odd ids; one without it takes no claim and connects
// to the client's acceptor.
TEST(BiDir_Connection, CallbackComesOverTheClientsConnection) {
  struct Case {
    const char *name;
    CORBA::UShort server_policy;
    ZOT_Connection_Role arrives_on;
  };
  const Case cases[] = {{"server BOTH", 1, ZOT_CLIENT_ROLE},
                        {"server NORMAL", 0, ZOT_SERVER_ROLE}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    BiDir_Peer server("bidir_server");
    BiDir_Peer client("bidir_client");
    ASSERT_TRUE(server.opened());
    ASSERT_TRUE(client.opened());
    server.validate_policy(c.server_policy);
    client.validate_policy(1);
    Demo::Echo_var echo = client.echo_of(server);
    call(echo.in());
    Demo::Echo_var back = server.echo_of(client);
    call(back.in());
    call(back.in());
    const std::vector<Arrival> seen = client.arrivals();
    ASSERT_EQ(2u, seen.size());
    for (const Arrival &a : seen) {
      EXPECT_EQ(c.arrives_on, a.role);
      EXPECT_FALSE(a.listen_points);
      if (c.arrives_on == ZOT_CLIENT_ROLE) {
        EXPECT_EQ(1, a.bidir_flag);
        EXPECT_FALSE(even(a.request_id)) << a.request_id;
      }
    }
  }
}

// A request that restarts on another connection (here after a forward)
// is prepared again for that connection: the listen points it carried on
// the first do not go out again where they went before, and an id of the
// first connection's parity is not kept.
TEST(BiDir_Connection, ARestartCarriesTheContextOfItsOwnConnection) {
  BiDir_Peer server("bidir_server");
  BiDir_Peer client("bidir_client");
  ASSERT_TRUE(server.opened());
  server.validate_policy(1);
  client.validate_policy(1);
  Demo::Echo_var direct = client.echo_of(server);
  call(direct.in()); // the client's connection to the server is decided
  zot_test::GIOP_Script_Server forwarder([&](const qel_test::giop::Message &) {
    zot_test::Script_Reply r;
    r.status = 3; // LOCATION_FORWARD
    r.body = zot_test::Reply_Body()
                 .iiop_reference("IDL:Demo/Echo:1.0", "127.0.0.1",
                                 {server.port()}, "echo")
                 .octets();
    return r;
  });
  ASSERT_NE(0, forwarder.port());
  CORBA::Object_var obj =
      client.orb()->string_to_object(forwarder.corbaloc("1.2", "x").c_str());
  Demo::Echo_var forwarded = Demo::Echo::_unchecked_narrow(obj.in());
  call(forwarded.in());
  const std::vector<qel_test::giop::Message> first = forwarder.received();
  ASSERT_EQ(1u, first.size());
  bool points = false;
  for (const auto &c : first[0].contexts)
    points = points || c.first == 5;
  EXPECT_TRUE(points); // that connection was new: its own claim
  const std::vector<Arrival> seen = server.arrivals();
  ASSERT_EQ(2u, seen.size());
  EXPECT_EQ(seen[0].transport, seen[1].transport);
  EXPECT_TRUE(seen[0].listen_points);
  EXPECT_FALSE(seen[1].listen_points);
  EXPECT_TRUE(even(seen[1].request_id)) << seen[1].request_id;
}

// A server under the policy calling back from many threads at once:
// every call goes over a connection the client opened, none to the
// client's published endpoint, which a client behind a firewall could not
// take (here it refuses connections, so such a call fails).
TEST(BiDir_Connection, ConcurrentCallbacksUseOnlyTheClientsConnections) {
  constexpr int callers = 8;
  BiDir_Peer server("bidir_server");
  BiDir_Peer client("bidir_client");
  ASSERT_TRUE(server.opened());
  ASSERT_TRUE(client.opened());
  server.validate_policy(1);
  client.validate_policy(1);
  Demo::Echo_var echo = client.echo_of(server);
  call(echo.in());
  ASSERT_TRUE(client.refuse_connections());
  Demo::Echo_var back = server.echo_of(client);
  std::atomic<int> failed{0};
  for (int round = 0; round < 20; ++round) {
    std::vector<std::thread> threads;
    for (int i = 0; i < callers; ++i)
      threads.emplace_back([&] {
        try {
          CORBA::Long sum = back->add(round, 1);
          if (sum != round + 1)
            ++failed;
        } catch (const CORBA::Exception &) {
          ++failed;
        }
      });
    for (std::thread &t : threads)
      t.join();
  }
  EXPECT_EQ(0, failed.load());
  const std::vector<Arrival> seen = client.arrivals();
  EXPECT_EQ(20u * callers, seen.size());
  for (const Arrival &a : seen)
    EXPECT_EQ(ZOT_CLIENT_ROLE, a.role);
}

// Listens where a client publishes its endpoint but takes no call, as a
// firewall in front of the client would: every connection offered there
// is taken, counted and closed at once, so that the call that opened it
// fails instead of waiting for a reply.
class Connection_Trap {
public:
  // On `port` (0: one the system picks).
  explicit Connection_Trap(unsigned short port = 0) : listener_(port) {
    if (listener_.port() != 0 && stop_.read_end() != -1)
      watcher_ = std::thread([this] { watch(); });
  }
  ~Connection_Trap() {
    stop_.close_write();
    if (watcher_.joinable())
      watcher_.join();
  }
  Connection_Trap(const Connection_Trap &) = delete;
  Connection_Trap &operator=(const Connection_Trap &) = delete;

  bool watching() const { return watcher_.joinable(); }
  unsigned short port() const {
    return static_cast<unsigned short>(listener_.port());
  }
  int taken() const { return taken_.load(); }

private:
  void watch() {
    for (;;) {
      pollfd ready[2] = {{listener_.listening_handle(), POLLIN, 0},
                         {stop_.read_end(), POLLIN, 0}};
      if (::poll(ready, 2, -1) == -1 && errno != EINTR)
        return;
      if (ready[1].revents != 0)
        return;
      if (ready[0].revents == 0)
        continue;
      const int fd = ::accept(listener_.listening_handle(), nullptr, nullptr);
      if (fd != -1) {
        ++taken_;
        ::close(fd);
      }
    }
  }

  qel_test::Loopback_Listener listener_;
  qel_test::Cloexec_Pipe stop_;
  std::atomic<int> taken_{0};
  std::thread watcher_;
};

// A server object whose add() asks `back` for the sum: the server calls
// back while it serves its client's call.
class Relay : public POA_Demo::Echo {
public:
  char *echo_string(const char *s) override { return CORBA::string_dup(s); }
  CORBA::Long add(CORBA::Long a, CORBA::Long b) override {
    return back->add(a, b);
  }
  void ping() override {}
  void shutdown() override {}

  Demo::Echo_var back;
};

// A fresh client each round, so that the first requests on its new
// connection race the listen points the first of them carries: it calls
// from several threads while two threads are in its run(), and the server
// (four threads in its run()) calls it back while it serves each call.
// Every call back goes over a connection the client opened; none is
// offered to the client's published endpoint.
TEST(BiDir_Connection, CallbacksInUpcallsNeverConnectToTheClient) {
  constexpr int rounds = 20;
  constexpr int callers = 8;
  constexpr int calls = 3;
  int failed = 0;
  int trapped = 0;
  int arrived = 0;
  int elsewhere = 0;
  Relay relay; // outlives the server's ORB and its upcalls
  BiDir_Peer server("bidir_relay_server", true, {}, 4);
  ASSERT_TRUE(server.opened());
  server.validate_policy(1);
  for (int round = 0; round < rounds; ++round) {
    BiDir_Peer client("bidir_relay_client", true, {}, 2);
    ASSERT_TRUE(client.opened());
    client.validate_policy(1);
    ASSERT_TRUE(client.refuse_connections());
    Connection_Trap trap(client.port());
    ASSERT_TRUE(trap.watching());
    // Served anew: the adapter's lock orders this round's reference
    // before the upcalls that use it.
    relay.back = server.echo_of(client);
    server.adapter().add("relay", &relay);
    Demo::Echo_var echo = client.echo_of(server, "1.2", "relay");
    std::atomic<int> round_failed{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < callers; ++i)
      threads.emplace_back([&, i] {
        for (int k = 0; k < calls; ++k)
          try {
            if (echo->add(i, k) != i + k)
              ++round_failed;
          } catch (const CORBA::Exception &) {
            ++round_failed;
          }
      });
    for (std::thread &t : threads)
      t.join();
    failed += round_failed.load();
    trapped += trap.taken();
    for (const Arrival &a : client.arrivals()) {
      ++arrived;
      elsewhere += a.role != ZOT_CLIENT_ROLE;
    }
  }
  EXPECT_EQ(0, trapped);
  EXPECT_EQ(0, failed);
  EXPECT_EQ(rounds * callers * calls, arrived);
  EXPECT_EQ(0, elsewhere);
}

// A client of its own writes the request that claims its connection (a
// ping whose header takes the server a while to read: many contexts, the
// listen points last) and, right behind it, a call that the server serves
// by calling the client back. The call back must wait for the claim and
// come over that connection, not to the published endpoint.
TEST(BiDir_Connection, ARequestBehindTheClaimWaitsForIt) {
  Relay relay; // outlives the server's ORB and its upcalls
  BiDir_Peer server("bidir_claim_server", true, {}, 4);
  ASSERT_TRUE(server.opened());
  server.validate_policy(1);
  Connection_Trap trap;
  ASSERT_TRUE(trap.watching());
  CORBA::Object_var back = server.orb()->string_to_object(
      ("corbaloc:iiop:1.2@127.0.0.1:" + std::to_string(trap.port()) + "/echo")
          .c_str());
  relay.back = Demo::Echo::_unchecked_narrow(back.in());
  server.adapter().add("relay", &relay);
  std::vector<std::pair<uint32_t, Bytes>> contexts(50000, {0x5A4F0F01, {}});
  contexts.emplace_back(5, listen_point(trap.port()));
  Bytes sent = request(0, "echo", "ping", contexts, [](Body &) {});
  const Bytes call =
      request(2, "relay", "add", {}, [](Body &m) { m.ulong(20).ulong(22); });
  sent.insert(sent.end(), call.begin(), call.end());
  zot_test::Raw_Client client(server.port());
  ASSERT_TRUE(client.connected());
  ASSERT_TRUE(client.send(sent));
  int callbacks = 0;
  qel_test::giop::Message answer;
  for (;;) {
    const qel_test::giop::Message m =
        qel_test::giop::read_message(client.next_message());
    ASSERT_EQ("", m.error);
    if (m.type == qel_test::giop_request) {
      ++callbacks;
      EXPECT_EQ(1u, m.request_id & 1U); // the server's parity
      EXPECT_EQ("add", m.operation);
      ASSERT_TRUE(client.send(qel_test::long_reply(m.request_id, 42)));
    } else if (m.type == qel_test::giop_reply && m.request_id == 2) {
      answer = m;
      break;
    }
  }
  EXPECT_EQ(1, callbacks);
  EXPECT_EQ(0u, answer.status); // NO_EXCEPTION: the sum came back
  EXPECT_EQ(0, trap.taken());
}

} // namespace
