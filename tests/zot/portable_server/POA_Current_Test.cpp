// The POA current: the calling thread's upcall records and the
// "POACurrent" object that reads them.

#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "support/Failing_Nothrow_New.h"
#include "support/POA_ORB.h"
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
