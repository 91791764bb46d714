// A skeleton's servant found as the skeleton's class: the part of the
// servant's own object at whatever place the servant's class puts it, for
// servants of several classes in turn, and never for a class that has no
// such part.

#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/Map_Servant.h"
#include "zot/portable_server/Servant_Cast.h"
#include "zot/types/SystemException.h"

namespace {

using ZOT::Portable_Server::servant_as;

// Skeleton classes derive virtually from the servant base.
class Skeleton_A : public virtual zot_test::Map_Servant {
public:
  int a = 1;
};
class Skeleton_B : public virtual zot_test::Map_Servant {
public:
  int b = 2;
};

class Padding {
public:
  virtual ~Padding() = default;
  char pad[40] = {};
};

// The A part at the start, after other parts, and beside a B.
class Only_A : public Skeleton_A {};
class Padded_A : public Padding, public Skeleton_A {};
class B_Then_A : public Skeleton_B, public Padding, public Skeleton_A {};
class Only_B : public Skeleton_B {};

ZOT_Abstract_ServantBase *base_of(zot_test::Map_Servant &servant) {
  return &servant;
}

TEST(Servant_Cast, EachClassFindsItsOwnPartInTurn) {
  Only_A only;
  Padded_A padded;
  B_Then_A both;
  struct Case {
    ZOT_Abstract_ServantBase *servant;
    Skeleton_A *part;
  };
  const Case cases[] = {{base_of(only), &only},
                        {base_of(padded), &padded},
                        {base_of(both), &both}};
  // Twice round, and each class twice running: the first cast of a class
  // and the ones after it must agree.
  for (int round = 0; round < 2; ++round)
    for (const Case &c : cases)
      for (int again = 0; again < 2; ++again)
        EXPECT_EQ(c.part, &servant_as<Skeleton_A>(c.servant));
  EXPECT_EQ(static_cast<Skeleton_B *>(&both),
            &servant_as<Skeleton_B>(base_of(both)));
}

TEST(Servant_Cast, AServantWithoutThePartIsInternal) {
  Only_A a;
  Only_B b;
  zot_test::Map_Servant plain;
  EXPECT_EQ(&a, &servant_as<Skeleton_A>(base_of(a)));
  for (ZOT_Abstract_ServantBase *other :
       {base_of(b), base_of(plain),
        static_cast<ZOT_Abstract_ServantBase *>(nullptr)}) {
    try {
      servant_as<Skeleton_A>(other);
      ADD_FAILURE() << "no INTERNAL";
    } catch (const CORBA::INTERNAL &ex) {
      EXPECT_EQ(0u, ex.minor());
      EXPECT_EQ(CORBA::COMPLETED_NO, ex.completed());
    }
  }
  EXPECT_EQ(&a, &servant_as<Skeleton_A>(base_of(a)));
}

TEST(Servant_Cast, ThreadsCastingServantsOfOtherClassesKeepApart) {
  Only_A only;
  Padded_A padded;
  std::vector<std::thread> threads;
  std::vector<int> wrong(4, 0);
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 10000; ++i) {
        const bool first = (i + t) % 3 == 0;
        Skeleton_A *const expected =
            first ? static_cast<Skeleton_A *>(&only) : &padded;
        ZOT_Abstract_ServantBase *const servant =
            first ? base_of(only) : base_of(padded);
        if (&servant_as<Skeleton_A>(servant) != expected)
          ++wrong[t];
      }
    });
  for (std::thread &thread : threads)
    thread.join();
  for (int count : wrong)
    EXPECT_EQ(0, count);
}

} // namespace
