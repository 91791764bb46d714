// PICurrent's slot tables on real threads: per-thread tables, request-scope
// lazy copies that keep what they saw, the frame stack, the clean-up of a
// thread's frames when it ends, and the ORB's current made while another
// thread calls.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "support/Expect_Raises.h"
#include "support/PICurrent_ORB.h"
#include "support/Slot_Values.h"
#include "support/Test_ORB.h"
#include "support/Test_Service.h"
#include "zot/PI/ClientRequestInterceptor_Adapter_Factory_Impl.h"
#include "zot/PI/PICurrent.h"
#include "zot/PI/PI_Exceptions.h"

namespace {

using ZOT::PICurrent_Impl;
using zot_test::short_any;
using zot_test::slot_value;

// Runs `body` on a new thread, which ends (releasing its tables) before
// this returns; a failed expectation there fails the test.
void on_thread(const std::function<void()> &body) {
  std::thread t(body);
  t.join();
}

class PICurrent : public ::testing::Test {
protected:
  PICurrent() : current(new ZOT::PICurrent(orb.core())) {}

  CORBA::Short slot(CORBA::ULong id) {
    return slot_value(current->get_slot(id));
  }
  void set(CORBA::ULong id, CORBA::Short v) {
    current->set_slot(id, short_any(v));
  }

  zot_test::Test_ORB orb{"picurrent"};
  ZOT::PICurrent *current;
  PortableInterceptor::Current_var held{current};
};

TEST_F(PICurrent, SlotIdsAreCheckedAgainstTheFirstCount) {
  zot_test::expect_raises<CORBA::BAD_INV_ORDER>(0x4F4D000EU, [&] { slot(0); });
  zot_test::expect_raises<CORBA::BAD_INV_ORDER>(0x4F4D000EU,
                                                [&] { set(0, 1); });
  current->initialize(0);
  EXPECT_EQ(current->slot_count(), 0U);
  current->initialize(2);
  current->initialize(6);
  EXPECT_EQ(current->slot_count(), 2U);
  EXPECT_THROW(slot(2), PortableInterceptor::InvalidSlot);
  EXPECT_THROW(set(7, 1), PortableInterceptor::InvalidSlot);
  on_thread([&] {
    std::unique_ptr<CORBA::Any> fresh(current->get_slot(1));
    CORBA::TypeCode_var type = fresh->type();
    EXPECT_EQ(type->kind(), CORBA::tk_null);
  });
}

TEST_F(PICurrent, EachThreadHasItsOwnTable) {
  current->initialize(2);
  set(1, 10);
  // The table grew to the slot set; the one below it is empty.
  EXPECT_EQ(slot(0), -1);
  EXPECT_EQ(slot(1), 10);
  on_thread([&] {
    EXPECT_EQ(slot(1), -1);
    set(1, 20);
    EXPECT_EQ(slot(1), 20);
  });
  EXPECT_EQ(slot(1), 10);
}

TEST_F(PICurrent, RequestScopeKeepsWhatItSawWhenTheThreadWrites) {
  current->initialize(4);
  on_thread([&] {
    set(0, 1);
    PICurrent_Impl before;
    before.take_lazy_copy(current->tsc());
    set(0, 2);
    PICurrent_Impl after;
    after.take_lazy_copy(current->tsc());
    EXPECT_EQ(slot_value(before.get_slot(0)), 1);
    EXPECT_EQ(slot_value(after.get_slot(0)), 2);
    // Beyond the table: empty, not InvalidSlot.
    EXPECT_EQ(slot_value(after.get_slot(40)), -1);
    // A request-scope write stays in the request scope.
    after.set_slot(0, short_any(3));
    EXPECT_EQ(slot(0), 2);
  });
}

TEST_F(PICurrent, NestedRequestScopesBothKeepTheirs) {
  current->initialize(1);
  on_thread([&] {
    set(0, 1);
    PICurrent_Impl outer;
    outer.take_lazy_copy(current->tsc());
    set(0, 2);
    // An interceptor's own call: a second copy of the same thread table.
    PICurrent_Impl inner;
    inner.take_lazy_copy(current->tsc());
    set(0, 3);
    EXPECT_EQ(slot_value(outer.get_slot(0)), 1);
    EXPECT_EQ(slot_value(inner.get_slot(0)), 2);
    EXPECT_EQ(slot(0), 3);
  });
}

TEST_F(PICurrent, CopiesOutliveTheirSource) {
  current->initialize(1);
  on_thread([&] {
    PICurrent_Impl copy;
    {
      PICurrent_Impl source;
      source.set_slot(0, short_any(5));
      copy.take_lazy_copy(&source);
      PICurrent_Impl chained;
      chained.take_lazy_copy(&copy);
      EXPECT_EQ(slot_value(chained.get_slot(0)), 5);
    }
    EXPECT_EQ(slot_value(copy.get_slot(0)), 5);
    // Back to its own (real) table, and a copy of itself changes nothing.
    copy.take_lazy_copy(nullptr);
    copy.take_lazy_copy(&copy);
    EXPECT_EQ(slot_value(copy.get_slot(0)), 5);
  });
}

TEST_F(PICurrent, PushPopPushReusesTheUpperFrame) {
  current->initialize(1);
  on_thread([&] {
    set(0, 1);
    PICurrent_Impl *const bottom = current->tsc();
    zot_test::expect_raises<CORBA::INTERNAL>(0, [&] { bottom->pop(); });
    bottom->push();
    PICurrent_Impl *const upper = current->tsc();
    EXPECT_NE(upper, bottom);
    EXPECT_EQ(slot(0), -1);
    set(0, 2);
    upper->pop();
    EXPECT_EQ(current->tsc(), bottom);
    EXPECT_EQ(slot(0), 1);
    bottom->push();
    EXPECT_EQ(current->tsc(), upper);
    EXPECT_EQ(slot(0), 2);
  });
  PICurrent_Impl request_scope;
  zot_test::expect_raises<CORBA::INTERNAL>(0, [&] { request_scope.push(); });
  zot_test::expect_raises<CORBA::INTERNAL>(0, [&] { request_scope.pop(); });
}

// LeakSanitizer sees what the thread's end would leave behind.
TEST_F(PICurrent, ThreadEndReleasesFramesAboveAndBelow) {
  current->initialize(2);
  on_thread([&] {
    set(0, 1);
    current->tsc()->push();
    set(0, 2);
    current->tsc()->push();
    set(1, 3);
    current->tsc()->pop();
    PICurrent_Impl request_scope;
    request_scope.take_lazy_copy(current->tsc());
    EXPECT_EQ(slot_value(request_scope.get_slot(0)), 2);
  });
  on_thread([&] {
    set(0, 1);
    current->tsc()->push();
    PICurrent_Impl *const lower_of_nothing = current->tsc();
    (void)lower_of_nothing;
  });
}

// An ORB without slots makes its current on the first
// resolve_initial_references("PICurrent"), while another thread's calls
// look it up (without a lock) to learn whether it has slots: they find
// none or the whole current, which ThreadSanitizer checks.
TEST(PICurrent_Resolve, MadeWhileAnotherThreadCalls) {
  zot_test::Test_ORB orb{"picurrent-resolve"};
  zot_test::PICurrent_Loader_Double::core = &orb.core();
  const QEL_Static_Svc_Descriptor services[] = {
      zot_test::service_descriptor<zot_test::PICurrent_Loader_Double>(
          "PICurrent_Loader"),
      zot_test::service_descriptor<
          ZOT_ClientRequestInterceptor_Adapter_Factory_Impl>(
          "ClientRequestInterceptor_Adapter_Factory")};
  for (const QEL_Static_Svc_Descriptor &service : services)
    ASSERT_EQ(0, orb.core().configuration()->process_directive(service, false));
  CORBA::Object_var remote = orb.orb()->string_to_object(zot_test::foo_ior);
  // The first call makes the interceptor adapter under the core's lock;
  // the later ones take no lock.
  { zot_test::Bare_Invocation first(remote.in()); }
  std::atomic<int> calls{0};
  std::atomic<bool> stop{false};
  std::thread caller([&] {
    while (!stop.load(std::memory_order_relaxed)) {
      zot_test::Bare_Invocation call(remote.in());
      calls.fetch_add(1, std::memory_order_relaxed);
    }
  });
  // A hundred more calls from now on.
  const auto hundred_more_calls = [&] {
    const int from = calls.load(std::memory_order_relaxed);
    while (calls.load(std::memory_order_relaxed) < from + 100)
      std::this_thread::yield();
  };
  hundred_more_calls();
  CORBA::Object_var current =
      orb.orb()->resolve_initial_references("PICurrent");
  hundred_more_calls();
  stop.store(true, std::memory_order_relaxed);
  caller.join();
  EXPECT_NE(nullptr, dynamic_cast<ZOT::PICurrent *>(current.in()));
}

} // namespace
