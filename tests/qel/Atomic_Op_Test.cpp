/*
 * Checks an atomic counter template over long, unsigned long and int: what the operators return,
 * 64-bit width, wraparound, comparisons and exact totals when eight threads update at once. The
 * two long forms call through static function pointers, so their typed tests first install a
 * routine set from a table and then create counters. That set stays in force beyond the test, and
 * the fixture puts the processor-count choice back at teardown. The int form installs no set and
 * is also tested through its mutex.
 */
#include "qel/Atomic_Op.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <thread>
#include <vector>

#include "qel/OS_NS_unistd.h"

namespace {

typedef QEL_Atomic_Op<QEL_Thread_Mutex, long> Long_Op;
typedef QEL_Atomic_Op<QEL_Thread_Mutex, unsigned long> ULong_Op;

// Reference counts are taken by static constructors long before any object
// manager runs init_functions(): the routines must work from the start.
long count_at_static_init() {
  Long_Op op;
  ++op;
  return ++op;
}
const long static_init_count = count_at_static_init();

TEST(Atomic_Op_Long, RoutinesWorkBeforeInitFunctions) {
  EXPECT_EQ(static_init_count, 2);
}

// The ways of choosing the routine set; every long-form test runs under
// each of them.
struct Routine_Choice {
  const char *name;
  void (*install_long)();
  void (*install_ulong)();
};

const Routine_Choice routine_choices[] = {
    {"single_cpu", &Long_Op::single_cpu_functions,
     &ULong_Op::single_cpu_functions},
    {"multi_cpu", &Long_Op::multi_cpu_functions,
     &ULong_Op::multi_cpu_functions},
    {"by_processor_count", &Long_Op::init_functions, &ULong_Op::init_functions},
};

// Picks the installer in a Routine_Choice that matches the type under test. The primary template
// has no definition, so a type added to Long_Forms without its own specialization fails to
// compile.
template <class OP> struct Installer;
template <> struct Installer<Long_Op> {
  static void install(const Routine_Choice &c) { c.install_long(); }
};
template <> struct Installer<ULong_Op> {
  static void install(const Routine_Choice &c) { c.install_ulong(); }
};

template <class OP> class Atomic_Op_Long_Forms : public ::testing::Test {
protected:
  void TearDown() override { OP::init_functions(); }
};

typedef ::testing::Types<Long_Op, ULong_Op> Long_Forms;
TYPED_TEST_SUITE(Atomic_Op_Long_Forms, Long_Forms);

TYPED_TEST(Atomic_Op_Long_Forms, OperatorsReturnNewOrOldValue) {
  typedef TypeParam Op;
  typedef typename Op::Value V;
  for (const Routine_Choice &choice : routine_choices) {
    SCOPED_TRACE(choice.name);
    Installer<Op>::install(choice);

    Op a;
    EXPECT_EQ(++a, V(1));
    EXPECT_EQ(a++, V(1));
    EXPECT_EQ(a.value(), V(2));
    EXPECT_EQ(a--, V(2));
    EXPECT_EQ(--a, V(0));

    a = 1;
    EXPECT_EQ(a += 5, V(6));
    EXPECT_EQ(a.value(), V(6));
    EXPECT_EQ(a -= 2, V(4));
    EXPECT_EQ(a.exchange(9), V(4));
    EXPECT_EQ(a.value(), V(9));

    // The raw routines report the value they found.
    V raw = 1;
    EXPECT_EQ(Op::exchange_add_fn_(&raw, 5), V(1));
    EXPECT_EQ(raw, V(6));
    EXPECT_EQ(Op::exchange_fn_(&raw, 3), V(6));
    EXPECT_EQ(raw, V(3));

    Op b(a);
    EXPECT_EQ(b.value(), V(9));
    b = 0;
    b = a;
    EXPECT_EQ(b.value(), V(9));
    b = b;
    EXPECT_EQ(b.value(), V(9));
  }
}

// long is 64 bits here: nothing may be cut to 32.
TYPED_TEST(Atomic_Op_Long_Forms, WholeWidthSurvives) {
  typedef TypeParam Op;
  typedef typename Op::Value V;
  const V two_32 = V(1) << 32;
  for (const Routine_Choice &choice : routine_choices) {
    SCOPED_TRACE(choice.name);
    Installer<Op>::install(choice);

    Op a(two_32 - 1);
    // The carry crosses bit 32: 4294967295 becomes 4294967296, where 32-bit arithmetic would give
    // 0.
    EXPECT_EQ(++a, two_32);
    EXPECT_EQ(--a, two_32 - 1);
    EXPECT_EQ(a += two_32, 2 * two_32 - 1);
    EXPECT_EQ(a -= two_32, two_32 - 1);
    EXPECT_EQ(a.exchange(3 * two_32 + 7), two_32 - 1);
    EXPECT_EQ(a++, 3 * two_32 + 7);
    EXPECT_EQ(a.value(), 3 * two_32 + 8);
    a = 5 * two_32;
    EXPECT_EQ(a--, 5 * two_32);
    EXPECT_EQ(a.value(), 5 * two_32 - 1);
  }
}

TEST(Atomic_Op_Long, SignedEdgesAndComparisons) {
  Long_Op a(LONG_MAX);
  // Negating LONG_MIN and the result both wrap rather than overflow.
  EXPECT_EQ(a -= LONG_MIN, -1);
  // -1 plus LONG_MIN lies one below the range and wraps to LONG_MAX, which undoes the step before.
  EXPECT_EQ(a += LONG_MIN, LONG_MAX);
  a = -3;
  EXPECT_EQ(a += 5, 2);
  EXPECT_EQ(a -= 7, -5);
  EXPECT_TRUE(a == -5);
  EXPECT_TRUE(a != -4);
  EXPECT_TRUE(a < -4);
  EXPECT_TRUE(a <= -5);
  EXPECT_TRUE(a > -6);
  EXPECT_TRUE(a >= -5);
  EXPECT_FALSE(a < -5);
  EXPECT_FALSE(a > -5);

  ULong_Op u(0);
  EXPECT_EQ(--u, ULONG_MAX);
  EXPECT_EQ(++u, 0ul);
  EXPECT_EQ(u -= 1, ULONG_MAX);
  // A signed comparison would see -1 here and fail.
  EXPECT_TRUE(u > 0ul);
}

TEST(Atomic_Op_Long, InitFunctionsChoosesByProcessorCount) {
  if (QEL_OS::num_processors() == 1)
    GTEST_SKIP() << "one processor: both choices install the same set";
  Long_Op::single_cpu_functions();
  Long_Op::Unary_Fn single_increment = Long_Op::increment_fn_;
  Long_Op::multi_cpu_functions();
  Long_Op::Unary_Fn multi_increment = Long_Op::increment_fn_;
  // If both sets shared one increment routine, the last check could not tell which set
  // init_functions() picked.
  ASSERT_NE(single_increment, multi_increment);

  Long_Op::single_cpu_functions();
  Long_Op::init_functions();
  EXPECT_EQ(Long_Op::increment_fn_, multi_increment);
}

// Several threads hammer one counter with every kind of update. Each
// prefix increment must hand out a distinct value, and the totals must be
// exact.
template <class OP, class VALUE> void hammer(OP &up, OP &down, OP &mixed) {
  const int threads = 8;
  const int rounds = 100000;
  const long total = static_cast<long>(threads) * rounds;
  // Slot v counts how often v was handed out. The extra slot lets values up to total index
  // directly, leaving slot 0 unused.
  std::vector<std::atomic<unsigned char>> seen(total + 1);
  std::atomic<bool> go(false);

  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t)
    workers.emplace_back([&] {
      // Workers wait for the flag so that early threads do not finish their rounds before later
      // ones exist.
      while (!go.load())
        std::this_thread::yield();
      for (int i = 0; i < rounds; ++i) {
        VALUE v = ++up;
        // A value out of range must not index outside the vector. It still shows up below, as a
        // slot that was left at 0.
        if (v >= 1 && static_cast<long>(v) <= total)
          seen[static_cast<long>(v)].fetch_add(1);
        --down;
        mixed += 3;
        mixed -= 2;
      }
    });
  go.store(true);
  for (std::thread &w : workers)
    w.join();

  EXPECT_EQ(up.value(), static_cast<VALUE>(total));
  // For unsigned long the cast turns -800000 into 2^64 - 800000, which is where wrapping
  // decrements from 0 arrive.
  EXPECT_EQ(down.value(), static_cast<VALUE>(-total));
  EXPECT_EQ(mixed.value(), static_cast<VALUE>(total));
  long wrong = 0;
  for (long v = 1; v <= total; ++v)
    if (seen[v].load() != 1)
      ++wrong;
  EXPECT_EQ(wrong, 0) << "values handed out twice or never";
}

TYPED_TEST(Atomic_Op_Long_Forms, ExactUnderContention) {
  typedef TypeParam Op;
  for (const Routine_Choice &choice : routine_choices) {
    SCOPED_TRACE(choice.name);
    Installer<Op>::install(choice);
    Op up, down, mixed;
    hammer<Op, typename Op::Value>(up, down, mixed);
  }
}

typedef QEL_Atomic_Op<QEL_Thread_Mutex, int> Int_Op;

TEST(Atomic_Op_Locked, ExactUnderContention) {
  Int_Op up, down, mixed;
  hammer<Int_Op, int>(up, down, mixed);
}

TEST(Atomic_Op_Locked, OperatorsAndLockAccess) {
  Int_Op a;
  EXPECT_EQ(++a, 1);
  EXPECT_EQ(a++, 1);
  EXPECT_EQ(a--, 2);
  EXPECT_EQ(--a, 0);
  a = 1;
  EXPECT_EQ(a += 5, 6);
  EXPECT_EQ(a -= 2, 4);
  EXPECT_EQ(a.exchange(-7), 4);
  EXPECT_EQ(a.value(), -7);
  EXPECT_TRUE(a == -7);
  EXPECT_TRUE(a != 7);
  EXPECT_TRUE(a < -6);
  EXPECT_TRUE(a <= -7);
  EXPECT_TRUE(a > -8);
  EXPECT_TRUE(a >= -7);

  Int_Op b(a);
  EXPECT_EQ(b.value(), -7);
  b = 3;
  a = b;
  EXPECT_EQ(a.value(), 3);
  a = a;
  EXPECT_EQ(a.value(), 3);

  // mutex() is the lock that guards the value: while it is held another
  // thread's update must wait, and value_i() reads without locking.
  ASSERT_EQ(a.mutex().acquire(), 0);
  std::atomic<bool> done(false);
  std::thread t([&] {
    ++a;
    done.store(true);
  });
  // The waiting increment must find this 10 and make it 11. Had it slipped in before the release,
  // the store would have overwritten it and the final value would be 10.
  a.value_i() = 10;
  // Holds whether the thread is already blocked or has not started yet, so the check does not
  // depend on timing.
  EXPECT_FALSE(done.load());
  ASSERT_EQ(a.mutex().release(), 0);
  t.join();
  EXPECT_EQ(a.value(), 11);
}

} // namespace
