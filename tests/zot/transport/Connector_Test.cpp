// What the connector base and the registry make of reference texts and
// bodies: the address scan the corbaloc parser offers every address to, a
// URL form ("prot://addr,addr/key") turned into one profile per address,
// and a tagged profile no connector knows kept as it came; a cached
// connection handed out is watched by the reactor.

#include <cstring>
#include <gtest/gtest.h>
#include <string>

#include "support/Broker_CDR.h"
#include "support/Expect_Raises.h"
#include "support/ORB_Core_Doubles.h"
#include "support/GIOP_Script_Server.h"
#include "support/Own_ORB.h"
#include "support/Reference_CDR.h"
#include "qel/Event_Handler.h"
#include "zot/transport/Connector.h"
#include "zot/transport/Connector_Registry.h"
#include "zot/iiop/IIOP_Endpoint.h"
#include "zot/iiop/IIOP_Profile.h"
#include "zot/invocation/MProfile.h"
#include "zot/orb/ORB.h"
#include "zot/orb/ORB_Core_Auto_Ptr.h"
#include "zot/invocation/Profile_Transport_Resolver.h"
#include "zot/invocation/Unknown_Profile.h"
#include "zot/policies/Object.h"
#include "zot/transport/Transport.h"
#include "zot/transport/Wait_Strategy.h"

namespace {

// Knows the protocol "test" (any letter case is not its business).
class Test_Connector : public ZOT_Connector {
public:
  Test_Connector() : ZOT_Connector(0x54) {}
  int open(ZOT_ORB_Core *) override { return 0; }
  int close() override { return 0; }
  ZOT_Profile *create_profile(ZOT_InputCDR &) override { return nullptr; }
  int check_prefix(const char *text) override {
    return text != nullptr && std::strncmp(text, "test:", 5) == 0 ? 0 : -1;
  }
  char object_key_delimiter() const override { return '/'; }
  int made = 0;

protected:
  ZOT_Profile *make_profile() override {
    ++made;
    return new zot_test::Named_Profile("empty");
  }
};

struct Scan_Case {
  const char *address;
  size_t length; // of the address scanned
};

TEST(Connector, CorbalocScanEndsAnAddressAtTheFirstCommaOrSlash) {
  const Scan_Case cases[] = {
      {"test:h1:1,test:h2:2/key", std::strlen("test:h1:1")},
      {"test:h2:2/key", std::strlen("test:h2:2")},
      {"test:h1:1,test:h2:2", std::strlen("test:h1:1")},
      {"test:h1:1", std::strlen("test:h1:1")},
      {"test:/key", std::strlen("test:")},
      {"test:h/k,ey", std::strlen("test:h")},
  };
  for (const Scan_Case &c : cases) {
    Test_Connector connector;
    size_t length = 12345;
    ZOT_Profile *const profile = connector.corbaloc_scan(c.address, length);
    ASSERT_NE(profile, nullptr) << c.address;
    EXPECT_EQ(length, c.length) << c.address;
    profile->_decr_refcnt();
  }
}

TEST(Connector, CorbalocScanDeclinesAnotherProtocolWithoutMakingAProfile) {
  for (const char *address : {"iiop:h:1/key", "tes:h", "", "testing:h/k"}) {
    Test_Connector connector;
    size_t length = 7;
    EXPECT_EQ(connector.corbaloc_scan(address, length), nullptr) << address;
    EXPECT_EQ(length, 7u) << address;
    EXPECT_EQ(connector.made, 0) << address;
  }
}

// Knows "iiop" and makes IIOP profiles, as the IIOP connector does.
class URL_Connector : public Test_Connector {
public:
  URL_Connector() : core_(zot_test::make_core("url")) {}

  int check_prefix(const char *text) override {
    return text != nullptr && std::strncmp(text, "iiop:", 5) == 0 ? 0 : -1;
  }

protected:
  ZOT_Profile *make_profile() override {
    return new ZOT_IIOP_Profile(core_.get());
  }

private:
  ZOT_ORB_Core_Auto_Ptr core_;
};

struct Address {
  int minor_version;
  const char *host;
  CORBA::UShort port;
};

TEST(Connector, MakeMprofileGivesEachAddressItsOwnProfileWithTheKey) {
  URL_Connector connector;
  ZOT_MProfile profiles;
  ASSERT_EQ(
      connector.make_mprofile("iiop://1.1@hostA:1000,hostB:2000/key", profiles),
      0);
  const Address expected[] = {{1, "hostA", 1000}, {0, "hostB", 2000}};
  ASSERT_EQ(profiles.profile_count(), 2u);
  for (CORBA::ULong i = 0; i < 2; ++i) {
    ZOT_Profile *const p = profiles.get_profile(i);
    auto *const ep = dynamic_cast<ZOT_IIOP_Endpoint *>(p->endpoint());
    ASSERT_NE(ep, nullptr);
    EXPECT_STREQ(ep->host(), expected[i].host);
    EXPECT_EQ(ep->port(), expected[i].port);
    EXPECT_EQ(p->version().minor_version(), expected[i].minor_version);
    const ZOT::ObjectKey &key = p->object_key();
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(key.get_buffer()),
                          key.length()),
              "key");
  }
}

TEST(Connector, MakeMprofileLeavesAnotherProtocolToTheNextConnector) {
  URL_Connector connector;
  ZOT_MProfile profiles;
  EXPECT_EQ(connector.make_mprofile("http://host/key", profiles), 1);
  EXPECT_EQ(profiles.profile_count(), 0u);
}

struct Bad_Text {
  const char *text;
  CORBA::ULong minor;
};

TEST(Connector, MalformedUrlFormsAreBadReferences) {
  const Bad_Text cases[] = {
      {"", 0x5A4F0011},                   // nothing at all
      {"iiop:hostA/key", 0},              // no "://"
      {"iiop://hostA", 0},                // no key delimiter
      {"iiop://hostA:x/key", 0x5A4F0011}, // the profile's own parser decides
  };
  for (const Bad_Text &c : cases) {
    URL_Connector connector;
    ZOT_MProfile profiles;
    SCOPED_TRACE(c.text);
    zot_test::expect_raises<CORBA::INV_OBJREF>(
        c.minor, [&] { (void)connector.make_mprofile(c.text, profiles); });
  }
}

// The thread that opens a connection caches it before it registers it with
// the reactor, and the cache entry turns idle as the connection completes:
// another caller may find it there, connected but unwatched (here: taken
// out of the reactor again). The connector hands it out registered.
TEST(Connector, ACachedConnectionIsHandedOutWatchedByTheReactor) {
  zot_test::GIOP_Script_Server server(
      [](const qel_test::giop::Message &) { return zot_test::Script_Reply(); });
  ASSERT_NE(0, server.port());
  CORBA::ORB_var orb = zot_test::own_orb("connector", {});
  CORBA::Object_var obj =
      orb->string_to_object(server.corbaloc("1.2", "key").c_str());
  ZOT_Transport *made = nullptr;
  {
    ZOT::Profile_Transport_Resolver resolver(obj.in(), obj->_stubobj());
    resolver.resolve(nullptr);
    made = resolver.transport();
    ASSERT_NE(nullptr, made);
    ASSERT_TRUE(made->wait_strategy()->is_registered());
  }
  ASSERT_EQ(0, made->remove_handler());
  ASSERT_FALSE(made->wait_strategy()->is_registered());
  {
    ZOT::Profile_Transport_Resolver resolver(obj.in(), obj->_stubobj());
    resolver.resolve(nullptr);
    ASSERT_EQ(made, resolver.transport());
    EXPECT_TRUE(made->wait_strategy()->is_registered());
    EXPECT_NE(nullptr, made->event_handler_i()->reactor());
  }
  orb->destroy();
}

TEST(Connector_Registry, WithoutAConnectorForTheTagTheProfileIsKeptAsItCame) {
  // Tag 0x77, then a body of three octets.
  qel_test::Reference_CDR cdr(false);
  cdr.ulong(0x77).ulong(3);
  const unsigned char body[3] = {1, 2, 3};
  for (unsigned char b : body)
    cdr.element(&b, 1);
  qel_test::Broker_Input in(cdr.bytes(), 1);
  ZOT_Connector_Registry registry;
  ZOT_Profile *const profile = registry.create_profile(in.cdr());
  ASSERT_NE(profile, nullptr);
  EXPECT_EQ(profile->tag(), 0x77u);
  auto *const unknown = dynamic_cast<ZOT_Unknown_Profile *>(profile);
  ASSERT_NE(unknown, nullptr);
  ASSERT_EQ(unknown->body().length(), 3u);
  EXPECT_EQ(unknown->body()[2], 3);
  profile->_decr_refcnt();
}

TEST(Connector_Registry, NoConnectorTakesAUrlFormItDoesNotKnow) {
  ZOT_Connector_Registry registry;
  ZOT_MProfile profiles;
  zot_test::expect_raises<CORBA::INV_OBJREF>(0x5A4F0380, [&] {
    (void)registry.make_mprofile("iiop://h/k", profiles);
  });
  zot_test::expect_raises<CORBA::INV_OBJREF>(
      0x5A4F0011, [&] { (void)registry.make_mprofile(nullptr, profiles); });
  EXPECT_EQ(registry.object_key_delimiter("iiop://h/k"), 0);
}

} // namespace
