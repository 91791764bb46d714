// The slots through which the folders under the stubs reach a stub: they
// read and set the stub's own state, copy the key of the profile in use,
// give the URL form of the first profile that has one, and fall back on
// the remote broker without a stub.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/ORB_Core_Doubles.h"
#include "support/Profile_Doubles.h"
#include "zot/iiop/IIOP_Profile.h"
#include "zot/invocation/MProfile.h"
#include "zot/invocation/Remote_Object_Proxy_Broker.h"
#include "zot/invocation/Stub.h"
#include "zot/invocation/Unknown_Profile.h"
#include "zot/orb/ORB_Core_Auto_Ptr.h"
#include "zot/policies/Stub_Slots.h"
#include "zot/standard/ObjectKey.h"

namespace {

using zot_test::key_of;

struct Release {
  void operator()(ZOT_Stub *s) const { s->_decr_refcnt(); }
};
typedef std::unique_ptr<ZOT_Stub, Release> Stub_Ptr;

class Stub_Slots : public ::testing::Test {
protected:
  Stub_Slots() : core_(zot_test::make_core("stub_slots")) {}

  // A stub of profiles made from `keys`: an IIOP profile with that key,
  // or, for "?", a profile of an unknown tag (which has no URL form).
  Stub_Ptr stub(const std::vector<std::string> &keys) {
    ZOT_MProfile list(static_cast<CORBA::ULong>(keys.size()));
    for (const std::string &k : keys)
      list.give_profile(
          k == "?"
              ? static_cast<ZOT_Profile *>(
                    new ZOT_Unknown_Profile(0x7a07, core_.get()))
              : new ZOT_IIOP_Profile("127.0.0.1", 1, key_of(k), QEL_INET_Addr(),
                                     ZOT_GIOP_Message_Version(), core_.get()));
    return Stub_Ptr(new ZOT_Stub("IDL:T:1.0", list, core_.get()));
  }

  ZOT_ORB_Core_Auto_Ptr core_;
};

TEST_F(Stub_Slots, TheStateTheyReadAndSetIsTheStubs) {
  Stub_Ptr s = stub({"a"});
  EXPECT_EQ(core_.get(), ZOT::stub_orb_core(*s));
  EXPECT_STREQ("IDL:T:1.0", ZOT::stub_type_id(*s));
  EXPECT_EQ(&s->base_profiles(), &ZOT::base_profiles_of(*s));
  EXPECT_EQ(nullptr, ZOT::forward_profiles_of(*s));

  EXPECT_FALSE(ZOT::stub_is_collocated(*s));
  ZOT::set_stub_collocated(*s, true);
  EXPECT_TRUE(s->is_collocated());
  EXPECT_TRUE(ZOT::stub_is_collocated(*s));

  ZOT_Abstract_ServantBase *const servant =
      reinterpret_cast<ZOT_Abstract_ServantBase *>(s.get());
  ZOT::set_stub_servant(*s, servant);
  EXPECT_EQ(servant, s->collocated_servant());
  EXPECT_EQ(servant, ZOT::stub_servant(*s));

  ZOT::Object_Proxy_Broker *const broker = ZOT::proxy_broker_of(s.get());
  EXPECT_EQ(s->object_proxy_broker(), broker);
  ZOT::set_proxy_broker(*s, nullptr);
  EXPECT_EQ(nullptr, ZOT::proxy_broker_of(s.get()));
  ZOT::set_proxy_broker(*s, broker);
  EXPECT_EQ(broker, s->object_proxy_broker());

  ZOT::set_stub_servant(*s, nullptr);
  EXPECT_EQ(nullptr, s->collocated_servant());

  ZOT::add_stub_ref(*s);
  EXPECT_EQ(1u, s->_decr_refcnt());
  s->_incr_refcnt();
  ZOT::release_stub(*s);
  EXPECT_EQ(2u, s->_incr_refcnt());
  s->_decr_refcnt();
}

TEST(Stub_Slots_Broker, WithoutAStubTheBrokerIsTheRemoteOne) {
  EXPECT_EQ(ZOT::the_zot_remote_object_proxy_broker(),
            ZOT::proxy_broker_of(nullptr));
}

TEST_F(Stub_Slots, TheKeyIsACopyThatOutlivesTheStub) {
  Stub_Ptr s = stub({"first", "second"});
  std::unique_ptr<ZOT::ObjectKey> key(ZOT::stub_key(*s));
  ASSERT_NE(nullptr, key);
  EXPECT_NE(&s->profile_in_use()->object_key(), key.get());
  s.reset();
  EXPECT_EQ("first",
            std::string(reinterpret_cast<const char *>(key->get_buffer()),
                        key->length()));
}

TEST_F(Stub_Slots, TheUrlFormIsThatOfTheFirstProfileThatGivesOne) {
  struct Case {
    std::vector<std::string> keys;
    const char *key; // of the profile whose URL form is given; null: none
  };
  const Case cases[] = {
      {{"a", "b"}, "a"},
      {{"?", "b"}, "b"},
      {{"?", "?"}, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.keys.front() + "," + c.keys.back());
    Stub_Ptr s = stub(c.keys);
    CORBA::String_var url = ZOT::url_of(*s);
    if (c.key == nullptr) {
      EXPECT_EQ(nullptr, url.in());
      continue;
    }
    Stub_Ptr alone = stub({c.key});
    CORBA::String_var expected =
        alone->base_profiles().get_profile(0)->to_string();
    ASSERT_NE(nullptr, url.in());
    EXPECT_STREQ(expected.in(), url.in());
  }
}

} // namespace
