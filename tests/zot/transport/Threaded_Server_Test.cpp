// A server ORB with two and four threads in run(), called by sixteen
// client threads over one shared (muxed) connection and over a connection
// each: reads that bring several requests queue the rest for the next
// loop thread while the first is dispatched, and every call gets its own
// answer. Run under ThreadSanitizer, the connection's input is handed
// from thread to thread without a race. A large request whose body stops
// half-way does not hold the only loop thread: the other calls are served
// meanwhile, and the request is answered whole once the rest arrives.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "support/Echo_ORB_Server.h"
#include "support/GIOP_Client.h"

namespace {

using zot_test::Echo_ORB_Server;

struct Setting {
  int loops;
  bool muxed;
};

class Threaded_Server : public ::testing::TestWithParam<Setting> {};

TEST_P(Threaded_Server, EveryCallGetsItsOwnAnswer) {
  const Setting setting = GetParam();
  std::vector<std::string> client;
  if (setting.muxed)
    client = {"-ORBSvcConfDirective",
              "static Client_Strategy_Factory \"-ORBTransportMuxStrategy "
              "MUXED\""};
  Echo_ORB_Server server(setting.loops, client);
  ASSERT_TRUE(server.opened());
  server.meet();
  constexpr int callers = 16;
  constexpr int calls = 150;
  std::atomic<int> right{0};
  std::atomic<int> raised{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < callers; ++t)
    threads.emplace_back([&server, &right, &raised, t] {
      Demo::Echo_var e = server.echo();
      for (int i = 0; i < calls; ++i) {
        const std::string text =
            std::to_string(t) + "/" + std::to_string(i) +
            std::string(static_cast<size_t>(i % 7) * 40, 'x');
        try {
          CORBA::String_var back = e->echo_string(text.c_str());
          if (text == back.in())
            ++right;
        } catch (const CORBA::Exception &) {
          ++raised;
        }
      }
    });
  for (std::thread &t : threads)
    t.join();
  EXPECT_EQ(0, raised.load());
  EXPECT_EQ(callers * calls, right.load());
  server.destroy_and_join();
}

INSTANTIATE_TEST_SUITE_P(LoopThreads, Threaded_Server,
                         ::testing::Values(Setting{2, true}, Setting{4, true},
                                           Setting{2, false},
                                           Setting{4, false}),
                         [](const ::testing::TestParamInfo<Setting> &info) {
                           return std::to_string(info.param.loops) + "Loops" +
                                  (info.param.muxed ? "OneConnection"
                                                    : "ConnectionEach");
                         });

TEST(Threaded_Server_Input, ABodyThatStopsHalfWayHoldsNoLoopThread) {
  Echo_ORB_Server server(1);
  ASSERT_TRUE(server.opened());
  server.meet();
  constexpr size_t length = 1 << 20;
  const qel_bench::Bytes request = qel_bench::echo_string_request(length, 'q');
  const int fd = qel_bench::connected(server.port());
  ASSERT_NE(-1, fd);
  const size_t half = request.size() / 2;
  ASSERT_TRUE(qel_bench::send_all(fd, request.data(), half));

  Demo::Echo_var e = server.echo();
  std::future<CORBA::Long> sum =
      std::async(std::launch::async, [&e] { return e->add(2, 3); });
  const bool served =
      sum.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  EXPECT_TRUE(served) << "the loop thread waits for the rest of the body";

  ASSERT_TRUE(
      qel_bench::send_all(fd, request.data() + half, request.size() - half));
  EXPECT_EQ(5, sum.get());
  std::vector<unsigned char> reply;
  ASSERT_EQ(qel_bench::echo_string_reply_size(length),
            qel_bench::recv_message(fd, reply));
  uint32_t status = 1;
  std::memcpy(&status, reply.data() + 16, sizeof status);
  EXPECT_EQ(0u, status) << "NO_EXCEPTION, in the server's byte order";
  const std::string text(reply.begin() + 28, reply.begin() + 28 + length);
  EXPECT_EQ(std::string(length, 'q'), text);
  ::close(fd);
  server.destroy_and_join();
}

} // namespace
