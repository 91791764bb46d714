// Object references: the nil IOR's bytes, the eager reader (profiles read
// at once, all or nothing, the count checked against what is left) and the
// lazy one (the IOR kept until first use, evaluated once however many
// threads use it), the writer, and the standard operations answered
// without a request.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "qel/Static_Svc_Descriptor.h"
#include "support/Array_New_Watch.h"
#include "support/Broker_CDR.h"
#include "support/Expect_Raises.h"
#include "support/Log_Capture.h"
#include "support/ORB_Core_Doubles.h"
#include "support/Profile_Doubles.h"
#include "support/Reference_CDR.h"
#include "zot/invocation/Default_Stub_Factory.h"
#include "zot/iiop/IIOP_Profile.h"
#include "zot/standard/IOP.h"
#include "zot/orb/ORB_Core_Auto_Ptr.h"
#include "zot/policies/Object.h"
#include "zot/standard/ObjectKey.h"
#include "zot/policies/Object_Proxy_Broker.h"
#include "zot/invocation/Remote_Object_Proxy_Broker.h"
#include "zot/cdr/OutputCDR.h"
#include "zot/invocation/Stub.h"
#include "zot/invocation/Unknown_Profile.h"

namespace {

using qel_test::Bytes;

// Atomic because a lazy reference may have its stub made on whichever thread uses it first. use()
// sets it back to zero.
std::atomic<int> stubs_made{0};

} // namespace

// Counts the stubs it makes.
class Counting_Stub_Factory : public ZOT_Default_Stub_Factory {
public:
  // The count goes up before the default factory is called, so an attempt that fails there is
  // counted too.
  ZOT_Stub *create_stub(const char *id, const ZOT_MProfile &profiles,
                        ZOT_ORB_Core *core) override {
    ++stubs_made;
    return ZOT_Default_Stub_Factory::create_stub(id, profiles, core);
  }
};

QEL_FACTORY_DEFINE(Counting_Stub_Factory)

namespace {

// The name given here has to match the one use() passes to stub_factory_name, or the core would
// not be directed to the counting factory.
QEL_Static_Svc_Descriptor counting_stub_factory = {
    "Counting_Stub_Factory", SVC_OBJ_T, _make_Counting_Stub_Factory,
    DELETE_OBJECT | DELETE_SELF, 1};

// The body of an IIOP profile of the given version for host "h", port 1
// and key "K" (no components).
Bytes iiop_body(unsigned char major, unsigned char minor) {
  qel_test::Reference_CDR body(false);
  // A profile body is a CDR encapsulation: its first octet gives the byte order, 1 for
  // little-endian, and the two version octets follow.
  const unsigned char head[] = {1, major, minor};
  for (unsigned char octet : head)
    body.element(&octet, 1);
  // After the host and port, ulong(1) is the length of the key, whose single octet comes next.
  body.string("h").ushort(1).ulong(1);
  const char k = 'K';
  body.element(&k, 1);
  // Version 1.0 has no component list, so its body ends with the key. Other versions get a
  // component count of zero: (1, 2) passes because the minor is not 0, (2, 0) because the major is
  // not 1.
  if (minor != 0 || major != 1)
    body.ulong(0);
  return body.bytes();
}

// An IOR of `type_id` with one tagged profile per body (tag 0), written
// after a byte-order octet, as a stringified reference carries it.
Bytes ior(const char *type_id, const std::vector<Bytes> &bodies) {
  IOP::IOR ior;
  ior.type_id = type_id;
  ior.profiles.length(static_cast<CORBA::ULong>(bodies.size()));
  for (size_t i = 0; i < bodies.size(); ++i)
    ior.profiles[static_cast<CORBA::ULong>(i)].profile_data =
        qel_test::octet_seq(bodies[i]);
  ZOT_OutputCDR out;
  // EXPECT rather than ASSERT, because a fatal assertion needs a function that returns void.
  EXPECT_TRUE(out << ior);
  return qel_test::written(out);
}

// Gives each test a core whose stubs are counted. A test calls use() before anything else, since
// core_ is empty until then and read() hands it to the input stream.
class References : public ::testing::Test {
protected:
  void use(bool lazy) {
    qel_test::watch_arrays = false;
    // A second use() within one test replaces the core, so references read with the earlier one
    // are released first.
    core_.reset(zot_test::make_reference_core(lazy ? "lazy" : "eager", lazy));
    // The factory is registered and then named before any reference is read, so that stubs for
    // this core go through the counter.
    core_->configuration()->process_directive(counting_stub_factory, true);
    core_->orb_params()->stub_factory_name("Counting_Stub_Factory");
    stubs_made = 0;
  }
  // Reads a reference from `bytes` with the core.
  bool read(const Bytes &bytes, CORBA::Object_ptr &obj) {
    qel_test::Broker_Input in(bytes, QEL_CDR::BYTE_ORDER_NATIVE, core_.get());
    return in.cdr() >> obj;
  }
  static Bytes written_form(CORBA::Object_ptr obj) {
    ZOT_OutputCDR out;
    EXPECT_TRUE(out << obj);
    return qel_test::written(out);
  }

  // Members are destroyed in reverse order, so core_ goes before the reader declared above it.
  zot_test::Tag0_Reader reader_;
  ZOT_ORB_Core_Auto_Ptr core_;
};

TEST_F(References, TheNilReferenceAtAFourAlignedOffset) {
  use(false);
  ZOT_OutputCDR out;
  ASSERT_TRUE(out << CORBA::ULong(7)); // the reference starts at offset 4
  ASSERT_TRUE(out << static_cast<CORBA::Object *>(nullptr));
  const Bytes all = qel_test::written(out);
  // Drops the four octets of the leading number. Offset 4 is aligned for a ulong just as 0 is, so
  // the padding inside the reference is the same as at the start of a stream.
  const Bytes nil(all.begin() + 4, all.end());
  // Twelve octets: a string length of 1 that counts only the terminator, the terminator, three
  // octets of padding, and a profile count of 0.
  EXPECT_EQ(Bytes({1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), nil);
  // The pointer starts as a non-null value that is no object, so the null found afterwards must
  // have been stored by the read.
  CORBA::Object_ptr obj = reinterpret_cast<CORBA::Object_ptr>(&out);
  ASSERT_TRUE(read(nil, obj));
  EXPECT_EQ(nullptr, obj);
  EXPECT_EQ(0, stubs_made.load());
}

TEST_F(References, EagerReadingDecodesAtOnceAndWritesBackTheSameBytes) {
  use(false);
  // The two bodies differ in layout, one with a component count and one without, so the byte
  // comparison at the end covers both forms.
  const Bytes bytes = ior("IDL:T:1.0", {iiop_body(1, 2), iiop_body(1, 0)});
  CORBA::Object_ptr obj = nullptr;
  ASSERT_TRUE(read(bytes, obj));
  ASSERT_NE(nullptr, obj);
  EXPECT_TRUE(obj->is_evaluated());
  ZOT_Stub *const stub = obj->_stubobj();
  ASSERT_NE(nullptr, stub);
  // The stub belongs to the reference, not to a profile: two profiles, one stub.
  EXPECT_EQ(1, stubs_made.load());
  EXPECT_EQ(2u, stub->base_profiles().profile_count());
  EXPECT_NE(nullptr, dynamic_cast<ZOT_IIOP_Profile *>(
                         stub->base_profiles().get_profile(0)));
  EXPECT_EQ(bytes, written_form(obj));
  CORBA::release(obj);
}

TEST_F(References, AnEagerReadFailsWhenAProfileCannotBeRead) {
  use(false);
  // Only the second body, with major version 2, is unreadable. The good first profile must not
  // lead to a partial reference, so there is neither an object nor a stub.
  const Bytes bytes = ior("IDL:T:1.0", {iiop_body(1, 2), iiop_body(2, 0)});
  qel_test::Quiet_Log log;
  CORBA::Object_ptr obj = nullptr;
  EXPECT_FALSE(read(bytes, obj));
  EXPECT_EQ(nullptr, obj);
  EXPECT_EQ(0, stubs_made.load());
  EXPECT_NE(std::string::npos, log.text().find("[1, 2]")) << log.text();
}

TEST_F(References, ALazyReadKeepsTheIorUntilFirstUse) {
  use(true);
  // The same bytes that make the eager read fail. Here the read succeeds because the profile
  // bodies are not looked at yet.
  const Bytes bytes = ior("IDL:T:1.0", {iiop_body(1, 2), iiop_body(2, 0)});
  CORBA::Object_ptr obj = nullptr;
  ASSERT_TRUE(read(bytes, obj));
  ASSERT_NE(nullptr, obj);
  EXPECT_FALSE(obj->is_evaluated());
  EXPECT_EQ(0, stubs_made.load());
  EXPECT_EQ(bytes, written_form(obj)); // the IOR as received

  qel_test::Quiet_Log log;
  // Its own type id: answered by the stub without a request.
  EXPECT_TRUE(obj->_is_a("IDL:T:1.0"));
  EXPECT_TRUE(obj->is_evaluated());
  EXPECT_EQ(1, stubs_made.load());
  // Evaluation drops the profile it cannot read and keeps the other, so one of the two remains.
  // The eager reader refuses the whole reference for the same fault.
  EXPECT_EQ(1u, obj->_stubobj()->base_profiles().profile_count());
  EXPECT_NE(std::string::npos, log.text().find("XXXXX")) << log.text();
  CORBA::release(obj);
}

TEST_F(References, OneLazyReferenceUsedBySixteenThreadsIsEvaluatedOnce) {
  use(true);
  CORBA::Object_ptr obj = nullptr;
  ASSERT_TRUE(read(ior("IDL:T:1.0", {iiop_body(1, 2)}), obj));
  // A starting gate: each thread adds itself and spins until the count is 16, so that the first
  // uses fall close together. The number must equal the loop's thread count; with fewer threads
  // the spin would never end.
  std::atomic<int> ready{0};
  std::atomic<int> answers{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 16; ++i)
    threads.emplace_back([&] {
      ++ready;
      while (ready < 16) {
      }
      if (obj->_is_a("IDL:T:1.0") && obj->_stubobj() != nullptr)
        ++answers;
    });
  for (std::thread &t : threads)
    t.join();
  EXPECT_EQ(16, answers.load());
  // A second evaluation by any of the threads would have raised this to 2 or more.
  EXPECT_EQ(1, stubs_made.load());
  CORBA::release(obj);
}

TEST_F(References, AProfileCountTheOctetsCannotHoldIsRefused) {
  use(false);
  qel_test::Reference_CDR huge(false);
  // The count claims 2^29 profiles but only eight octets follow. A tagged profile needs at least
  // four for its tag and four for its length, so there is room for one at most.
  huge.string("IDL:T:1.0").ulong(0x20000000).ulong(0).ulong(0);
  CORBA::Object_ptr obj = nullptr;
  // The maximum is cleared before the watch goes on, and the watch covers only the read, so arrays
  // made elsewhere in the test do not count.
  qel_test::largest_array = 0;
  qel_test::watch_arrays = true;
  EXPECT_FALSE(read(huge.bytes(), obj));
  qel_test::watch_arrays = false;
  EXPECT_EQ(nullptr, obj);
  EXPECT_LT(qel_test::largest_array, 4096u); // no room made for 2^29 profiles
}

TEST_F(References, TheStandardOperationsAnsweredWithoutARequest) {
  use(false);
  CORBA::Object_ptr a = nullptr, b = nullptr;
  ASSERT_TRUE(read(ior("IDL:T:1.0", {iiop_body(1, 2)}), a));
  ASSERT_TRUE(read(ior("IDL:T:1.0", {iiop_body(1, 2)}), b));
  EXPECT_EQ(0u, a->_hash(0));
  EXPECT_EQ(0u, a->_hash(1));
  // Two separate reads of equal bytes must agree, so the hash cannot depend on the object's
  // address. The large maximum gives the comparison weight; with 1, both would be 0 whatever they
  // held.
  EXPECT_EQ(a->_hash(100000), b->_hash(100000));
  EXPECT_TRUE(a->_is_equivalent(b));
  EXPECT_TRUE(a->_is_equivalent(a));
  EXPECT_FALSE(a->_is_equivalent(nullptr));
  // The caller owns the returned key and deletes it. Its length of 1 is the single octet "K" from
  // iiop_body.
  ZOT::ObjectKey *const key = a->_key();
  ASSERT_NE(nullptr, key);
  EXPECT_EQ(1u, key->length());
  delete key;
  EXPECT_EQ(nullptr, a->_get_orb()); // the core's ORB: none in this test
  CORBA::release(a);
  CORBA::release(b);

  // A lazy reference that cannot be evaluated is still itself.
  use(true);
  CORBA::Object_ptr broken = nullptr;
  // The only profile has major version 2, yet the lazy read succeeds; the trouble shows at first
  // use.
  ASSERT_TRUE(read(ior("IDL:T:1.0", {iiop_body(2, 0)}), broken));
  qel_test::Quiet_Log log;
  EXPECT_TRUE(broken->_is_equivalent(broken));
  // Operations fail in different ways without a stub: _is_a and _get_policy raise NO_IMPLEMENT,
  // while _key raises INTERNAL with a minor code.
  EXPECT_THROW(broken->_is_a("IDL:T:1.0"), CORBA::NO_IMPLEMENT);
  zot_test::expect_raises<CORBA::INTERNAL>(0x5A4F0011u,
                                           [&] { broken->_key(); });
  EXPECT_THROW(broken->_get_policy(1), CORBA::NO_IMPLEMENT);
  EXPECT_FALSE(broken->is_evaluated());
  CORBA::release(broken);
}

// A broker that records what reaches it.
class Recording_Broker : public ZOT::Object_Proxy_Broker {
public:
  // Always answers false, so a true result from the reference's _is_a cannot have come from here.
  CORBA::Boolean _is_a(CORBA::Object_ptr, const char *id) override {
    asked.push_back(std::string("_is_a ") + id);
    return false;
  }
  CORBA::Boolean _non_existent(CORBA::Object_ptr) override {
    // Recorded before the throw, so a call that ends in the exception still shows up in `asked`.
    asked.push_back("_non_existent");
    if (gone)
      throw CORBA::OBJECT_NOT_EXIST();
    return false;
  }
  CORBA::Object_ptr _get_interface(CORBA::Object_ptr) override {
    asked.push_back("_get_interface");
    return nullptr;
  }
  CORBA::Object_ptr _get_component(CORBA::Object_ptr) override {
    asked.push_back("_get_component");
    return nullptr;
  }
  char *_repository_id(CORBA::Object_ptr) override {
    asked.push_back("_repository_id");
    // A fresh copy, because the caller frees the string; the test holds it in a String_var.
    return CORBA::string_dup("IDL:T:1.0");
  }
  std::vector<std::string> asked;
  bool gone = false;
};

// The factory hook is a plain function without arguments, so the broker it should return is passed
// through this global.
Recording_Broker *collocated_broker = nullptr;
ZOT::Object_Proxy_Broker *make_collocated_broker() {
  return collocated_broker;
}

TEST_F(References, TheStandardOperationsGoThroughTheStubsBroker) {
  use(false);
  CORBA::Object_ptr obj = nullptr;
  ASSERT_TRUE(read(ior("IDL:T:1.0", {iiop_body(1, 2)}), obj));
  // The reference is given the address of this local, so it is released before the test returns
  // and the broker goes away.
  Recording_Broker broker;
  obj->_proxy_broker(&broker);
  EXPECT_TRUE(obj->_is_a("IDL:T:1.0")); // its own id: nobody asked
  EXPECT_FALSE(obj->_is_a("IDL:Other:1.0"));
  EXPECT_FALSE(obj->_non_existent());
  broker.gone = true;
  EXPECT_TRUE(obj->_non_existent()); // OBJECT_NOT_EXIST means gone
  CORBA::String_var id(obj->_repository_id());
  EXPECT_STREQ("IDL:T:1.0", id.in());
  EXPECT_EQ(nullptr, obj->_get_component());
  // The list has no entry for the reference's own type id and two for _non_existent, the second
  // being the call that threw.
  EXPECT_EQ(std::vector<std::string>({"_is_a IDL:Other:1.0", "_non_existent",
                                      "_non_existent", "_repository_id",
                                      "_get_component"}),
            broker.asked);
  CORBA::release(obj);
}

TEST_F(References, CollocationPicksTheAdaptersBrokerOnlyWhenInstalled) {
  use(false);
  CORBA::Object_ptr obj = nullptr;
  ASSERT_TRUE(read(ior("IDL:T:1.0", {iiop_body(1, 2)}), obj));
  ZOT_Stub *const stub = obj->_stubobj();
  // The hook is process-wide. The first half of the test needs it to be null, hence the fatal
  // check.
  ASSERT_EQ(nullptr, _ZOT_Object_Proxy_Broker_Factory_function_pointer);
  stub->is_collocated(true); // no object adapter library: the remote one
  EXPECT_EQ(ZOT::the_zot_remote_object_proxy_broker(),
            stub->object_proxy_broker());
  // The flag goes down and, once the factory is installed, up again, so that the broker is chosen
  // anew with the hook in place.
  stub->is_collocated(false);
  Recording_Broker adapters;
  collocated_broker = &adapters;
  _ZOT_Object_Proxy_Broker_Factory_function_pointer = &make_collocated_broker;
  stub->is_collocated(true);
  EXPECT_EQ(&adapters, stub->object_proxy_broker());
  stub->is_collocated(false);
  EXPECT_EQ(ZOT::the_zot_remote_object_proxy_broker(),
            stub->object_proxy_broker());
  // Cleared before `adapters` goes out of scope; a hook left in place would also break the null
  // check above if the test were repeated.
  _ZOT_Object_Proxy_Broker_Factory_function_pointer = nullptr;
  CORBA::release(obj);
}

// With the library's own reader the lane's connector registry reads the
// profiles: with no protocol loaded it keeps each as received.
TEST(References_Through_Connectors, ProfilesOfNoLoadedProtocolPassThrough) {
  // This test does not use the References fixture, so no Tag0_Reader is constructed for it.
  ASSERT_NE(nullptr, ZOT::tagged_profile_reader());
  ZOT_ORB_Core_Auto_Ptr core(zot_test::make_reference_core("registry", false));
  const Bytes bytes = ior("IDL:T:1.0", {iiop_body(1, 2), iiop_body(1, 0)});
  qel_test::Broker_Input in(bytes, QEL_CDR::BYTE_ORDER_NATIVE, core.get());
  CORBA::Object_ptr obj = nullptr;
  ASSERT_TRUE(in.cdr() >> obj);
  ASSERT_NE(nullptr, obj->_stubobj());
  // A reference into the stub's own profiles, valid only until obj is released at the end.
  const ZOT_MProfile &profiles = obj->_stubobj()->base_profiles();
  ASSERT_EQ(2u, profiles.profile_count());
  // The same kind of body becomes a ZOT_IIOP_Profile in the eager test above; here it stays an
  // unknown profile, whose octets must come back out unchanged.
  EXPECT_NE(nullptr,
            dynamic_cast<ZOT_Unknown_Profile *>(profiles.get_profile(0)));
  ZOT_OutputCDR out;
  ASSERT_TRUE(out << obj);
  EXPECT_EQ(bytes, qel_test::written(out));
  CORBA::release(obj);
}

TEST_F(References, ALocalObjectCannotBeWritten) {
  use(false);
  CORBA::Object_ptr local = new zot_test::Local_Root;
  ZOT_OutputCDR out;
  // The refusal arrives as a false stream result, not as an exception.
  EXPECT_FALSE(out << local);
  CORBA::release(local);
}

} // namespace
