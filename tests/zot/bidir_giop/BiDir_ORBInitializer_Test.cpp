// The library's ORB initializer, registered by its loader when the first
// ORB starts: every ORB then makes the BiDir policy through create_policy
// and has the bidirectional context handler. ORBs start in child
// processes: the loader registers the initializer once per process.

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/BiDir_Peer.h"
#include "support/Child_Process.h"
#include "support/Expect_Raises.h"
#include "support/Local_Interface_Doubles.h"
#include "support/Log_Capture.h"
#include "support/Own_ORB.h"
#include "support/Root_POA.h"
#include "zot/any_typecode/Any.h"
#include "zot/bidir_giop/BiDir_ORBInitializer.h"
#include "zot/bidir_giop/BidirectionalPolicy.h"
#include "zot/PI/PI_Init.h"
#include "zot/policies/PolicyError.h"
#include "zot/portable_server/POA.h"
#include "zot/types/Debug.h"

namespace {

// Runs body in a child with the initializer registry registered as a
// program linking the interceptor library has it (loading it by name
// fails under a sanitizer); 0 when no check in it failed.
template <typename F> int in_child(F body) {
  return qel_test::run_in_child([&] {
    EXPECT_EQ(0, ZOT_PI_Init::Initializer());
    body();
    return ::testing::Test::HasFailure() ? 1 : 0;
  });
}

TEST(BiDir_ORBInitializer, ORBsCreateTheBidirectionalPolicy) {
  EXPECT_EQ(0, in_child([] {
              CORBA::Any both, wide;
              both <<= static_cast<CORBA::UShort>(1);
              wide <<= static_cast<CORBA::Long>(1);
              struct Case {
                CORBA::PolicyType type;
                const CORBA::Any *value;
                CORBA::PolicyErrorCode reason; // -1: made
              };
              const Case cases[] = {{37, &both, -1},
                                    {36, &both, CORBA::BAD_POLICY_TYPE},
                                    {37, &wide, CORBA::BAD_POLICY_VALUE}};
              // The second ORB shows the initializer serves every ORB.
              for (const char *name : {"bidir-first", "bidir-second"}) {
                SCOPED_TRACE(name);
                CORBA::ORB_ptr orb = zot_test::own_orb(name);
                for (const Case &c : cases) {
                  SCOPED_TRACE(c.type);
                  try {
                    CORBA::Policy_var policy =
                        orb->create_policy(c.type, *c.value);
                    EXPECT_EQ(-1, c.reason);
                    BiDirPolicy::BidirectionalPolicy_var bidir =
                        BiDirPolicy::BidirectionalPolicy::_narrow(policy.in());
                    ASSERT_FALSE(CORBA::is_nil(bidir.in()));
                    EXPECT_EQ(1, bidir->value());
                    EXPECT_EQ(37u, bidir->policy_type());
                  } catch (const CORBA::PolicyError &e) {
                    EXPECT_EQ(c.reason, e.reason);
                  }
                }
                orb->destroy();
                CORBA::release(orb);
              }
            }));
}

// Neither peer binds a handler of its own: the client's first GIOP 1.2
// request carries the listen points only through the handler the
// initializer bound, and the server takes them only through its own.
TEST(BiDir_ORBInitializer, EveryORBHasTheContextHandler) {
  EXPECT_EQ(0, in_child([] {
              zot_test::BiDir_Peer server("bidir_server", false);
              zot_test::BiDir_Peer client("bidir_client", false);
              ASSERT_TRUE(server.opened());
              ASSERT_TRUE(client.opened());
              server.validate_policy(1);
              client.validate_policy(1);
              Demo::Echo_var echo = client.echo_of(server);
              for (int i = 0; i < 2; ++i) {
                CORBA::String_var text = echo->echo_string("hello");
                EXPECT_STREQ("hello", text.in());
              }
              const std::vector<zot_test::Arrival> seen = server.arrivals();
              ASSERT_EQ(2u, seen.size());
              EXPECT_TRUE(seen[0].listen_points);
              EXPECT_FALSE(seen[1].listen_points);
              EXPECT_EQ(0, seen[1].bidir_flag);
              EXPECT_EQ(0u, seen[0].request_id & 1U);
            }));
}

// An information object of another ORB cannot name a core: INTERNAL,
// explained in three lines when debugging.
TEST(BiDir_ORBInitializer, ForeignInformationIsRefused) {
  const unsigned int level = ZOT_debug_level;
  for (unsigned int debug : {0U, 1U}) {
    SCOPED_TRACE(debug);
    qel_test::Log_Capture capture;
    qel_test::Logger_State state(QEL_Log_Msg::CALLBACK, &capture);
    ZOT_debug_level = debug;
    PortableInterceptor::ORBInitializer_var initializer =
        new ZOT_BiDir_ORBInitializer;
    PortableInterceptor::ORBInitInfo_var foreign =
        new zot_test::ORB_Init_Info_Double;
    zot_test::expect_raises<CORBA::INTERNAL>(
        0, [&] { initializer->pre_init(foreign.in()); });
    ZOT_debug_level = level;
    if (debug == 0) {
      EXPECT_TRUE(capture.texts.empty()) << capture.last();
      continue;
    }
    ASSERT_EQ(1u, capture.texts.size());
    const std::string &text = capture.texts[0];
    for (const char *line :
         {") ZOT_Bidir_ORBInitializer::pre_init:\n",
          ")    Unable to narrow \"PortableInterceptor::ORBInitInfo_ptr\" "
          "to\n",
          ")   \"ZOT_ORBInitInfo *.\"\n"})
      EXPECT_NE(std::string::npos, text.find(line)) << text;
    EXPECT_EQ(3, std::count(text.begin(), text.end(), '\n')) << text;
    EXPECT_EQ(0u, text.find('(')) << text;
  }
}

} // namespace

// A POA created under the policy turns its ORB's flag on; the value 0
// (NORMAL) leaves it off. The flag is what makes the first request on a
// connection carry the listen points.
TEST(BiDir_ORBInitializer, APOAUnderThePolicyTurnsTheORBsFlagOn) {
  for (CORBA::UShort value : {0, 1}) {
    SCOPED_TRACE(value);
    EXPECT_EQ(0, in_child([value] {
                CORBA::ORB_ptr orb = zot_test::own_orb("bidir-poa");
                CORBA::Any any;
                any <<= value;
                CORBA::PolicyList policies(1);
                policies.length(1);
                policies[0] = orb->create_policy(37, any);
                const zot_test::Root_POA root(orb, zot_test::Root_POA::holding);
                EXPECT_FALSE(orb->orb_core()->bidir_giop_policy());
                PortableServer::POA_var child = root->create_POA(
                    "Callbacks", PortableServer::POAManager::_nil(), policies);
                EXPECT_EQ(value == 1, orb->orb_core()->bidir_giop_policy());
                orb->destroy();
                CORBA::release(orb);
              }));
  }
}
