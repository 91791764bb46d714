// Large strings both ways between our client and our server ORB: every
// echo comes back whole, whether the messages go in GIOP 1.2 fragments, and
// whether the sockets' buffers are small (many partial reads and writes), and
// whether a fragment that cannot be sent starts the call over. Four
// callers at once get their own large replies: a reply read by one thread
// is handed to another, which gives its buffer back to the connection when
// it is done with it (run under ThreadSanitizer, without a race). They
// share the muxed connection as far as it is free: one that finds it busy
// (another caller marshals on it) opens a connection of its own, which the
// others may take from the cache while its opener is still setting it up.

#include <arpa/inet.h>
#include <atomic>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/Echo_ORB_Server.h"
#include "support/Open_Handles.h"

// Named: the folder's tests are compiled in batches.
namespace large_message_test {

using zot_test::Echo_ORB_Server;

// Printable octets that differ from place to place and caller to caller.
std::string text(size_t length, int seed) {
  std::string s(length, 'a');
  for (size_t i = 0; i < length; ++i)
    s[i] = static_cast<char>('a' + (i * 7 + static_cast<size_t>(seed)) % 26);
  return s;
}

struct Setting {
  const char *name;
  std::vector<std::string> both; // options of both ORBs
  size_t largest;                // the largest string sent
};

class Large_Messages : public ::testing::TestWithParam<Setting> {};

TEST_P(Large_Messages, EveryEchoComesBackWhole) {
  std::vector<std::string> client = GetParam().both;
  client.insert(client.end(),
                {"-ORBSvcConfDirective",
                 "static Client_Strategy_Factory \"-ORBTransportMuxStrategy "
                 "MUXED\""});
  Echo_ORB_Server server(2, client, GetParam().both);
  ASSERT_TRUE(server.opened());
  Demo::Echo_var echo = server.echo();
  // Around the size from which a reply's block goes to the caller, and
  // well past it; each size again on the same connection.
  const size_t sizes[] = {64 * 1024 - 100, 64 * 1024 + 100, 300 * 1024,
                          (1 << 20) + 3, GetParam().largest};
  int seed = 0;
  for (size_t size : sizes)
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE(testing::Message() << size << " octets, round " << round);
      const std::string sent = text(size, ++seed);
      CORBA::String_var back = echo->echo_string(sent.c_str());
      ASSERT_EQ(sent.size(), std::strlen(back.in()));
      ASSERT_TRUE(sent == back.in());
    }
  // Four callers at once, on the muxed connection and those they open.
  std::atomic<int> right{0};
  std::mutex raised_lock;
  std::string raised; // what the callers caught, to tell it in a failure
  std::vector<std::thread> callers;
  for (int c = 0; c < 4; ++c)
    callers.emplace_back([&, c] {
      Demo::Echo_var mine = Demo::Echo::_duplicate(echo.in());
      for (int i = 0; i < 3; ++i) {
        const std::string sent =
            text((size_t{512} << 10) + static_cast<size_t>(c * 4097 + i), c);
        try {
          CORBA::String_var back = mine->echo_string(sent.c_str());
          if (sent == back.in())
            ++right;
        } catch (const CORBA::Exception &e) {
          const auto *system = dynamic_cast<const CORBA::SystemException *>(&e);
          std::lock_guard<std::mutex> hold(raised_lock);
          raised +=
              std::string(e._name()) + " minor " +
              std::to_string(system ? system->minor() : 0) + " completed " +
              std::to_string(system ? int(system->completed()) : -1) + "; ";
        }
      }
    });
  for (std::thread &t : callers)
    t.join();
  EXPECT_EQ("", raised);
  EXPECT_EQ(12, right.load());
  server.destroy_and_join();
}

// The client's ends of its connections to `port` stop sending, unseen by
// the client until it writes: how many there were.
int stop_sending_to(unsigned short port) {
  int stopped = 0;
  for (int fd : qel_test::open_handles()) {
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &len) == 0 &&
        peer.sin_family == AF_INET && ntohs(peer.sin_port) == port &&
        ::shutdown(fd, SHUT_WR) == 0)
      ++stopped;
  }
  return stopped;
}

// A fragment the marshalling sends fails as a whole request's send would:
// on a connection that carried calls before (a peer may drop one while it
// is idle), the call starts over on a new connection, instead of failing
// as a value that could not be marshalled.
TEST(Large_Message_Fragments, AFragmentNotSentStartsTheCallOver) {
  Echo_ORB_Server server(1, {"-ORBMaxMessageSize", "4096"});
  ASSERT_TRUE(server.opened());
  Demo::Echo_var echo = server.echo();
  CORBA::String_var first = echo->echo_string("first");
  ASSERT_EQ(1, stop_sending_to(server.port()));
  const std::string sent = text(64 * 1024, 5);
  try {
    CORBA::String_var back = echo->echo_string(sent.c_str());
    EXPECT_TRUE(sent == back.in());
  } catch (const CORBA::SystemException &e) {
    ADD_FAILURE() << e._name() << " minor " << e.minor() << " completed "
                  << e.completed();
  }
  server.destroy_and_join();
}

INSTANTIATE_TEST_SUITE_P(
    Settings, Large_Messages,
    ::testing::Values(
        Setting{"Defaults", {}, 4 << 20},
        Setting{"Fragments", {"-ORBMaxMessageSize", "100000"}, 4 << 20},
        Setting{"SmallSocketBuffers",
                {"-ORBSndSock", "32768", "-ORBRcvSock", "32768"},
                1 << 20}),
    [](const ::testing::TestParamInfo<Setting> &info) {
      return std::string(info.param.name);
    });

} // namespace large_message_test
