// Holding back upcalls while a thread waits: which transports' input the
// waiting thread must not process, and nested waits on one thread.

#include <gtest/gtest.h>

#include "support/ORB_Core_Doubles.h"
#include "support/Recording_Transport.h"
#include "zot/orb/ORB_Core_Auto_Ptr.h"
#include "zot/transport/Nested_Upcall_Guard.h"
#include "zot/orb/ORB_Core_TSS_Resources.h"
#include "zot/transport/Wait_On_LF_No_Upcall.h"

namespace {

class No_Upcall_Wait : public ::testing::Test {
protected:
  No_Upcall_Wait()
      : core_(zot_test::make_core("no_upcall")), transport_(core_.get()) {}

  bool suspended() {
    return core_->get_tss_resources()
        ->upcalls_temporarily_suspended_on_this_thread_;
  }

  ZOT_ORB_Core_Auto_Ptr core_;
  qel_test::Recording_Transport transport_;
};

TEST_F(No_Upcall_Wait, OnlyAcceptedPlainConnectionsAreHeldBack) {
  struct Row {
    ZOT_Connection_Role role;
    int bidir_flag;
    bool suspended;
    bool can_process;
  };
  const Row rows[] = {
      {ZOT_SERVER_ROLE, -1, true, false},
      {ZOT_SERVER_ROLE, -1, false, true},
      {ZOT_SERVER_ROLE, 0, true, true}, // bidirectional: replies come here
      {ZOT_SERVER_ROLE, 1, true, true},
      {ZOT_CLIENT_ROLE, -1, true, true}, // our own reply comes here
  };
  ZOT::Wait_On_LF_No_Upcall ws(&transport_);
  for (const Row &row : rows) {
    transport_.opened_as(row.role);
    transport_.bidirectional_flag(row.bidir_flag);
    ZOT::Nested_Upcall_Guard guard(&transport_, row.suspended);
    EXPECT_EQ(row.can_process, ws.can_process_upcalls())
        << "role " << row.role << " flag " << row.bidir_flag
        << (row.suspended ? " suspended" : "");
  }
  EXPECT_FALSE(suspended());
}

// A wait inside an upcall inside a wait: the inner one's end must not let
// the outer wait run upcalls it promised not to run.
TEST_F(No_Upcall_Wait, NestedGuardsRestoreTheOuterState) {
  {
    ZOT::Nested_Upcall_Guard outer(&transport_, true);
    {
      ZOT::Nested_Upcall_Guard inner(&transport_, true);
      EXPECT_TRUE(suspended());
    }
    EXPECT_TRUE(suspended());
    ZOT::Nested_Upcall_Guard off(&transport_, false); // does nothing
    EXPECT_TRUE(suspended());
  }
  EXPECT_FALSE(suspended());
}

} // namespace
