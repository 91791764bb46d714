// "corbaloc:" URLs with protocol addresses: each address is read by the
// first connector that knows its protocol and becomes an IIOP profile
// (version, host, port, key); the key rules and the shared-profile option.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qel/Service_Gestalt.h"
#include "support/Expect_Raises.h"
#include "support/ORB_Core_Doubles.h"
#include "support/Test_IIOP_Connector.h"
#include "zot/url/CORBALOC_Parser.h"
#include "zot/orb/Default_Resource_Factory.h"
#include "zot/iiop/IIOP_Endpoint.h"
#include "zot/iiop/IIOP_Profile.h"
#include "zot/invocation/MProfile.h"
#include "zot/orb/ORB.h"
#include "zot/orb/ORB_Core.h"
#include "zot/orb/ORB_Core_Auto_Ptr.h"
#include "zot/invocation/Stub.h"
#include "zot/types/SystemException.h"

namespace {

using zot_test::expect_raises;

struct Address {
  std::string host;
  int port;
  int minor;
};

class CORBALOC : public ::testing::Test {
protected:
  CORBALOC() {
    QEL_Intrusive_Auto_Ptr<QEL_Service_Gestalt> gestalt(
        new QEL_Service_Gestalt(16, true, true));
    gestalt->process_directive(qel_svc_desc_ZOT_Default_Resource_Factory, true);
    gestalt->process_directive(qel_svc_desc_ZOT_CORBALOC_Parser, true);
    gestalt->process_directive(zot_test::test_iiop_factory(), true);
    core_.reset(zot_test::make_core("corbaloc", gestalt));
    orb_ = CORBA::ORB::_zot_make_ORB(core_.get());
    zot_test::load_protocols(*core_, gestalt.get());
    core_->parser_registry().open(core_.get());
  }
  ~CORBALOC() override {
    orb_->destroy();
    CORBA::release(orb_);
  }

  // The addresses of the reference's profiles, and (in `key`) the key of
  // the first.
  std::vector<Address> addresses(const char *url, std::string &key,
                                 size_t &profiles) {
    CORBA::Object_var obj = orb_->string_to_object(url);
    std::vector<Address> out;
    ZOT_Stub *const stub = obj->_stubobj();
    if (stub == nullptr)
      return out;
    const ZOT_MProfile &list = stub->base_profiles();
    profiles = list.profile_count();
    for (CORBA::ULong i = 0; i < list.profile_count(); ++i) {
      ZOT_Profile *const profile = list.get_profile(i);
      if (i == 0) {
        const ZOT::ObjectKey &k = profile->object_key();
        key.assign(reinterpret_cast<const char *>(k.get_buffer()), k.length());
      }
      for (ZOT_Endpoint *e = profile->endpoint(); e != nullptr; e = e->next()) {
        auto *const iiop = static_cast<ZOT_IIOP_Endpoint *>(e);
        out.push_back(
            {iiop->host(), iiop->port(), profile->version().minor_version()});
      }
    }
    return out;
  }

  ZOT_ORB_Core_Auto_Ptr core_;
  CORBA::ORB_ptr orb_ = nullptr;
};

TEST_F(CORBALOC, AddressesBecomeProfiles) {
  struct Case {
    const char *url;
    std::vector<Address> expect;
    const char *key;
  };
  const Case cases[] = {
      {"corbaloc::myhost/Key", {{"myhost", 2809, 0}}, "Key"},
      {"corbaloc:iiop:1.1@myhost:9999/Key", {{"myhost", 9999, 1}}, "Key"},
      {"corbaloc:iiop:1.2@myhost:9999/a%2fb", {{"myhost", 9999, 2}}, "a/b"},
      {"corbaloc:iiop:myhost:2809", {{"myhost", 2809, 0}}, "NameService"},
      {"corbaloc:iiop:myhost:2809/", {{"myhost", 2809, 0}}, "NameService"},
      {"corbaloc:IIOPLOC:myhost:1/K", {{"myhost", 1, 0}}, "K"},
      // Shared: one profile for the equal keys, both endpoints in it.
      {"corbaloc:iiop:h1:1000,iiop:h2:2000/Key",
       {{"h1", 1000, 0}, {"h2", 2000, 0}},
       "Key"},
      // A ',' in the key: one more slot than addresses, only two used.
      {"corbaloc::h1:1,:h2:2/a,b", {{"h1", 1, 0}, {"h2", 2, 0}}, "a,b"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.url);
    std::string key;
    size_t profiles = 0;
    const std::vector<Address> got = addresses(c.url, key, profiles);
    ASSERT_EQ(c.expect.size(), got.size());
    EXPECT_EQ(1u, profiles);
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(c.expect[i].host, got[i].host);
      EXPECT_EQ(c.expect[i].port, got[i].port);
      EXPECT_EQ(c.expect[i].minor, got[i].minor);
    }
    EXPECT_EQ(c.key, key);
  }
}

TEST_F(CORBALOC, WithoutSharedProfilesEachAddressHasItsOwn) {
  core_->orb_params()->use_shared_profile(0);
  std::string key;
  size_t profiles = 0;
  const std::vector<Address> got =
      addresses("corbaloc:iiop:h1:1000,iiop:h2:2000/Key", key, profiles);
  EXPECT_EQ(2u, profiles);
  ASSERT_EQ(2u, got.size());
  EXPECT_EQ("h2", got[1].host);
}

TEST_F(CORBALOC, AnEmptyHostIsThisHost) {
  std::string key;
  size_t profiles = 0;
  const std::vector<Address> got = addresses("corbaloc::/Key", key, profiles);
  ASSERT_EQ(1u, got.size());
  char name[65] = {};
  ASSERT_EQ(0, ::gethostname(name, sizeof name - 1));
  EXPECT_EQ(name, got[0].host);
  EXPECT_EQ(2809, got[0].port);
}

TEST_F(CORBALOC, MalformedTextIsABadParam) {
  for (const char *url : {"corbaloc:foo:x/Key", "corbaloc::h:1,",
                          "corbaloc:", "corbaloc::h:1,foo:y/Key"}) {
    SCOPED_TRACE(url);
    expect_raises<CORBA::BAD_PARAM>(0x4F4D000Au,
                                    [&] { orb_->string_to_object(url); });
  }
}

// An address runs to the first ',' or '/': what the profile cannot read
// is the profile's error.
TEST_F(CORBALOC, TextTheProfileCannotReadIsItsError) {
  expect_raises<CORBA::INV_OBJREF>(
      0x5A4F0011u, [&] { orb_->string_to_object("corbaloc::h:1;x"); });
}

// Not canonicalised (no default port); the profile's reading decides.
TEST_F(CORBALOC, AnUpperCaseProtocolNameIsLeftAsWritten) {
  std::string key;
  size_t profiles = 0;
  const std::vector<Address> got =
      addresses("corbaloc:IIOP:myhost:7/Key", key, profiles);
  ASSERT_EQ(1u, got.size());
  EXPECT_EQ(7, got[0].port);
  // No ":2809" is added: the endpoint keeps the profile's own default.
  const std::vector<Address> bare =
      addresses("corbaloc:IIOP:myhost/Key", key, profiles);
  ASSERT_EQ(1u, bare.size());
  EXPECT_EQ("myhost", bare[0].host);
  EXPECT_EQ(683, bare[0].port);
}

TEST_F(CORBALOC, AVersionAboveOneTwoIsRefusedByTheProfile) {
  EXPECT_THROW(orb_->string_to_object("corbaloc:iiop:1.3@h:1/K"),
               CORBA::INV_OBJREF);
}

// The URL form of a reference: the protocol's name, "://", the
// addresses, the key; through the same connectors.
TEST_F(CORBALOC, UrlFormReferences) {
  std::string key;
  size_t profiles = 0;
  const std::vector<Address> got =
      addresses("iiop://1.1@h1:1000,h2:2000/Key", key, profiles);
  ASSERT_EQ(2u, got.size());
  EXPECT_EQ(2u, profiles);
  EXPECT_EQ("h1", got[0].host);
  EXPECT_EQ(1000, got[0].port);
  EXPECT_EQ(1, got[0].minor);
  EXPECT_EQ("h2", got[1].host);
  EXPECT_EQ("Key", key);
  // No protocol reads it; "ior:" in lower case is not an IOR string.
  for (const char *text : {"foo://h:1/K", "ior:0100000001000000"}) {
    SCOPED_TRACE(text);
    expect_raises<CORBA::INV_OBJREF>(0x5A4F0011u,
                                     [&] { orb_->string_to_object(text); });
  }
  // Read by the protocol but malformed: its own exception.
  EXPECT_THROW(orb_->string_to_object("iiop://h:1"), CORBA::INV_OBJREF);
}

} // namespace
