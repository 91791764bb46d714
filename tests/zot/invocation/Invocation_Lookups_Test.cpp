// What every call looks up once instead of each time: the client request
// interceptor adapter (a miss is remembered, yet an adapter made later by
// adding an interceptor is used), the connection time-out hooks of the
// core's own gestalt (the record is kept, so hooks set later count), and
// an empty service-context list, read without a buffer and still usable.

#include <gtest/gtest.h>

#include "support/Counting_Interceptor_Adapter.h"
#include "support/Fresh_Process.h"
#include "support/ORB_Core_Doubles.h"
#include "support/Service_Scope.h"
#include "support/Test_Service.h"
#include "zot/standard/IOP.h"
#include "zot/cdr/InputCDR.h"
#include "zot/orb/ORB_Core.h"
#include "zot/orb/ORB_Core_Auto_Ptr.h"
#include "zot/cdr/OutputCDR.h"

namespace {

QEL_Static_Svc_Descriptor factory_descriptor =
    zot_test::service_descriptor<zot_test::Counting_Interceptors_Factory>(
        "ClientRequestInterceptor_Adapter_Factory");

TEST(Invocation_Lookups, AnAdapterMadeAfterCallsFoundNoneIsUsed) {
  // The lookup also searches the process's configuration, where an ORB of
  // another test may have registered the interceptor library's factory.
  if (!qel_test::fresh_run())
    return qel_test::expect_fresh_run_passes();
  qel_test::Service_Scope scope;
  ZOT_ORB_Core_Auto_Ptr core(zot_test::make_core("pi", scope.gestalt()));
  EXPECT_EQ(nullptr, core->clientrequestinterceptor_adapter_for_call());
  EXPECT_EQ(nullptr, core->clientrequestinterceptor_adapter_for_call());
  // The interceptor library comes later; adding an interceptor makes the
  // adapter (the core's own look-up, not the call's remembered miss).
  ASSERT_EQ(0, scope.add(factory_descriptor));
  EXPECT_EQ(nullptr, core->clientrequestinterceptor_adapter_for_call());
  ZOT::ClientRequestInterceptor_Adapter *const made =
      core->clientrequestinterceptor_adapter_i();
  ASSERT_NE(nullptr, made);
  EXPECT_EQ(made, core->clientrequestinterceptor_adapter_for_call());
}

TEST(Invocation_Lookups, AFactoryThereFromTheStartGivesCallsItsAdapter) {
  qel_test::Service_Scope scope;
  ASSERT_EQ(0, scope.add(factory_descriptor));
  ZOT_ORB_Core_Auto_Ptr core(zot_test::make_core("pi", scope.gestalt()));
  ZOT::ClientRequestInterceptor_Adapter *const made =
      core->clientrequestinterceptor_adapter_for_call();
  ASSERT_NE(nullptr, made);
  EXPECT_EQ(made, core->clientrequestinterceptor_adapter_i());
}

void five_seconds(ZOT_ORB_Core *, ZOT_Stub *, bool &has, QEL_Time_Value &tv) {
  has = true;
  tv = QEL_Time_Value(5, 0);
}

TEST(Invocation_Lookups, AConnectionTimeoutHookSetAfterTheFirstCallCounts) {
  // The core's gestalt is current, as inside an invocation.
  qel_test::Service_Scope scope;
  ZOT_ORB_Core_Auto_Ptr core(zot_test::make_core("hooks", scope.gestalt()));
  bool has = true;
  QEL_Time_Value timeout;
  core->connection_timeout(nullptr, has, timeout);
  EXPECT_FALSE(has);
  ZOT_ORB_Core::connection_timeout_hook(five_seconds);
  core->connection_timeout(nullptr, has, timeout);
  EXPECT_TRUE(has);
  EXPECT_EQ(QEL_Time_Value(5, 0), timeout);
  {
    // Another gestalt current: its own record, without the hook.
    qel_test::Service_Scope other;
    has = true;
    core->connection_timeout(nullptr, has, timeout);
    EXPECT_FALSE(has);
  }
  has = false;
  core->connection_timeout(nullptr, has, timeout);
  EXPECT_TRUE(has);
}

TEST(Invocation_Lookups, AnEmptyServiceContextListReadStaysUsable) {
  ZOT_OutputCDR out;
  IOP::ServiceContextList empty;
  ASSERT_TRUE(out << empty);
  ZOT_InputCDR in(out);
  IOP::ServiceContextList read;
  read.length(3); // what was there before goes
  ASSERT_TRUE(in >> read);
  EXPECT_EQ(0u, read.length());
  read.length(2);
  read[1].context_id = 7;
  read[1].context_data.length(1);
  read[1].context_data[0] = 9;
  ZOT_OutputCDR again;
  ASSERT_TRUE(again << read);
  ZOT_InputCDR back(again);
  IOP::ServiceContextList copy;
  ASSERT_TRUE(back >> copy);
  ASSERT_EQ(2u, copy.length());
  EXPECT_EQ(7u, copy[1].context_id);
  ASSERT_EQ(1u, copy[1].context_data.length());
  EXPECT_EQ(9, copy[1].context_data[0]);
}

} // namespace
