// ORB_init when the new core cannot be made whole: CORBA::NO_MEMORY and
// nothing bound. This program's non-throwing new can be told to fail.

#include <new>

#include <gtest/gtest.h>

#include "zot/orb/ORB.h"
#include "zot/orb/ORB_Core_Auto_Ptr.h"
#include "zot/orb/ORB_Table.h"

namespace {
// Counts down the non-throwing allocations; the one that reaches zero
// fails. Negative: none fails.
int nothrow_failure_in = -1;
} // namespace

void *operator new(std::size_t n, const std::nothrow_t &) noexcept {
  if (nothrow_failure_in > 0 && --nothrow_failure_in == 0)
    return nullptr;
  try {
    return ::operator new(n);
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
}

namespace {

// The core itself, then its policy manager, default policies, policy
// current and flush strategy: whichever cannot be made, ORB_init raises
// NO_MEMORY (location 0, ENOMEM) and binds nothing.
TEST(ORB_init, ACoreThatCannotBeMadeWholeRaisesNoMemory) {
  ZOT::ORB_Table *const table = ZOT::ORB_Table::instance();
  ASSERT_NE(nullptr, table);
  // The process-wide services are set up by the first ORB: made here, so
  // that the count below meets the core's allocations only.
  {
    int argc = 0;
    CORBA::release(CORBA::ORB_init(argc, nullptr, "warm-up"));
    ZOT_ORB_Core_Auto_Ptr warm(table->find("warm-up"));
    ASSERT_NE(nullptr, warm.get());
    warm->destroy();
  }
  for (int failing = 1; failing <= 5; ++failing) {
    SCOPED_TRACE(failing);
    int argc = 0;
    nothrow_failure_in = failing;
    try {
      CORBA::release(CORBA::ORB_init(argc, nullptr, "partial"));
      ADD_FAILURE() << "no exception";
    } catch (const CORBA::NO_MEMORY &e) {
      EXPECT_EQ(0x5A4F000Cu, e.minor());
      EXPECT_EQ(CORBA::COMPLETED_NO, e.completed());
    }
    nothrow_failure_in = -1;
    ZOT_ORB_Core_Auto_Ptr none(table->find("partial"));
    EXPECT_EQ(nullptr, none.get());
  }
  int argc = 0;
  CORBA::release(CORBA::ORB_init(argc, nullptr, "partial"));
  ZOT_ORB_Core_Auto_Ptr made(table->find("partial"));
  ASSERT_NE(nullptr, made.get());
  made->destroy();
}

} // namespace
