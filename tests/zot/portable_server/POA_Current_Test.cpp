// The POA current: the calling thread's upcall records and the
// "POACurrent" object that reads them.

#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "support/Failing_Nothrow_New.h"
#include "support/Map_Servant.h"
#include "support/POA_ORB.h"
#include "support/Servant_Managers.h"
#include "zot/invocation/MProfile.h"
#include "zot/invocation/Profile.h"
#include "zot/invocation/Stub.h"
#include "zot/portable_server/POA_Current.h"
#include "zot/portable_server/POA_Current_Factory.h"
#include "zot/portable_server/POA_Current_Impl.h"

namespace {

using ZOT::Portable_Server::POA_Current;
using ZOT::Portable_Server::POA_Current_Impl;

PortableServer::ObjectId id_of(CORBA::ULong length, CORBA::Octet fill) {
  PortableServer::ObjectId id;
  id.length(length);
  for (CORBA::ULong i = 0; i < length; ++i)
    id[i] = static_cast<CORBA::Octet>(fill + i);
  return id;
}

bool inside(const POA_Current_Impl &record, const void *p) {
  const char *const begin = reinterpret_cast<const char *>(&record);
  const char *const at = static_cast<const char *>(p);
  return at >= begin && at < begin + sizeof record;
}

bool same_octets(const PortableServer::ObjectId &a,
                 const PortableServer::ObjectId &b) {
  if (a.length() != b.length())
    return false;
  for (CORBA::ULong i = 0; i < a.length(); ++i)
    if (a[i] != b[i])
      return false;
  return true;
}

// Outside an upcall every operation of the current raises NoContext, in
// this thread and in a fresh one that never had a record.
TEST(POA_Current, OutsideAnUpcallEveryOperationRaisesNoContext) {
  POA_Current current;
  const std::pair<const char *, std::function<void()>> ops[] = {
      {"get_POA", [&] { CORBA::release(current.get_POA()); }},
      {"get_object_id", [&] { delete current.get_object_id(); }},
      {"get_reference", [&] { CORBA::release(current.get_reference()); }},
      {"get_servant", [&] { current.get_servant(); }},
  };
  for (const auto &op : ops) {
    EXPECT_THROW(op.second(), PortableServer::Current::NoContext) << op.first;
    std::thread other([&] {
      EXPECT_THROW(op.second(), PortableServer::Current::NoContext)
          << op.first << " in a new thread";
    });
    other.join();
  }
  EXPECT_EQ(nullptr, current.implementation());
}

// Ids up to 512 octets stay in the record; longer ones go to the heap and
// come back whole; a long id followed by a short one returns inline.
TEST(POA_Current, IdsUpTo512OctetsStayInTheRecord) {
  const struct {
    CORBA::ULong length;
    bool inline_kept;
  } cases[] = {{0, true},   {1, true},    {511, true},
               {512, true}, {513, false}, {4096, false}};
  for (const auto &c : cases) {
    POA_Current_Impl record;
    const PortableServer::ObjectId id = id_of(c.length, 7);
    record.object_id(id);
    ASSERT_EQ(c.length, record.object_id().length());
    if (c.length != 0) {
      EXPECT_EQ(c.inline_kept, inside(record, record.object_id().get_buffer()))
          << c.length;
    }
    EXPECT_TRUE(same_octets(id, record.object_id())) << c.length;
    PortableServer::ObjectId_var copy = record.get_object_id();
    EXPECT_TRUE(same_octets(id, copy.in())) << c.length;
  }

  POA_Current_Impl record;
  record.object_id(id_of(600, 1));
  record.object_id(id_of(20, 3));
  EXPECT_TRUE(inside(record, record.object_id().get_buffer()));
  EXPECT_TRUE(same_octets(id_of(20, 3), record.object_id()));
}

// Replacing refers to the other id's octets; copying from the record's own
// id leaves it intact.
TEST(POA_Current, ReplaceRefersWithoutCopyingAndSelfCopyKeepsTheId) {
  POA_Current_Impl record;
  PortableServer::ObjectId outside = id_of(40, 9);
  record.replace_object_id(outside);
  EXPECT_EQ(outside.get_buffer(), record.object_id().get_buffer());
  record.object_id(record.object_id());
  EXPECT_TRUE(same_octets(id_of(40, 9), record.object_id()));
}

// A nested record hides the outer one and gives it back on teardown; the
// current object sees the innermost one throughout.
TEST(POA_Current, NestedRecordRestoresTheOuterOne) {
  zot_test::POA_ORB orb;
  ASSERT_TRUE(orb.ready());
  POA_Current current;
  ZOT::ObjectKey outer_key, inner_key;

  POA_Current_Impl outer;
  outer.object_id(id_of(3, 10));
  outer.setup(&orb.root(), outer_key);
  EXPECT_EQ(&outer, current.implementation());
  {
    POA_Current_Impl inner;
    inner.object_id(id_of(700, 50));
    inner.setup(&orb.root(), inner_key);
    EXPECT_EQ(&outer, inner.previous());
    PortableServer::ObjectId_var seen = current.get_object_id();
    EXPECT_TRUE(same_octets(id_of(700, 50), seen.in()));
    EXPECT_EQ(&inner_key, inner.object_key());
    inner.teardown();
    inner.teardown(); // a second teardown must not touch the slot again
  }
  PortableServer::ObjectId_var seen = current.get_object_id();
  EXPECT_TRUE(same_octets(id_of(3, 10), seen.in()));
  PortableServer::POA_var poa = current.get_POA();
  EXPECT_EQ(static_cast<PortableServer::POA_ptr>(&orb.root()), poa.in());
  EXPECT_EQ(&orb.root().orb_core(), &outer.orb_core());
  outer.teardown();
  EXPECT_EQ(nullptr, current.implementation());
  EXPECT_THROW(delete current.get_object_id(),
               PortableServer::Current::NoContext);

  // A record that was never set up restores nothing.
  POA_Current_Impl unused;
  POA_Current_Impl *const before = current.implementation(&outer);
  unused.teardown();
  EXPECT_EQ(&outer, current.implementation(before));
}

// Records are per thread: another thread's upcall is invisible here.
TEST(POA_Current, RecordsArePerThread) {
  POA_Current current;
  ZOT::ObjectKey key;
  POA_Current_Impl mine;
  mine.setup(nullptr, key);
  std::thread other([&] { EXPECT_EQ(nullptr, current.implementation()); });
  other.join();
  EXPECT_EQ(&mine, current.implementation());
  mine.teardown();
}

// A copy of the id that cannot be allocated raises NO_MEMORY rather than
// handing back a null id; so does the factory report ENOMEM.
TEST(POA_Current, FailedAllocationsAreReported) {
  POA_Current_Impl record;
  record.object_id(id_of(8, 0));
  qel_test::fail_after(0);
  EXPECT_THROW(delete record.get_object_id(), CORBA::NO_MEMORY);
  qel_test::fail_after(-1);

  ZOT_POA_Current_Factory factory;
  errno = 0;
  qel_test::fail_after(0);
  CORBA::Object_ptr none = factory.create_object(nullptr, 0, nullptr);
  qel_test::fail_after(-1);
  EXPECT_EQ(nullptr, none);
  EXPECT_EQ(ENOMEM, errno);
}

// Asks the POA current for the request's reference from inside its upcall.
class Reference_Probe : public zot_test::Map_Servant {
public:
  Reference_Probe() : Map_Servant("IDL:Test/Probe:1.0") {}
  void _dispatch(ZOT_ServerRequest &, void *) override {
    POA_Current current;
    raised.clear();
    try {
      reference = current.get_reference();
    } catch (const CORBA::Exception &ex) {
      raised = ex._rep_id();
    }
  }

  CORBA::Object_var reference;
  std::string raised;
};

ZOT::ObjectKey key_of(CORBA::Object_ptr reference) {
  return reference->_stubobj()->base_profiles().get_profile(0)->object_key();
}

std::string octets_of(const ZOT::ObjectKey &octets) {
  return std::string(reinterpret_cast<const char *>(octets.get_buffer()),
                     octets.length());
}

// Whatever the POA retains and however it finds its servant, the current's
// reference inside an upcall is the one the request came on: same key
// (POA and id) and the servant's interface.
TEST(POA_Current, InsideAnUpcallTheReferenceIsTheRequests) {
  namespace PS = PortableServer;
  zot_test::POA_ORB orb;
  ASSERT_TRUE(orb.ready());
  ZOT_Root_POA &root = orb.root();
  PS::POAManager_var manager = root.the_POAManager();
  manager->activate();
  Reference_Probe probe;
  PS::ServantLocator_var locator = new zot_test::Recording_Locator(
      [&](const std::string &, PS::POA_ptr) -> PS::Servant { return &probe; });

  enum class Serve { default_servant, locator, active };
  struct Row {
    const char *what;
    PS::ServantRetentionPolicyValue retention;
    PS::RequestProcessingPolicyValue processing;
    PS::IdAssignmentPolicyValue ids;
    PS::LifespanPolicyValue lifespan;
    Serve serve;
  };
  const Row rows[] = {
      {"default servant, user ids", PS::NON_RETAIN, PS::USE_DEFAULT_SERVANT,
       PS::USER_ID, PS::TRANSIENT, Serve::default_servant},
      {"servant locator, user ids", PS::NON_RETAIN, PS::USE_SERVANT_MANAGER,
       PS::USER_ID, PS::TRANSIENT, Serve::locator},
      {"default servant, persistent system ids", PS::NON_RETAIN,
       PS::USE_DEFAULT_SERVANT, PS::SYSTEM_ID, PS::PERSISTENT,
       Serve::default_servant},
      {"active object of a retaining POA", PS::RETAIN,
       PS::USE_ACTIVE_OBJECT_MAP_ONLY, PS::SYSTEM_ID, PS::TRANSIENT,
       Serve::active},
  };
  int n = 0;
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    CORBA::PolicyList policies(5);
    policies.length(5);
    policies[0] = root.create_servant_retention_policy(row.retention);
    policies[1] = root.create_request_processing_policy(row.processing);
    policies[2] = root.create_id_assignment_policy(row.ids);
    policies[3] = root.create_lifespan_policy(row.lifespan);
    // A default servant serves many ids.
    policies[4] = root.create_id_uniqueness_policy(
        row.serve == Serve::default_servant ? PS::MULTIPLE_ID : PS::UNIQUE_ID);
    PS::POA_var poa = root.create_POA(("P" + std::to_string(++n)).c_str(),
                                      manager.in(), policies);
    PS::ObjectId_var active_id;
    CORBA::Object_var held;
    if (row.serve == Serve::active) {
      active_id = poa->activate_object(&probe);
      held = poa->id_to_reference(active_id.in());
    } else {
      if (row.serve == Serve::default_servant)
        poa->set_servant(&probe);
      else
        poa->set_servant_manager(locator.in());
      held = row.ids == PS::USER_ID
                 ? poa->create_reference_with_id(id_of(5, 'a'),
                                                 "IDL:Test/Probe:1.0")
                 : poa->create_reference("IDL:Test/Probe:1.0");
    }
    ZOT::ObjectKey key = key_of(held.in());
    probe.reference = CORBA::Object::_nil();
    CORBA::ULong minor = 0;
    EXPECT_EQ("done", orb.dispatch(key, minor));
    EXPECT_EQ("", probe.raised);
    ASSERT_FALSE(CORBA::is_nil(probe.reference.in()));
    EXPECT_EQ(octets_of(key), octets_of(key_of(probe.reference.in())));
    EXPECT_STREQ("IDL:Test/Probe:1.0", probe.reference->_stubobj()->type_id());
    PS::ObjectId_var held_id = poa->reference_to_id(held.in());
    PS::ObjectId_var seen_id = poa->reference_to_id(probe.reference.in());
    EXPECT_TRUE(same_octets(held_id.in(), seen_id.in()));
    probe.reference = CORBA::Object::_nil();
    if (row.serve == Serve::active)
      poa->deactivate_object(active_id.in());
    poa->destroy(false, false);
  }
}

// The ORB's "POACurrent" comes from the library's factory and answers
// NoContext outside an upcall.
TEST(POA_Current, InitialReferenceIsThePOACurrent) {
  zot_test::POA_ORB orb;
  ASSERT_TRUE(orb.ready());
  CORBA::Object_var object =
      orb.orb()->resolve_initial_references("POACurrent");
  PortableServer::Current_var current =
      PortableServer::Current::_narrow(object.in());
  ASSERT_FALSE(CORBA::is_nil(current.in()));
  EXPECT_NE(nullptr, dynamic_cast<POA_Current *>(current.in()));
  EXPECT_THROW(CORBA::release(current->get_POA()),
               PortableServer::Current::NoContext);
}

} // namespace
