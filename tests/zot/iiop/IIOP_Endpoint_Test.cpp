// IIOP endpoints: equivalence, text form, copies, lazy resolution and hash,
// the chain walk, preferred interfaces against a given interface list, and
// the endpoint sequence's CDR form.

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/Broker_CDR.h"

#include "zot/iiop/IIOP_Endpoint.h"
#include "zot/cdr/InputCDR.h"
#include "zot/cdr/OutputCDR.h"

namespace {

using Addresses = ZOT_IIOP_Endpoint::Address_List;

// Another protocol's endpoint, never equivalent to an IIOP one.
class Other_Endpoint : public ZOT_Endpoint {
public:
  Other_Endpoint() : ZOT_Endpoint(7) {}
  // Answers true for every argument, so a false result when this endpoint is passed to an IIOP one
  // in EquivalenceTable can only come from the IIOP side's own check.
  bool is_equivalent(const ZOT_Endpoint *) override { return true; }
  ZOT_Endpoint *next() override { return next_; }
  int addr_to_string(char *, size_t) override { return -1; }
  ZOT_Endpoint *duplicate() override { return nullptr; }
  CORBA::ULong hash() override { return 1; }
  // A plain link that is not owned; the walk test points it at another stack object.
  ZOT_Endpoint *next_ = nullptr;
};

// What the profile decoder gives preferred_interfaces: a chain owner.
struct Profile_Double {
  // Takes ownership of the raw pointers handed to add_endpoint, and keeps call order so that the
  // copies can be compared index by index.
  std::vector<std::unique_ptr<ZOT_IIOP_Endpoint>> added;
  void add_endpoint(ZOT_IIOP_Endpoint *endpoint) {
    added.emplace_back(endpoint);
  }
};

// Each pair is asked in both directions, so the answer has to be symmetric. The two priorities
// always differ (-1 and 5), which shows that priority plays no part in equivalence.
TEST(IIOP_Endpoint, EquivalenceTable) {
  struct Row {
    const char *host_a;
    CORBA::UShort port_a;
    const char *host_b;
    CORBA::UShort port_b;
    bool equivalent;
  } const rows[] = {
      {"hosta", 2809, "hosta", 2809, true},
      {"hosta", 2809, "HOSTA", 2809, false}, // host text, case-sensitive
      {"hosta", 2809, "hosta", 2810, false},
      {"localhost", 2809, "127.0.0.1", 2809, false}, // never resolved
      {nullptr, 683, nullptr, 683, true},
      {nullptr, 683, "hosta", 683, false},
  };
  for (const Row &row : rows) {
    ZOT_IIOP_Endpoint a(row.host_a, row.port_a, -1);
    ZOT_IIOP_Endpoint b(row.host_b, row.port_b, 5);
    EXPECT_EQ(row.equivalent, a.is_equivalent(&b))
        << (row.host_a ? row.host_a : "null") << ':' << row.port_a << " vs "
        << (row.host_b ? row.host_b : "null") << ':' << row.port_b;
    EXPECT_EQ(row.equivalent, b.is_equivalent(&a));
  }
  ZOT_IIOP_Endpoint a("hosta", 2809, -1);
  Other_Endpoint other;
  EXPECT_FALSE(a.is_equivalent(&other));
  EXPECT_FALSE(a.is_equivalent(nullptr));
}

// The seven extra octets are the colon, up to five port digits and the terminating NUL. For
// "hosta" that is 5 + 7 = 12, exactly filled by the 11 characters of "hosta:65535" plus its NUL.
TEST(IIOP_Endpoint, AddrToStringNeedsHostLengthPlusSeven) {
  ZOT_IIOP_Endpoint e("hosta", 65535, -1);
  const size_t exact = std::strlen("hosta") + 7;
  // Filled with a marker so that a partial write by the failing call would show in the first
  // octet.
  std::vector<char> buffer(exact + 4, 'x');
  EXPECT_EQ(-1, e.addr_to_string(buffer.data(), exact - 1));
  EXPECT_EQ('x', buffer[0]) << "nothing written on failure";
  ASSERT_EQ(0, e.addr_to_string(buffer.data(), exact));
  EXPECT_STREQ("hosta:65535", buffer.data());
  // An endpoint without a host prints as empty host text, and its null host counts as length 0:
  // seven octets are needed and eight are given.
  ZOT_IIOP_Endpoint none;
  char small[8];
  ASSERT_EQ(0, none.addr_to_string(small, sizeof small));
  EXPECT_STREQ(":683", small);
}

TEST(IIOP_Endpoint, DefaultsCopiesAndAssignment) {
  ZOT_IIOP_Endpoint d;
  EXPECT_EQ(683, d.port());
  EXPECT_EQ(-1, d.priority());
  EXPECT_EQ(0U, d.tag());
  EXPECT_EQ(nullptr, d.host());
  EXPECT_TRUE(d.is_encodable());
  EXPECT_FALSE(d.is_preferred_network());

  ZOT_IIOP_Endpoint a("hosta", 2809, 3);
  ZOT_IIOP_Endpoint b("hostb", 2810, 9);
  // Links do not own their target: b is a stack object and is linked from two endpoints at once.
  a.next(&b);
  ZOT_IIOP_Endpoint target("hostc", 1, 7);
  target.next(&b);
  target = a;
  EXPECT_STREQ("hosta", target.host());
  // Compares the pointers, not the text. A shared host string would be released by two owners.
  EXPECT_NE(a.host(), target.host()) << "own copy of the host";
  EXPECT_EQ(2809, target.port());
  EXPECT_EQ(7, target.priority()) << "assignment keeps the priority";
  EXPECT_EQ(nullptr, target.next()) << "assignment drops next";
  // Self-assignment must not release the host before copying it, or the text read next would
  // already be gone.
  target = target;
  EXPECT_STREQ("hosta", target.host());

  // The caller owns the duplicate. Unlike assignment it carries the priority over (3), but like
  // assignment it leaves the chain behind, although a still links to b.
  std::unique_ptr<ZOT_Endpoint> copy(a.duplicate());
  ASSERT_NE(nullptr, copy);
  EXPECT_EQ(3, copy->priority());
  EXPECT_EQ(nullptr, copy->next());
  EXPECT_TRUE(copy->is_equivalent(&a));
}

TEST(IIOP_Endpoint, SetFromAddressDottedDecimal) {
  ZOT_IIOP_Endpoint e(QEL_INET_Addr(static_cast<uint16_t>(2809), 0x7F000001U),
                      1);
  EXPECT_STREQ("127.0.0.1", e.host());
  EXPECT_EQ(2809, e.port());
  // An address carries no priority, so the endpoint gets the same -1 as a default one.
  EXPECT_EQ(-1, e.priority());
}

// The hash is the IPv4 address as a number plus the port, here 2130706433 + 2809 = 2130709242. It
// needs the resolved address, so the first call to hash also does the lookup that object_addr then
// reports.
TEST(IIOP_Endpoint, HashIsTheResolvedAddressAndUnresolvableRetries) {
  ZOT_IIOP_Endpoint e("127.0.0.1", 2809, -1);
  EXPECT_EQ(0x7F000001U + 2809U, e.hash());
  EXPECT_EQ(AF_INET, e.object_addr().get_type());
  EXPECT_EQ(0x7F000001U, e.object_addr().get_ip_address());

  // The .invalid domain is reserved and never resolves. A failed lookup hashes to 0 and leaves the
  // address type at -1, which must not be remembered as a final answer.
  ZOT_IIOP_Endpoint bad("no-such-host.invalid", 2809, -1);
  EXPECT_EQ(0U, bad.hash());
  EXPECT_EQ(-1, bad.object_addr().get_type()) << "marked invalid";
  EXPECT_EQ(0U, bad.hash()) << "still unresolved, tried again";
  // Setting a new host is enough for the next hash to resolve it; no other reset is called.
  bad.host("127.0.0.2");
  EXPECT_EQ(0x7F000002U + 2809U, bad.hash()) << "a later call resolves";
}

// Four threads race to do the first, lazy resolution. Each one checks both the hash and the stored
// address, so a thread that sees a half-written address is counted in wrong.
TEST(IIOP_Endpoint, ConcurrentFirstHashesAgree) {
  ZOT_IIOP_Endpoint e("127.0.0.1", 4000, -1);
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      if (e.hash() != 0x7F000001U + 4000U ||
          e.object_addr().get_ip_address() != 0x7F000001U)
        ++wrong;
    });
  // The threads hold e and wrong by reference, so they must finish before the count is read and
  // before both go out of scope.
  for (std::thread &t : threads)
    t.join();
  EXPECT_EQ(0, wrong.load());
}

// A null second argument starts the walk and returns the endpoint itself; a non-null one moves on
// to the next in the chain. The loops therefore pass null once and &one afterwards.
TEST(IIOP_Endpoint, FilteredWalkVisitsTheChainInOrder) {
  ZOT_IIOP_Endpoint one("a", 1, -1), two("b", 2, -1), three("c", 3, -1);
  std::vector<ZOT_Endpoint *> seen;
  for (ZOT_Endpoint *e = one.next_filtered(nullptr, nullptr); e != nullptr;
       e = e->next_filtered(nullptr, &one))
    seen.push_back(e);
  // With no successor the walk yields the endpoint once and ends, rather than starting again at
  // the root.
  EXPECT_EQ(std::vector<ZOT_Endpoint *>{&one}, seen);
  one.next(&two);
  two.next(&three);
  seen.clear();
  for (ZOT_Endpoint *e = one.next_filtered(nullptr, nullptr); e != nullptr;
       e = e->next_filtered(nullptr, &one))
    seen.push_back(e);
  EXPECT_EQ((std::vector<ZOT_Endpoint *>{&one, &two, &three}), seen);
  // The base walk is the same.
  Other_Endpoint x, y;
  x.next_ = &y;
  EXPECT_EQ(&x, x.next_filtered(nullptr, nullptr));
  EXPECT_EQ(&y, x.next_filtered(nullptr, &x));
}

// The text is a comma-separated list of host pattern, '=' or ':', and local address pattern. The
// first matching address goes to the endpoint itself and each further one to a copy. Without
// enforcement a last copy with no preferred address is added as a fallback. So "*=192.168.1.*"
// matches .5 and .7: the endpoint takes .5, copies hold .7 and "", and the count is 2, or 1 when
// enforced.
TEST(IIOP_Endpoint, PreferredInterfacesTable) {
  const Addresses locals{"192.168.1.5", "10.0.0.1", "192.168.1.7"};
  struct Row {
    const char *text;
    const char *host;
    bool enforce;
    CORBA::ULong count;
    const char *main_preferred;
    std::vector<std::string> added; // preferred address of each copy
  } const rows[] = {
      {"*=192.168.1.5", "server", false, 1, "192.168.1.5", {""}},
      {"*=192.168.1.5", "server", true, 0, "192.168.1.5", {}},
      {"*=192.168.1.*", "server", false, 2, "192.168.1.5", {"192.168.1.7", ""}},
      {"*=192.168.1.*", "server", true, 1, "192.168.1.5", {"192.168.1.7"}},
      {"SERV*=10.*", "server", false, 1, "10.0.0.1", {""}}, // remote: any case
      {"server:10.0.0.1", "server", false, 1, "10.0.0.1", {""}},
      {"other=10.*,serv?r=192.168.1.7,*=192.168.1.7",
       "server",
       false,
       1,
       "192.168.1.7",
       {""}},                                     // each address once
      {"*=172.16.*", "server", false, 0, "", {}}, // no local matches
      {"no separator", "server", false, 0, "", {}},
      {"", "server", false, 0, "", {}},
  };
  for (const Row &row : rows) {
    ZOT_IIOP_Endpoint e(row.host, 2809, -1);
    // Starts out not encodable, so the check below shows that a match switches it on and that a
    // text without a match leaves it off.
    e.is_encodable(false);
    Profile_Double profile;
    EXPECT_EQ(row.count,
              e.preferred_interfaces(row.text, row.enforce, profile, locals))
        << row.text;
    EXPECT_STREQ(row.main_preferred, e.preferred_network()) << row.text;
    EXPECT_EQ(std::string(row.main_preferred) != "", e.is_encodable())
        << row.text;
    ASSERT_EQ(row.added.size(), profile.added.size()) << row.text;
    for (size_t i = 0; i < row.added.size(); ++i) {
      EXPECT_EQ(row.added[i], profile.added[i]->preferred_network())
          << row.text;
      EXPECT_TRUE(profile.added[i]->is_encodable());
      // The copies differ from e in their preferred address yet stay equivalent to it, so that
      // address is not compared.
      EXPECT_TRUE(profile.added[i]->is_equivalent(&e));
    }
  }
  // With no local interfaces nothing changes.
  ZOT_IIOP_Endpoint e("server", 2809, -1);
  Profile_Double profile;
  // The pattern would match everything and enforcement is off, yet not even the fallback copy is
  // added.
  EXPECT_EQ(0U, e.preferred_interfaces("*=*", false, profile, Addresses{}));
  EXPECT_TRUE(profile.added.empty());
}

// Reads the interfaces of the machine running the test, so it asserts only that the wildcard
// address is absent and loopback is present.
TEST(IIOP_Endpoint, LocalInterfacesAreDottedQuadsWithLoopback) {
  const Addresses locals = ZOT_IIOP_Endpoint::local_interfaces();
  bool loopback = false;
  for (const std::string &a : locals) {
    EXPECT_NE("0.0.0.0", a);
    loopback = loopback || a == "127.0.0.1";
  }
  EXPECT_TRUE(loopback);
  Addresses out;
  // This static form takes no interface list, so its result rests on the loopback address found
  // above.
  ZOT_IIOP_Endpoint::find_preferred_interfaces("h", "h=127.0.0.1", out);
  EXPECT_EQ(Addresses{"127.0.0.1"}, out);
}

TEST(IIOP_Endpoint_Sequence, RoundTripAndHostileCounts) {
  // The constructor argument sets only the capacity; the elements exist once length is set, each
  // with an empty host rather than a null one.
  ZOT::IIOPEndpointSequence seq(2);
  seq.length(2);
  EXPECT_STREQ("", seq[1].host.in());
  seq[0].host = "hosta";
  // The port travels as a signed 16-bit value: 40000 is stored as 40000 - 65536 = -25536, and a
  // reader has to cast it back to unsigned.
  seq[0].port = static_cast<CORBA::Short>(40000);
  seq[0].priority = 3;
  ZOT_OutputCDR out;
  ASSERT_TRUE(out << seq);
  const qel_test::Bytes bytes = qel_test::written(out);
  qel_test::Broker_Input in(bytes);
  ZOT::IIOPEndpointSequence back;
  ASSERT_TRUE(in.cdr() >> back);
  ASSERT_EQ(2U, back.length());
  EXPECT_STREQ("hosta", back[0].host.in());
  EXPECT_EQ(static_cast<CORBA::Short>(40000), back[0].port);
  EXPECT_GT(0, back[0].port) << "ports above 32767 read back negative";
  EXPECT_STREQ("", back[1].host.in());

  // A count of 1000 with 12 octets left is refused before allocating.
  qel_test::Bytes hostile = {0, 0, 0, 0};
  const CORBA::ULong count = 1000;
  std::memcpy(hostile.data(), &count, 4);
  hostile.resize(4 + 12, 0);
  qel_test::Broker_Input short_in(hostile);
  ZOT::IIOPEndpointSequence refused;
  EXPECT_FALSE(short_in.cdr() >> refused);
  EXPECT_EQ(0U, refused.length());

  // A cut inside an element fails the whole sequence.
  for (size_t cut = 5; cut < bytes.size(); cut += 3) {
    // Cuts start at 5, one octet past the 4-octet count, so the count of 2 is always read whole
    // and the failure comes from an element. They stop short of the full size, so no cut is
    // complete.
    qel_test::Broker_Input cut_in(
        qel_test::Bytes(bytes.begin(), bytes.begin() + cut));
    ZOT::IIOPEndpointSequence partial;
    EXPECT_FALSE(cut_in.cdr() >> partial) << cut;
  }
}

} // namespace
