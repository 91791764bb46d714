// CORBA::ORB: its life cycle, the event loop, stringified references both
// ways and the operations it forwards or refuses.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "support/Sanitizers.h"
#include "support/Expect_Raises.h"
#include "support/ORB_Core_Doubles.h"
#include "support/Recording_Reactor_Impl.h"
#include "support/Service_Scope.h"
#include "support/Test_IIOP_Connector.h"
#include "zot/policies/PolicyError.h"
#include "zot/orb/Default_Resource_Factory.h"
#include "zot/types/CORBA_String.h"
#include "zot/orb/Default_Resource_Factory.h"
#include "zot/types/Environment.h"
#include "zot/invocation/MProfile.h"
#include "zot/orb/NVList_Adapter.h"
#include "zot/orb/ORB.h"
#include "zot/orb/ORB_Core.h"
#include "zot/orb/ORB_Core_Auto_Ptr.h"
#include "zot/policies/Object.h"
#include "zot/invocation/Stub.h"
#include "zot/types/SystemException.h"

namespace {

// Sixteen octets in four groups: byte-order flag 01 (little-endian) with three octets of padding,
// type id length 1, the id's lone NUL with its padding, and a profile count of 0. An empty id with
// no profiles is the nil reference.
const char nil_ior[] = "IOR:01000000010000000000000000000000";

// One profile (tag 0, four octets) for "IDL:Foo:1.0", little-endian.
const char foo_ior[] = "IOR:01000000"
                       "0c000000"
                       "49444c3a466f6f3a312e3000"
                       "01000000"
                       "00000000"
                       "04000000"
                       "01020304";

// A running core on a recording reactor and an ORB object over it.
class ORB_Fixture : public ::testing::Test {
protected:
  // The lane reactor is set before make_core, so that the new core runs on the recording reactor
  // and the tests can script the event loop's answers through impl_. The gestalt needs its
  // resource factory by then too.
  ORB_Fixture() {
    zot_test::next_lane_reactor() = &reactor_;
    // URL-form references go through the lane's connectors, which the
    // resource factory provides.
    QEL_Intrusive_Auto_Ptr<QEL_Service_Gestalt> gestalt(
        new QEL_Service_Gestalt(16, true, true));
    gestalt->process_directive(qel_svc_desc_ZOT_Default_Resource_Factory,
                               false);
    core_.reset(zot_test::make_core("orb", gestalt));
    orb_ = CORBA::ORB::_zot_make_ORB(core_.get());
  }
  // A test may have destroyed the ORB already. A second destroy() raises OBJECT_NOT_EXIST, which
  // must not leave a destructor, so a null orb_core() skips it. The core's reference goes while
  // reactor_ still exists, and the global reactor pointer is cleared so that no later core is
  // given this fixture's.
  ~ORB_Fixture() override {
    if (orb_->orb_core() != nullptr)
      orb_->destroy();
    CORBA::release(orb_);
    core_.reset();
    zot_test::next_lane_reactor() = nullptr;
  }

  // object_to_string hands over a string the caller must free; the String_var does so after the
  // text has been copied into the result.
  std::string to_string(CORBA::Object_ptr obj) {
    CORBA::String_var text(orb_->object_to_string(obj));
    return text.in();
  }

  // Declared before reactor_, which takes its address, and before core_: members go in reverse
  // order, so the reactor and its implementation outlast the core.
  qel_test::Recording_Reactor_Impl impl_;
  QEL_Reactor reactor_{&impl_, false};
  // The fixture's own reference. It keeps the core alive after orb_->destroy(), so a test can
  // still look at it.
  ZOT_ORB_Core_Auto_Ptr core_;
  CORBA::ORB_ptr orb_ = nullptr;
};

using zot_test::expect_raises;

TEST_F(ORB_Fixture, ANilReferenceIsTheNilIorBothWays) {
  EXPECT_EQ(nil_ior, to_string(nullptr));
  CORBA::Object_ptr back = orb_->string_to_object(nil_ior);
  EXPECT_TRUE(CORBA::is_nil(back));
}

// Whatever byte order the text was written in, the reference comes back
// written in ours, lower-case, four characters plus two per octet.
TEST_F(ORB_Fixture, AReferenceReadFromHexIsWrittenBackTheSame) {
  // The same reference as foo_ior with flag 00: the numbers are reversed (0000000C for 0c000000)
  // and the letters upper-case, but the profile's octets 01020304 stay, because octet data has no
  // byte order. Expecting foo_ior from both texts presumes a little-endian host.
  const char big_endian[] = "IOR:00000000"
                            "0000000C"
                            "49444C3A466F6F3A312E3000"
                            "00000001"
                            "00000000"
                            "00000004"
                            "01020304";
  for (const char *text : {foo_ior, big_endian}) {
    SCOPED_TRACE(text);
    CORBA::Object_ptr obj = orb_->string_to_object(text);
    ASSERT_FALSE(CORBA::is_nil(obj));
    EXPECT_EQ(foo_ior, to_string(obj));
    CORBA::release(obj);
  }
}

// Longer than the decoder's local buffer.
TEST_F(ORB_Fixture, ALongReferenceRoundTrips) {
  // The id is 4 + 1000 + 4 = 1008 characters, so its encoded length, with the NUL, is 1009.
  const std::string id = "IDL:" + std::string(1000, 'a') + ":1.0";
  // Writes a number as four octets, lowest first, to match the little-endian flag: 1009 is 0x3f1
  // and becomes "f1030000". The buffer holds eight digits and the NUL.
  const auto ulong_hex = [](size_t n) {
    char text[9];
    std::snprintf(
        text, sizeof text, "%02x%02x%02x%02x", static_cast<unsigned>(n & 0xff),
        static_cast<unsigned>(n >> 8 & 0xff),
        static_cast<unsigned>(n >> 16 & 0xff), static_cast<unsigned>(n >> 24));
    return std::string(text);
  };
  std::string ior = "IOR:01000000" + ulong_hex(id.size() + 1);
  for (char c : id) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", static_cast<unsigned char>(c));
    ior += pair;
  }
  ior += "00"; // the id's NUL; 4 + 4 + 1009 octets: 3 to pad
  // The first six zeros are the padding that brings 1017 octets to 1020, a multiple of four, where
  // the profile count (1) must start. Then come the tag (0), the data length (2) and the two
  // octets.
  ior += "000000" + ulong_hex(1) + ulong_hex(0) + ulong_hex(2) + "0102";
  CORBA::Object_ptr obj = orb_->string_to_object(ior.c_str());
  ASSERT_FALSE(CORBA::is_nil(obj));
  EXPECT_EQ(ior, to_string(obj));
  CORBA::release(obj);
}

TEST_F(ORB_Fixture, HexDecodingStopsOnlyAtWhiteSpace) {
  struct Case {
    const char *text;
    bool nil; // else a reference
  };
  // The 32 digits before the white space are a whole nil reference. What follows is not decoded,
  // so neither words nor the lone 0 after the tab spoil it.
  const Case accepted[] = {
      {"IOR:01000000010000000000000000000000\n", true},
      {"IOR:01000000010000000000000000000000 trailing words", true},
      {"IOR:01000000010000000000000000000000\t0", true},
  };
  for (const Case &c : accepted) {
    SCOPED_TRACE(c.text);
    CORBA::Object_ptr obj = orb_->string_to_object(c.text);
    EXPECT_EQ(c.nil, CORBA::is_nil(obj));
    CORBA::release(obj);
  }
  // Bad hex after a proper "IOR:" is BAD_PARAM and is not retried as a URL, whose failure would be
  // INV_OBJREF.
  const char *const refused[] = {
      "IOR:0100000001000000000000000000000",   // an odd digit count
      "IOR:01000000010000000000000000000000x", // not white space
      "IOR:0100000001000000000000000000000g0",
  };
  for (const char *text : refused) {
    SCOPED_TRACE(text);
    expect_raises<CORBA::BAD_PARAM>(0, [&] { orb_->string_to_object(text); });
  }
}

// Only an exact "IOR:" is the hex form; the rest is a URL, and no protocol
// here reads one.
// The URL path reaches the lane's protocols (here a stand-in IIOP
// connector): text none of them reads is a bad reference.
TEST(ORB_Url_Path, OtherStringsTakeTheUrlPath) {
  QEL_Intrusive_Auto_Ptr<QEL_Service_Gestalt> gestalt(
      new QEL_Service_Gestalt(16, true, true));
  gestalt->process_directive(qel_svc_desc_ZOT_Default_Resource_Factory, true);
  gestalt->process_directive(zot_test::test_iiop_factory(), true);
  ZOT_ORB_Core_Auto_Ptr core(zot_test::make_core("url", gestalt));
  ASSERT_EQ(0, zot_test::load_protocols(*core, gestalt.get()));
  CORBA::ORB_ptr orb = CORBA::ORB::_zot_make_ORB(core.get());
  // The first text has nil_ior's digits behind a lower-case prefix: it fails because the prefix is
  // matched by case, not because of its digits.
  for (const char *text :
       {"ior:01000000010000000000000000000000", "", "corbaloc::h/K"}) {
    SCOPED_TRACE(text);
    expect_raises<CORBA::INV_OBJREF>(0x5A4F0011u,
                                     [&] { orb->string_to_object(text); });
  }
  // A null pointer ends like unreadable text, with an exception and not a nil reference.
  expect_raises<CORBA::INV_OBJREF>(0x5A4F0011u,
                                   [&] { orb->string_to_object(nullptr); });
  orb->destroy();
  CORBA::release(orb);
}

// In this style the text comes from the profiles, so a reference without any has none. Even nil,
// which the hex form can write, raises MARSHAL here.
TEST_F(ORB_Fixture, TheUrlStyleAsksEachProfileInTurn) {
  orb_->_use_omg_ior_format(false);
  expect_raises<CORBA::MARSHAL>(0x5A4F0011u,
                                [&] { orb_->object_to_string(nullptr); });
  // The style governs writing only: the hex form is still read.
  CORBA::Object_ptr held = orb_->string_to_object(foo_ior); // no stub
  expect_raises<CORBA::MARSHAL>(0x5A4F0011u,
                                [&] { orb_->object_to_string(held); });
  CORBA::release(held);

  // A null from to_string() means that the profile has no URL form, and the ORB goes on to the
  // next one.
  struct Silent_Profile : zot_test::Named_Profile {
    Silent_Profile() : Named_Profile("") {}
    char *to_string() const override { return nullptr; }
  };
  ZOT_MProfile profiles;
  profiles.add_profile(new Silent_Profile);
  profiles.add_profile(new zot_test::Named_Profile("corbaloc::h:1/first"));
  profiles.add_profile(new zot_test::Named_Profile("corbaloc::h:2/second"));
  for (CORBA::ULong i = 0; i < profiles.profile_count(); ++i)
    profiles.get_profile(i)->_decr_refcnt(); // the list holds them
  CORBA::Object_ptr obj =
      new CORBA::Object(new ZOT_Stub("", profiles, core_.get()));
  // The silent profile is passed over and the first text found wins; the third profile's does not
  // appear.
  EXPECT_EQ("corbaloc::h:1/first", to_string(obj));

  // With no profile left to ask, the result is the same MARSHAL as for a reference without
  // profiles.
  ZOT_MProfile silent;
  silent.add_profile(new Silent_Profile);
  silent.get_profile(0)->_decr_refcnt();
  CORBA::Object_ptr mute =
      new CORBA::Object(new ZOT_Stub("", silent, core_.get()));
  expect_raises<CORBA::MARSHAL>(0x5A4F0011u,
                                [&] { orb_->object_to_string(mute); });
  CORBA::release(mute);
  CORBA::release(obj);
}

TEST_F(ORB_Fixture, ALocalObjectCannotBeStringified) {
  // The hex style is in force here, so the refusal does not come from a missing URL form. The
  // minor code equals the one for use after shutdown; the exception type tells them apart.
  CORBA::Object_ptr local = new zot_test::Local_Root;
  expect_raises<CORBA::MARSHAL>(0x4F4D0004u,
                                [&] { orb_->object_to_string(local); });
  CORBA::release(local);
}

// A time-out answers false only when a wait was allowed.
TEST_F(ORB_Fixture, WorkPendingFormsDifferOnATimeOut) {
  // impl_.result is what the reactor's check returns: 1 for work ready, 0 for none, -1 for a
  // failure with fail_errno as its errno.
  impl_.result = 1;
  EXPECT_TRUE(orb_->work_pending());
  impl_.result = 0;
  QEL_Time_Value tv(1);
  EXPECT_FALSE(orb_->work_pending(tv));
  // ETIME with a time value just means that the wait ran out. Without one no wait was asked for,
  // so the same errno is an error.
  impl_.result = -1;
  impl_.fail_errno = ETIME;
  EXPECT_FALSE(orb_->work_pending(tv));
  expect_raises<CORBA::INTERNAL>(0, [&] { orb_->work_pending(); });
  // Any errno other than a time-out must not pass for "no work", even when a wait was allowed.
  impl_.fail_errno = EBADF;
  expect_raises<CORBA::INTERNAL>(0, [&] { orb_->work_pending(tv); });
}

TEST_F(ORB_Fixture, AfterShutdownOnlyIdAndDestroyWork) {
  // Shutdown leaves the core attached to the ORB object, so id() can still answer, while a second
  // shutdown() is refused like the other operations.
  orb_->shutdown(false);
  CORBA::String_var id(orb_->id());
  EXPECT_STREQ("orb", id.in());
  const CORBA::ULong shut = 0x4F4D0004u;
  expect_raises<CORBA::BAD_INV_ORDER>(shut, [&] { orb_->run(); });
  expect_raises<CORBA::BAD_INV_ORDER>(shut, [&] { orb_->perform_work(); });
  expect_raises<CORBA::BAD_INV_ORDER>(shut, [&] { orb_->shutdown(false); });
  expect_raises<CORBA::BAD_INV_ORDER>(shut,
                                      [&] { orb_->string_to_object(nil_ior); });
  expect_raises<CORBA::BAD_INV_ORDER>(shut,
                                      [&] { orb_->object_to_string(nullptr); });
  // Destroying after a shutdown is allowed, and it is this step that detaches the core.
  orb_->destroy();
  EXPECT_EQ(nullptr, orb_->orb_core());
}

TEST_F(ORB_Fixture, AfterDestroyEveryCoreOperationRaisesObjectNotExist) {
  // Destroying without a prior shutdown shuts the core down as well; core_ still holds it, so this
  // can be checked.
  orb_->destroy();
  EXPECT_TRUE(core_->has_shutdown());
  // OBJECT_NOT_EXIST, unlike the BAD_INV_ORDER after a mere shutdown, says that the ORB object has
  // no core any more. The check comes before the arguments are read: the incomplete "01000000"
  // does not raise BAD_PARAM.
  const auto gone = [](auto f) {
    expect_raises<CORBA::OBJECT_NOT_EXIST>(0, f);
  };
  gone([&] { orb_->run(); });
  gone([&] { orb_->destroy(); });
  gone([&] { CORBA::String_var id(orb_->id()); });
  gone([&] { orb_->ior_string_to_object("01000000"); });
  gone([&] { orb_->url_ior_string_to_object("corbaloc::h/K"); });
  gone([&] { orb_->resolve_policy_manager(); });
  gone([&] { orb_->resolve_policy_current(); });
  gone([&] { orb_->object_to_string(nullptr); });
}

TEST_F(ORB_Fixture, ThePolicyObjectsAreTheCores) {
  // Each call hands the caller a reference, which is why both are released below.
  CORBA::Object_ptr manager = orb_->resolve_policy_manager();
  CORBA::Object_ptr current = orb_->resolve_policy_current();
  EXPECT_FALSE(CORBA::is_nil(manager));
  EXPECT_FALSE(CORBA::is_nil(current));
  EXPECT_NE(manager, current);
  CORBA::release(manager);
  CORBA::release(current);
}

// This program has no policy factory library to load.
TEST_F(ORB_Fixture, APolicyNeedsThePolicyFactoryRegistry) {
  // The library's registry has no factory for the type. Some sanitizers'
  // interposed loaders (gcc's) do not find libZOT_PI by its bare name:
  // then there is no registry at all.
  try {
    CORBA::Policy_var made = orb_->_create_policy(1);
    ADD_FAILURE() << "a policy without a factory";
  } catch (const CORBA::PolicyError &e) {
    EXPECT_EQ(CORBA::BAD_POLICY_TYPE, e.reason);
  } catch (const CORBA::INTERNAL &e) {
    // A missing registry is accepted only in sanitizer builds; in an ordinary build INTERNAL fails
    // the test.
    EXPECT_TRUE(QEL_TEST_ASAN || QEL_TEST_TSAN);
    EXPECT_EQ(0u, e.minor());
  }
}

TEST_F(ORB_Fixture, TheOperationsNotOfferedRaiseNoImplement) {
  const auto refused = [](auto f) {
    expect_raises<CORBA::NO_IMPLEMENT>(0x5A4F0014u, f);
  };
  CORBA::ServiceInformation *info = nullptr;
  CORBA::ContextList *contexts = nullptr;
  CORBA::Context *context = nullptr;
  CORBA::Request *request = nullptr;
  // Never looked at: the operations refuse before reading it.
  alignas(8) static const char unread[8] = {};
  const auto *none = reinterpret_cast<const CORBA::RequestSeq *>(unread);
  refused([&] { orb_->get_service_information(1, info); });
  refused([&] { orb_->create_context_list(contexts); });
  refused([&] { orb_->get_default_context(context); });
  refused([&] { orb_->send_multiple_requests_oneway(*none); });
  refused([&] { orb_->send_multiple_requests_deferred(*none); });
  refused([&] { orb_->get_next_response(request); });
  refused([&] { orb_->poll_next_response(); });
}

TEST_F(ORB_Fixture, AnEnvironmentBelongsToTheCaller) {
  CORBA::Environment *env = nullptr;
  // The ORB allocates the environment, with no exception set, and keeps no claim to it: the caller
  // deletes it.
  orb_->create_environment(env);
  ASSERT_NE(nullptr, env);
  EXPECT_EQ(nullptr, env->exception());
  delete env;
}

// Hands out the list and value it was given.
class Recording_NVList_Adapter : public ZOT_NVList_Adapter {
public:
  // Static because the service factory makes the adapter and the test holds no pointer to it; -1
  // means that create_list was not called.
  static inline CORBA::Long count = -1;
  void create_list(CORBA::Long n, CORBA::NVList_ptr &list) override {
    count = n;
    // The adapter's own address serves as a recognisable list. It may only be compared, never used
    // as an NVList.
    list = reinterpret_cast<CORBA::NVList_ptr>(this);
  }
  void create_named_value(CORBA::NamedValue_ptr &nv) override {
    nv = reinterpret_cast<CORBA::NamedValue_ptr>(this);
  }
};
QEL_FACTORY_DEFINE(Recording_NVList_Adapter)

TEST_F(ORB_Fixture, TheDynamicInterfacesNeedTheirAdapters) {
  qel_test::Service_Scope scope;
  CORBA::NVList *list = nullptr;
  CORBA::NamedValue *nv = nullptr;
  CORBA::ExceptionList *exceptions = nullptr;
  // These calls must come before scope.add below: they show what each operation raises while its
  // adapter is absent. The operation list alone answers INTF_REPOS.
  expect_raises<CORBA::INTERNAL>(0, [&] { orb_->create_list(2, list); });
  expect_raises<CORBA::INTERNAL>(0, [&] { orb_->create_named_value(nv); });
  expect_raises<CORBA::INTERNAL>(
      0, [&] { orb_->create_exception_list(exceptions); });
  expect_raises<CORBA::INTF_REPOS>(
      0, [&] { orb_->create_operation_list(nullptr, list); });
  expect_raises<CORBA::INTERNAL>(0, [&] { orb_->create_string_tc(5); });
  expect_raises<CORBA::INTERNAL>(
      0, [&] { orb_->create_recursive_tc("IDL:T:1.0"); });

  static QEL_Static_Svc_Descriptor nvlist_adapter = {
      "ZOT_NVList_Adapter", SVC_OBJ_T, _make_Recording_NVList_Adapter,
      DELETE_OBJECT | DELETE_SELF, 0};
  ASSERT_EQ(0, scope.add(nvlist_adapter));
  orb_->create_list(7, list);
  EXPECT_EQ(7, Recording_NVList_Adapter::count);
  EXPECT_NE(nullptr, list);
  orb_->create_named_value(nv);
  // Both calls return the adapter's own address, so equal pointers show that one instance served
  // both.
  EXPECT_EQ(static_cast<void *>(list), static_cast<void *>(nv));
}

// The holders every application starts with: the _var owns one reference
// and gives it back when it goes; an _out releases what its _var held (a
// leaked or doubly released reference shows under the sanitizers).
TEST_F(ORB_Fixture, TheOrbVarAndOutHoldAndReleaseOneReference) {
  // The _var takes over the reference it is given, so orb_ is duplicated first; otherwise the
  // fixture's destructor would release it a second time.
  CORBA::ORB_var held(CORBA::ORB::_duplicate(orb_));
  CORBA::ORB_var copy(held);
  EXPECT_EQ(orb_, copy.in());
  EXPECT_EQ(core_.get(), copy->orb_core());
  // Making the _out already releases what copy held and leaves it nil; the assignment below then
  // stores the new reference in copy itself.
  CORBA::ORB_out out(copy);
  EXPECT_TRUE(CORBA::is_nil(copy.in()));
  out = CORBA::ORB::_duplicate(orb_);
  EXPECT_EQ(orb_, copy.in());
  CORBA::ORB_var other(CORBA::ORB::_zot_make_ORB(core_.get()));
  ASSERT_FALSE(CORBA::is_nil(other.in()));
  // The assignment releases the second ORB object and takes over held's reference. _retn() leaves
  // held nil, so that reference is released once, by other.
  other = held._retn();
  EXPECT_TRUE(CORBA::is_nil(held.in()));
  EXPECT_EQ(orb_, other.in());
}

} // namespace
