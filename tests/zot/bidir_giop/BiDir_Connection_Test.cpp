// Bidirectional GIOP between two of our ORBs on 127.0.0.1: which requests
// carry the listen points, the request-id parity of each side, and the
// server's calls back over the client's own connection. Each ORB runs its
// event loop in a std::thread of its own (support/BiDir_Peer.h).

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/BiDir_Peer.h"
#include "zot/orb/Service_Context_Handler.h"
#include "zot/orb/Service_Context_Registry.h"
#include "zot/policies/Policy.h"
#include "zot/requests/Operation_Details.h"

namespace {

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

} // namespace
