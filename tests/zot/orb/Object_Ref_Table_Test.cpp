// The initial references registered with an ORB by name.

#include <cerrno>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "zot/policies/LocalObject.h"
#include "zot/orb/Object_Ref_Table.h"

namespace {

// Takes a table of named object references through registering, rebinding, resolving, listing and
// removal. Reference counts are the main probe: each object starts with one reference, held by the
// test's `_var`, and the table adds one while its entry stands. Resolving and unregistering hand
// the caller a reference of its own, so the tests keep it in a `_var` or release it by hand.
class Plain : public CORBA::LocalObject {};

TEST(Object_Ref_Table, RegisteringResolvingAndUnregistering) {
  ZOT_Object_Ref_Table table;
  CORBA::Object_var a = new Plain, b = new Plain;
  EXPECT_EQ(0, table.register_initial_reference("Name", a.in()));
  EXPECT_EQ(2u, a->_refcount_value());
  EXPECT_EQ(-1, table.register_initial_reference("Name", b.in())); // taken
  // Rebinding replaces an existing entry; it does not add a name the table has not got.
  EXPECT_EQ(-1, table.register_initial_reference("Other", b.in(), true));
  CORBA::Object_var found = table.resolve_initial_reference("Name");
  EXPECT_EQ(a.in(), found.in());
  EXPECT_EQ(nullptr, table.resolve_initial_reference("name")); // case
  EXPECT_EQ(0, table.register_initial_reference("Name", b.in(), true));
  EXPECT_EQ(2u, a->_refcount_value()); // the table's went; `found` holds one
  CORBA::Object_var gone = table.unregister_initial_reference("Name");
  EXPECT_EQ(b.in(), gone.in());
  EXPECT_EQ(nullptr, table.unregister_initial_reference("Name"));
  // Once unregistered the name is free again, so no rebind flag is needed.
  EXPECT_EQ(0, table.register_initial_reference("Name", a.in()));
}

TEST(Object_Ref_Table, RefusesEmptyNamesAndNilObjects) {
  ZOT_Object_Ref_Table table;
  CORBA::Object_var a = new Plain;
  for (const char *name : {static_cast<const char *>(nullptr), ""}) {
    // Cleared in each round so that EINVAL left by the previous name cannot satisfy the check.
    errno = 0;
    EXPECT_EQ(-1, table.register_initial_reference(name, a.in()));
    EXPECT_EQ(EINVAL, errno);
  }
  errno = 0;
  EXPECT_EQ(-1, table.register_initial_reference("Nil", nullptr));
  EXPECT_EQ(EINVAL, errno);
  EXPECT_TRUE(table.names().empty());
}

TEST(Object_Ref_Table, DestroyReleasesEveryObjectAndKeepsTheOrderUntilThen) {
  ZOT_Object_Ref_Table table;
  CORBA::Object_var a = new Plain, b = new Plain, c = new Plain;
  ASSERT_EQ(0, table.register_initial_reference("A", a.in()));
  ASSERT_EQ(0, table.register_initial_reference("B", b.in()));
  ASSERT_EQ(0, table.register_initial_reference("C", c.in()));
  CORBA::release(table.unregister_initial_reference("A"));
  // The comparison is exact about order: C comes before B although B was registered first.
  EXPECT_EQ((std::vector<std::string>{"C", "B"}), table.names());
  table.destroy();
  EXPECT_TRUE(table.names().empty());
  // One reference each is the test's own. `a` left the table earlier, and its count falls to one
  // because the reference that unregistering returned was released.
  for (CORBA::Object_ptr object : {a.in(), b.in(), c.in()})
    EXPECT_EQ(1u, object->_refcount_value());
}

} // namespace
