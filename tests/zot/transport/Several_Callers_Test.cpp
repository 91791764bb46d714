// Several threads of one client ORB call at once, with each way of waiting
// for a reply ("-ORBWaitStrategy") on shared and on exclusive connections
// ("-ORBTransportMuxStrategy"): every caller gets its own reply, whichever
// thread reads it. A caller that reads the socket itself (RW) must not
// read another's reply on a shared connection and then go on reading for
// its own; one that runs the reactor (ST) must notice a reply another
// thread dispatched to it while it waited to run the reactor, also when
// that thread is one of the client's in its ORB's run(). Each case runs in
// a child, whose alarm turns a hang into a failure.

#include <atomic>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/Child_Process.h"
#include "support/Echo_ORB_Server.h"
#include "support/ORB_Runners.h"

namespace several_callers_test {

using zot_test::Echo_ORB_Server;

struct Combination {
  const char *wait;
  const char *mux;
  int callers;
  bool client_loop; // a thread of the client's in its ORB's run()
};

void PrintTo(const Combination &c, std::ostream *os) {
  *os << c.wait << " " << c.mux << ", " << c.callers << " callers"
      << (c.client_loop ? ", the client's event loop running" : "");
}

// Text that differs from caller to caller and call to call; every fourth
// is long enough to be read in several pieces.
std::string text(int caller, int call) {
  const std::string head = std::to_string(caller) + "/" + std::to_string(call);
  const size_t length = call % 4 == 3 ? 64 * 1024 + 17 * caller : 40 + caller;
  std::string s(length, ' ');
  for (size_t i = 0; i < length; ++i)
    s[i] = static_cast<char>('a' + (i * 7 + static_cast<size_t>(caller)) % 26);
  return s.replace(0, head.size(), head);
}

// The calls of every caller that came back wrong or raised (at most 100),
// each caller starting once all have their reference.
int wrong_replies(const Combination &c) {
  const std::string options = std::string("-ORBWaitStrategy ") + c.wait +
                              " -ORBTransportMuxStrategy " + c.mux;
  Echo_ORB_Server server(
      2, {"-ORBSvcConfDirective",
          "static Client_Strategy_Factory \"" + options + "\""});
  if (!server.opened())
    return 100;
  std::unique_ptr<zot_test::ORB_Runners> loop;
  if (c.client_loop)
    loop.reset(new zot_test::ORB_Runners(server.client_orb()));
  constexpr int calls = 24;
  zot_test::Meeting start(c.callers);
  std::atomic<int> wrong{0};
  std::vector<std::thread> callers;
  for (int t = 0; t < c.callers; ++t)
    callers.emplace_back([&, t] {
      Demo::Echo_var echo = server.echo();
      start.arrive();
      for (int i = 0; i < calls; ++i) {
        try {
          const std::string sent = text(t, i);
          CORBA::String_var back = echo->echo_string(sent.c_str());
          if (sent != back.in() || echo->add(t, i) != t + i)
            ++wrong;
        } catch (const CORBA::Exception &) {
          ++wrong;
        }
      }
    });
  for (std::thread &t : callers)
    t.join();
  loop.reset();
  return wrong.load() > 100 ? 100 : wrong.load();
}

class Several_Callers : public ::testing::TestWithParam<Combination> {};

// The child's exit status: the wrong calls, or 128 + 14 when its alarm
// ended a hang.
TEST_P(Several_Callers, EveryCallerGetsItsOwnReply) {
  const Combination c = GetParam();
  EXPECT_EQ(0, qel_test::run_in_child([&] { return wrong_replies(c); }));
}

std::vector<Combination> combinations() {
  std::vector<Combination> all;
  for (const char *wait : {"MT", "MT_NOUPCALL", "ST", "RW"})
    for (const char *mux : {"MUXED", "EXCLUSIVE"})
      for (int callers : {1, 2, 8})
        all.push_back({wait, mux, callers, false});
  for (const char *wait : {"MT", "ST", "RW"})
    all.push_back({wait, "MUXED", 8, true});
  all.push_back({"ST", "MUXED", 1, true});
  return all;
}

INSTANTIATE_TEST_SUITE_P(Strategies, Several_Callers,
                         ::testing::ValuesIn(combinations()),
                         [](const ::testing::TestParamInfo<Combination> &info) {
                           return std::string(info.param.wait) + "_" +
                                  info.param.mux + "_" +
                                  std::to_string(info.param.callers) +
                                  (info.param.client_loop ? "_Loop" : "");
                         });

} // namespace several_callers_test
