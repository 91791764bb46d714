// The IIOP profile: its body byte for byte, versions with and without
// components, the endpoints beyond the first in the endpoint-list and
// alternate-address components, the URL forms both ways, the endpoint
// chain's edits, equivalence and hashing.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/Broker_CDR.h"
#include "support/Log_Capture.h"
#include "support/Expect_Raises.h"
#include "support/ORB_Core_Doubles.h"
#include "support/Profile_Doubles.h"
#include "support/Reference_CDR.h"
#include "zot/iiop/IIOP_Endpoints.h"
#include "zot/iiop/IIOP_Profile.h"
#include "zot/orb/ORB_Core_Auto_Ptr.h"
#include "zot/cdr/OutputCDR.h"

namespace {

using qel_test::Bytes;
using zot_test::expect_raises;
using zot_test::key_of;

// The same minor code is expected with INV_OBJREF and with BAD_PARAM in UrlForms, so only the
// exception type tells the two groups of refused texts apart.
const CORBA::ULong inv_objref_minor = 0x5A4F0011;

// Drops a profile's reference at the end of a scope.
struct Held {
  // Takes over the reference that a new profile starts with and adds none, so the single decrement
  // in the destructor balances it even when an ASSERT leaves the test early.
  explicit Held(ZOT_IIOP_Profile *p) : profile(p) {}
  ~Held() { profile->_decr_refcnt(); }
  ZOT_IIOP_Profile *operator->() const { return profile; }
  ZOT_IIOP_Profile *profile;
};

class IIOP_Profiles : public ::testing::Test {
protected:
  // The core is a fixture member and so outlives the profiles, which are locals of the test
  // bodies.
  IIOP_Profiles() : core_(zot_test::make_core("iiop-profiles")) {}

  // Gives the caller one reference, which the tests hand to Held. The address argument is left
  // empty, so the endpoint is known by its host text and port alone.
  ZOT_IIOP_Profile *make(const char *host, CORBA::UShort port,
                         const std::string &key, CORBA::Octet minor) {
    return new ZOT_IIOP_Profile(host, port, key_of(key), QEL_INET_Addr(),
                                ZOT_GIOP_Message_Version(1, minor),
                                core_.get());
  }
  // The tagged profile `p` writes.
  static Bytes encoded(const ZOT_Profile &p) {
    // encode reports success as 1, whereas encode_endpoints and encode_alternate_endpoints report
    // it as 0.
    ZOT_OutputCDR out;
    EXPECT_EQ(1, p.encode(out));
    return qel_test::written(out);
  }
  // A profile decoded from the tagged profile in `bytes`.
  ZOT_Profile *decoded(const Bytes &bytes) {
    qel_test::Broker_Input in(bytes, QEL_CDR::BYTE_ORDER_NATIVE, core_.get());
    return zot_test::read_tag0_or_unknown(core_.get(), in.cdr());
  }
  // Writes each endpoint as host:port/priority in chain order, so one comparison covers order,
  // content and the absence of extra endpoints. The host must not be null, since a std::string is
  // built from it.
  static std::vector<std::string> chain(ZOT_Profile &p) {
    std::vector<std::string> out;
    for (ZOT_Endpoint *ep = p.endpoint(); ep != nullptr; ep = ep->next()) {
      auto *const iiop = static_cast<ZOT_IIOP_Endpoint *>(ep);
      out.push_back(std::string(iiop->host()) + ":" +
                    std::to_string(iiop->port()) + "/" +
                    std::to_string(iiop->priority()));
    }
    return out;
  }

  ZOT_ORB_Core_Auto_Ptr core_;
};

TEST_F(IIOP_Profiles, AVersion12BodyByteForByte) {
  Held p(make("127.0.0.1", 0x1234, "KEY", 2));
  p->tagged_components().set_orb_type(0x5A4F0000); // as the acceptor adds
  // The body is built in a stream of its own because it is an encapsulation: alignment counts from
  // its first octet, not from the start of the tagged profile.
  qel_test::Reference_CDR body(false);
  const unsigned char head[] = {1, 1, 2};
  for (unsigned char octet : head)
    body.element(&octet, 1);
  body.string("127.0.0.1").ushort(0x1234).ulong(3);
  for (char c : std::string("KEY"))
    body.element(&c, 1);
  // The key ends at 26, one pad octet follows, and the count, tag and length sit at 28, 32 and 36.
  // The data fills 40-47: an order octet, three pads and the value. As 40 is a multiple of 8,
  // alignment inside the component agrees with that of the body.
  body.ulong(1).ulong(0).ulong(8); // one component: TAG_ORB_TYPE, 8 octets
  const unsigned char order = 1;
  body.element(&order, 1).ulong(0x5A4F0000);

  const Bytes expected_body = body.bytes();
  // The offsets the wire fixes: version at 1-2, host length at 4, host at
  // 8-17, port at 18, key length at 20.
  ASSERT_EQ(10u, expected_body[4]);
  // Checks the expected bytes themselves first, so a mistake in the reference writer is not taken
  // for one in the profile. At 18 the low octet of 0x1234 comes first, as order octet 1 marks
  // little-endian.
  ASSERT_EQ('1', expected_body[8]);
  ASSERT_EQ(0x34u, expected_body[18]);
  ASSERT_EQ(3u, expected_body[20]);

  qel_test::Reference_CDR tagged(false);
  tagged.ulong(0).ulong(static_cast<uint32_t>(expected_body.size()));
  Bytes expected = tagged.bytes();
  expected.insert(expected.end(), expected_body.begin(), expected_body.end());
  EXPECT_EQ(expected, encoded(*p.profile));
  // This form holds the body only, without the tag and length that encode puts in front. The
  // profile keeps it, so the second call returns the same pointer and the test frees nothing.
  const IOP::TaggedProfile *const built = p->create_tagged_profile();
  ASSERT_NE(nullptr, built);
  EXPECT_EQ(expected_body, qel_test::bytes_of(built->profile_data));
  EXPECT_EQ(built, p->create_tagged_profile()); // built once
}

// Bodies beyond the first 512-octet block and the copy threshold travel
// whole: written, read back, written again the same.
TEST_F(IIOP_Profiles, ALargeBodyTravelsWhole) {
  Held p(make("127.0.0.1", 9, std::string(3000, 'k'), 2));
  IOP::TaggedComponent big;
  big.tag = 77;
  big.component_data = qel_test::octet_seq(Bytes(900, 0xA5));
  p->tagged_components().set_component(big);
  const Bytes bytes = encoded(*p.profile);
  // The key's 3000 octets and the component's 900 already make 3900, so a shorter result means
  // that one of them was cut.
  ASSERT_GT(bytes.size(), 3900u);
  const IOP::TaggedProfile *const built = p->create_tagged_profile();
  ASSERT_NE(nullptr, built);
  // Skips the tag and the length, 4 octets each, to leave the body.
  EXPECT_EQ(Bytes(bytes.begin() + 8, bytes.end()),
            qel_test::bytes_of(built->profile_data));
  ZOT_Profile *const back = decoded(bytes);
  ASSERT_NE(nullptr, back);
  EXPECT_EQ(3000u, back->object_key().length());
  // Writing the decoded profile again gives the same bytes, so the component with tag 77 is
  // carried through unchanged too.
  EXPECT_EQ(bytes, encoded(*back));
  back->_decr_refcnt();
}

TEST_F(IIOP_Profiles, Version10BodiesEndAfterTheKey) {
  Held p(make("h", 683, "K", 0));
  // The profile takes ownership of the added endpoint. A 1.0 body has no place for components, so
  // encode_endpoints succeeds and yet nothing of this endpoint reaches the wire.
  p->add_endpoint(new ZOT_IIOP_Endpoint("second", 2, -1));
  ASSERT_EQ(0, p->encode_endpoints());
  const Bytes bytes = encoded(*p.profile);
  // tag, length, order, 1.0, pad, "h" (2 + NUL), port, key "K"
  qel_test::Reference_CDR body(false);
  const unsigned char head[] = {1, 1, 0};
  for (unsigned char octet : head)
    body.element(&octet, 1);
  // The body is 17 octets: three of head, a pad, the host length at 4, "h" and its NUL at 8, the
  // port at 10, the key length at 12 and the key at 16. An exact match rules out even an empty
  // component count after the key.
  body.string("h").ushort(683).ulong(1);
  const char k = 'K';
  body.element(&k, 1);
  EXPECT_EQ(body.bytes(), Bytes(bytes.begin() + 8, bytes.end()));
}

TEST_F(IIOP_Profiles, VersionsAcceptedAndRefused) {
  struct Case {
    CORBA::Octet major, minor;
    bool accepted, has_components;
  };
  // Major 1 with minors 0 to 2 is accepted. The refused cases step just past that range on each
  // side: minor 3, major 2 and major 0.
  for (const Case &c : {Case{1, 0, true, false}, Case{1, 1, true, true},
                        Case{1, 2, true, true}, Case{1, 3, false, false},
                        Case{2, 0, false, false}, Case{0, 9, false, false}}) {
    SCOPED_TRACE(std::to_string(c.major) + "." + std::to_string(c.minor));
    qel_test::Reference_CDR body(false);
    const unsigned char head[] = {1, c.major, c.minor};
    for (unsigned char octet : head)
      body.element(&octet, 1);
    body.string("h").ushort(1).ulong(0);
    // From 1.1 on the body continues with the component list, here one component with tag 99 and a
    // single octet.
    if (c.has_components)
      body.ulong(1).ulong(99).ulong(1).element(&c.major, 1);
    qel_test::Reference_CDR tagged(false);
    tagged.ulong(0).ulong(static_cast<uint32_t>(body.bytes().size()));
    Bytes bytes = tagged.bytes();
    bytes.insert(bytes.end(), body.bytes().begin(), body.bytes().end());
    ZOT_Profile *const p = decoded(bytes);
    EXPECT_EQ(c.accepted, p != nullptr);
    if (p == nullptr)
      continue;
    EXPECT_EQ(c.minor, p->version().minor_version());
    EXPECT_EQ(c.has_components ? 1u : 0u,
              p->tagged_components().components().length());
    // A byte-exact copy shows that the profile writes the version it read, not a newer one, and
    // keeps a component whose tag it has no special use for.
    EXPECT_EQ(bytes, encoded(*p));
    p->_decr_refcnt();
  }
}

TEST_F(IIOP_Profiles, OctetsAfterTheBodyAreIgnoredWithADebugLine) {
  qel_test::Reference_CDR body(false);
  const unsigned char head[] = {1, 1, 0};
  for (unsigned char octet : head)
    body.element(&octet, 1);
  // The key length ends at octet 15 and the extra value takes 16-19, so the body is 20 octets. The
  // order octet is read before the rest is counted, which gives the 19 in the message, of which 4
  // are left.
  body.string("h").ushort(1).ulong(0).ulong(0xDEADBEEF);
  qel_test::Reference_CDR tagged(false);
  tagged.ulong(0).ulong(static_cast<uint32_t>(body.bytes().size()));
  Bytes bytes = tagged.bytes();
  bytes.insert(bytes.end(), body.bytes().begin(), body.bytes().end());

  qel_test::Quiet_Log log;
  // Lets all priorities through for the process, or the debug line could be masked before it
  // reaches the capture.
  log.state.logger()->priority_mask(~0UL, QEL_Log_Msg::PER_PROCESS);
  const unsigned int level = ZOT_debug_level;
  ZOT_debug_level = 1;
  ZOT_Profile *const p = decoded(bytes);
  // The level is a global, and it is restored before the ASSERT because a failing ASSERT returns
  // at once and would leave it raised for later tests.
  ZOT_debug_level = level;
  ASSERT_NE(nullptr, p);
  p->_decr_refcnt();
  // 20 octets after the byte-order octet, 4 of them left over.
  EXPECT_NE(std::string::npos,
            log.text().find("4 bytes out of 19 left after profile data"))
      << log.text();
}

// Endpoints beyond the first: published only when encodable, read back in
// the order the list form gives them.
TEST_F(IIOP_Profiles, TheEndpointListPublishesEncodableEndpointsInOrder) {
  Held p(make("A", 1, "K", 2));
  auto *const b = new ZOT_IIOP_Endpoint("B", 2, 7);
  auto *const hidden = new ZOT_IIOP_Endpoint("hidden", 9, 0);
  // An endpoint that is not encodable stays in the local chain but is left out when the list is
  // built, so the flag has to be set before encode_endpoints.
  hidden->is_encodable(false);
  auto *const c = new ZOT_IIOP_Endpoint("C", 3, 8);
  p->add_endpoint(b);
  p->add_endpoint(hidden);
  p->add_endpoint(c);
  p->endpoint()->priority(5);
  // Builds the component from the chain as it stands now, so the endpoints and the main priority
  // are set beforehand.
  ASSERT_EQ(0, p->encode_endpoints());

  IOP::TaggedComponent list;
  list.tag = ZOT::TAG_ENDPOINTS;
  ASSERT_EQ(1, p->tagged_components().get_component(list));
  qel_test::Broker_Input in(qel_test::bytes_of(list.component_data));
  // The component data is an encapsulation, so its byte-order octet has to be read before the
  // sequence.
  CORBA::Octet order = 0;
  ZOT::IIOPEndpointSequence entries;
  ASSERT_TRUE(in.cdr() >> order && in.cdr() >> entries);
  ASSERT_EQ(3u, entries.length()); // no entry for the hidden one
  EXPECT_STREQ("A", entries[0].host.in());
  EXPECT_EQ(5, entries[0].priority);
  EXPECT_STREQ("B", entries[1].host.in());
  EXPECT_STREQ("C", entries[2].host.in());

  // The body has no field for a priority, so the 5 that A reads back with comes from entry 0 of
  // the list. The further entries come back in reverse: B and C at 1 and 2 are chained as C, then
  // B.
  ZOT_Profile *const back = decoded(encoded(*p.profile));
  ASSERT_NE(nullptr, back);
  // A, B, C read back as A, C, B.
  EXPECT_EQ(std::vector<std::string>({"A:1/5", "C:3/8", "B:2/7"}),
            chain(*back));
  // Entry 0 describes the main endpoint and updates it instead of adding a second A, so three
  // entries give three endpoints.
  EXPECT_EQ(3u, back->endpoint_count());
  back->_decr_refcnt();
}

TEST_F(IIOP_Profiles, AnEmptyEndpointListLeavesTheMainEndpoint) {
  Held p(make("main", 1, "K", 2));
  ZOT_OutputCDR out;
  // The byte-order octet goes first, as in a list written by encode_endpoints. With no entry 0 to
  // supply a priority, the main endpoint keeps -1.
  ASSERT_TRUE(out << static_cast<CORBA::Octet>(out.byte_order()) &&
              out << ZOT::IIOPEndpointSequence());
  p->set_tagged_components(out);
  ZOT_Profile *const back = decoded(encoded(*p.profile));
  ASSERT_NE(nullptr, back);
  EXPECT_EQ(std::vector<std::string>({"main:1/-1"}), chain(*back));
  back->_decr_refcnt();
}

TEST_F(IIOP_Profiles, AlternateAddressesOnePerFurtherEncodableEndpoint) {
  // A lone endpoint is already in the body, so success here means that no component is written at
  // all.
  Held single(make("A", 1, "K", 2));
  ASSERT_EQ(0, single->encode_alternate_endpoints());
  EXPECT_EQ(0u, single->tagged_components().components().length());

  Held p(make("A", 1, "K", 2));
  p->add_endpoint(new ZOT_IIOP_Endpoint("B", 2, -1));
  auto *const hidden = new ZOT_IIOP_Endpoint("hidden", 9, -1);
  hidden->is_encodable(false);
  p->add_endpoint(hidden);
  p->add_endpoint(new ZOT_IIOP_Endpoint("C", 3, -1));
  ASSERT_EQ(0, p->encode_alternate_endpoints());
  const IOP::MultipleComponentProfile &all =
      p->tagged_components().components();
  // Four endpoints give two components: A is in the body and the hidden one is skipped.
  ASSERT_EQ(2u, all.length());
  EXPECT_EQ(3u, all[0].tag);
  EXPECT_EQ(3u, all[1].tag);

  // Only the alternate-address form was encoded, so B and C must come from it. Here they keep
  // their order, unlike the endpoint-list form, which reverses them.
  ZOT_Profile *const back = decoded(encoded(*p.profile));
  ASSERT_NE(nullptr, back);
  EXPECT_EQ(std::vector<std::string>({"A:1/-1", "B:2/-1", "C:3/-1"}),
            chain(*back));
  back->_decr_refcnt();
}

TEST_F(IIOP_Profiles, MalformedEndpointComponentsFailTheDecode) {
  for (IOP::ComponentId tag : {ZOT::TAG_ENDPOINTS, 3u}) {
    SCOPED_TRACE(tag);
    Held p(make("A", 1, "K", 2));
    IOP::TaggedComponent bad;
    bad.tag = tag;
    // An order octet and three pads are followed by only two of the four octets of the next
    // number, so reading it runs out of data: the entry count in the list form, the host length in
    // the alternate form.
    bad.component_data = qel_test::octet_seq({1, 0, 0, 0, 0xFF, 0xFF});
    p->tagged_components().set_component(bad);
    EXPECT_EQ(nullptr, decoded(encoded(*p.profile)));
  }
}

TEST_F(IIOP_Profiles, UrlForms) {
  struct Case {
    const char *text;
    const char *host;
    CORBA::UShort port;
    const char *key;
    CORBA::Octet minor;
  };
  // No colon gives port 683, while a colon with nothing after it gives 2809. Without a version
  // prefix the minor is 0. A colon after the slash belongs to the key. Escapes are decoded once
  // the key is split off, so "a%2fb" becomes the three octets "a/b".
  for (const Case &c : {
           Case{"host/key", "host", 683, "key", 0},
           Case{"host:/key", "host", 2809, "key", 0},
           Case{"host:2810/key", "host", 2810, "key", 0},
           Case{"host:65535/key", "host", 65535, "key", 0},
           Case{"host/k:ey", "host", 683, "k:ey", 0},
           Case{"1.1@h:9/k", "h", 9, "k", 1},
           Case{"1.2@h:9/a%2fb", "h", 9, "a/b", 2},
       }) {
    SCOPED_TRACE(c.text);
    Held p(new ZOT_IIOP_Profile(core_.get()));
    p->parse_string(c.text);
    EXPECT_STREQ(c.host, p->head().host());
    EXPECT_EQ(c.port, p->head().port());
    EXPECT_EQ(key_of(c.key).length(), p->object_key().length());
    // Key octets carry no terminating NUL, so the string is built from the buffer and its length.
    EXPECT_EQ(std::string(c.key), std::string(reinterpret_cast<const char *>(
                                                  p->object_key().get_buffer()),
                                              p->object_key().length()));
    EXPECT_EQ(c.minor, p->version().minor_version());
  }
  // These raise INV_OBJREF: no host, no slash before a key, a well-formed version that is not
  // supported, or a port word that names no service.
  for (const char *bad : {"", ":9/key", "/key", "host", "1.3@h/k", "2.0@h/k",
                          "host:no-such-service-xyz/key"}) {
    SCOPED_TRACE(bad);
    Held p(new ZOT_IIOP_Profile(core_.get()));
    expect_raises<CORBA::INV_OBJREF>(inv_objref_minor,
                                     [&] { p->parse_string(bad); });
  }
  // A port no endpoint can have, or a version that is not one, is never
  // read as another port or as part of the host.
  for (const char *bad : {"host:65536/key", "host:99999/key", "1.@h:9/k",
                          "@h:9/k", "x.2@h:9/k", "1.2.3@h:9/k"}) {
    // Cut to 16 bits, 65536 would turn into port 0 and 99999 into 34463, so the range has to be
    // checked before the number is narrowed.
    SCOPED_TRACE(bad);
    Held p(new ZOT_IIOP_Profile(core_.get()));
    expect_raises<CORBA::BAD_PARAM>(inv_objref_minor,
                                    [&] { p->parse_string(bad); });
  }
}

TEST_F(IIOP_Profiles, ToStringListsEveryEndpoint) {
  // The version is repeated in front of each endpoint but the key comes once, at the end, with its
  // space escaped as %20.
  Held p(make("one", 2809, "a b", 2));
  p->add_endpoint(new ZOT_IIOP_Endpoint("two", 65535, -1));
  CORBA::String_var url(p->to_string());
  EXPECT_STREQ("corbaloc:iiop:1.2@one:2809,iiop:1.2@two:65535/a%20b", url.in());
}

TEST_F(IIOP_Profiles, RemovingEndpoints) {
  Held p(make("A", 1, "K", 2));
  auto *const b = new ZOT_IIOP_Endpoint("B", 2, -1);
  auto *const c = new ZOT_IIOP_Endpoint("C", 3, -1);
  p->add_endpoint(b);
  p->add_endpoint(c);
  ZOT_IIOP_Endpoint stranger("X", 4, -1);
  // The stranger is a stack object that was never added, so the call must neither unlink nor
  // delete anything.
  p->remove_endpoint(&stranger); // not in the chain
  EXPECT_EQ(3u, p->endpoint_count());
  p->remove_endpoint(c); // the tail
  EXPECT_EQ(std::vector<std::string>({"A:1/-1", "B:2/-1"}), chain(*p.profile));
  // Checks that removing the tail moved the end of the chain back to B. Had it stayed at C, D
  // would hang from a removed endpoint and be missing from the walk.
  p->add_endpoint(new ZOT_IIOP_Endpoint("D", 5, -1)); // appended after B
  // Removing the first endpoint makes its successor B the new first one. The count goes from 3 to
  // 2, back to 3 with D, and to 2 again.
  p->remove_endpoint(static_cast<ZOT_IIOP_Endpoint *>(p->endpoint()));
  EXPECT_EQ(std::vector<std::string>({"B:2/-1", "D:5/-1"}), chain(*p.profile));
  EXPECT_EQ(2u, p->endpoint_count());

  Held one(make("A", 1, "K", 2));
  one->remove_endpoint(static_cast<ZOT_IIOP_Endpoint *>(one->endpoint()));
  EXPECT_EQ(0u, one->endpoint_count());
}

TEST_F(IIOP_Profiles, EquivalenceAndHash) {
  // Each of the other profiles differs from a in one respect only, port, key or version, so each
  // false answer proves that this one part is compared.
  Held a(make("127.0.0.1", 1, "K", 2));
  Held same(make("127.0.0.1", 1, "K", 2));
  Held other_port(make("127.0.0.1", 2, "K", 2));
  Held other_key(make("127.0.0.1", 1, "L", 2));
  Held other_version(make("127.0.0.1", 1, "K", 1));
  EXPECT_TRUE(a->is_equivalent(same.profile));
  EXPECT_FALSE(a->is_equivalent(other_port.profile));
  EXPECT_FALSE(a->is_equivalent(other_key.profile));
  EXPECT_FALSE(a->is_equivalent(other_version.profile));
  EXPECT_FALSE(a->is_equivalent(nullptr));
  EXPECT_EQ(a->hash(1000), same->hash(1000));
  // A hash is below the given maximum, so a maximum of 1 leaves only 0.
  EXPECT_EQ(0u, a->hash(1));
  EXPECT_EQ(0u, a->hash(0)); // no division by zero

  // A key shorter than 4 octets adds none of its octets.
  Held short_key(make("127.0.0.1", 1, "KEY", 2));
  Held other_short(make("127.0.0.1", 1, "XYZ", 2));
  EXPECT_EQ(short_key->hash(100000), other_short->hash(100000));
  Held long_key(make("127.0.0.1", 1, "KEYS", 2));
  Held other_long(make("127.0.0.1", 1, "KXYZ", 2));
  // Both keys have four octets and share the first one, so the difference has to come from the
  // octets after it.
  EXPECT_NE(long_key->hash(100000), other_long->hash(100000));
}

} // namespace
