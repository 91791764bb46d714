/*
 * Checks a base address class through its public calls. Equality rests on type and size alone, and
 * both can be changed after construction. The base itself stores no address bytes, so a small
 * derived class overrides the virtual accessors and is then used through a base reference.
 */
#include "qel/Addr.h"

#include <cstring>

#include <gtest/gtest.h>

namespace {

// A derived address that keeps four bytes of its own.
class Four_Byte_Addr : public QEL_Addr {
public:
  Four_Byte_Addr() : QEL_Addr(99, 4) {}
  void *get_addr() const override { return const_cast<char *>(bytes_); }
  void set_addr(const void *addr, int len) override {
    // Any other length is ignored, and the bytes already held stay as they were.
    if (len == 4)
      std::memcpy(bytes_, addr, 4);
  }
  unsigned long hash() const override {
    // The cast keeps a byte above 127 from turning into a huge value where char is signed.
    return static_cast<unsigned char>(bytes_[0]);
  }

private:
  char bytes_[4] = {};
};

TEST(Addr, TheWildcardHasNeitherTypeNorSize) {
  EXPECT_EQ(-1, QEL_Addr::sap_any.get_type());
  EXPECT_EQ(-1, QEL_Addr::sap_any.get_size());
  EXPECT_TRUE(QEL_Addr() == QEL_Addr::sap_any);
  EXPECT_FALSE(QEL_Addr(2, 16) == QEL_Addr::sap_any);
}

TEST(Addr, EqualWhenTypeAndSizeAre) {
  QEL_Addr a(2, 16);
  EXPECT_TRUE(a == QEL_Addr(2, 16));
  EXPECT_TRUE(a != QEL_Addr(2, 8));
  EXPECT_TRUE(a != QEL_Addr(1, 16));
  a.base_set(1, 8);
  EXPECT_EQ(1, a.get_type());
  EXPECT_EQ(8, a.get_size());
  a.set_type(3);
  a.set_size(4);
  EXPECT_TRUE(a == QEL_Addr(3, 4));
}

TEST(Addr, TheBaseHoldsNoAddress) {
  QEL_Addr a(2, 16);
  const char bytes[4] = {1, 2, 3, 4};
  a.set_addr(bytes, 4);
  EXPECT_EQ(nullptr, a.get_addr());
  EXPECT_EQ(0u, a.hash());
  EXPECT_TRUE(a == QEL_Addr(2, 16));
}

TEST(Addr, DerivedAddressesAnswerThroughTheBase) {
  Four_Byte_Addr derived;
  QEL_Addr &base = derived;
  const char bytes[4] = {7, 8, 9, 10};
  base.set_addr(bytes, 4);
  EXPECT_EQ(0, std::memcmp(bytes, base.get_addr(), 4));
  EXPECT_EQ(7u, base.hash());
  EXPECT_EQ(99, base.get_type());
  EXPECT_EQ(4, base.get_size());
}

} // namespace
