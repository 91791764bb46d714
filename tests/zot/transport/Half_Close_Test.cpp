// A client that sends its requests, shuts its sending side down
// (`shutdown(SHUT_WR)`) and goes on reading: the server answers every
// request it read before the end of the stream and only then closes,
// under each way of serving connections (the thread-pool reactor with one
// and with four threads in run(), the epoll reactor, a thread per
// connection), for large replies that wait in the output queue (and stop
// the input for the backlog on the way) and for many small pipelined
// ones (of each GIOP version: the end of the stream is the connection's,
// not a message's). A client that half-closes with nothing due is closed at
// once, and one that resets while its replies wait is closed without them.

#include <cstdint>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/Echo_ORB_Server.h"
#include "support/Eventually.h"
#include "support/GIOP_Body.h"
#include "support/GIOP_Client.h"
#include "support/Raw_GIOP_Client.h"
#include "support/Reply_Flood.h"
#include "support/Serving.h"

namespace {

using qel_test::eventually;
using zot_test::Flood_Client;
using zot_test::Flood_Watch;
using zot_test::Serving;
using zot_test::serving_options;

// echo_string of 64 KiB, 200 of them: far more than the sockets' buffers
// and the output backlog's bound hold; or add(), 20,000 of them, whose
// replies are more than the sockets' buffers and the bound hold.
enum class Load { large, small };

struct Setting {
  const char *name;
  Serving serving;
  int threads; // in run()
  Load load;
  uint8_t minor; // of the small requests' GIOP version
};

void PrintTo(const Setting &s, std::ostream *out) {
  *out << s.name;
}

int requests_of(Load load) {
  return load == Load::large ? 200 : 20000;
}

// A send buffer of a fixed small size (the kernel's own grows to
// megabytes): the replies not read yet wait in the connection's output
// queue.
std::vector<std::string> server_options(Serving serving) {
  std::vector<std::string> options = serving_options(serving);
  options.insert(options.end(), {"-ORBSndSock", "65536"});
  return options;
}

struct Outcome {
  bool connected = false;
  Flood_Client::Replies replies;
  bool closed = false;        // the client read the server's end
  bool cache_emptied = false; // the connection left the server's cache
};

Outcome send_then_half_close(const Setting &s) {
  Outcome o;
  Flood_Watch watch; // outlives the server's upcalls
  zot_test::Echo_ORB_Server server(s.threads, {}, server_options(s.serving));
  if (!server.opened())
    return o;
  watch.serve(server.adapter(), "flood");
  // Small requests: a receive buffer that loopback TCP does not stall on
  // (Flood_Client).
  Flood_Client client(server.port(), s.load == Load::large ? 4096 : 65536);
  o.connected = client.connected();
  if (!o.connected)
    return o;
  const int requests = requests_of(s.load);
  // The replies the client leaves unread until the server served every
  // request: they wait in the server's output queue when it reads the end
  // of the stream (a connection's own thread writes its replies blocking,
  // and would stop reading the requests the client waits for).
  const int lag =
      s.load == Load::large && s.serving != Serving::thread_per_connection ? 8
                                                                           : 0;
  // Sent from a thread of the client's while it reads: the server stops
  // reading it for the backlog on the way.
  if (s.load == Load::large) {
    client.flood("flood", requests, true);
  } else {
    const qel_test::Bytes key{'f', 'l', 'o', 'o', 'd'};
    const uint8_t minor = s.minor;
    client.flood(
        requests,
        [key, minor](uint32_t id) {
          return qel_test::giop_add_request(minor, id, key);
        },
        true);
  }
  o.replies = client.read_replies(requests, nullptr, [&](int answered) {
    if (answered == requests - lag)
      (void)eventually([&] { return watch.served() == requests; });
  });
  o.closed = client.ended_by_peer();
  o.cache_emptied = eventually([&] { return server.connections() == 0; });
  return o;
}

// What went wrong; empty when nothing did.
std::string failures(const Outcome &o, const Setting &s) {
  if (!o.connected)
    return "no server, or no connection to it";
  std::ostringstream out;
  const int requests = requests_of(s.load);
  if (o.replies.answered != requests || !o.replies.once)
    out << "got " << o.replies.answered << " of " << requests
        << " replies, once each: " << o.replies.once << "; ";
  if (!o.closed)
    out << "the server did not close the connection; ";
  if (!o.cache_emptied)
    out << "the connection stayed in the server's cache; ";
  return out.str();
}

class Half_Close : public ::testing::TestWithParam<Setting> {};

TEST_P(Half_Close, EveryRequestReadIsAnsweredBeforeTheServerCloses) {
  const Setting s = GetParam();
  EXPECT_EQ("", zot_test::failures_serving(s.serving, [&] {
              return failures(send_then_half_close(s), s);
            }));
}

INSTANTIATE_TEST_SUITE_P(
    Servers, Half_Close,
    ::testing::Values(
        Setting{"ThreadPool1", Serving::thread_pool, 1, Load::large, 2},
        Setting{"ThreadPool4", Serving::thread_pool, 4, Load::large, 2},
        Setting{"Epoll1", Serving::epoll, 1, Load::large, 2},
        Setting{"ThreadPerConnection", Serving::thread_per_connection, 1,
                Load::large, 2},
        Setting{"ThreadPool1Small", Serving::thread_pool, 1, Load::small, 2},
        Setting{"ThreadPool4Small", Serving::thread_pool, 4, Load::small, 2},
        Setting{"ThreadPool4SmallGIOP10", Serving::thread_pool, 4, Load::small,
                0},
        Setting{"ThreadPool4SmallGIOP11", Serving::thread_pool, 4, Load::small,
                1}),
    [](const ::testing::TestParamInfo<Setting> &info) {
      return std::string(info.param.name);
    });

// With nothing to answer, the end of the client's stream closes the
// connection at once, as any end of stream: whether the client never sent
// anything or read every reply first.
TEST(Half_Close_Idle, NothingDueClosesAtOnce) {
  for (const bool asked_first : {false, true}) {
    SCOPED_TRACE(asked_first ? "after a call" : "before any request");
    zot_test::Echo_ORB_Server server(1);
    ASSERT_TRUE(server.opened());
    zot_test::Raw_Client client(server.port());
    ASSERT_TRUE(client.connected());
    if (asked_first) {
      ASSERT_TRUE(zot_test::answers_add(client));
    }
    ::shutdown(client.handle(), SHUT_WR);
    EXPECT_TRUE(client.closed_by_peer());
    EXPECT_TRUE(eventually([&] { return server.connections() == 0; }));
  }
}

// A client that half-closes while its replies wait in the server's output
// queue, and then resets the connection instead of reading them: the
// server drops them, closes and serves another client.
TEST(Half_Close_Reset, AResetWhileRepliesWaitCloses) {
  // Under the output backlog's bound: the server reads them all, and the
  // end of the stream after them.
  constexpr int requests = 12;
  for (const int threads : {1, 4}) {
    SCOPED_TRACE(std::to_string(threads) + " threads in run()");
    Flood_Watch watch;
    zot_test::Echo_ORB_Server server(threads);
    ASSERT_TRUE(server.opened());
    watch.serve(server.adapter(), "flood");
    Flood_Client client(server.port());
    ASSERT_TRUE(client.connected());
    client.flood("flood", requests);
    ASSERT_TRUE(eventually([&] { return watch.served() == requests; }));
    // The connection is open until the client half-closes: the reference
    // keeps the transport to look at.
    ZOT_Transport *const t = watch.transport();
    t->add_reference();
    client.half_close();
    const bool waiting = eventually([&] { return t->peer_finished(); }) &&
                         t->queued_bytes() != 0 && t->is_connected();
    t->remove_reference();
    ASSERT_TRUE(waiting) << "no replies waited once the stream ended";
    client.reset();
    EXPECT_TRUE(eventually([&] { return server.connections() == 0; }));
    EXPECT_TRUE(zot_test::serves_a_new_client(server.port()));
  }
}

} // namespace
