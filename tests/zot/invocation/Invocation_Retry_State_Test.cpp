// How often one call may go to another profile: the limits the ORB's
// options and the client strategy factory's give, counted per call.

#include <gtest/gtest.h>

#include "qel/Dynamic_Service_T.h"
#include "support/ORB_Core_Doubles.h"
#include "zot/orb/Default_Client_Strategy_Factory.h"
#include "zot/iiop/IIOP_Profile.h"
#include "zot/invocation/Invocation_Retry_State.h"
#include "zot/orb/ORB_Core_Auto_Ptr.h"
#include "zot/invocation/Stub.h"

namespace {

using ZOT::Invocation_Retry_State;

// Each test sets limits or delays on one ORB core, builds an Invocation_Retry_State from a stub of
// that core, and then counts how many retries the state grants before it refuses. Limits come from
// two places, the core's ORB parameters and the client strategy factory's options, and are set
// before the state is constructed. The fixture keeps the stub in stub_ and releases it, so a test
// that needs a second stub gives up the first one itself.
class Retry_State : public ::testing::Test {
protected:
  Retry_State() : core_(zot_test::make_core("retry")) {
    core_->configuration()->process_directive(
        qel_svc_desc_ZOT_Default_Client_Strategy_Factory, true);
    // Short enough to keep the walks below quick.
    core_->orb_params()->forward_on_exception_delay(QEL_Time_Value(0, 1000));
  }
  // Runs before the members are destroyed, so the stub goes while core_ still exists.
  ~Retry_State() override {
    if (stub_ != nullptr)
      stub_->_decr_refcnt();
  }

  // The client strategy factory's options.
  void factory_options(std::vector<std::string> args) {
    // init() takes an argc/argv pair of writable strings; the pointers lead into args, the
    // by-value copy, and so hold only until this function returns.
    std::vector<char *> argv;
    for (std::string &a : args)
      argv.push_back(&a[0]);
    ASSERT_NE(core_->client_factory(), nullptr);
    ASSERT_EQ(core_->client_factory()->init(static_cast<int>(argv.size()),
                                            argv.data()),
              0);
  }

  // Overwrites stub_ without releasing what it held: drop the reference and null the pointer
  // before a second call in one test. Profiles differ by port, so stub(2) has 1000 and 1001.
  ZOT_Stub &stub(int profiles = 1) {
    ZOT_MProfile list(static_cast<CORBA::ULong>(profiles));
    for (int i = 0; i < profiles; ++i) {
      ZOT_IIOP_Profile *p = new ZOT_IIOP_Profile(core_.get());
      p->parse_string(
          ("1.2@127.0.0.1:" + std::to_string(1000 + i) + "/key").c_str());
      list.give_profile(p);
    }
    stub_ = new ZOT_Stub("IDL:Test:1.0", list, core_.get());
    return *stub_;
  }

  // Uses up the state's allowance for the kind and returns how many increments succeeded before
  // the first refusal. The cap of 100 makes a state without a limit fail the comparison instead of
  // looping for ever.
  static int allowed(Invocation_Retry_State &state, CORBA::Long kind) {
    int n = 0;
    while (n < 100 && state.forward_on_exception_increment(kind))
      ++n;
    return n;
  }

  ZOT_ORB_Core_Auto_Ptr core_;
  ZOT_Stub *stub_ = nullptr;
};

TEST_F(Retry_State, WithoutOptionsNothingIsRetried) {
  Invocation_Retry_State state(stub());
  EXPECT_FALSE(state.forward_on_exception_limit_used());
  for (CORBA::Long kind : {1, 2, 4, 8})
    EXPECT_EQ(allowed(state, kind), 0) << kind;
  EXPECT_FALSE(state.forward_on_reply_closed_increment());
}

struct Limit_Case {
  int orb;
  int factory;
  int effective;
};

TEST_F(Retry_State, TheOrbsLimitWinsOnlyWhenItDiffersFromTheDefault) {
  // With 2 and 5 the ORB's smaller limit still wins; with 0 and 5 the ORB's is the default, so the
  // factory's 5 counts.
  const Limit_Case cases[] = {{2, 5, 2}, {0, 5, 5}, {3, 0, 3}, {0, 0, 0}};
  for (const Limit_Case &c : cases) {
    core_->orb_params()->forward_on_exception_limit(ZOT::FOE_COMM_FAILURE,
                                                    c.orb);
    // Both limits are set again for each case, zeros included, because all cases share one core:
    // the last case would otherwise inherit the 3 or the 5.
    factory_options(
        {"-ORBForwardOnCommFailureLimit", std::to_string(c.factory)});
    Invocation_Retry_State state(stub());
    EXPECT_EQ(state.forward_on_exception_limit_used(), c.effective > 0);
    EXPECT_EQ(allowed(state, ZOT::FOE_COMM_FAILURE), c.effective)
        << c.orb << " / " << c.factory;
    // The other kinds keep no limit.
    EXPECT_EQ(allowed(state, ZOT::FOE_TRANSIENT), 0);
    stub_->_decr_refcnt();
    stub_ = nullptr;
  }
}

TEST_F(Retry_State, KindsWithoutALimitAreNeverRetried) {
  core_->orb_params()->forward_on_exception_limit(ZOT::FOE_TRANSIENT, 3);
  Invocation_Retry_State state(stub());
  EXPECT_EQ(allowed(state, 16), 0); // OBJ_ADAPTER
  EXPECT_EQ(allowed(state, 0), 0);
  // Asked last, to show that the refusals above took nothing from this kind's three.
  EXPECT_EQ(allowed(state, ZOT::FOE_TRANSIENT), 3);
}

TEST_F(Retry_State, ReplyClosedRetriesNeedNoExceptionLimit) {
  core_->orb_params()->invocation_retry_params().forward_on_reply_closed_limit =
      2;
  Invocation_Retry_State state(stub());
  EXPECT_FALSE(state.forward_on_exception_limit_used());
  EXPECT_TRUE(state.forward_on_reply_closed_increment());
  EXPECT_TRUE(state.forward_on_reply_closed_increment());
  EXPECT_FALSE(state.forward_on_reply_closed_increment());
}

TEST_F(Retry_State, TheDelayComesFromTheOrbOnly) {
  core_->orb_params()->forward_on_exception_delay(QEL_Time_Value(0, 250000));
  Invocation_Retry_State changed(stub());
  EXPECT_EQ(changed.params().init_retry_delay, QEL_Time_Value(0, 250000));
  stub_->_decr_refcnt();
  stub_ = nullptr;
  // Set explicitly because the fixture's constructor has already replaced the delay the core
  // started with.
  core_->orb_params()->forward_on_exception_delay(QEL_Time_Value(0, 100000));
  Invocation_Retry_State defaults(stub());
  EXPECT_EQ(defaults.params().init_retry_delay, QEL_Time_Value(0, 100000));
}

TEST_F(Retry_State, TheWalkOverProfilesStartsAgainAtTheFirst) {
  ZOT_Stub &s = stub(2);
  Invocation_Retry_State state(s);
  ZOT_Profile *const first = s.base_profiles().get_profile(0);
  ZOT_Profile *const second = s.base_profiles().get_profile(1);
  ASSERT_EQ(s.profile_in_use(), first);
  // No limit is set here, yet the profile moves on: second, back to first, then second again.
  state.next_profile_retry(s);
  EXPECT_EQ(s.profile_in_use(), second);
  state.next_profile_retry(s);
  EXPECT_EQ(s.profile_in_use(), first);
  state.next_profile_retry(s);
  EXPECT_EQ(s.profile_in_use(), second);
}

} // namespace
