// The thread strategies around upcalls: a single-threaded POA's lock lets
// its own thread in again and keeps other threads out; the ORB-controlled
// one holds nothing.

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "zot/portable_server/IdAssignmentStrategies.h"
#include "zot/portable_server/ThreadStrategyORBControl.h"
#include "zot/portable_server/ThreadStrategySingle.h"

namespace PSI = ZOT::Portable_Server;

TEST(Thread_Strategies, SingleLetsTheUpcallingThreadInAgain) {
  PSI::ThreadStrategySingle strategy;
  EXPECT_EQ(PortableServer::SINGLE_THREAD_MODEL, strategy.type());
  // A servant calling another object of its POA from its upcall.
  ASSERT_EQ(0, strategy.enter());
  ASSERT_EQ(0, strategy.enter());
  EXPECT_EQ(0, strategy.exit());
  EXPECT_EQ(0, strategy.exit());

  // Fully left: another thread gets in at once.
  std::thread other([&] {
    EXPECT_EQ(0, strategy.enter());
    EXPECT_EQ(0, strategy.exit());
  });
  other.join();
}

TEST(Thread_Strategies, SingleRunsTwoThreadsUpcallsOneAfterTheOther) {
  PSI::ThreadStrategySingle strategy;
  std::atomic<bool> inside{false};
  std::atomic<int> overlaps{0};
  std::atomic<bool> holder_left{false};
  std::atomic<bool> waiter_started{false};

  // The waiter cannot enter before the holder has left.
  ASSERT_EQ(0, strategy.enter());
  std::thread waiter([&] {
    waiter_started = true;
    EXPECT_EQ(0, strategy.enter());
    EXPECT_TRUE(holder_left.load());
    EXPECT_EQ(0, strategy.exit());
  });
  while (!waiter_started) {
    std::this_thread::yield();
  }
  holder_left = true;
  EXPECT_EQ(0, strategy.exit());
  waiter.join();

  // Many upcalls from two threads never overlap.
  auto upcalls = [&] {
    for (int i = 0; i < 2000; ++i) {
      ASSERT_EQ(0, strategy.enter());
      if (inside.exchange(true))
        ++overlaps;
      std::this_thread::yield();
      inside = false;
      ASSERT_EQ(0, strategy.exit());
    }
  };
  std::thread a(upcalls), b(upcalls);
  a.join();
  b.join();
  EXPECT_EQ(0, overlaps.load());
}

TEST(Thread_Strategies, ORBControlAndIdAssignmentHoldNothing) {
  PSI::ThreadStrategyORBControl orb_control;
  EXPECT_EQ(PortableServer::ORB_CTRL_MODEL, orb_control.type());
  EXPECT_EQ(0, orb_control.enter());
  std::thread other([&] { EXPECT_EQ(0, orb_control.enter()); });
  other.join();
  EXPECT_EQ(0, orb_control.exit());

  // The id assignment byte goes where the key writer is, and only there.
  PSI::IdAssignmentStrategySystem system;
  PSI::IdAssignmentStrategyUser user;
  CORBA::Octet key[3] = {0, 0, 0};
  CORBA::ULong position = 1;
  system.create_key(key, position);
  user.create_key(key, position);
  EXPECT_EQ(3u, position);
  EXPECT_EQ('S', key[1]);
  EXPECT_EQ('U', key[2]);
  EXPECT_EQ(0, key[0]);
  EXPECT_EQ(1u, system.key_type_length());
}
