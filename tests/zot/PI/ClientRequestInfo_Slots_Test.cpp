// The request scope of request information: with PICurrent slots it starts
// as the calling thread's table and keeps those values when the thread
// writes later; without slots the thread's table is never made.
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "support/PICurrent_ORB.h"
#include "support/Slot_Values.h"
#include "zot/PI/ClientRequestInfo.h"

namespace {

void set(ZOT::PICurrent &current, CORBA::ULong id, CORBA::Short v) {
  current.set_slot(id, zot_test::short_any(v));
}

TEST(ClientRequestInfo_Slots, RequestScopeStartsAsTheThreadTable) {
  zot_test::PICurrent_ORB orb(2);
  ASSERT_NE(orb.current(), nullptr);
  std::thread t([&] {
    ZOT::PICurrent &current = *orb.current();
    zot_test::Bare_Invocation invocation(orb.remote());
    set(current, 1, 10);
    ZOT_ClientRequestInfo first(invocation);
    EXPECT_EQ(zot_test::slot_value(first.get_slot(1)), 10);
    set(current, 1, 20);
    ZOT_ClientRequestInfo second(invocation);
    EXPECT_EQ(zot_test::slot_value(first.get_slot(1)), 10);
    EXPECT_EQ(zot_test::slot_value(second.get_slot(1)), 20);
  });
  t.join();
}

TEST(ClientRequestInfo_Slots, WithoutSlotsTheThreadTableIsNotMade) {
  zot_test::PICurrent_ORB orb(0);
  ASSERT_NE(orb.current(), nullptr);
  zot_test::Bare_Invocation invocation(orb.remote());
  {
    ZOT_ClientRequestInfo info(invocation);
    std::unique_ptr<CORBA::Any> slot(info.get_slot(0));
  }
  // No clean-up function was registered, so no thread slot exists.
  EXPECT_EQ(orb.core().get_tss_resource(0), nullptr);
  EXPECT_EQ(orb.core().set_tss_resource(0, &invocation), -1);
}

} // namespace
