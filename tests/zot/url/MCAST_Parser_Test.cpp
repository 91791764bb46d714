// "mcast:" discovery against a real responder: the string's fields with
// their carried-over values, the request datagram byte by byte, the reply
// connected back, and what happens when nobody answers.

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/Discovery_Responder.h"
#include "support/Log_Capture.h"
#include "support/Network_Namespace.h"
#include "support/Test_ORB.h"
#include "qel/Time_Value.h"
#include "zot/types/CORBA_String.h"
#include "zot/url/MCAST_Parser.h"
#include "zot/orb/ORB_Core.h"

namespace {

using zot_test::foo_ior;

TEST(MCAST_Parser_Fields, EachStringGivesItsOwnFieldsAndCarriesPortAndTtl) {
  struct Row {
    const char *text;
    const char *address;
    uint16_t port;
    const char *nic;
    int32_t ttl;
    const char *service;
  };
  // In order: each row starts from the port and TTL the rows before left.
  const Row rows[] = {
      {":10013::/NameService", "224.9.9.2", 10013, "", 1, "NameService"},
      {":::/TradingService", "224.9.9.2", 10016, "", 1, "TradingService"},
      {":::/ImplRepoService", "224.9.9.2", 10018, "", 1, "ImplRepoService"},
      {":::/InterfaceRepository", "224.9.9.2", 10020, "", 1,
       "InterfaceRepository"},
      {":::/NameService", "224.9.9.2", 10020, "", 1, "NameService"},
      {"239.1.2.3:5000:eth0:4/NameService", "239.1.2.3", 5000, "eth0", 4,
       "NameService"},
      {":70000::0/NameService", "224.9.9.2", 5000, "", 4, "NameService"},
      {":-1::256/NameService", "224.9.9.2", 5000, "", 4, "NameService"},
      {":x::/NameService", "224.9.9.2", 0, "", 4, "NameService"},
      {":1::255/A", "224.9.9.2", 1, "", 255, "A"},
  };
  ZOT_MCAST_Parser parser;
  for (const Row &row : rows) {
    SCOPED_TRACE(row.text);
    ZOT_MCAST_Parser::Target target;
    parser.assign_to_variables(row.text, target);
    EXPECT_EQ(row.address, target.address);
    EXPECT_EQ(row.port, target.port);
    EXPECT_EQ(row.nic, target.interface_name);
    EXPECT_EQ(row.ttl, target.ttl);
    EXPECT_EQ(row.service, target.service);
  }
}

TEST(MCAST_Parser_Fields, ThePrefixIsTakenWithCase) {
  ZOT_MCAST_Parser parser;
  EXPECT_TRUE(parser.match_prefix("mcast://:::/NameService"));
  EXPECT_FALSE(parser.match_prefix("MCAST://:::/NameService"));
  EXPECT_FALSE(parser.match_prefix("mcas"));
}

class MCAST_Parser_Test : public ::testing::Test {
protected:
  // The discovered reference written back, "" for nil.
  std::string parse(const std::string &url) {
    return orb_.parsed(parser_, url);
  }
  std::string unicast(uint16_t port, const char *service) {
    return "mcast://127.0.0.1:" + std::to_string(port) + "::/" + service;
  }

  zot_test::Test_ORB orb_;
  ZOT_MCAST_Parser parser_;
};

TEST_F(MCAST_Parser_Test, TheRequestNamesTheServiceAndTheReplyIsItsReference) {
  zot_test::Responder responder;
  ASSERT_TRUE(responder.bound());
  responder.answer(foo_ior);
  EXPECT_EQ(foo_ior, parse(unicast(responder.port(), "TradingService")));
  responder.join();
  EXPECT_TRUE(responder.delivered);
  // Length 15 (the NUL counts), the callback port, the name and its NUL.
  ASSERT_EQ(4u + 15u, responder.request.size());
  EXPECT_EQ(0x00, responder.request[0]);
  EXPECT_EQ(0x0F, responder.request[1]);
  EXPECT_EQ("TradingService", std::string(responder.request.begin() + 4,
                                          responder.request.end() - 1));
  EXPECT_EQ(0, responder.request.back());
}

// A reply of 1024 bytes or more does not fit the usual buffer.
TEST_F(MCAST_Parser_Test, ALongReplyIsReadWhole) {
  zot_test::Responder responder;
  responder.answer(std::string(foo_ior) + std::string(3000, ' '));
  EXPECT_EQ(foo_ior, parse(unicast(responder.port(), "NameService")));
}

// A responder is anyone on the network: it may not make this process read
// its files, ask its loaders or send further requests.
TEST_F(MCAST_Parser_Test, ARepliedFileDllHttpOrMcastReferenceIsRefused) {
  for (const char *reply :
       {"file:///etc/hostname", "DLL:Foo", "http://127.0.0.1:1/x",
        "mcast://127.0.0.1:1::/NameService"}) {
    SCOPED_TRACE(reply);
    zot_test::Responder responder;
    responder.answer(reply);
    EXPECT_EQ("", parse(unicast(responder.port(), "NameService")));
  }
}

TEST_F(MCAST_Parser_Test, WithNoResponderTheTimeOutGivesNil) {
  zot_test::Responder silent; // bound, never answers
  qel_test::Quiet_Log log;
  const QEL_Time_Value one_second(1);
  orb_.orb()->set_timeout(&one_second);
  EXPECT_EQ("", parse(unicast(silent.port(), "TradingService")));
  EXPECT_NE(std::string::npos,
            log.text().find("multicast_query: unable to accept"));
  EXPECT_NE(std::string::npos,
            log.text().find("multicast discovery of TradingService failed"));
}

// Nothing is sent for them: a query would wait for its time-out.
TEST_F(MCAST_Parser_Test, AStringTooShortOrWithoutServiceGivesNilAtOnce) {
  for (const char *url : {"mcast:", "mcast:/", "mcast:/x", "mcast://",
                          "mcast://127.0.0.1:9::/"}) {
    SCOPED_TRACE(url);
    EXPECT_EQ("", parse(url));
  }
}

// The naming service alone is looked for at the configured endpoint.
TEST_F(MCAST_Parser_Test, TheDiscoveryEndpointServesTheNamingServiceOnly) {
  zot_test::Responder endpoint;
  const std::string where = "127.0.0.1:" + std::to_string(endpoint.port());
  orb_.core().orb_params()->mcast_discovery_endpoint(where.c_str());
  endpoint.answer(foo_ior);
  EXPECT_EQ(foo_ior, parse("mcast://127.0.0.1:9::/NameService"));
  endpoint.join();
  EXPECT_TRUE(endpoint.delivered);

  zot_test::Responder other;
  other.answer(foo_ior);
  EXPECT_EQ(foo_ior, parse(unicast(other.port(), "TradingService")));
}

// One parser serves every caller: each parse uses its own string's port.
TEST_F(MCAST_Parser_Test, ConcurrentParsesKeepTheirOwnPorts) {
  const int callers = 4;
  std::vector<std::unique_ptr<zot_test::Responder>> responders;
  for (int i = 0; i < callers; ++i) {
    responders.emplace_back(new zot_test::Responder);
    responders.back()->answer(foo_ior);
  }
  std::vector<std::string> results(callers);
  std::vector<std::thread> threads;
  for (int i = 0; i < callers; ++i)
    threads.emplace_back([&, i] {
      results[i] = parse(unicast(responders[i]->port(), "NameService"));
    });
  for (std::thread &t : threads)
    t.join();
  for (int i = 0; i < callers; ++i) {
    responders[i]->join();
    EXPECT_EQ(foo_ior, results[i]);
    EXPECT_TRUE(responders[i]->delivered);
  }
}

// The default group and port, in a network of the test's own where the
// group is routed over the loopback interface.
TEST(MCAST_Parser_Group, TheDefaultGroupAndPortReachAGroupMember) {
  const int status = zot_test::in_multicast_network([] {
    zot_test::Responder responder(nullptr, 10013, "224.9.9.2");
    if (!responder.bound())
      return 2;
    responder.answer(foo_ior);
    zot_test::Test_ORB orb;
    ZOT_MCAST_Parser parser;
    CORBA::Object_var obj(
        parser.parse_string("mcast://:10013::/NameService", orb.orb()));
    responder.join();
    return !CORBA::is_nil(obj.in()) && responder.request.size() == 4 + 12 &&
                   responder.request[1] == 0x0C
               ? 0
               : 1;
  });
  if (status == 77)
    GTEST_SKIP() << "no network namespace here";
  EXPECT_EQ(0, status);
}

} // namespace
