// The ORB's settings record: defaults, endpoint lists per lane and the
// preferred-interfaces syntax.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "zot/orb/ORB_Parameters.h"

namespace {

// No test hands its settings record to another, so they can run in any order and a changed value
// never reaches the defaults check. Endpoint results pass through a helper that turns a set into
// plain strings, which lets one comparison cover content, order and count. The list tests pair
// each refused input with a look at what was stored, since a return code alone would not show a
// partial change. The two static functions, the list splitter and the syntax check, are called
// without a record.
typedef ZOT_ORB_Parameters::Endpoint_Set Endpoint_Set;

// Copies the text of each endpoint in iteration order, so a reordered set fails the comparison as
// surely as a missing entry.
std::vector<std::string> items(const Endpoint_Set &set) {
  std::vector<std::string> out;
  for (Endpoint_Set::const_iterator i = set.begin(); i != set.end(); ++i)
    out.push_back((*i).c_str());
  return out;
}

TEST(ORB_Parameters, Defaults) {
  ZOT_ORB_Parameters p;
  // No lane exists until endpoints are added, not even an empty default one.
  EXPECT_EQ(0u, p.endpoints_map().size());
  EXPECT_EQ(0, p.service_port(ZOT::MCAST_NAMESERVICE));
  // An unset discovery endpoint is null, whereas unset preferred interfaces are an empty string;
  // callers must test for each differently.
  EXPECT_EQ(nullptr, p.mcast_discovery_endpoint());
  EXPECT_STREQ("mcast://:::", p.default_init_ref());
  EXPECT_EQ(65535, p.rcv_sock_size());
  EXPECT_EQ(65535, p.snd_sock_size());
  EXPECT_EQ(1, p.nodelay());
  EXPECT_EQ(-1, p.ip_hop_limit());
  EXPECT_TRUE(p.ip_multicast_loop());
  EXPECT_EQ(256, p.cdr_tradeoff());
  EXPECT_EQ(0u, p.max_message_size());
  EXPECT_EQ(-1, p.linger_timeout());
  EXPECT_EQ(0, p.accept_error_delay());
  EXPECT_EQ(0x80000, p.sched_policy_flag());
  EXPECT_EQ(0x200000, p.scope_policy_flag());
  EXPECT_TRUE(p.use_parallel_connects());
  EXPECT_STREQ("", p.preferred_interfaces());
  EXPECT_TRUE(p.negotiate_codesets());
  EXPECT_TRUE(p.ami_collocation());
  EXPECT_STREQ("Protocols_Hooks", p.protocols_hooks_name());
  EXPECT_STREQ("Default_Stub_Factory", p.stub_factory_name());
  EXPECT_STREQ("Default_Endpoint_Selector_Factory",
               p.endpoint_selector_factory_name());
  EXPECT_STREQ("Default_Thread_Lane_Resources_Manager_Factory",
               p.thread_lane_resources_manager_factory_name());
  EXPECT_STREQ("ZOT_Object_Adapter_Factory", p.poa_factory_name());
  EXPECT_STREQ("dynamic ZOT_Object_Adapter_Factory Service_Object * "
               "ZOT_PortableServer:_make_ZOT_Object_Adapter_Factory() \"\"",
               p.poa_factory_directive());
  EXPECT_STREQ("Default_Collocation_Resolver", p.collocation_resolver_name());
  const ZOT::Invocation_Retry_Params &retry = p.invocation_retry_params();
  EXPECT_EQ(4u, retry.forward_on_exception_limit.size());
  EXPECT_EQ(0, retry.forward_on_reply_closed_limit);
  EXPECT_EQ(QEL_Time_Value(0, 100000), retry.init_retry_delay);
}

TEST(ORB_Parameters, NameSettersKeepOnNullEmptyOnEmpty) {
  ZOT_ORB_Parameters p;
  p.stub_factory_name(nullptr);
  EXPECT_STREQ("Default_Stub_Factory", p.stub_factory_name());
  // An empty string is stored as a real value and does not bring the default back.
  p.stub_factory_name("");
  EXPECT_STREQ("", p.stub_factory_name());
  p.stub_factory_name("Other");
  EXPECT_STREQ("Other", p.stub_factory_name());
  p.mcast_discovery_endpoint("239.255.0.1:10013");
  EXPECT_STREQ("239.255.0.1:10013", p.mcast_discovery_endpoint());
}

TEST(ORB_Parameters, EndpointsAppendPerLaneExactly) {
  ZOT_ORB_Parameters p;
  ASSERT_EQ(0, p.add_endpoints("default lane", "iiop://h:1"));
  ASSERT_EQ(0, p.add_endpoints("default lane", "iiop://h:2"));
  // Lane names are case-sensitive: three additions under two spellings give two map entries, and
  // this endpoint stays out of the lower-case lane.
  ASSERT_EQ(0, p.add_endpoints("Default Lane", "iiop://other:3"));
  EXPECT_EQ(2u, p.endpoints_map().size());

  Endpoint_Set set;
  p.get_endpoint_set("default lane", set);
  EXPECT_EQ((std::vector<std::string>{"iiop://h:1", "iiop://h:2"}), items(set));
  Endpoint_Set none;
  p.get_endpoint_set("never added", none);
  EXPECT_TRUE(none.is_empty());
}

TEST(ORB_Parameters, BadListsChangeNothing) {
  for (const char *bad :
       {"", ";iiop://h:1", "iiop://h:1;", "iiop://a:1;;iiop://b:2", "h:1",
        "://h:1", "iiop://h:1;h:2"}) {
    SCOPED_TRACE(bad);
    ZOT_ORB_Parameters p;
    // One good entry first, so that each bad list is tried on a lane that exists and on one that
    // does not.
    ASSERT_EQ(0, p.add_endpoints("default lane", "iiop://h:0"));
    EXPECT_EQ(-1, p.add_endpoints("default lane", bad));
    EXPECT_EQ(-1, p.add_endpoints("other", bad));
    // Still one lane: a refused list must not leave an empty "other" behind.
    EXPECT_EQ(1u, p.endpoints_map().size());
    Endpoint_Set set;
    p.get_endpoint_set("default lane", set);
    EXPECT_EQ((std::vector<std::string>{"iiop://h:0"}), items(set));
  }
}

TEST(ORB_Parameters, SplittingQueuesTheValidEntriesAfterABadOne) {
  Endpoint_Set set;
  // The result is -1 because "b:2" has no "://", but the entries on both sides of it are queued,
  // so a caller of this function has to expect a changed set on failure.
  EXPECT_EQ(-1, ZOT_ORB_Parameters::parse_and_add_endpoints(
                    "iiop://a:1;b:2;iiop://c:3", set));
  EXPECT_EQ((std::vector<std::string>{"iiop://a:1", "iiop://c:3"}), items(set));
  Endpoint_Set empty_entry;
  EXPECT_EQ(-1, ZOT_ORB_Parameters::parse_and_add_endpoints(
                    "iiop://a:1;;iiop://c:3", empty_entry));
  EXPECT_EQ(2u, empty_entry.size());
}

TEST(ORB_Parameters, PreferredInterfacesSyntax) {
  struct Case {
    const char *text;
    bool valid;
  };
  // Each comma-separated item needs one "=" or ":" with text on both sides, and items may mix the
  // two separators. Wildcards may appear several times in a side, as in "a*b?c", but not next to
  // each other, as in "**" or "*?". "a,b=c" fails because its first item has no separator.
  const Case cases[] = {
      {"a=b", true},    {"a:b", true},     {"10.0.*=192.168.1.?,*:eth1", true},
      {"*=?", true},    {"a*b?c=d", true}, {"", false},
      {"=b", false},    {"a=", false},     {"a=b,", false},
      {"a=b=c", false}, {"a,b=c", false},  {"**=x", false},
      {"a=*?", false},  {",a=b", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.valid,
              ZOT_ORB_Parameters::check_preferred_interfaces_string(c.text));
  }
  EXPECT_FALSE(ZOT_ORB_Parameters::check_preferred_interfaces_string(nullptr));
}

TEST(ORB_Parameters, PreferredInterfacesAppendOnlyValidValues) {
  ZOT_ORB_Parameters p;
  EXPECT_TRUE(p.preferred_interfaces("a=b"));
  EXPECT_TRUE(p.preferred_interfaces("c:d"));
  // A refused value adds nothing, not even the joining comma.
  EXPECT_FALSE(p.preferred_interfaces("a="));
  EXPECT_STREQ("a=b,c:d", p.preferred_interfaces());
}

TEST(ORB_Parameters, RetryLimitsAndDelay) {
  ZOT_ORB_Parameters p;
  // This kind already has a limit, so the call replaces it; the four default kinds plus 16 make
  // the five counted below.
  p.forward_on_exception_limit(ZOT::FOE_TRANSIENT, 3);
  p.forward_on_exception_limit(16, 1); // a kind that was absent
  p.forward_on_exception_delay(QEL_Time_Value(1, 5));
  ZOT::Invocation_Retry_Params &retry = p.invocation_retry_params();
  EXPECT_EQ(3, retry.forward_on_exception_limit[ZOT::FOE_TRANSIENT]);
  EXPECT_EQ(5u, retry.forward_on_exception_limit.size());
  EXPECT_EQ(QEL_Time_Value(1, 5), retry.init_retry_delay);
}

} // namespace
