// The object-key table: equal keys share one private copy counted per
// holder, the entry goes with the last holder, emptying the table leaves
// held keys to their holders, and threads binding and releasing at once
// leave it empty.

#include <gtest/gtest.h>

#include <cerrno>
#include <thread>
#include <vector>

#include "support/Broker_CDR.h"
#include "zot/orb/ObjectKey_Table.h"

namespace {

ZOT::ObjectKey key_of(std::initializer_list<CORBA::Octet> octets) {
  ZOT::ObjectKey k;
  k.length(static_cast<CORBA::ULong>(octets.size()));
  CORBA::ULong i = 0;
  for (CORBA::Octet o : octets)
    k[i++] = o;
  return k;
}

TEST(ObjectKey_Table, EqualKeysShareOnePrivateCopy) {
  ZOT::ObjectKey_Table table;
  CORBA::Octet received[2] = {'a', 'b'};
  // A key pointing into a "received" buffer: the table copies it.
  const ZOT::ObjectKey borrowed(2, 2, received, false);
  ZOT::Refcounted_ObjectKey *first = nullptr, *second = nullptr;
  ASSERT_EQ(0, table.bind(borrowed, first));
  ASSERT_EQ(0, table.bind(key_of({'a', 'b'}), second));
  ASSERT_NE(nullptr, first);
  EXPECT_EQ(first, second);
  EXPECT_EQ(3u, first->refcount()); // the table's and two holders'
  EXPECT_NE(received, first->object_key().get_buffer());
  EXPECT_EQ(1u, table.current_size());

  ZOT::Refcounted_ObjectKey *other = nullptr;
  ASSERT_EQ(0, table.bind(key_of({'a', 'c'}), other));
  EXPECT_NE(first, other);
  EXPECT_EQ(2u, table.current_size());

  EXPECT_EQ(0, table.unbind(first));
  EXPECT_EQ(nullptr, first);
  EXPECT_EQ(2u, second->refcount());
  EXPECT_EQ(0, table.unbind(second));
  EXPECT_EQ(1u, table.current_size());
  EXPECT_EQ(0, table.unbind(other));
  EXPECT_EQ(0u, table.current_size());
  ZOT::Refcounted_ObjectKey *none = nullptr;
  EXPECT_EQ(0, table.unbind(none));
}

TEST(ObjectKey_Table, EmptyingLeavesHeldKeysToTheirHolders) {
  ZOT::ObjectKey_Table table;
  EXPECT_EQ(0, table.destroy());
  ZOT::Refcounted_ObjectKey *a = nullptr, *b = nullptr, *c = nullptr;
  table.bind(key_of({1}), a);
  table.bind(key_of({1}), b);
  table.bind(key_of({2}), c);
  EXPECT_EQ(0, table.destroy());
  EXPECT_EQ(0u, table.current_size());
  EXPECT_EQ(2u, a->refcount());
  EXPECT_EQ(1u, c->refcount());
  // The entry is gone already: the release says so and changes nothing
  // else.
  errno = 0;
  table.unbind(a);
  EXPECT_EQ(ENOENT, errno);
  EXPECT_EQ(1u, b->refcount());
  // A new key equal to a held one is a new entry.
  ZOT::Refcounted_ObjectKey *d = nullptr;
  table.bind(key_of({1}), d);
  EXPECT_NE(b, d);
  table.unbind(b);
  table.unbind(c);
  table.unbind(d);
  EXPECT_EQ(0u, table.current_size());
}

TEST(ObjectKey_Table, ThreadsBindingAndReleasingLeaveItEmpty) {
  ZOT::ObjectKey_Table table;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&table, t] {
      for (int i = 0; i < 2000; ++i) {
        ZOT::Refcounted_ObjectKey *held[3] = {};
        const CORBA::Octet shared = static_cast<CORBA::Octet>(i % 5);
        table.bind(key_of({shared}), held[0]);
        table.bind(key_of({shared, static_cast<CORBA::Octet>(t)}), held[1]);
        table.bind(key_of({shared}), held[2]);
        if (held[0] != held[2] || held[0] == nullptr)
          ADD_FAILURE() << "equal keys not shared";
        for (ZOT::Refcounted_ObjectKey *&k : held)
          table.unbind(k);
      }
    });
  }
  for (std::thread &t : threads)
    t.join();
  EXPECT_EQ(0u, table.current_size());
}

} // namespace
