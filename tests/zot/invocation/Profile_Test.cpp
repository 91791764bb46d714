// The profile base, unknown profiles, profile lists and the service
// callbacks: addressing modes, components refused where they cannot go,
// unknown profiles passed through octet for octet, list capacity, sharing
// and removal, the cursor, and what installed callbacks change.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qel/Static_Svc_Descriptor.h"
#include "support/Broker_CDR.h"
#include "support/Expect_Raises.h"
#include "support/ORB_Core_Doubles.h"
#include "support/Profile_Doubles.h"
#include "support/Service_Scope.h"
#include "zot/iiop/IIOP_Profile.h"
#include "zot/invocation/MProfile.h"
#include "zot/orb/ORB_Core_Auto_Ptr.h"
#include "zot/policies/Object.h"
#include "zot/cdr/OutputCDR.h"
#include "zot/orb/Service_Callbacks.h"
#include "zot/standard/Service_Context.h"
#include "zot/orb/Services_Activate.h"
#include "zot/invocation/Stub.h"
#include "zot/invocation/Unknown_Profile.h"

namespace {

using qel_test::Bytes;
using zot_test::expect_raises;
using zot_test::key_of;

// Minor code the tests below expect in the BAD_PARAM raised for a refused addressing mode or
// component.
const CORBA::ULong einval_minor = 0x5A4F0011;

// Shared by the profile and list tests. core_ is declared before inputs_, so it is destroyed after
// them; the streams in inputs_ were built with a pointer to it. Profiles travel as raw counted
// pointers, so a test must either give one to a list or drop it with _decr_refcnt().
class Profiles : public ::testing::Test {
protected:
  Profiles() : core_(zot_test::make_core("profiles")) {}

  // The caller owns the one reference on the result. minor is the second half of the GIOP version,
  // so 0 makes a 1.0 profile and the default a 1.2 one.
  ZOT_IIOP_Profile *iiop(const char *host, CORBA::UShort port,
                         const std::string &key, CORBA::Octet minor = 2) {
    return new ZOT_IIOP_Profile(host, port, key_of(key), QEL_INET_Addr(),
                                ZOT_GIOP_Message_Version(1, minor),
                                core_.get());
  }
  // An unknown profile read from a tagged profile of `tag` with `body`.
  ZOT_Profile *unknown(CORBA::ULong tag, const Bytes &body) {
    // Goes through real encoding and decoding: tagged() writes the octets, and input() keeps the
    // stream alive after this returns.
    return zot_test::read_tag0_or_unknown(core_.get(),
                                          input(tagged(tag, body)).cdr());
  }
  // Serves both as the input that is decoded and as the expected output when a profile is encoded
  // again.
  static Bytes tagged(CORBA::ULong tag, const Bytes &body) {
    IOP::TaggedProfile tp;
    tp.tag = tag;
    tp.profile_data = qel_test::octet_seq(body);
    ZOT_OutputCDR out;
    // EXPECT rather than ASSERT, since gtest's ASSERT macros return without a value and cannot be
    // used in a function returning Bytes.
    EXPECT_TRUE(out << tp);
    return qel_test::written(out);
  }
  qel_test::Broker_Input &input(const Bytes &bytes) {
    // Held through a pointer so that the returned reference stays good when a later call makes the
    // vector grow.
    inputs_.emplace_back(new qel_test::Broker_Input(
        bytes, QEL_CDR::BYTE_ORDER_NATIVE, core_.get()));
    return *inputs_.back();
  }

  ZOT_ORB_Core_Auto_Ptr core_;
  std::vector<std::unique_ptr<qel_test::Broker_Input>> inputs_;
};

TEST_F(Profiles, AddressingModesBeyondTwoAreRefused) {
  ZOT_IIOP_Profile *const p = iiop("h", 1, "K");
  for (CORBA::Short mode : {0, 1, 2}) {
    p->addressing_mode(mode);
    EXPECT_EQ(mode, p->addressing_mode());
  }
  // Short is signed, so both ends of the range need a check: testing only for values above 2 would
  // let -1 through.
  for (CORBA::Short mode : {3, -1})
    expect_raises<CORBA::BAD_PARAM>(einval_minor,
                                    [&] { p->addressing_mode(mode); });
  // The last accepted mode was 2, and a refused call must leave it in place.
  EXPECT_EQ(2, p->addressing_mode());
  p->_decr_refcnt();
}

TEST_F(Profiles, ComponentsAreRefusedWhereTheyCannotTravel) {
  IOP::TaggedComponent component;
  component.tag = 42;
  // A 1.0 profile body has no field for components, so adding one must fail instead of being lost
  // when the profile is written.
  ZOT_IIOP_Profile *const old = iiop("h", 1, "K", 0);
  expect_raises<CORBA::BAD_PARAM>(
      einval_minor, [&] { old->add_tagged_component(component); });
  EXPECT_FALSE(old->supports_non_blocking_oneways());
  old->_decr_refcnt();

  ZOT_IIOP_Profile *const p = iiop("h", 1, "K", 1);
  // The answer follows the version: no for 1.0 above, yes for 1.1 here.
  EXPECT_TRUE(p->supports_non_blocking_oneways());
  p->add_tagged_component(component);
  EXPECT_EQ(1u, p->tagged_components().components().length());
  // The same profile accepted a component a moment ago, so the ORB parameter is consulted on the
  // call itself and not fixed when the profile is built.
  core_->orb_params()->std_profile_components(false);
  expect_raises<CORBA::BAD_PARAM>(einval_minor,
                                  [&] { p->add_tagged_component(component); });
  core_->orb_params()->std_profile_components(true);
  p->_decr_refcnt();
}

TEST_F(Profiles, AnUnknownProfileIsWrittenBackOctetForOctet) {
  const Bytes body = {0, 0xFE, 3, 7, 9, 0, 1};
  ZOT_Profile *const p = unknown(0x12345678, body);
  ASSERT_NE(nullptr, p);
  // With an undecoded body there is nothing to print, no key and no endpoint; the answers are null
  // or zero, not exceptions.
  EXPECT_EQ(nullptr, p->to_string());
  EXPECT_EQ(nullptr, p->_key());
  EXPECT_EQ(0u, p->endpoint_count());
  ZOT_OutputCDR out;
  ASSERT_EQ(1, p->encode(out));
  EXPECT_EQ(tagged(0x12345678, body), qel_test::written(out));
  // A maximum of 0 gives 0 instead of a modulo by zero.
  EXPECT_EQ(0u, p->hash(0));
  p->_decr_refcnt();

  // A body longer than what is left is refused.
  Bytes cut = tagged(9, body);
  // The octets come last in the encoding, so the length still says 7 while only 6 follow. The
  // reader then returns null and there is nothing to release.
  cut.resize(cut.size() - 1);
  EXPECT_EQ(nullptr,
            zot_test::read_tag0_or_unknown(core_.get(), input(cut).cdr()));
}

TEST_F(Profiles, UnknownProfilesCompareByTagAndBody) {
  ZOT_Profile *const a = unknown(7, {1, 2, 3});
  ZOT_Profile *const same = unknown(7, {1, 2, 3});
  ZOT_Profile *const other_body = unknown(7, {1, 2, 4});
  ZOT_Profile *const other_tag = unknown(8, {1, 2, 3});
  ZOT_IIOP_Profile *const known = iiop("h", 1, "K");
  // Neither has a key: the bodies decide.
  EXPECT_TRUE(a->is_equivalent(same));
  // Equivalent profiles must hash alike, or a hashed lookup would miss one of them.
  EXPECT_EQ(a->hash(1000), same->hash(1000));
  EXPECT_FALSE(a->is_equivalent(other_body));
  EXPECT_FALSE(a->is_equivalent(other_tag));
  // Asked in both directions, because each side runs its own comparison and the answers have to
  // agree.
  EXPECT_FALSE(a->is_equivalent(known));
  EXPECT_FALSE(known->is_equivalent(a));
  // The cast gives the braced list a single element type; without it the mixed pointers would not
  // deduce.
  for (ZOT_Profile *p :
       {a, same, other_body, other_tag, static_cast<ZOT_Profile *>(known)})
    p->_decr_refcnt();
}

TEST_F(Profiles, KeysAreSharedThroughTheOrbTable) {
  ZOT_IIOP_Profile *const a = iiop("h", 1, "KEY");
  ZOT_IIOP_Profile *const b = iiop("other", 2, "KEY");
  // Host and port differ, yet both profiles refer to the same stored key, so the addresses are
  // equal and not merely the contents.
  EXPECT_EQ(&a->object_key(), &b->object_key()); // one shared copy
  EXPECT_TRUE(a->compare_key(b));
  // Unlike object_key(), this hands out a separate copy that the caller must delete.
  ZOT::ObjectKey *const copy = a->_key();
  ASSERT_NE(nullptr, copy);
  EXPECT_EQ(3u, copy->length());
  EXPECT_NE(&a->object_key(), copy);
  delete copy;
  // Two profiles, one entry. It stays while either profile uses it and is gone once both are
  // released.
  EXPECT_EQ(1u, core_->object_key_table().current_size());
  a->_decr_refcnt();
  b->_decr_refcnt();
  EXPECT_EQ(0u, core_->object_key_table().current_size());
}

// --- profile lists ---

struct List_Case {
  const char *what;
  std::vector<std::string> keys;
};

// Keys in list order, so comparing two results checks order as well as content. Each is built from
// its length, as a key is octets and need not end in a null.
std::vector<std::string> keys_of(const ZOT_MProfile &list) {
  std::vector<std::string> out;
  for (CORBA::ULong i = 0; i < list.profile_count(); ++i) {
    const ZOT::ObjectKey &k = list.get_profile(i)->object_key();
    out.emplace_back(reinterpret_cast<const char *>(k.get_buffer()),
                     k.length());
  }
  return out;
}

TEST_F(Profiles, ListCapacityAndCopies) {
  ZOT_MProfile four(4);
  EXPECT_EQ(4u, four.size());
  // set() returns the resulting capacity: asking for 2 leaves 4, while asking for 0 really empties
  // the list.
  EXPECT_EQ(4, four.set(2)); // a larger array is kept
  EXPECT_EQ(0, four.set(0));
  EXPECT_EQ(0u, four.size());

  ZOT_MProfile ten(10);
  for (const char *k : {"a", "b", "c"})
    ASSERT_NE(-1, ten.give_profile(iiop("h", 1, k)));
  ZOT_MProfile copy(ten);
  EXPECT_EQ(3u, copy.profile_count());
  EXPECT_EQ(3u, copy.size()); // trimmed to the count
  EXPECT_EQ(keys_of(ten), keys_of(copy));
  // Both lists hold the same pointer, so a change made to a profile through one is seen through
  // the other.
  EXPECT_EQ(ten.get_profile(1), copy.get_profile(1)); // shared, not copied

  ZOT_MProfile full(1);
  ZOT_IIOP_Profile *const extra = iiop("h", 1, "x");
  ASSERT_EQ(0, full.give_profile(iiop("h", 1, "y")));
  // A failed give leaves ownership with the caller, which is why extra can still be passed to
  // add_profile(). The 1 returned there is its index, after the capacity went from 1 to 2.
  EXPECT_EQ(-1, full.give_profile(extra)); // the caller keeps it
  EXPECT_EQ(1, full.add_profile(extra));   // grows by one
  EXPECT_EQ(2u, full.size());
  // add_profile() does not use up the caller's reference as a successful give_profile() does, so
  // it is dropped here.
  extra->_decr_refcnt();
}

TEST_F(Profiles, RemovalKeepsTheOrderOfTheRest) {
  ZOT_MProfile list(3);
  for (const char *k : {"a", "b", "c"})
    list.give_profile(iiop("h", 1, k));
  // A different object from the "b" in the list: removal matches by equivalence, not by address.
  ZOT_IIOP_Profile *const b = iiop("h", 1, "b");
  ZOT_IIOP_Profile *const stranger = iiop("h", 1, "z");
  EXPECT_EQ(0, list.remove_profile(b));
  EXPECT_EQ(std::vector<std::string>({"a", "c"}), keys_of(list));
  // Two profiles are left, so index 2 is past the end and gives null.
  EXPECT_EQ(nullptr, list.get_profile(2));
  EXPECT_EQ(-1, list.remove_profile(stranger));
  EXPECT_EQ(2u, list.profile_count());
  b->_decr_refcnt();
  stranger->_decr_refcnt();
}

TEST_F(Profiles, TheCursorHandsOutEachProfileOnce) {
  ZOT_MProfile empty;
  EXPECT_EQ(nullptr, empty.get_next());
  EXPECT_EQ(nullptr, empty.get_current_profile());
  ZOT_MProfile list(2);
  list.give_profile(iiop("h", 1, "a"));
  list.give_profile(iiop("h", 1, "b"));
  // On a fresh list this acts like get_next(): it returns "a" and moves the cursor from 0 to 1.
  // get_next() then returns "b" and moves to 2, get_current_profile() repeats "b" without moving,
  // and the next get_next() finds the end.
  EXPECT_EQ(list.get_profile(0), list.get_current_profile()); // moves to 1
  EXPECT_EQ(list.get_profile(1), list.get_next());
  EXPECT_EQ(list.get_profile(1), list.get_current_profile());
  EXPECT_EQ(nullptr, list.get_next());
  list.rewind();
  EXPECT_EQ(list.get_profile(0), list.get_next());
}

TEST_F(Profiles, ListHashes) {
  ZOT_MProfile empty;
  for (CORBA::ULong max : {0u, 1u, 1000u})
    EXPECT_EQ(0u, empty.hash(max));
  ZOT_MProfile list(2);
  list.give_profile(iiop("127.0.0.1", 1, "a"));
  list.give_profile(iiop("127.0.0.1", 2, "b"));
  EXPECT_EQ(0u, list.hash(0)); // no division by zero
  ZOT_MProfile copy(list);
  EXPECT_EQ(list.hash(12345), copy.hash(12345));
  EXPECT_LT(list.hash(10), 10u);
}

TEST_F(Profiles, ASharedProfileFoldsIntoOneOfTheSameKey) {
  ZOT_MProfile list(2);
  ASSERT_EQ(0, list.give_shared_profile(iiop("first", 1, "K")));
  // The second argument asks for sharing. Key "K" is already in slot 0, so the endpoint joins that
  // profile, 0 comes back and no slot is used; "L" then takes slot 1.
  ASSERT_EQ(0, list.give_profile(iiop("second", 2, "K"), 1));
  ASSERT_EQ(1, list.give_shared_profile(iiop("third", 3, "L")));
  EXPECT_EQ(2u, list.profile_count());
  ZOT_Profile *const folded = list.get_profile(0);
  ASSERT_EQ(2u, folded->endpoint_count());
  EXPECT_STREQ(
      "second",
      static_cast<ZOT_IIOP_Endpoint *>(folded->endpoint()->next())->host());
  ZOT_MProfile full(0);
  ZOT_IIOP_Profile *const refused = iiop("h", 1, "M");
  // Capacity 0 and no profile to fold into, so it is refused and the caller still has to release
  // it.
  EXPECT_EQ(-1, full.give_shared_profile(refused));
  refused->_decr_refcnt();
}

TEST_F(Profiles, TheListsPoliciesAreMadeOnceAndCopiedOut) {
  ZOT_MProfile list(1);
  list.give_profile(iiop("h", 1, "K"));
  CORBA::PolicyList_var first(list.policy_list());
  ASSERT_NE(nullptr, first.ptr());
  EXPECT_EQ(0u, first->length()); // the profile carries none
  CORBA::PolicyList_var second(list.policy_list());
  // Each _var frees its own list, so handing out one pointer twice would free it twice.
  EXPECT_NE(first.ptr(), second.ptr()); // a new copy each time
}

// --- service callbacks ---

TEST(Service_Callbacks, TheBaseAnswersAreNeutral) {
  ZOT_Service_Callbacks callbacks;
  ZOT_MProfile list;
  ZOT_Profile *chosen = nullptr;
  EXPECT_FALSE(callbacks.select_profile(list, chosen));
  EXPECT_EQ(nullptr, chosen);
  EXPECT_TRUE(callbacks.object_is_nil(nullptr));
  // DONT_KNOW leaves the decision to the profile's own comparison.
  EXPECT_EQ(ZOT_Service_Callbacks::DONT_KNOW,
            callbacks.is_profile_equivalent(nullptr, nullptr));
  EXPECT_EQ(0u, callbacks.hash_ft(nullptr, 100));
  ZOT_Service_Context context;
  EXPECT_FALSE(callbacks.is_permanent_forward_condition(nullptr, context));
  IOP::ServiceContextList contexts;
  try {
    callbacks.raise_comm_failure(contexts, nullptr);
    ADD_FAILURE() << "no exception";
  } catch (const CORBA::COMM_FAILURE &e) {
    EXPECT_EQ(0x5A4F0300u, e.minor());
    EXPECT_EQ(CORBA::COMPLETED_MAYBE, e.completed());
  }
}

// Installed callbacks: the base class as is, or one that tells profiles
// apart by itself.
struct Refusing_Callbacks : ZOT_Service_Callbacks {
  Profile_Equivalence is_profile_equivalent(const ZOT_Profile *,
                                            const ZOT_Profile *) override {
    return NOT_EQUIVALENT;
  }
  CORBA::ULong hash_ft(const ZOT_Profile *, CORBA::ULong) override { return 7; }
};

// Read when the callbacks are created, so a test must set it before calling init().
bool refusing = false;

} // namespace

class Test_Activate : public ZOT_Services_Activate {
public:
  ZOT_Service_Callbacks *activate_callbacks(ZOT_ORB_Core *) override {
    return refusing ? new Refusing_Callbacks : new ZOT_Service_Callbacks;
  }
};

QEL_FACTORY_DEFINE(Test_Activate)

namespace {

// Ties the service name to the factory defined just above. A test has to add it to its scope
// before init(), which looks for the activator.
QEL_Static_Svc_Descriptor test_activate = {"FT_ClientService_Activate",
                                           SVC_OBJ_T, _make_Test_Activate,
                                           DELETE_OBJECT | DELETE_SELF, 1};

TEST_F(Profiles, BaseCallbacksMakeReferencesNilAndRetriesTransient) {
  qel_test::Service_Scope scope;
  ASSERT_EQ(0, scope.add(test_activate));
  // Set explicitly because another test leaves it true and tests may run in any order.
  refusing = false;
  ASSERT_NE(nullptr, core_->fault_tolerance_service().init(core_.get()));

  ZOT_MProfile list(1);
  list.give_profile(iiop("h", 1, "K"));
  CORBA::Object_var obj(
      new CORBA::Object(new ZOT_Stub("IDL:T:1.0", list, core_.get())));
  // The object has a stub and a profile, yet it counts as nil because the base object_is_nil()
  // answers true.
  EXPECT_TRUE(CORBA::is_nil(obj.in()));
  IOP::ServiceContextList contexts;
  try {
    core_->service_raise_transient_failure(contexts, list.get_profile(0));
    ADD_FAILURE() << "no exception";
  } catch (const CORBA::TRANSIENT &e) {
    EXPECT_EQ(0x5A4F0300u, e.minor());
    EXPECT_EQ(CORBA::COMPLETED_MAYBE, e.completed());
  }
}

TEST_F(Profiles, CallbacksDecideEquivalenceAndAddToTheHash) {
  ZOT_IIOP_Profile *const a = iiop("127.0.0.1", 1, "K");
  ZOT_IIOP_Profile *const b = iiop("127.0.0.1", 1, "K");
  // Taken before the callbacks are installed, as the baseline for the sum below.
  const CORBA::ULong plain = a->hash(100000);
  qel_test::Service_Scope scope;
  ASSERT_EQ(0, scope.add(test_activate));
  refusing = true;
  ASSERT_NE(nullptr, core_->fault_tolerance_service().init(core_.get()));
  // Same host, port and key, so only the callback's NOT_EQUIVALENT can make this false.
  EXPECT_FALSE(a->is_equivalent(b));
  // The callback's 7 is added before the modulo is taken: a plain hash of 99998 would become
  // 100005 and so 5.
  EXPECT_EQ((plain + 7) % 100000, a->hash(100000));
  a->_decr_refcnt();
  b->_decr_refcnt();
}

} // namespace
