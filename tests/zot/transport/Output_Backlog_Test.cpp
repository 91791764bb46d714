// A client that sends many large requests and reads none of the replies:
// the server stops reading its connection once the replies waiting to go
// out pass the output backlog's bound (under each way of serving
// connections: the thread-pool reactor with one and with four threads in
// run(), the epoll reactor, a thread per connection, whose blocking write
// stops it), serves another client meanwhile, and answers every request
// once when the client reads. A connection that stopped being read still
// ends cleanly, whether its client closes it or the server's ORB is
// destroyed.

#include <ostream>
#include <sstream>
#include <string>
#include <sys/syscall.h>
#include <vector>

#include <gtest/gtest.h>

#include "support/Eventually.h"
#include "support/Blocked_Read.h"
#include "support/Echo_ORB_Server.h"
#include "support/Raw_GIOP_Client.h"
#include "support/Reply_Flood.h"
#include "support/Serving.h"

namespace {

using qel_test::eventually;
using zot_test::Flood_Client;
using zot_test::Flood_Watch;
using zot_test::Serving;
using zot_test::serving_options;

// Far more than the bound and the sockets' buffers hold.
constexpr int requests = 100;
const size_t reply_size =
    qel_bench::echo_string_reply_size(zot_test::flood_string_length);
const size_t bound = ZOT_Transport::default_output_backlog_bound;

struct Setting {
  const char *name;
  Serving serving;
  int threads; // in run()
};

void PrintTo(const Setting &s, std::ostream *out) {
  *out << s.name;
}

// Whether the server stopped reading `t`: its input paused for the
// backlog, or (a connection's own thread) its write of a reply waits for
// the client.
bool stopped_reading(const ZOT_Transport &t, Serving serving) {
  if (serving != Serving::thread_per_connection)
    return t.input_paused();
  return qel_test::blocked_in_call(SYS_sendmsg, static_cast<int>(t.id()));
}

struct Outcome {
  bool connected = false;
  bool stopped = false; // before the flood went out whole
  int served_when_stopped = 0;
  size_t most_queued = 0;
  bool other_served = false;
  Flood_Client::Replies replies;
};

Outcome flood(const Setting &s) {
  Outcome o;
  Flood_Watch watch; // outlives the server's upcalls
  zot_test::Echo_ORB_Server server(s.threads, {}, serving_options(s.serving));
  if (!server.opened())
    return o;
  watch.serve(server.adapter(), "flood");
  Flood_Client client(server.port());
  o.connected = client.connected();
  if (!o.connected)
    return o;
  client.flood("flood", requests);
  o.stopped = eventually([&] {
                const ZOT_Transport *const t = watch.transport();
                return client.sent() == requests ||
                       (t != nullptr && stopped_reading(*t, s.serving));
              }) &&
              client.sent() < requests;
  watch.stop_watching();
  o.served_when_stopped = watch.served();
  o.other_served = zot_test::serves_a_new_client(server.port());
  o.replies = client.read_replies(requests);
  o.most_queued = watch.most_queued();
  client.close();
  return o;
}

// What went wrong; empty when nothing did.
std::string failures(const Outcome &o, const Setting &s) {
  if (!o.connected)
    return "no server, or no connection to it";
  std::ostringstream out;
  if (!o.stopped)
    out << "the server read the whole flood; ";
  if (o.served_when_stopped > requests / 2)
    out << o.served_when_stopped << " requests served before it stopped; ";
  // The bound, and a reply of each request being served when it stopped.
  const size_t most = bound + static_cast<size_t>(s.threads + 1) * reply_size;
  if (o.most_queued > most)
    out << o.most_queued << " octets queued (at most " << most << "); ";
  if (!o.other_served)
    out << "another client was not served; ";
  if (o.replies.answered != requests || !o.replies.once)
    out << o.replies.answered << " replies, once each: " << o.replies.once
        << "; ";
  if (s.threads == 1 && !o.replies.in_order)
    out << "replies out of order; ";
  return out.str();
}

class Output_Backlog : public ::testing::TestWithParam<Setting> {};

TEST_P(Output_Backlog, AClientThatReadsNothingStopsBeingRead) {
  const Setting s = GetParam();
  EXPECT_EQ("", zot_test::failures_serving(
                    s.serving, [&] { return failures(flood(s), s); }));
}

INSTANTIATE_TEST_SUITE_P(
    Servers, Output_Backlog,
    ::testing::Values(Setting{"ThreadPool1", Serving::thread_pool, 1},
                      Setting{"ThreadPool4", Serving::thread_pool, 4},
                      Setting{"Epoll1", Serving::epoll, 1},
                      Setting{"ThreadPerConnection",
                              Serving::thread_per_connection, 1}),
    [](const ::testing::TestParamInfo<Setting> &info) {
      return std::string(info.param.name);
    });

// A connection whose input stopped ends as any other: its client closes
// it (the server, not reading, sees it through its writes) and it leaves
// the server's cache; or the server's ORB is destroyed, which waits for
// no client and ends the connection.
TEST(Output_Backlog_End, APausedConnectionEnds) {
  for (const bool client_closes : {true, false}) {
    SCOPED_TRACE(client_closes ? "the client closes" : "the ORB is destroyed");
    Flood_Watch watch;
    zot_test::Echo_ORB_Server server(1);
    ASSERT_TRUE(server.opened());
    watch.serve(server.adapter(), "flood");
    Flood_Client client(server.port());
    ASSERT_TRUE(client.connected());
    client.flood("flood", requests);
    ASSERT_TRUE(eventually([&] {
      const ZOT_Transport *const t = watch.transport();
      return t != nullptr && t->input_paused();
    }));
    watch.stop_watching();
    if (client_closes) {
      client.close();
      EXPECT_TRUE(eventually([&] { return server.connections() == 0; }));
      EXPECT_TRUE(zot_test::serves_a_new_client(server.port()));
    } else {
      server.destroy_and_join();
      EXPECT_TRUE(client.ended_by_peer());
    }
  }
}

} // namespace
