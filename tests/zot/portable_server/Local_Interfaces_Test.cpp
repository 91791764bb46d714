// Narrowing, counting and type tests of the PortableServer local
// interfaces, over every object class x every interface.

#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/PortableServer_Doubles.h"
#include "zot/cdr/OutputCDR.h"
#include "zot/portable_server/POA_Policies.h"

namespace {

namespace PS = PortableServer;
namespace ZPS = ZOT::Portable_Server;

// Must stay ahead of the ids below: objects at file scope are initialised in the order they are
// written, and those ids are built from this one.
const std::string omg = "IDL:omg.org/";
std::string ps_id(const std::string &name) {
  return omg + "PortableServer/" + name + ":2.3";
}
const std::string policy_id = omg + "CORBA/Policy:1.0";
const std::string current_id = omg + "CORBA/Current:1.0";
const std::string local_id = omg + "CORBA/LocalObject:1.0";
const std::string object_id = omg + "CORBA/Object:1.0";

// One interface: its name, and its narrow seen through CORBA::Object (nil
// or the narrowed reference, which the caller releases).
struct Target {
  std::string name;
  std::function<CORBA::Object_ptr(CORBA::Object_ptr)> narrow;
  std::function<CORBA::Object_ptr(CORBA::Object_ptr)> unchecked;
};

// Each lambda returns an X pointer, which std::function converts to CORBA::Object_ptr. The tests
// can then compare it with the original object, as both pointers have the same base type, and nil
// stays nil.
template <class X> Target target(const std::string &name) {
  return {name, [](CORBA::Object_ptr o) { return X::_narrow(o); },
          [](CORBA::Object_ptr o) { return X::_unchecked_narrow(o); }};
}

// Built on the first call and then shared by the tests.
const std::vector<Target> &targets() {
  static const std::vector<Target> all = {
      target<PS::AdapterActivator>("AdapterActivator"),
      target<PS::IdAssignmentPolicy>("IdAssignmentPolicy"),
      target<PS::IdUniquenessPolicy>("IdUniquenessPolicy"),
      target<PS::ImplicitActivationPolicy>("ImplicitActivationPolicy"),
      target<PS::LifespanPolicy>("LifespanPolicy"),
      target<PS::RequestProcessingPolicy>("RequestProcessingPolicy"),
      target<PS::ServantRetentionPolicy>("ServantRetentionPolicy"),
      target<PS::ThreadPolicy>("ThreadPolicy"),
      target<PS::ServantManager>("ServantManager"),
      target<PS::ServantActivator>("ServantActivator"),
      target<PS::ServantLocator>("ServantLocator"),
      target<PS::POAManager>("POAManager"),
      target<PS::POAManagerFactory>("POAManagerFactory"),
      target<PS::POA>("POA"),
      target<PS::Current>("Current")};
  return all;
}

// One object class: a new object, the interfaces it narrows to, and the
// ids its _is_a accepts, in the documented order.
struct Case {
  std::string name;
  // Each call gives a new object with one reference, which the caller has to release; the tests
  // hand it to an Object_var.
  std::function<CORBA::Object_ptr()> make;
  std::set<std::string> narrows_to;
  std::vector<std::string> accepts;
};

template <class T> std::function<CORBA::Object_ptr()> maker() {
  return [] { return static_cast<CORBA::Object_ptr>(new T); };
}
// V is deduced from the argument, so callers name only the policy class. The value is captured by
// copy, because the function is called long after this one has returned.
template <class T, typename V> std::function<CORBA::Object_ptr()> policy(V v) {
  return [v] { return static_cast<CORBA::Object_ptr>(new T(v)); };
}

Case plain(const std::string &name, std::function<CORBA::Object_ptr()> make) {
  return {name, make, {name}, {ps_id(name), local_id, object_id}};
}
// Accepts the CORBA Policy id as well, but narrows only to its own interface, since Policy is not
// among the targets.
Case of_policy(const std::string &name,
               std::function<CORBA::Object_ptr()> make) {
  return {name, make, {name}, {policy_id, ps_id(name), local_id, object_id}};
}
// The one kind of object with two successful narrows: a ServantActivator also narrows to
// ServantManager, but not to ServantLocator.
Case manager(const std::string &name, std::function<CORBA::Object_ptr()> make) {
  return {name,
          make,
          {name, "ServantManager"},
          {ps_id("ServantManager"), ps_id(name), local_id, object_id}};
}

// A local static, so the ids at file scope are ready by the time the table is built from them.
const std::vector<Case> &cases() {
  static const std::vector<Case> all = {
      plain("AdapterActivator", maker<zot_test::Test_AdapterActivator>()),
      plain("ServantManager", maker<zot_test::Test_ServantManager>()),
      manager("ServantActivator", maker<zot_test::Test_ServantActivator>()),
      manager("ServantLocator", maker<zot_test::Test_ServantLocator>()),
      plain("POAManager", maker<zot_test::Test_POAManager>()),
      plain("POAManagerFactory", maker<zot_test::Test_POAManagerFactory>()),
      plain("POA", maker<zot_test::Test_POA>()),
      {"Current",
       maker<zot_test::Test_Current>(),
       {"Current"},
       {current_id, ps_id("Current"), local_id, object_id}},
      of_policy("ThreadPolicy",
                policy<ZPS::ThreadPolicy>(PS::SINGLE_THREAD_MODEL)),
      of_policy("LifespanPolicy", policy<ZPS::LifespanPolicy>(PS::PERSISTENT)),
      of_policy("IdUniquenessPolicy",
                policy<ZPS::IdUniquenessPolicy>(PS::MULTIPLE_ID)),
      of_policy("IdAssignmentPolicy",
                policy<ZPS::IdAssignmentPolicy>(PS::USER_ID)),
      of_policy("ImplicitActivationPolicy",
                policy<ZPS::ImplicitActivationPolicy>(PS::IMPLICIT_ACTIVATION)),
      of_policy("ServantRetentionPolicy",
                policy<ZPS::ServantRetentionPolicy>(PS::NON_RETAIN)),
      of_policy("RequestProcessingPolicy",
                policy<ZPS::RequestProcessingPolicy>(PS::USE_SERVANT_MANAGER))};
  return all;
}

TEST(Local_Interfaces, NarrowIsACastThatCountsOnlyOnSuccess) {
  for (const Case &c : cases()) {
    CORBA::Object_var obj = c.make();
    for (const Target &t : targets()) {
      // The unchecked narrow is held to the same results as the checked one: it too must give nil
      // for an interface the object lacks.
      for (const auto &narrow : {t.narrow, t.unchecked}) {
        SCOPED_TRACE(c.name + " -> " + t.name);
        const CORBA::ULong before = obj->_refcount_value();
        CORBA::Object_ptr narrowed = narrow(obj.in());
        if (c.narrows_to.count(t.name) != 0) {
          // The same object comes back with one more reference, so a narrow makes neither a copy
          // nor a proxy.
          EXPECT_EQ(obj.in(), narrowed);
          EXPECT_EQ(before + 1, obj->_refcount_value());
        } else {
          EXPECT_EQ(nullptr, narrowed);
          // A failed narrow must not keep a reference, as the caller gets nil and has nothing to
          // release.
          EXPECT_EQ(before, obj->_refcount_value());
        }
        // Releasing nil does nothing, so both branches can share this line and the count returns
        // to its starting value.
        CORBA::release(narrowed);
        EXPECT_EQ(before, obj->_refcount_value());
      }
    }
  }
}

TEST(Local_Interfaces, NarrowOfNilIsNil) {
  for (const Target &t : targets()) {
    EXPECT_EQ(nullptr, t.narrow(nullptr)) << t.name;
    EXPECT_EQ(nullptr, t.unchecked(nullptr)) << t.name;
  }
}

TEST(Local_Interfaces, IsAAcceptsExactlyBaseOwnLocalObjectAndObject) {
  // Besides the real ids there are two near misses: Policy with the wrong version, and a
  // PortableServer id with an empty name. Both must be refused by each class.
  std::vector<std::string> ids = {
      policy_id, current_id, local_id, object_id, omg + "CORBA/Policy:2.3",
      ps_id("")};
  for (const Target &t : targets())
    ids.push_back(ps_id(t.name));
  for (const Case &c : cases()) {
    CORBA::Object_var obj = c.make();
    // Only membership is compared here; the order of the accepted ids is not.
    const std::set<std::string> accepted(c.accepts.begin(), c.accepts.end());
    for (const std::string &id : ids)
      EXPECT_EQ(accepted.count(id) != 0, obj->_is_a(id.c_str()))
          << c.name << " asked " << id;
    // The object's own id is not necessarily the first one accepted: for a policy that is the
    // CORBA Policy id.
    EXPECT_EQ(ps_id(c.name), obj->_interface_repository_id());
  }
}

TEST(Local_Interfaces, IsAComparesWholeIds) {
  CORBA::Object_var obj = new zot_test::Test_POA;
  const std::string own = ps_id("POA");
  // One character short, one too many, and nothing at all: a comparison by prefix in either
  // direction would let one of these through.
  EXPECT_FALSE(obj->_is_a(own.substr(0, own.size() - 1).c_str()));
  EXPECT_FALSE(obj->_is_a((own + " ").c_str()));
  EXPECT_FALSE(obj->_is_a(""));
}

TEST(Local_Interfaces, TraitsWriteNilInTheNilFormAndRefuseAnyOther) {
  // CORBA::Object supplies the reference bytes, so the test need not spell out how nil is encoded.
  ZOT_OutputCDR expected;
  ASSERT_TRUE(CORBA::Object::marshal(nullptr, expected));

  ZOT_OutputCDR nil;
  EXPECT_TRUE(ZOT::Objref_Traits<PS::POA>::marshal(nullptr, nil));
  // The lengths must agree before the bytes are compared, because memcmp reads that many from both
  // streams. Looking at the first block is enough, as a nil reference takes only a few octets.
  ASSERT_EQ(expected.total_length(), nil.total_length());
  EXPECT_EQ(0, std::memcmp(expected.begin()->rd_ptr(), nil.begin()->rd_ptr(),
                           nil.total_length()));

  PS::POA_var poa = new zot_test::Test_POA;
  ZOT_OutputCDR live;
  // A local object has no form on the wire. The refusal must come before anything is written, so
  // the stream stays empty and no half-written reference is left in it.
  EXPECT_FALSE(ZOT::Objref_Traits<PS::POA>::marshal(poa.in(), live));
  EXPECT_EQ(0U, live.total_length());
  EXPECT_FALSE(poa->marshal(live));
  EXPECT_EQ(0U, live.total_length());
}

TEST(Local_Interfaces, NullReferencesAreIgnored) {
  EXPECT_EQ(nullptr, PS::POA::_duplicate(nullptr));
  EXPECT_EQ(nullptr, PS::POA::_nil());
  // The calls without a result are tested by returning at all: using the null pointer would crash.
  PS::POA::_zot_release(nullptr);
  PS::POA::_zot_any_destructor(nullptr);
  ZOT::Objref_Traits<PS::ThreadPolicy>::release(nullptr);
  EXPECT_EQ(nullptr, ZOT::Objref_Traits<PS::Current>::duplicate(nullptr));
}

TEST(Local_Interfaces, HoldersCountThroughTheTraits) {
  // The new object starts with a count of 1, which the holder takes over without adding to it.
  PS::POAManager_var manager = new zot_test::Test_POAManager;
  {
    PS::POAManager_var second = PS::POAManager::_duplicate(manager.in());
    EXPECT_EQ(2U, manager->_refcount_value());
    // The duplicate raises the count to 3 and the destructor, which gives up one reference, brings
    // it back to 2.
    PS::POAManager::_zot_any_destructor(
        PS::POAManager::_duplicate(second.in()));
    EXPECT_EQ(2U, manager->_refcount_value());
  }
  // The end of the inner block released the second holder, and the first still keeps the object
  // alive.
  EXPECT_EQ(1U, manager->_refcount_value());
}

} // namespace
