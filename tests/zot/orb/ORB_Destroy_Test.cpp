// CORBA::ORB::destroy from another thread while threads run the server's
// event loop, with and without requests in flight: destroy frees nothing
// an event loop still uses (it returns once they have left run()), every
// run() returns, and the clients see the connection go (TRANSIENT or
// COMM_FAILURE). From inside an upcall destroy is refused; loop threads
// still starting when it comes are safe.

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/Echo_ORB_Server.h"

namespace {

using zot_test::Echo_ORB_Server;

// Clients calling until their calls fail; what they failed with.
class Callers {
public:
  Callers(Echo_ORB_Server &server, int count) {
    for (int i = 0; i < count; ++i)
      threads_.emplace_back([this, &server] {
        Demo::Echo_var e = server.echo();
        std::string failure;
        for (;;) {
          try {
            CORBA::String_var back = e->echo_string("x");
            called();
          } catch (const CORBA::TRANSIENT &) {
            break;
          } catch (const CORBA::COMM_FAILURE &) {
            break;
          } catch (const CORBA::Exception &ex) {
            failure = ex._rep_id();
            break;
          }
        }
        std::lock_guard<std::mutex> guard(lock_);
        if (!failure.empty())
          failures_.push_back(failure);
      });
  }
  // Until `n` calls have been answered.
  void wait_for_calls(int n) {
    std::unique_lock<std::mutex> lock(lock_);
    changed_.wait(lock, [this, n] { return calls_ >= n; });
  }
  std::vector<std::string> join() {
    for (std::thread &t : threads_)
      t.join();
    return failures_;
  }

private:
  void called() {
    std::lock_guard<std::mutex> guard(lock_);
    ++calls_;
    changed_.notify_all();
  }

  std::mutex lock_;
  std::condition_variable changed_;
  int calls_ = 0;
  std::vector<std::string> failures_;
  std::vector<std::thread> threads_;
};

class ORB_Destroy : public ::testing::TestWithParam<int> {};

TEST_P(ORB_Destroy, WithNothingInFlightEveryLoopReturnsFirst) {
  Echo_ORB_Server server(GetParam());
  ASSERT_TRUE(server.opened());
  server.meet();
  server.destroy_and_join();
}

TEST_P(ORB_Destroy, WithRequestsInFlightClientsSeeTheConnectionGo) {
  Echo_ORB_Server server(GetParam());
  ASSERT_TRUE(server.opened());
  server.meet();
  Callers callers(server, 8);
  callers.wait_for_calls(200);
  server.destroy_and_join();
  EXPECT_TRUE(callers.join().empty());
}

INSTANTIATE_TEST_SUITE_P(LoopThreads, ORB_Destroy, ::testing::Values(1, 4));

// Destroyed as its loop threads start: each finds the core either whole
// or gone, never half freed (the sanitizer builds see the difference).
TEST(ORB_Destroy_Start, LoopThreadsStillStartingFindTheCoreWholeOrGone) {
  for (int round = 0; round < 40; ++round) {
    CORBA::ORB_ptr orb = zot_test::make_orb(
        {"starting", "-ORBid", "starting_" + std::to_string(round),
         "-ORBGestalt", "LOCAL"});
    ASSERT_NE(nullptr, orb);
    std::vector<std::thread> loops;
    for (int i = 0; i < 3; ++i)
      loops.emplace_back([orb, delay = round * 50 * i] {
        // Spread over the rounds: some threads arrive during destroy().
        for (int spin = 0; spin < delay; ++spin)
          std::this_thread::yield();
        try {
          orb->run();
        } catch (const CORBA::Exception &) {
          // OBJECT_NOT_EXIST: it came after destroy().
        }
      });
    orb->destroy();
    for (std::thread &t : loops)
      t.join();
    CORBA::release(orb);
  }
}

TEST(ORB_Destroy_Upcall, FromInsideTheLoopItIsRefused) {
  Echo_ORB_Server server(2);
  ASSERT_TRUE(server.opened());
  Demo::Echo_var e = server.echo();
  CORBA::String_var back = e->echo_string("destroy");
  EXPECT_STREQ("refused", back.in());
  // Still serving.
  back = e->echo_string("still");
  EXPECT_STREQ("still", back.in());
  server.destroy_and_join();
}

} // namespace
