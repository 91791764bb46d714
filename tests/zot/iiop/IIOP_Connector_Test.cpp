// The IIOP connector's answers about texts and endpoints, and the local
// port range of its connects.

#include <gtest/gtest.h>

#include "zot/iiop/IIOP_Connector.h"

namespace {

struct Prefix_Case {
  const char *text;
  int result;
};

TEST(IIOP_Connector, KnowsIiopAndIioplocInAnyCaseAndAnEmptyProtocol) {
  const Prefix_Case cases[] = {
      {"iiop:h:1/k", 0},  {"IIOP:h", 0},   {"IiOpLoC:h", 0}, {"iioploc:h", 0},
      {":h:1/k", 0},      {"iiops:h", -1}, {"iio:h", -1},    {"iioplocx:h", -1},
      {"http://h/k", -1}, {"iiop", -1},    {"", -1},         {nullptr, -1},
  };
  ZOT_IIOP_Connector connector;
  for (const Prefix_Case &c : cases)
    EXPECT_EQ(connector.check_prefix(c.text), c.result)
        << (c.text != nullptr ? c.text : "(null)");
  EXPECT_EQ(connector.object_key_delimiter(), '/');
  EXPECT_TRUE(connector.supports_parallel_connects());
  EXPECT_EQ(connector.tag(), 0u);
}

} // namespace
