// The CORBA::Policy skeleton: its operation table, its own answers, its
// direct proxy, and its operations called over 127.0.0.1 by our client and
// by omniORB's dynamic invocation interface.

#include <atomic>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/Command_Output.h"
#include "support/Map_Servant.h"
#include "support/ORB_Runners.h"
#include "support/Own_ORB.h"
#include "support/Root_POA.h"
#include "zot/cdr/OutputCDR.h"
#include "zot/invocation/Stub.h"
#include "zot/orb/ORB.h"
#include "zot/orb/ORB_Core.h"
#include "zot/portable_server/POA.h"
#include "zot/portable_server/POAManager.h"
#include "zot/portable_server/Policy_OpTable.h"
#include "zot/portable_server/Policy_Skeleton.h"
#include "zot/requests/Basic_Arguments.h"
#include "zot/requests/ServerRequest.h"
#include "zot/standard/ObjectKey.h"
#include "zot/types/SystemException.h"

namespace PS = PortableServer;

namespace {

// A policy servant of type `type`; copy gives the reference _this makes
// (inside the upcall: the request's own object).
class Type_Policy : public POA_CORBA::Policy {
public:
  explicit Type_Policy(CORBA::PolicyType type) : type_(type) {}
  CORBA::PolicyType policy_type() override { return type_; }
  CORBA::Policy_ptr copy() override { return _this(); }
  void destroy() override { ++destroyed; }

  std::atomic<int> destroyed{0};

private:
  CORBA::PolicyType type_;
};

TEST(Policy_Skeleton, LookupFindsExactlyTheNamesOfItsSlots) {
  const std::string padded("_interface\0\0\0\0_", 15);
  const std::string long_name = "_get_policy_typeX";
  struct Case {
    std::string name;
    const char *found; // the slot's name, null for a miss
    unsigned int slot;
  };
  const Case cases[] = {
      {"copy", "copy", 4},
      {"_is_a", "_is_a", 5},
      {"destroy", "destroy", 7},
      {"_component", "_component", 10},
      {"_non_existent", "_non_existent", 13},
      {"_repository_id", "_repository_id", 14},
      {"_interface", "_interface", 15},
      {"_get_policy_type", "_get_policy_type", 21},
      {"cop", nullptr, 0},              // length 3: a prefix of "copy"
      {"copyX", nullptr, 0},            // one letter more
      {long_name, nullptr, 0},          // length 17
      {"\xE3opy", nullptr, 0},          // first byte above 127
      {"cop\xF9", nullptr, 0},          // last byte above 127
      {padded, nullptr, 0},             // reaches slot 15 by its hash
      {"_set_policy_type", nullptr, 0}, // same hash, another name
      {"COPY", nullptr, 0},
  };
  ZOT_CORBA_Policy_Perfect_Hash_OpTable table;
  for (const Case &c : cases) {
    const unsigned int len = static_cast<unsigned int>(c.name.size());
    const ZOT_operation_db_entry *const entry =
        table.lookup(c.name.data(), len);
    if (c.found == nullptr) {
      EXPECT_EQ(nullptr, entry) << c.name;
      continue;
    }
    ASSERT_NE(nullptr, entry) << c.name;
    EXPECT_STREQ(c.found, entry->opname);
    EXPECT_EQ(c.slot, table.hash(c.name.data(), len)) << c.name;
    EXPECT_NE(nullptr, entry->skel_ptr) << c.name;
  }
  // The padded name reaches the slot of "_interface" by its hash alone.
  EXPECT_EQ(15u, table.hash(padded.data(), 15));

  // Only the Policy operations are called directly, and only with the
  // direct strategy.
  ZOT_Collocated_Skeleton direct = nullptr;
  EXPECT_EQ(0, table.find("copy", direct, ZOT::ZOT_CS_DIRECT_STRATEGY, 4));
  EXPECT_EQ(&POA_CORBA::_ZOT_Policy_Direct_Proxy_Impl::copy, direct);
  EXPECT_EQ(0, table.find("_is_a", direct, ZOT::ZOT_CS_DIRECT_STRATEGY, 5));
  EXPECT_EQ(nullptr, direct);
  EXPECT_EQ(-1, table.find("copy", direct, ZOT::ZOT_CS_THRU_POA_STRATEGY, 4));
}

TEST(Policy_Skeleton, AnswersForPolicyAndObjectIds) {
  Type_Policy servant(7);
  const struct {
    const char *id;
    bool is_a;
  } cases[] = {
      {"IDL:omg.org/CORBA/Policy:1.0", true},
      {"IDL:omg.org/CORBA/Object:1.0", true},
      {"IDL:omg.org/CORBA/Policy:1.1", false},
      {"IDL:omg.org/CORBA/Policy", false},
      {"IDL:omg.org/CORBA/DomainManager:1.0", false},
      {nullptr, false},
  };
  for (const auto &c : cases)
    EXPECT_EQ(c.is_a, servant._is_a(c.id)) << (c.id ? c.id : "(null)");
  EXPECT_STREQ("IDL:omg.org/CORBA/Policy:1.0",
               servant._interface_repository_id());
  CORBA::String_var id = servant._repository_id();
  EXPECT_STREQ("IDL:omg.org/CORBA/Policy:1.0", id.in());
}

TEST(Policy_Skeleton, DirectProxyFillsTheCallersHolders) {
  Type_Policy servant(0xFFFFFFF0u);
  ZOT_Collocated_Skeleton direct = nullptr;
  ASSERT_EQ(0, servant._find("_get_policy_type", direct,
                             ZOT::ZOT_CS_DIRECT_STRATEGY, 16));
  ZOT::Ret_Basic_Argument_T<CORBA::PolicyType> type;
  ZOT::Argument *args[] = {&type};
  direct(&servant, args, 1);
  EXPECT_EQ(0xFFFFFFF0u, type.retn());

  ZOT::Void_Return_Argument none;
  ZOT::Argument *destroy_args[] = {&none};
  POA_CORBA::_ZOT_Policy_Direct_Proxy_Impl::destroy(&servant, destroy_args, 1);
  EXPECT_EQ(1, servant.destroyed.load());

  // A holder of another type, or none at all, is refused before the
  // servant runs.
  ZOT::Ret_Basic_Argument_T<CORBA::Long> wrong;
  ZOT::Argument *wrong_args[] = {&wrong};
  EXPECT_THROW(direct(&servant, wrong_args, 1), CORBA::BAD_PARAM);
  EXPECT_THROW(direct(&servant, args, 0), CORBA::BAD_PARAM);
}

TEST(Policy_Skeleton, AServantOfAnotherClassIsAnInternalError) {
  zot_test::Map_Servant other;
  ZOT::Ret_Object_Argument_T<CORBA::Policy_ptr, CORBA::Policy_var> ret;
  ZOT::Argument *args[] = {&ret};
  for (ZOT_Collocated_Skeleton direct :
       {&POA_CORBA::_ZOT_Policy_Direct_Proxy_Impl::_get_policy_type,
        &POA_CORBA::_ZOT_Policy_Direct_Proxy_Impl::copy,
        &POA_CORBA::_ZOT_Policy_Direct_Proxy_Impl::destroy}) {
    try {
      direct(&other, args, 1);
      ADD_FAILURE() << "no INTERNAL";
    } catch (const CORBA::INTERNAL &ex) {
      EXPECT_EQ(0u, ex.minor());
      EXPECT_EQ(CORBA::COMPLETED_NO, ex.completed());
    }
  }
}

// A server ORB on 127.0.0.1 with a Policy servant in its Root POA, and a
// client ORB; neither collocates, so calls go over the connection.
class Policy_Over_IIOP : public ::testing::Test {
protected:
  void SetUp() override {
    server_ = zot_test::own_orb(
        "policy_server",
        {"-ORBListenEndpoints", "iiop://127.0.0.1:0", "-ORBCollocation", "NO"});
    client_ = zot_test::own_orb("policy_client", {"-ORBCollocation", "NO"});
    reference_ = zot_test::Root_POA(server_.in()).activate(&servant_);
    runner_.emplace(server_.in());
  }
  void TearDown() override {
    runner_.reset();
    reference_ = CORBA::Object::_nil();
    server_->destroy();
    client_->destroy();
  }

  std::string ior() {
    CORBA::String_var text = server_->object_to_string(reference_.in());
    return text.in();
  }

  static std::string key_of(CORBA::Object_ptr obj) {
    const std::unique_ptr<ZOT::ObjectKey> key(obj->_stubobj()->object_key());
    return key ? std::string(reinterpret_cast<const char *>(key->get_buffer()),
                             key->length())
               : std::string();
  }

  Type_Policy servant_{42};
  CORBA::ORB_var server_;
  CORBA::ORB_var client_;
  CORBA::Object_var reference_;
  std::optional<zot_test::ORB_Runners> runner_;
};

TEST_F(Policy_Over_IIOP, OurClientCallsEveryOperation) {
  CORBA::Object_var obj = client_->string_to_object(ior().c_str());
  CORBA::Policy_var policy = CORBA::Policy::_narrow(obj.in());
  ASSERT_FALSE(CORBA::is_nil(policy.in()));
  EXPECT_FALSE(policy->_is_local());
  EXPECT_EQ(42u, policy->policy_type());
  EXPECT_TRUE(policy->_is_a("IDL:omg.org/CORBA/Policy:1.0"));
  EXPECT_FALSE(policy->_is_a("IDL:omg.org/CORBA/Current:1.0"));
  EXPECT_FALSE(policy->_non_existent());

  // The servant's copy is _this inside its own upcall: the reference that
  // comes back names the very object the request went to.
  CORBA::Policy_var copy = policy->copy();
  ASSERT_FALSE(CORBA::is_nil(copy.in()));
  EXPECT_EQ(key_of(policy.in()), key_of(copy.in()));
  EXPECT_EQ(42u, copy->policy_type());

  policy->destroy();
  EXPECT_EQ(1, servant_.destroyed.load());
}

TEST_F(Policy_Over_IIOP, OmniORBReadsThePolicyTypeByDynamicInvocation) {
  const std::string peer = QEL_OMNI_POLICY_CLIENT;
  if (peer.empty() || ::access(peer.c_str(), X_OK) != 0)
    GTEST_SKIP() << "omniORB's policy client was not built";
  std::string out;
  EXPECT_TRUE(qel_test::output_of("'" + peer + "' '" + ior() + "' 2>&1", out))
      << out;
  EXPECT_EQ("policy_type 42\n", out);
}

} // namespace
