// The interceptor library's own start-up: its entry point for
// applications, its ORB initializer and the processing-mode policy
// factory it installs. ORBs are started in child processes: the registry
// of the process-wide configuration outlives a case.

#include <string>

#include <gtest/gtest.h>

#include "qel/Service_Config.h"
#include "qel/Service_Gestalt.h"
#include "qel/Service_Repository.h"
#include "support/Child_Process.h"
#include "support/Fresh_Process.h"
#include "support/Own_ORB.h"
#include "support/Recording_Interceptor.h"
#include "support/Sanitizers.h"
#include "zot/any_typecode/Any.h"
#include "zot/orb/ORB.h"
#include "zot/orb/ORB_Core.h"
#include "zot/orb/ORB_Init.h"
#include "zot/PI/ORBInitializer.h"
#include "zot/PI/PI_Init.h"
#include "zot/PI/PI_PolicyFactory.h"
#include "zot/PI/ProcessingModePolicy.h"
#include "zot/policies/LocalObject.h"
#include "zot/policies/PolicyError.h"

namespace {

// A sanitizer's interposed dlopen searches from its own runtime, whose
// RUNPATH does not name the libraries' directory.
constexpr bool loader_intercepted = QEL_TEST_ASAN || QEL_TEST_TSAN;

bool registered(const char *name) {
  return QEL_Service_Config::current()->current_service_repository()->find(
             name) != -1;
}

template <typename F> int in_forked_child(F body) {
  return qel_test::run_in_child([&] {
    body();
    return ::testing::Test::HasFailure() ? 1 : 0;
  });
}

CORBA::Short mode_of(CORBA::Policy_ptr policy) {
  PortableInterceptor::ProcessingModePolicy_var mode =
      PortableInterceptor::ProcessingModePolicy::_narrow(policy);
  return CORBA::is_nil(mode.in()) ? -1 : mode->processing_mode();
}

// The mode of the policy `orb` makes from the short 7, then the ORB is
// destroyed and released.
CORBA::Short mode_seven_then_destroy(CORBA::ORB_ptr orb) {
  CORBA::Any seven;
  seven <<= static_cast<CORBA::Short>(7);
  CORBA::Policy_var policy = orb->create_policy(
      PortableInterceptor::PROCESSING_MODE_POLICY_TYPE, seven);
  const CORBA::Short mode = mode_of(policy.in());
  orb->destroy();
  CORBA::release(orb);
  return mode;
}

class Adding_Initializer : public virtual PortableInterceptor::ORBInitializer,
                           public virtual CORBA::LocalObject {
public:
  explicit Adding_Initializer(std::string &log) : log_(log) {}
  void pre_init(PortableInterceptor::ORBInitInfo_ptr info) override {
    PortableInterceptor::ClientRequestInterceptor_var interceptor =
        new zot_test::Recording_Interceptor("watch", log_);
    info->add_client_request_interceptor(interceptor.in());
  }
  void post_init(PortableInterceptor::ORBInitInfo_ptr) override {}

private:
  std::string &log_;
};

} // namespace

TEST(PI_Init, InitializerAddsASecondOwnInitializerToALoadedRegistry) {
  // The core loads the registry by bare name.
  if (loader_intercepted)
    GTEST_SKIP() << "dlopen is interposed by the sanitizer runtime";
  // What loading the library registered, before any ORB or initializer of
  // another test registered more.
  if (!qel_test::fresh_run())
    return qel_test::expect_fresh_run_passes();
  EXPECT_EQ(
      0, in_forked_child([] {
        // Loading registered these two only.
        for (const char *name : {"PolicyFactory_Loader", "CodecFactory_Loader"})
          EXPECT_TRUE(registered(name)) << name;
        for (const char *name : {"ORBInitializer_Registry", "PICurrent_Loader",
                                 "ClientRequestInterceptor_Adapter_Factory"})
          EXPECT_FALSE(registered(name)) << name;
        // The core's directive makes the registry, whose start-up
        // registers the rest and the library's initializer.
        CORBA::ORB_ptr first = zot_test::own_orb("first");
        for (const char *name : {"ORBInitializer_Registry", "PICurrent_Loader",
                                 "ClientRequestInterceptor_Adapter_Factory"})
          EXPECT_TRUE(registered(name)) << name;
        EXPECT_EQ(0, ZOT_PI_Init::Initializer());
        // Both of the library's initializers register the policy
        // factory with the next ORB: the second finds it there.
        CORBA::ORB_ptr second = zot_test::own_orb("second");
        EXPECT_EQ(7, mode_seven_then_destroy(second));
        EXPECT_EQ(7, mode_seven_then_destroy(first));
      }));
}

TEST(PI_Init, InitializerAloneRegistersTheServices) {
  EXPECT_EQ(0, in_forked_child([] {
              EXPECT_EQ(0, ZOT_PI_Init::Initializer());
              for (const char *name :
                   {"ORBInitializer_Registry", "PICurrent_Loader",
                    "ClientRequestInterceptor_Adapter_Factory"})
                EXPECT_TRUE(registered(name)) << name;
              EXPECT_EQ(7, mode_seven_then_destroy(zot_test::own_orb("alone")));
            }));
}

TEST(PI_Init, ApplicationInitializerInstallsAClientInterceptor) {
  EXPECT_EQ(0, in_forked_child([] {
              EXPECT_EQ(0, ZOT_PI_Init::Initializer());
              std::string log;
              PortableInterceptor::ORBInitializer_var initializer =
                  new Adding_Initializer(log);
              PortableInterceptor::register_orb_initializer(initializer.in());
              CORBA::ORB_ptr orb = zot_test::own_orb("adding");
              EXPECT_NE(nullptr,
                        orb->orb_core()->clientrequestinterceptor_adapter_i());
              orb->destroy();
              CORBA::release(orb);
            }));
}

TEST(PI_Init, ProcessingModePolicyFactory) {
  CORBA::Any short_seven, long_seven;
  short_seven <<= static_cast<CORBA::Short>(7);
  long_seven <<= static_cast<CORBA::Long>(7);
  struct Case {
    CORBA::PolicyType type;
    const CORBA::Any *value;
    CORBA::PolicyErrorCode reason; // -1: made
  };
  const Case cases[] = {
      {PortableInterceptor::PROCESSING_MODE_POLICY_TYPE, &short_seven, -1},
      {PortableInterceptor::PROCESSING_MODE_POLICY_TYPE, &long_seven,
       CORBA::BAD_POLICY_VALUE},
      {37, &short_seven, CORBA::BAD_POLICY_TYPE},
  };
  PortableInterceptor::PolicyFactory_var factory = new ZOT_PI_PolicyFactory;
  for (const Case &row : cases) {
    SCOPED_TRACE(row.type);
    try {
      CORBA::Policy_var policy = factory->create_policy(row.type, *row.value);
      EXPECT_EQ(-1, row.reason);
      EXPECT_EQ(7, mode_of(policy.in()));
    } catch (const CORBA::PolicyError &e) {
      EXPECT_EQ(row.reason, e.reason);
    }
  }
}
