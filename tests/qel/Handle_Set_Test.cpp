#include "qel/Handle_Set.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>
#include <set>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "qel/Pipe.h"
#include "qel/QEL.h"
#include "qel/Time_Value.h"

namespace {

std::vector<int> members(const QEL_Handle_Set &set) {
  std::vector<int> out;
  QEL_Handle_Set_Iterator it(set);
  for (int h = it(); h != -1; h = it())
    out.push_back(h);
  return out;
}

TEST(QEL_Handle_Set, KeepsCountAndLargestMember) {
  QEL_Handle_Set set;
  EXPECT_EQ(0, set.num_set());
  EXPECT_EQ(-1, set.max_set());
  EXPECT_EQ(1024, set.min_set());
  EXPECT_EQ(nullptr, static_cast<fd_set *>(set));

  EXPECT_EQ(0, set.set_bit(5));
  EXPECT_EQ(0, set.set_bit(5));
  EXPECT_EQ(1, set.num_set());
  EXPECT_EQ(5, set.max_set());
  EXPECT_EQ(5, set.min_set());
  EXPECT_NE(nullptr, static_cast<fd_set *>(set));
  EXPECT_EQ(0, set.clr_bit(5));
  EXPECT_EQ(0, set.clr_bit(5)); // no longer a member: nothing happens
  EXPECT_EQ(0, set.num_set());
  EXPECT_EQ(-1, set.max_set());
  EXPECT_FALSE(set.is_set(5));

  // Removing the largest member looks down for the next; removing another
  // leaves the largest alone.
  set.set_bit(3);
  set.set_bit(40);
  set.clr_bit(40);
  EXPECT_EQ(3, set.max_set());
  set.set_bit(40);
  set.clr_bit(3);
  EXPECT_EQ(40, set.max_set());
  EXPECT_EQ(3, set.min_set()); // only lowered, never raised
  EXPECT_EQ(1, set.num_set());

  set.reset();
  EXPECT_EQ(0, set.num_set());
  EXPECT_EQ(-1, set.max_set());
  EXPECT_EQ(1024, set.min_set());
  EXPECT_FALSE(set.is_set(40));
}

// Handles the 1024-bit mask has no room for never touch memory beyond it.
TEST(QEL_Handle_Set, RefusesHandlesOutsideTheMask) {
  struct Guarded {
    QEL_Handle_Set set;
    unsigned char after[1024];
  } g;
  std::memset(g.after, 0, sizeof g.after);
  g.set.set_bit(7);
  for (int handle : {-1, -2, 1024, 1025, 4000, 8191}) {
    SCOPED_TRACE(handle);
    errno = 0;
    EXPECT_EQ(-1, g.set.set_bit(handle));
    EXPECT_EQ(EINVAL, errno);
    errno = 0;
    EXPECT_EQ(-1, g.set.clr_bit(handle));
    EXPECT_EQ(EINVAL, errno);
    EXPECT_FALSE(g.set.is_set(handle));
  }
  EXPECT_EQ(1, g.set.num_set());
  EXPECT_EQ(7, g.set.max_set());
  EXPECT_EQ(std::vector<int>{7}, members(g.set));
  for (unsigned char c : g.after)
    ASSERT_EQ(0, c) << "wrote past the mask";

  // The edges of the range are fine.
  EXPECT_EQ(0, g.set.set_bit(0));
  EXPECT_EQ(0, g.set.set_bit(1023));
  EXPECT_EQ(1023, g.set.max_set());
  EXPECT_EQ((std::vector<int>{0, 7, 1023}), members(g.set));
}

// Against a std::set under random additions and removals.
TEST(QEL_Handle_Set, AgreesWithAReferenceSet) {
  std::mt19937 random(20240521);
  std::uniform_int_distribution<int> any_handle(0, 1023);
  QEL_Handle_Set set;
  std::set<int> reference;
  for (int step = 0; step < 5000; ++step) {
    // Mostly few members, now and then many, and emptied on the way.
    const int handle =
        step % 700 < 300 ? any_handle(random) % 70 : any_handle(random);
    if (random() % 3 == 0) {
      set.clr_bit(handle);
      reference.erase(handle);
    } else {
      set.set_bit(handle);
      reference.insert(handle);
    }
    ASSERT_EQ(static_cast<int>(reference.size()), set.num_set());
    ASSERT_EQ(reference.empty() ? -1 : *reference.rbegin(), set.max_set());
    if (!reference.empty()) {
      ASSERT_LE(set.min_set(), *reference.begin());
    }
    ASSERT_EQ(reference.count(handle) == 1, set.is_set(handle));
    if (step % 50 == 0) {
      ASSERT_EQ(std::vector<int>(reference.begin(), reference.end()),
                members(set));
    }
  }
}

TEST(QEL_Handle_Set, ConstructsFromAnFdSet) {
  fd_set mask;
  FD_ZERO(&mask);
  FD_SET(0, &mask);
  FD_SET(31, &mask);
  FD_SET(32, &mask);
  QEL_Handle_Set set(mask);
  EXPECT_EQ(3, set.num_set());
  EXPECT_EQ(32, set.max_set());
  EXPECT_EQ(0, set.min_set());
  EXPECT_EQ((std::vector<int>{0, 31, 32}), members(set));

  FD_ZERO(&mask);
  FD_SET(1023, &mask);
  QEL_Handle_Set top(mask);
  EXPECT_EQ(1, top.num_set());
  EXPECT_EQ(1023, top.max_set());
  EXPECT_EQ(std::vector<int>{1023}, members(top));
}

TEST(QEL_Handle_Set, AssignmentCopiesMembersOrEmpties) {
  QEL_Handle_Set full;
  full.set_bit(2);
  full.set_bit(70);
  QEL_Handle_Set target;
  target.set_bit(9);
  target = full;
  EXPECT_EQ(2, target.num_set());
  EXPECT_EQ(70, target.max_set());
  EXPECT_EQ((std::vector<int>{2, 70}), members(target));

  // An emptied set still holds its old bits; they must not come across.
  QEL_Handle_Set emptied;
  emptied.set_bit(4);
  fd_set *mask = emptied.fdset();
  emptied.clr_bit(4);
  FD_SET(12, mask); // a stale bit, as select() may leave
  target = emptied;
  EXPECT_EQ(0, target.num_set());
  EXPECT_EQ(-1, target.max_set());
  EXPECT_FALSE(target.is_set(12));
  EXPECT_TRUE(members(target).empty());
}

TEST(QEL_Handle_Set, StaleBitsOfAnEmptySetAreNoMembers) {
  QEL_Handle_Set set;
  FD_SET(3, set.fdset());
  FD_SET(600, set.fdset());
  EXPECT_FALSE(set.is_set(3));
  EXPECT_TRUE(members(set).empty());

  // The first addition clears them.
  set.set_bit(9);
  EXPECT_EQ(1, set.num_set());
  EXPECT_FALSE(set.is_set(3));
  EXPECT_EQ(9, set.max_set());
  EXPECT_EQ(std::vector<int>{9}, members(set));

  // sync(1024) takes whatever the mask holds as the members.
  FD_SET(3, set.fdset());
  FD_SET(600, set.fdset());
  set.sync(1024);
  EXPECT_EQ(3, set.num_set());
  EXPECT_EQ(600, set.max_set());
  EXPECT_TRUE(set.is_set(3));

  // A bound counts whole words: 600 lies beyond the words below 64.
  set.sync(64);
  EXPECT_EQ(2, set.num_set());
  EXPECT_EQ(9, set.max_set());
}

TEST(QEL_Handle_Set, BitHelpers) {
  EXPECT_EQ(0, QEL_Handle_Set::count_bits(0));
  EXPECT_EQ(32, QEL_Handle_Set::count_bits(0xFFFFFFFFu));
  EXPECT_EQ(3, QEL_Handle_Set::count_bits(0x80000101u));
  EXPECT_EQ(0, QEL_Handle_Set::bitpos(1));
  EXPECT_EQ(31, QEL_Handle_Set::bitpos(0x80000000u));
  QEL_Handle_Set set;
  set.set_bit(33);
  set.set_bit(63);
  EXPECT_EQ(0u, set.word(0));
  EXPECT_EQ(0x80000002u, set.word(1));
}

TEST(QEL_Handle_Set_Iterator, ReturnsMembersInAscendingOrder) {
  QEL_Handle_Set set;
  for (int h : {64, 33, 1, 0})
    set.set_bit(h);
  QEL_Handle_Set_Iterator it(set);
  EXPECT_EQ(0, it());
  EXPECT_EQ(1, it());
  EXPECT_EQ(33, it());
  EXPECT_EQ(64, it());
  EXPECT_EQ(-1, it());
  EXPECT_EQ(-1, it()); // and stays at the end

  it.reset_state();
  EXPECT_EQ(0, it());

  QEL_Handle_Set empty;
  QEL_Handle_Set_Iterator none(empty);
  EXPECT_EQ(-1, none());
}

// Each word is copied when the walk reaches it.
TEST(QEL_Handle_Set_Iterator, WalksACopyOfEachWord) {
  QEL_Handle_Set set;
  for (int h : {1, 2, 40, 41})
    set.set_bit(h);
  QEL_Handle_Set_Iterator it(set);
  EXPECT_EQ(1, it());
  set.clr_bit(2);  // removed from the word already copied: still returned
  set.set_bit(3);  // added to it: not returned
  set.clr_bit(41); // removed from a word not yet reached: gone
  EXPECT_EQ(2, it());
  EXPECT_EQ(40, it());
  EXPECT_EQ(-1, it());

  it.reset_state(); // starts over from the set as it is now
  std::vector<int> seen;
  for (int h = it(); h != -1; h = it())
    seen.push_back(h);
  EXPECT_EQ((std::vector<int>{1, 3, 40}), seen);
}

// select() over handle sets, with pipes as the handles.
class QEL_Select : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_EQ(0, quiet_.open());
    ASSERT_EQ(0, ready_.open());
    char byte = 'x';
    ASSERT_EQ(1, ::write(ready_.write_handle(), &byte, 1));
  }
  void TearDown() override {
    quiet_.close();
    ready_.close();
  }
  int width() const {
    return std::max({quiet_.read_handle(), ready_.read_handle(),
                     quiet_.write_handle(), ready_.write_handle()}) +
           1;
  }

  QEL_Pipe quiet_;
  QEL_Pipe ready_;
};

TEST_F(QEL_Select, LeavesOnlyTheReadyHandlesInTheSets) {
  QEL_Handle_Set read_set;
  read_set.set_bit(quiet_.read_handle());
  read_set.set_bit(ready_.read_handle());
  QEL_Handle_Set write_set;
  write_set.set_bit(quiet_.write_handle());
  QEL_Handle_Set except_set; // empty: passed as null, left alone
  const QEL_Time_Value limit(60);
  EXPECT_EQ(2,
            QEL::select(width(), &read_set, &write_set, &except_set, &limit));
  EXPECT_EQ(1, read_set.num_set());
  EXPECT_EQ(ready_.read_handle(), read_set.max_set());
  EXPECT_TRUE(read_set.is_set(ready_.read_handle()));
  EXPECT_FALSE(read_set.is_set(quiet_.read_handle()));
  EXPECT_EQ(1, write_set.num_set());
  EXPECT_TRUE(write_set.is_set(quiet_.write_handle()));
  EXPECT_EQ(0, except_set.num_set());

  // The one-set form.
  QEL_Handle_Set again;
  again.set_bit(quiet_.read_handle());
  again.set_bit(ready_.read_handle());
  EXPECT_EQ(1, QEL::select(width(), again, &limit));
  EXPECT_EQ(std::vector<int>{ready_.read_handle()}, members(again));
}

// When nothing is ready select() clears the bits; the set must say so too.
TEST_F(QEL_Select, AnExpiredWaitEmptiesTheSets) {
  QEL_Handle_Set read_set;
  read_set.set_bit(quiet_.read_handle());
  EXPECT_EQ(0, QEL::select(width(), read_set, &QEL_Time_Value::zero));
  EXPECT_EQ(0, read_set.num_set());
  EXPECT_EQ(-1, read_set.max_set());
  EXPECT_FALSE(read_set.is_set(quiet_.read_handle()));
  EXPECT_TRUE(members(read_set).empty());
}

// A set emptied earlier still holds its old bits, but as it goes to
// select() as null they must not come back as members afterwards.
TEST_F(QEL_Select, EmptySetsKeepNoStaleMembers) {
  QEL_Handle_Set read_set;
  read_set.set_bit(ready_.read_handle());
  QEL_Handle_Set emptied;
  emptied.set_bit(quiet_.write_handle());
  emptied.clr_bit(quiet_.write_handle());
  FD_SET(quiet_.write_handle(), emptied.fdset());
  const QEL_Time_Value limit(60);
  EXPECT_EQ(1, QEL::select(width(), &read_set, &emptied, nullptr, &limit));
  EXPECT_EQ(0, emptied.num_set());
  EXPECT_FALSE(emptied.is_set(quiet_.write_handle()));
}

// A width beyond the sets' 1024 bits must not let select() look past them.
TEST_F(QEL_Select, CapsTheWidthAtTheSetSize) {
  struct Guarded {
    QEL_Handle_Set set;
    unsigned char after[1024];
  } g;
  // The bytes after the set would ask for handles 1024 and up, mostly not
  // open (EBADF); a handle that high makes the kernel look that far.
  std::memset(g.after, 0xFF, sizeof g.after);
  // (Under a lower handle limit the kernel itself stops short.)
  const int high = ::dup2(ready_.read_handle(), 2000);
  g.set.set_bit(ready_.read_handle());
  EXPECT_EQ(1, QEL::select(64 * 1024, g.set, &QEL_Time_Value::zero));
  if (high != -1)
    ::close(high);
  EXPECT_EQ(std::vector<int>{ready_.read_handle()}, members(g.set));
  for (unsigned char c : g.after)
    ASSERT_EQ(0xFF, c);

  // A failed select() leaves the set as it was.
  QEL_Handle_Set read_set;
  read_set.set_bit(ready_.read_handle());
  errno = 0;
  EXPECT_EQ(-1, QEL::select(-1, read_set));
  EXPECT_EQ(EINVAL, errno);
  EXPECT_EQ(1, read_set.num_set());
}

} // namespace
