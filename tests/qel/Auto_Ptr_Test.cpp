/*
 * Exercises two shared-ownership pointers by watching when the object they hold is given up. The
 * first keeps the count itself and deletes the object, which the tests see through a counter
 * bumped in the destructor. The second leaves counting to a pair of free functions written for the
 * held type, and here those only record the moment the count returns to 0.
 */
#include "qel/Intrusive_Auto_Ptr.h"
#include "qel/Refcounted_Auto_Ptr.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

struct Owned {
  explicit Owned(std::atomic<int> &deletions) : deletions_(deletions) {}
  ~Owned() { ++deletions_; }
  // Held by reference because the tally is read after the object is gone, so it must outlive the
  // object.
  std::atomic<int> &deletions_;
};

TEST(Refcounted_Auto_Ptr, CopiedTwiceDestroyedThreeTimesDeletesOnce) {
  std::atomic<int> deletions{0};
  {
    QEL_Refcounted_Auto_Ptr<Owned> a(new Owned(deletions));
    EXPECT_EQ(1, a.count());
    {
      QEL_Refcounted_Auto_Ptr<Owned> b(a);
      QEL_Refcounted_Auto_Ptr<Owned> c(b);
      EXPECT_EQ(3, a.count());
      EXPECT_EQ(a.get(), c.get());
    }
    EXPECT_EQ(0, deletions.load());
    EXPECT_EQ(1, a.count());
  }
  EXPECT_EQ(1, deletions.load());
}

TEST(Refcounted_Auto_Ptr,
     AssignmentLeavesTheOldObjectAndSelfAssignmentKeepsIt) {
  std::atomic<int> first{0}, second{0};
  QEL_Refcounted_Auto_Ptr<Owned> a(new Owned(first));
  QEL_Refcounted_Auto_Ptr<Owned> b(new Owned(second));
  QEL_Refcounted_Auto_Ptr<Owned> &alias = a;
  a = alias;
  EXPECT_EQ(0, first.load());
  EXPECT_EQ(1, a.count());

  a = b;
  // a held the last reference to the first object, so assigning over it deletes that object at
  // once.
  EXPECT_EQ(1, first.load());
  EXPECT_EQ(2, b.count());
  EXPECT_EQ(a.get(), b.get());
  EXPECT_EQ(0, second.load());
}

TEST(Refcounted_Auto_Ptr, CopiesDroppedOnManyThreadsDeleteOnce) {
  std::atomic<int> deletions{0};
  {
    QEL_Refcounted_Auto_Ptr<Owned> origin(new Owned(deletions));
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
      threads.emplace_back([copy = origin]() mutable {
        for (int i = 0; i < 1000; ++i) {
          // The copy raises the shared count and the end of the pass lowers it, so eight threads
          // contend on one count while origin keeps it above 0.
          QEL_Refcounted_Auto_Ptr<Owned> local(copy);
          copy = local;
        }
      });
    }
    for (std::thread &t : threads)
      t.join();
    EXPECT_EQ(1, origin.count());
  }
  EXPECT_EQ(1, deletions.load());
}

// Records when its last reference goes instead of deleting itself, so the
// test sees the moment without touching freed memory.
struct Self_Counted {
  int refs = 0;
  int *deleted;
};
void intrusive_add_ref(Self_Counted *p) {
  ++p->refs;
}
void intrusive_remove_ref(Self_Counted *p) {
  if (--p->refs == 0)
    ++*p->deleted;
}

TEST(Intrusive_Auto_Ptr, ReferencesFollowCopiesResetsAndDestruction) {
  int deleted = 0;
  Self_Counted object{0, &deleted};
  Self_Counted *obj = &object;
  {
    QEL_Intrusive_Auto_Ptr<Self_Counted> a(obj);
    EXPECT_EQ(1, obj->refs);
    {
      QEL_Intrusive_Auto_Ptr<Self_Counted> b(a);
      QEL_Intrusive_Auto_Ptr<Self_Counted> c;
      c = b;
      EXPECT_EQ(3, obj->refs);
      EXPECT_EQ(obj, c.get());
    }
    EXPECT_EQ(1, obj->refs);
    // Resetting to the object already held keeps it alive.
    a.reset(obj);
    // Dropping the old reference before taking the new one would bring the count from 1 to 0 and
    // record a deletion here.
    EXPECT_EQ(0, deleted);
    EXPECT_EQ(1, obj->refs);
    a.reset();
    EXPECT_EQ(1, deleted);
    EXPECT_EQ(nullptr, a.get());
  }
  EXPECT_EQ(1, deleted);
}

TEST(Intrusive_Auto_Ptr, DestructorDropsItsReference) {
  int deleted = 0;
  Self_Counted object{0, &deleted};
  {
    QEL_Intrusive_Auto_Ptr<Self_Counted> a(&object);
    // Both hooks dereference their argument, so a null pointer must reach neither of them during
    // construction or destruction.
    QEL_Intrusive_Auto_Ptr<Self_Counted> empty(nullptr);
    EXPECT_EQ(1, object.refs);
  }
  EXPECT_EQ(1, deleted);
  EXPECT_EQ(0, object.refs);
}

} // namespace
