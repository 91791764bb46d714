// A server that stopped reading a bidirectional connection, whose client
// leaves the replies unread, calls that client back over it: the call's
// reply must be read, so the server reads the connection again as soon as
// the call is sent, and goes on reading while the call waits (the
// client's requests behind it are served meanwhile); the client, reading
// at last, finds the call back among the replies and answers it, and
// every request is answered once.

#include <chrono>
#include <future>
#include <string>

#include <gtest/gtest.h>

#include "support/Eventually.h"
#include "support/BiDir_Peer.h"
#include "support/Listen_Point_Request.h"
#include "support/Loopback_Listener.h"
#include "support/Reply_Flood.h"

namespace {

using qel_test::eventually;
using qel_test::Giop_Body;

constexpr int requests = 100;

TEST(BiDir_Backlog, ACallBackOverAPausedConnectionIsAnswered) {
  zot_test::Flood_Watch watch; // outlives the server's upcalls
  zot_test::BiDir_Peer server("bidir_backlog_server");
  ASSERT_TRUE(server.opened());
  server.validate_policy(1);
  watch.serve(server.adapter(), "flood");
  // Where the client says it listens; the call back must not come here.
  qel_test::Loopback_Listener published;
  ASSERT_NE(0, published.port());
  CORBA::Object_var obj = server.orb()->string_to_object(
      ("corbaloc:iiop:1.2@127.0.0.1:" + std::to_string(published.port()) +
       "/echo")
          .c_str());
  Demo::Echo_var back = Demo::Echo::_unchecked_narrow(obj.in());
  // Ends, failing, once the client below has closed its connection.
  std::future<CORBA::Long> sum;
  zot_test::Flood_Client client(server.port());
  ASSERT_TRUE(client.connected());
  const qel_test::giop::Message claimed =
      qel_test::giop::read_message(client.call(qel_test::request(
          0, "echo", "ping", {{5, qel_test::listen_point(published.port())}},
          [](Giop_Body &) {})));
  ASSERT_EQ(qel_test::giop_reply, claimed.type);

  client.flood("flood", requests);
  ASSERT_TRUE(eventually([&] {
    const ZOT_Transport *const t = watch.transport();
    return t != nullptr && t->input_paused();
  }));
  watch.stop_watching();
  const int served = watch.served();

  sum = std::async(std::launch::async, [&back] { return back->add(20, 22); });
  // Read again for the call's reply, and on while it waits.
  EXPECT_TRUE(eventually([&] { return watch.served() >= served + 16; }));

  int calls_back = 0;
  const zot_test::Flood_Client::Replies replies =
      client.read_replies(requests, [&](const qel_test::giop::Message &m) {
        ++calls_back;
        EXPECT_EQ("add", m.operation);
        EXPECT_TRUE(
            client.send_between(qel_test::long_reply(m.request_id, 42)));
      });
  ASSERT_EQ(std::future_status::ready, sum.wait_for(std::chrono::seconds(30)));
  EXPECT_EQ(42, sum.get());
  EXPECT_EQ(1, calls_back);
  EXPECT_EQ(requests, replies.answered);
  EXPECT_TRUE(replies.once);
  client.close();
}

} // namespace
