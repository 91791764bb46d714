// The ORB table: ids to counted cores, the default ORB, and the counted
// holders of cores.

#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "qel/Object_Manager.h"
#include "support/Child_Process.h"
#include "support/Fresh_Process.h"
#include "zot/orb/ORB.h"
#include "zot/orb/ORB_Core.h"
#include "zot/orb/ORB_Core_Auto_Ptr.h"
#include "zot/orb/ORB_Table.h"
#include "zot/orb/Singleton_Manager.h"

namespace {

// A core held by the test (one reference).
ZOT_ORB_Core *make_table_core(const char *id) {
  return new ZOT_ORB_Core(id, new QEL_Service_Gestalt);
}

std::vector<std::string> ids_of(ZOT::ORB_Table &table) {
  std::vector<std::string> ids;
  QEL_Guard<QEL_Thread_Mutex> guard(table.lock());
  for (auto &entry : table)
    ids.emplace_back(entry.first.in());
  return ids;
}

TEST(ORB_Table, BindingAnIdTwiceKeepsTheFirstCoreAndDropsTheSecondsReference) {
  ZOT::ORB_Table table;
  ZOT_ORB_Core_Auto_Ptr a(make_table_core("a")), other(make_table_core("a"));
  EXPECT_EQ(0, table.bind("a", a.get()));
  EXPECT_EQ(2u, a->_refcount());
  EXPECT_EQ(1, table.bind("a", other.get()));
  EXPECT_EQ(1u, other->_refcount());
  ZOT_ORB_Core_Auto_Ptr found(table.find("a"));
  EXPECT_EQ(a.get(), found.get());
  EXPECT_EQ(3u, a->_refcount());
  EXPECT_EQ(nullptr, table.find("A")); // ids are case-sensitive
}

TEST(ORB_Table, NullArgumentsAndUnknownIds) {
  ZOT::ORB_Table table;
  ZOT_ORB_Core_Auto_Ptr a(make_table_core(""));
  errno = 0;
  EXPECT_EQ(-1, table.bind(nullptr, a.get()));
  EXPECT_EQ(EINVAL, errno);
  errno = 0;
  EXPECT_EQ(-1, table.bind("x", nullptr));
  EXPECT_EQ(EINVAL, errno);
  EXPECT_EQ(0, table.unbind("absent"));
  EXPECT_EQ(nullptr, table.find("absent"));
  ASSERT_EQ(0, table.bind("", a.get()));
  ZOT_ORB_Core_Auto_Ptr found(table.find("")); // the empty id is an id
  EXPECT_EQ(a.get(), found.get());
}

TEST(ORB_Table, UnbindMovesTheLastIntoTheHoleAndTheDefaultFollowsPositionZero) {
  ZOT::ORB_Table table;
  ZOT_ORB_Core_Auto_Ptr a(make_table_core("A")), b(make_table_core("B")),
      c(make_table_core("C"));
  for (ZOT_ORB_Core *core : {a.get(), b.get(), c.get()})
    ASSERT_EQ(0, table.bind(core->orbid(), core));
  EXPECT_EQ(a.get(), table.default_core());
  ASSERT_EQ(0, table.unbind("A"));
  EXPECT_EQ((std::vector<std::string>{"C", "B"}), ids_of(table));
  EXPECT_EQ(c.get(), table.default_core());
  EXPECT_EQ(1u, a->_refcount()); // the table's reference went
  ASSERT_EQ(0, table.unbind("C"));
  EXPECT_EQ(b.get(), table.default_core());
  ASSERT_EQ(0, table.unbind("B"));
  EXPECT_EQ(nullptr, table.default_core());
}

TEST(ORB_Table, NotDefaultPassesTheRoleToTheNextBoundCoreOnly) {
  ZOT::ORB_Table table;
  ZOT_ORB_Core_Auto_Ptr a(make_table_core("A")), b(make_table_core("B")),
      c(make_table_core("C"));
  ASSERT_EQ(0, table.bind("A", a.get()));
  ASSERT_EQ(0, table.bind("B", b.get()));
  table.not_default("B"); // not the default: nothing changes
  table.not_default("A");
  EXPECT_EQ(a.get(), table.default_core()); // until the next binding
  ASSERT_EQ(0, table.bind("C", c.get()));
  EXPECT_EQ(c.get(), table.default_core());
  table.set_default("B");
  EXPECT_EQ(b.get(), table.default_core());
  table.set_default("absent");
  EXPECT_EQ(b.get(), table.default_core());
}

TEST(ORB_Table, HoldsMoreThanSixteenOrbs) {
  ZOT::ORB_Table table;
  std::vector<std::unique_ptr<ZOT_ORB_Core_Auto_Ptr>> cores;
  for (int i = 0; i < 17; ++i) {
    const std::string id = "orb" + std::to_string(i);
    cores.emplace_back(new ZOT_ORB_Core_Auto_Ptr(make_table_core(id.c_str())));
    ASSERT_EQ(0, table.bind(id.c_str(), cores.back()->get()));
  }
  for (int i = 0; i < 17; ++i) {
    ZOT_ORB_Core_Auto_Ptr found(
        table.find(("orb" + std::to_string(i)).c_str()));
    EXPECT_EQ(cores[i]->get(), found.get());
    EXPECT_EQ(3u, found->_refcount());
  }
  EXPECT_EQ(cores[0]->get(), table.default_core());
}

TEST(ORB_Core_Ref_Counter, CopiesAndAssignmentsCountReferences) {
  ZOT_ORB_Core_Auto_Ptr a(make_table_core("a")), b(make_table_core("b"));
  {
    ZOT::ORB_Core_Ref_Counter one(a.get());
    ZOT::ORB_Core_Ref_Counter two(one);
    EXPECT_EQ(3u, a->_refcount());
    two = ZOT::ORB_Core_Ref_Counter(b.get());
    EXPECT_EQ(2u, a->_refcount());
    EXPECT_EQ(2u, b->_refcount());
    two = two; // self-assignment keeps the reference
    EXPECT_EQ(2u, b->_refcount());
  }
  EXPECT_EQ(1u, a->_refcount());
  EXPECT_EQ(1u, b->_refcount());
  a.reset(a.get()); // the same core: nothing happens
  EXPECT_EQ(1u, a->_refcount());
}

// The table is the process's singleton: after the singleton manager's fini
// a lookup makes a fresh table, which nothing registers any more.
TEST(ORB_Table, AfterTheSingletonManagerFiniTheInstanceIsAFreshTable) {
  // The manager's first init, and a table no other test bound ORBs in.
  if (!qel_test::fresh_run())
    return qel_test::expect_fresh_run_passes();
  EXPECT_EQ(
      0, qel_test::run_in_child([] {
        ZOT_Singleton_Manager *const manager =
            ZOT_Singleton_Manager::instance();
        QEL_CHILD_CHECK(manager != nullptr && manager->init() == 1);
        ZOT::ORB_Table *const first = ZOT::ORB_Table::instance();
        QEL_CHILD_CHECK(first != nullptr);
        QEL_CHILD_CHECK(first->bind("kept", make_table_core("kept")) == 0);
        QEL_CHILD_CHECK(manager->fini() == 0);
        ZOT::ORB_Table *const fresh = ZOT::ORB_Table::instance();
        QEL_CHILD_CHECK(fresh != nullptr && fresh->default_core() == nullptr);
        ZOT_ORB_Core_Auto_Ptr none(fresh->find("kept"));
        QEL_CHILD_CHECK(none.get() == nullptr);
        QEL_CHILD_CHECK(ZOT_Singleton_Manager::starting_up() == 1);
        return 0;
      }));
}

// The last reference of a core unbound from the table is released after
// the table's lock: the core's finalisation takes the static object lock,
// which a caller of ORB_init may hold while the table is used.
TEST(ORB_Table, ADestroyRacingTheDefaultOrbsCreationDoesNotDeadlock) {
  // The table holds only this test's ORBs.
  if (!qel_test::fresh_run())
    return qel_test::expect_fresh_run_passes();
  const pid_t pid = qel_test::spawn([] {
    ZOT::ORB_Table *const table = ZOT::ORB_Table::instance();
    for (int round = 0; round < 200; ++round) {
      ZOT_ORB_Core *const core = make_table_core("gone");
      if (table->bind("gone", core) != 0)
        return 1;
      core->_decr_refcnt(); // the table's is the last reference
      std::thread destroyer([core] { core->destroy(); });
      {
        QEL_Static_Object_Guard guard; // held by the caller
        int argc = 0;
        CORBA::release(CORBA::ORB_init(argc, nullptr, "made"));
      }
      ZOT_ORB_Core_Auto_Ptr made(table->find("made"));
      if (made.get() == nullptr)
        return 2;
      made->destroy();
      destroyer.join();
      QEL_Guard<QEL_Thread_Mutex> guard(table->lock());
      if (table->size() != 0)
        return 3;
    }
    return 0;
  });
  ASSERT_NE(-1, pid);
  EXPECT_EQ(0, qel_test::wait_child(pid));
}

} // namespace
