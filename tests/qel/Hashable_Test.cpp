/*
 * Checks that hash() gets its value from the virtual hash_i() and then remembers it, with zero as
 * the one value it cannot remember. The subclass counts calls in a mutable field because hash_i()
 * is const.
 */
#include "qel/Hashable.h"

#include <gtest/gtest.h>

namespace {

class Counted_Hash : public QEL_Hashable {
public:
  explicit Counted_Hash(unsigned long value) : value_(value) {}
  mutable int computed = 0;

protected:
  unsigned long hash_i() const override {
    ++computed;
    return value_;
  }

private:
  unsigned long value_;
};

TEST(Hashable, ComputesOnceAndKeepsTheValue) {
  Counted_Hash h(42);
  const QEL_Hashable &base = h;
  EXPECT_EQ(42u, base.hash());
  EXPECT_EQ(42u, base.hash());
  EXPECT_EQ(1, h.computed);
}

// 0 means "not computed", so a hash of 0 is asked for each time.
TEST(Hashable, AZeroHashIsComputedAgain) {
  Counted_Hash h(0);
  EXPECT_EQ(0u, h.hash());
  EXPECT_EQ(0u, h.hash());
  EXPECT_EQ(2, h.computed);
}

} // namespace
