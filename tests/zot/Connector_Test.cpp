// The connector base's address scan, which the corbaloc parser offers
// every address to: a connector that does not know the protocol declines,
// one that does makes an empty profile and says where the address ends.

#include <cstring>
#include <gtest/gtest.h>
#include <string>

#include "support/ORB_Core_Doubles.h"
#include "zot/Connector.h"

namespace {

// Knows the protocol "test" (any letter case is not its business).
class Test_Connector : public ZOT_Connector {
public:
  Test_Connector() : ZOT_Connector(0x54) {}
  int open(ZOT_ORB_Core *) override { return 0; }
  int close() override { return 0; }
  ZOT_Profile *create_profile(ZOT_InputCDR &) override { return nullptr; }
  int check_prefix(const char *text) override {
    return text != nullptr && std::strncmp(text, "test:", 5) == 0 ? 0 : -1;
  }
  char object_key_delimiter() const override { return '/'; }
  int made = 0;

protected:
  ZOT_Profile *make_profile() override {
    ++made;
    return new zot_test::Named_Profile("empty");
  }
};

struct Scan_Case {
  const char *address;
  size_t length; // of the address scanned
};

TEST(Connector, CorbalocScanEndsAnAddressAtTheFirstCommaOrSlash) {
  const Scan_Case cases[] = {
      {"test:h1:1,test:h2:2/key", std::strlen("test:h1:1")},
      {"test:h2:2/key", std::strlen("test:h2:2")},
      {"test:h1:1,test:h2:2", std::strlen("test:h1:1")},
      {"test:h1:1", std::strlen("test:h1:1")},
      {"test:/key", std::strlen("test:")},
      {"test:h/k,ey", std::strlen("test:h")},
  };
  for (const Scan_Case &c : cases) {
    Test_Connector connector;
    size_t length = 12345;
    ZOT_Profile *const profile = connector.corbaloc_scan(c.address, length);
    ASSERT_NE(profile, nullptr) << c.address;
    EXPECT_EQ(length, c.length) << c.address;
    profile->_decr_refcnt();
  }
}

TEST(Connector, CorbalocScanDeclinesAnotherProtocolWithoutMakingAProfile) {
  for (const char *address : {"iiop:h:1/key", "tes:h", "", "testing:h/k"}) {
    Test_Connector connector;
    size_t length = 7;
    EXPECT_EQ(connector.corbaloc_scan(address, length), nullptr) << address;
    EXPECT_EQ(length, 7u) << address;
    EXPECT_EQ(connector.made, 0) << address;
  }
}

} // namespace
