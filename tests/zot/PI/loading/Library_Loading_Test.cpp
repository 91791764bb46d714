// The interceptor library loaded by name, as the core loads it: this
// program does not link it. Each case loads it in a fresh child process,
// where the library's load-time registrations land in the process-wide
// configuration.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qel/Service_Config.h"
#include "qel/Service_Gestalt.h"
#include "qel/Service_Repository.h"
#include "support/Child_Process.h"
#include "support/Own_ORB.h"
#include "support/Sanitizers.h"
#include "zot/any_typecode/Any.h"
#include "zot/orb/ORB.h"
#include "zot/policies/Policy.h"
#include "zot/policies/PolicyError.h"

namespace {

// A sanitizer's interposed dlopen searches from its own runtime, whose
// RUNPATH does not name the libraries' directory.
constexpr bool loader_intercepted = QEL_TEST_ASAN || QEL_TEST_TSAN;

// The order matters: registered_services reports names in this order and the results are compared
// as whole vectors, so the expected lists below must follow it too.
const std::vector<std::string> all_services = {
    "ORBInitializer_Registry", "ClientRequestInterceptor_Adapter_Factory",
    "PICurrent_Loader", "PolicyFactory_Loader", "CodecFactory_Loader"};

// Only -1 means that a name is absent. A suspended service, for which find gives -2, is therefore
// counted as registered.
std::vector<std::string> registered_services() {
  QEL_Service_Repository *const repository =
      QEL_Service_Config::current()->current_service_repository();
  std::vector<std::string> found;
  for (const std::string &name : all_services)
    if (repository->find(name.c_str()) != -1)
      found.push_back(name);
  return found;
}

// Expectations that fail in the child are unknown to the parent's test, so they are passed back as
// the exit code: 1 for a failure, 0 otherwise.
template <typename F> int in_child(F body) {
  return qel_test::run_in_child([&] {
    body();
    return ::testing::Test::HasFailure() ? 1 : 0;
  });
}

} // namespace

TEST(Library_Loading, EachDirectiveRegistersItsServiceAndTheLoadTimeOnes) {
  if (loader_intercepted)
    GTEST_SKIP() << "dlopen is interposed by the sanitizer runtime";
  // Pairs one directive with the full set of names expected after it, including those that the
  // load alone brings in. The PICurrent_Loader row, for example, expects its own name plus the two
  // load-time loaders.
  struct Case {
    const char *directive;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"dynamic PolicyFactory_Loader Service_Object * "
       "ZOT_PI:_make_ZOT_PolicyFactory_Loader() \"\"",
       {"PolicyFactory_Loader", "CodecFactory_Loader"}},
      {"dynamic PICurrent_Loader Service_Object * "
       "ZOT_PI:_make_ZOT_PICurrent_Loader() \"\"",
       {"PICurrent_Loader", "PolicyFactory_Loader", "CodecFactory_Loader"}},
      // The registry's start-up adds the adapter factory and PICurrent.
      {"dynamic ORBInitializer_Registry Service_Object * "
       "ZOT_PI:_make_ORBInitializer_Registry() \"\"",
       all_services},
  };
  for (const Case &row : cases) {
    SCOPED_TRACE(row.directive);
    EXPECT_EQ(0, in_child([&] {
                // The child must start with none of the names, or the comparison after the
                // directive would prove nothing about the load.
                EXPECT_TRUE(registered_services().empty());
                EXPECT_EQ(0, QEL_Service_Config::current()->process_directive(
                                 row.directive));
                EXPECT_EQ(row.expected, registered_services());
              }));
  }
}

TEST(Library_Loading, ORBInitLoadsTheRegistryAndItsPolicyFactory) {
  if (loader_intercepted)
    GTEST_SKIP() << "dlopen is interposed by the sanitizer runtime";
  EXPECT_EQ(0, in_child([] {
              CORBA::ORB_ptr orb = zot_test::own_orb("loading");
              // No directive is given here: starting the ORB alone must bring in the library and
              // all five services.
              EXPECT_EQ(all_services, registered_services());
              CORBA::Any seven;
              seven <<= static_cast<CORBA::Short>(7);
              // The number is written out because this program includes no header of the
              // interceptor library; the policy is reached through the ORB alone.
              CORBA::Policy_var policy = orb->create_policy(100, seven);
              EXPECT_EQ(100U, policy->policy_type());
              CORBA::Any wide;
              wide <<= static_cast<CORBA::Long>(7);
              try {
                // The value is again 7 but its type is long. The factory goes by the type held in
                // the Any and does not convert, so the call must throw.
                CORBA::Policy_var refused = orb->create_policy(100, wide);
                ADD_FAILURE() << "a long made a processing-mode policy";
              } catch (const CORBA::PolicyError &e) {
                EXPECT_EQ(CORBA::BAD_POLICY_VALUE, e.reason);
              }
              // The ORB is shut down first and its reference dropped afterwards, since destroy is
              // still called through that reference.
              orb->destroy();
              CORBA::release(orb);
            }));
}
