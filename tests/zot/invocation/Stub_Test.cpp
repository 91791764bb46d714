// The stub's walk over its profiles: the base list, transient and
// permanent forwards, retries, the IOR it writes and the IOR data of GIOP
// 1.2 reference addressing, policy overrides, and readers of the profile
// in use racing a walk that drops it.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "support/Broker_CDR.h"
#include "support/ORB_Core_Doubles.h"
#include "support/Profile_Doubles.h"
#include "support/Test_Policy.h"
#include "zot/iiop/IIOP_Profile.h"
#include "zot/standard/IOP.h"
#include "zot/invocation/MProfile.h"
#include "zot/orb/ORB_Core_Auto_Ptr.h"
#include "zot/policies/Object.h"
#include "zot/standard/ObjectKey.h"
#include "zot/cdr/OutputCDR.h"
#include "zot/invocation/Stub.h"

namespace {

using qel_test::Bytes;
using zot_test::key_of;

std::string key_text(const ZOT_Profile *p) {
  if (p == nullptr)
    return "null";
  const ZOT::ObjectKey &k = p->object_key();
  return std::string(reinterpret_cast<const char *>(k.get_buffer()),
                     k.length());
}

class Stubs : public ::testing::Test {
protected:
  Stubs() : core_(zot_test::make_core("stubs")) {}

  // A list of IIOP profiles whose keys are `keys`.
  ZOT_MProfile list(const std::vector<std::string> &keys) {
    ZOT_MProfile l(static_cast<CORBA::ULong>(keys.size()));
    for (const std::string &k : keys)
      l.give_profile(
          new ZOT_IIOP_Profile("127.0.0.1", 1, key_of(k), QEL_INET_Addr(),
                               ZOT_GIOP_Message_Version(), core_.get()));
    return l;
  }
  ZOT_Stub *stub(const std::vector<std::string> &keys) {
    return new ZOT_Stub("IDL:T:1.0", list(keys), core_.get());
  }
  // What the stub writes, and what a stub made of `keys` writes.
  static Bytes ior_of(ZOT_Stub &s) {
    ZOT_OutputCDR out;
    EXPECT_TRUE(s.marshal(out));
    return qel_test::written(out);
  }

  ZOT_ORB_Core_Auto_Ptr core_;
};

struct Release {
  void operator()(ZOT_Stub *s) const { s->_decr_refcnt(); }
};
typedef std::unique_ptr<ZOT_Stub, Release> Stub_Ptr;

TEST_F(Stubs, TheBaseListIsWalkedThenStartsAgain) {
  Stub_Ptr s(stub({"a", "b", "c"}));
  EXPECT_EQ("a", key_text(s->profile_in_use()));
  s->set_valid_profile();
  std::vector<std::string> walk;
  for (int i = 0; i < 3; ++i)
    walk.push_back(key_text(s->next_profile()));
  EXPECT_EQ(std::vector<std::string>({"b", "c", "null"}), walk);
  EXPECT_EQ("a", key_text(s->profile_in_use()));
  EXPECT_FALSE(s->valid_profile());

  Stub_Ptr empty(stub({}));
  EXPECT_EQ(nullptr, empty->profile_in_use());
  EXPECT_EQ(nullptr, empty->next_profile());
  EXPECT_EQ(nullptr, empty->object_key());
}

TEST_F(Stubs, AForwardListIsUsedUpThenTheBaseListGoesOn) {
  Stub_Ptr s(stub({"a", "b", "c"}));
  s->add_forward_profiles(list({"f1", "f2"}));
  EXPECT_NE(nullptr, s->forward_profiles());
  EXPECT_FALSE(s->valid_profile());
  std::vector<std::string> walk;
  for (int i = 0; i < 3; ++i)
    walk.push_back(key_text(s->next_profile()));
  EXPECT_EQ(std::vector<std::string>({"f1", "f2", "b"}), walk);
  EXPECT_EQ(nullptr, s->forward_profiles()); // freed
  EXPECT_EQ("b", key_text(s->profile_in_use()));
}

TEST_F(Stubs, AForwardThatWorkedIsDroppedOnRetry) {
  Stub_Ptr s(stub({"a", "b"}));
  s->add_forward_profiles(list({"f"}));
  EXPECT_EQ("f", key_text(s->next_profile()));
  s->set_valid_profile();
  EXPECT_TRUE(s->valid_forward_profile());
  EXPECT_TRUE(s->next_profile_retry());
  EXPECT_EQ("a", key_text(s->profile_in_use()));
  EXPECT_EQ(nullptr, s->forward_profiles());
  // Without a forward a retry moves on, until the list is used up.
  EXPECT_TRUE(s->next_profile_retry());
  EXPECT_EQ("b", key_text(s->profile_in_use()));
  EXPECT_FALSE(s->next_profile_retry());
}

TEST_F(Stubs, APermanentForwardIsKeptAndWritten) {
  Stub_Ptr s(stub({"a", "b"}));
  Stub_Ptr perm_only(stub({"p1", "p2"}));
  s->add_forward_profiles(list({"t"}));              // transient
  s->add_forward_profiles(list({"p1", "p2"}), true); // replaces the stack
  EXPECT_EQ("p1", key_text(s->next_profile()));
  s->add_forward_profiles(list({"t2"})); // transient on top
  EXPECT_EQ("t2", key_text(s->next_profile()));
  s->reset_profiles();
  EXPECT_EQ("p1", key_text(s->profile_in_use()));
  EXPECT_EQ(2u, s->forward_profiles()->profile_count());
  // Written: the type id and the permanent list, never the transient one.
  EXPECT_EQ(ior_of(*perm_only), ior_of(*s));
  EXPECT_EQ("p2", key_text(s->next_profile()));
  // Used up, the permanent list starts again.
  EXPECT_EQ(nullptr, s->next_profile());
  EXPECT_EQ("p1", key_text(s->profile_in_use()));
}

TEST_F(Stubs, ALaterPermanentForwardReplacesTheEarlierOne) {
  Stub_Ptr s(stub({"a"}));
  Stub_Ptr second_only(stub({"q"}));
  s->add_forward_profiles(list({"p"}), true);
  EXPECT_EQ("p", key_text(s->next_profile()));
  s->add_forward_profiles(list({"t"}));
  s->add_forward_profiles(list({"q"}), true);
  EXPECT_EQ("q", key_text(s->next_profile()));
  s->reset_profiles();
  EXPECT_EQ("q", key_text(s->profile_in_use()));
  EXPECT_EQ(ior_of(*second_only), ior_of(*s));
}

TEST_F(Stubs, IorDataNamesTheListAndIndexOfTheProfileInUse) {
  Stub_Ptr s(stub({"a", "b"}));
  IOP::IOR *ior = nullptr;
  CORBA::ULong index = 99;
  ASSERT_EQ(0, s->create_ior_info(ior, index));
  EXPECT_EQ(0u, index);
  ASSERT_EQ(2u, ior->profiles.length());
  EXPECT_STREQ("", ior->type_id.in());

  s->add_forward_profiles(list({"f1", "f2", "f3"}));
  s->next_profile();
  s->next_profile();
  ASSERT_EQ(0, s->create_ior_info(ior, index));
  EXPECT_EQ(1u, index); // f2 in the forward list
  ASSERT_EQ(3u, ior->profiles.length());
  EXPECT_STREQ("", ior->type_id.in());
  EXPECT_EQ(0u, ior->profiles[1].tag);
  IOP::IOR *again = nullptr;
  ASSERT_EQ(0, s->create_ior_info(again, index));
  EXPECT_EQ(ior, again); // built once
}

TEST_F(Stubs, PolicyOverridesMakeANewStub) {
  Stub_Ptr s(stub({"a"}));
  CORBA::PolicyList policies;
  policies.length(1);
  policies[0] = new qel_test::Test_Policy(77, 1, ZOT_CACHED_POLICY_UNCACHED,
                                          ZOT_POLICY_OBJECT_SCOPE);
  Stub_Ptr added(s->set_policy_overrides(policies, CORBA::ADD_OVERRIDE));
  ASSERT_NE(nullptr, added.get());
  CORBA::Policy_var found(added->get_policy(77));
  EXPECT_NE(nullptr, found.in());
  CORBA::PolicyTypeSeq all;
  CORBA::PolicyList_var original(s->get_policy_overrides(all));
  EXPECT_EQ(0u, original->length()); // untouched
  CORBA::PolicyList_var overrides(added->get_policy_overrides(all));
  EXPECT_EQ(1u, overrides->length());
  EXPECT_EQ(s->base_profiles().get_profile(0),
            added->base_profiles().get_profile(0));

  CORBA::Object_var obj(new CORBA::Object(s.release()));
  CORBA::Object_var with(
      obj->_set_policy_overrides(policies, CORBA::SET_OVERRIDE));
  CORBA::PolicyList_var mine(obj->_get_policy_overrides(all));
  CORBA::PolicyList_var theirs(with->_get_policy_overrides(all));
  EXPECT_EQ(0u, mine->length());
  EXPECT_EQ(1u, theirs->length());
}

// Readers of the profile in use against a walk that drops it: the key
// and the comparison each hold their own reference while they use it.
TEST_F(Stubs, ReadersKeepTheProfileInUseAliveAgainstAWalk) {
  Stub_Ptr s(stub({"base"}));
  CORBA::Object_var other(new CORBA::Object(stub({"base"})));
  std::atomic<bool> done{false};
  std::thread walker([&] {
    for (int round = 0; round < 2000; ++round) {
      s->add_forward_profiles(list({"f1", "f2"}));
      s->next_profile(); // f1
      s->next_profile(); // f2
      s->next_profile(); // back to the base: f1 and f2 are freed
    }
    done = true;
  });
  int reads = 0;
  while (!done || reads == 0) {
    ZOT::ObjectKey *const key = s->object_key();
    ASSERT_NE(nullptr, key);
    EXPECT_GE(key->length(), 2u);
    delete key;
    (void)s->is_equivalent(other.in());
    ++reads;
  }
  walker.join();
  EXPECT_TRUE(s->is_equivalent(other.in()));
}

} // namespace
