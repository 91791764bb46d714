/*
 * Checks a set kept as a linked list with one extra dummy node, which exists even when the set is
 * empty. Inserting gives 0 for a new item, 1 for one already present and -1 on failure, while a
 * search or removal that finds nothing gives -1 with ENOENT. The counting allocator shows the node
 * count, items plus dummy, and can be told to fail, which tests that a refused insert changes
 * nothing.
 */
#include "qel/Unbounded_Set_Ex.h"

#include <cctype>
#include <cerrno>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/Counted_Item.h"

namespace {

// Copies the items in iteration order, so a comparison with a vector checks order as well as
// membership.
template <class SET> std::vector<std::string> contents(const SET &s) {
  return std::vector<std::string>(s.begin(), s.end());
}

// Every set is made on a counting allocator; after it is gone nothing it
// took may be outstanding.
class Unbounded_Set : public qel_test::Counting_Allocator_Test {};

typedef QEL_Unbounded_Set<std::string> Set;

TEST_F(Unbounded_Set, InsertsOnceAndIteratesInInsertionOrder) {
  Set s(&alloc);
  EXPECT_EQ(0, s.insert("x"));
  EXPECT_EQ(1, s.insert("x"));
  EXPECT_EQ(1u, s.size());
  for (const char *item : {"c", "a", "b"})
    EXPECT_EQ(0, s.insert(item));
  EXPECT_EQ(1, s.insert("a"));
  EXPECT_EQ((std::vector<std::string>{"x", "c", "a", "b"}), contents(s));
  EXPECT_EQ(5u, alloc.outstanding()); // four items and the dummy

  // The explicit iterator must give the same walk as begin() and end(); next() yields a pointer to
  // the item and returns 0 past the last one.
  QEL_Unbounded_Set_Iterator<std::string> it(s);
  std::string *item = nullptr;
  std::vector<std::string> seen;
  for (; it.next(item); it.advance())
    seen.push_back(*item);
  EXPECT_EQ(contents(s), seen);
}

TEST_F(Unbounded_Set, FindAndRemoveReportAbsentItemsWithENOENT) {
  Set s(&alloc);
  for (const char *item : {"a", "b", "c", "d"})
    ASSERT_EQ(0, s.insert(item));
  EXPECT_EQ(0, s.find("c"));
  errno = 0;
  EXPECT_EQ(-1, s.find("e"));
  EXPECT_EQ(ENOENT, errno);

  // First, middle and last positions.
  for (const char *item : {"a", "c", "d"}) {
    SCOPED_TRACE(item);
    EXPECT_EQ(0, s.remove(item));
    errno = 0;
    EXPECT_EQ(-1, s.find(item));
    EXPECT_EQ(-1, s.remove(item));
    EXPECT_EQ(ENOENT, errno);
  }
  EXPECT_EQ((std::vector<std::string>{"b"}), contents(s));
  // The node of "b" and the dummy.
  EXPECT_EQ(2u, alloc.outstanding());
  // Removal left a well-formed list: appending still follows "b".
  EXPECT_EQ(0, s.insert("e"));
  EXPECT_EQ((std::vector<std::string>{"b", "e"}), contents(s));
  ASSERT_EQ(0, s.remove("b"));
  ASSERT_EQ(0, s.remove("e"));
  EXPECT_TRUE(s.is_empty());
  // A search through a list holding just the dummy has to end and report the item as absent.
  EXPECT_EQ(-1, s.remove("b"));
  EXPECT_EQ(0, s.insert("b"));
  EXPECT_EQ((std::vector<std::string>{"b"}), contents(s));
}

TEST_F(Unbounded_Set, RunningOutOfMemoryLeavesTheSetAsItWas) {
  Set s(&alloc);
  ASSERT_EQ(0, s.insert("a"));
  alloc.fail_after(0);
  // A present item needs no memory.
  EXPECT_EQ(1, s.insert("a"));
  errno = 0;
  EXPECT_EQ(-1, s.insert("b"));
  EXPECT_EQ(ENOMEM, errno);
  EXPECT_EQ(1u, s.size());
  // The refused item must not turn up in a search either.
  EXPECT_EQ(-1, s.find("b"));
  EXPECT_EQ((std::vector<std::string>{"a"}), contents(s));
  alloc.fail_after(-1);
  EXPECT_EQ(0, s.insert("b"));
  EXPECT_EQ((std::vector<std::string>{"a", "b"}), contents(s));
}

TEST_F(Unbounded_Set, ASetWithoutADummyIsEmptyUntilOneCanBeMade) {
  alloc.fail_after(0);
  errno = 0;
  // The constructor allocates the dummy, so it fails here and can report that only through errno.
  Set s(&alloc);
  EXPECT_EQ(ENOMEM, errno);
  EXPECT_TRUE(s.begin() == s.end());
  EXPECT_EQ(-1, s.find("a"));
  EXPECT_EQ(-1, s.remove("a"));
  EXPECT_EQ(-1, s.insert("a"));
  alloc.fail_after(-1);
  // Insertion makes up for the missing dummy first, then adds the item; the duplicate check below
  // shows that the list works normally from then on.
  EXPECT_EQ(0, s.insert("a"));
  EXPECT_EQ(1, s.insert("a"));
}

TEST_F(Unbounded_Set, ResetDropsEveryItemAndKeepsTheSetUsable) {
  Set s(&alloc);
  for (const char *item : {"a", "b", "c"})
    ASSERT_EQ(0, s.insert(item));
  s.reset();
  EXPECT_TRUE(s.is_empty());
  EXPECT_EQ(1u, alloc.outstanding());
  EXPECT_EQ(0, s.insert("b"));
  EXPECT_EQ((std::vector<std::string>{"b"}), contents(s));
}

// Equal when they differ only in case.
struct Same_Letters {
  bool operator()(const std::string &a, const std::string &b) const {
    // Texts of different length are ruled out first, so an index within a is also within b.
    if (a.size() != b.size())
      return false;
    for (size_t i = 0; i < a.size(); ++i)
      if (std::tolower(a[i]) != std::tolower(b[i]))
        return false;
    return true;
  }
};

TEST_F(Unbounded_Set, TheComparatorDecidesWhatIsADuplicate) {
  QEL_Unbounded_Set_Ex<std::string, Same_Letters> s(&alloc);
  EXPECT_EQ(0, s.insert("Name"));
  EXPECT_EQ(1, s.insert("NAME"));
  EXPECT_EQ(0, s.find("name"));
  EXPECT_EQ(0, s.remove("nAmE"));
  EXPECT_TRUE(s.is_empty());
}

TEST_F(Unbounded_Set, PointersAreEqualWhenTheyAreTheSamePointer) {
  // Two arrays with equal text at different addresses: both go in, and only the repeated address
  // of a counts as a duplicate.
  char a[] = "same", b[] = "same";
  QEL_Unbounded_Set<char *> s(&alloc);
  EXPECT_EQ(0, s.insert(a));
  EXPECT_EQ(0, s.insert(b));
  EXPECT_EQ(1, s.insert(a));
  EXPECT_EQ(2u, s.size());
}

} // namespace
