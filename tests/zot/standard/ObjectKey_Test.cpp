// Object keys: the printable form both ways (escapes cut short or not
// hexadecimal are refused without reading past the text), the ordering,
// and the two CDR readers (sharing the received buffer when allowed,
// refusing counts larger than the data).

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "qel/Service_Gestalt.h"
#include "support/Broker_CDR.h"
#include "zot/types/CORBA_String.h"
#include "zot/cdr/InputCDR.h"
#include "zot/orb/ORB_Core.h"
#include "zot/standard/ObjectKey.h"
#include "zot/orb/ObjectKey_Table.h"
#include "zot/cdr/OutputCDR.h"
#include "zot/types/SystemException.h"

namespace {

using qel_test::Bytes;

ZOT::ObjectKey key_of(const Bytes &octets) {
  return ZOT::ObjectKey(qel_test::octet_seq(octets));
}

Bytes octets_of(const ZOT::ObjectKey::BASE &k) {
  return qel_test::bytes_of(k);
}

std::string printed(const Bytes &octets) {
  char *text = nullptr;
  ZOT::ObjectKey::encode_sequence_to_string(text, key_of(octets));
  const std::string s(text);
  CORBA::string_free(text);
  return s;
}

// Decodes text that ends exactly where its heap block ends.
Bytes decoded(const std::string &text) {
  std::unique_ptr<char[]> exact(new char[text.size() + 1]);
  std::memcpy(exact.get(), text.c_str(), text.size() + 1);
  ZOT::ObjectKey k;
  ZOT::ObjectKey::decode_string_to_sequence(k, exact.get());
  return octets_of(k);
}

TEST(ObjectKey, PrintableFormBothWays) {
  struct Case {
    Bytes octets;
    std::string written;
    std::vector<std::string> read;
  };
  const Case cases[] = {
      {{0x41, 0x00, 0x7E}, "A%00~", {"A%00~", "A\\00~"}},
      {{0x2F, 0x20}, "/%20", {"/%20"}},
      {{0x41, 0x42, 0x63}, "ABc", {"%41%42c", "ABc"}},
      {{0x4A}, "J", {"%4a", "%4A", "J"}},
      {{0xFF}, "%ff", {"%ff", "%FF"}},
      {{0x25, 0x5C, 0x80}, "%25%5c%80", {"%25%5c%80", "\\25\\5C%80"}},
      {{}, "", {""}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.written);
    EXPECT_EQ(c.written, printed(c.octets));
    for (const std::string &text : c.read)
      EXPECT_EQ(c.octets, decoded(text)) << text;
  }
  ZOT::ObjectKey k = key_of({1, 2});
  ZOT::ObjectKey::decode_string_to_sequence(k, nullptr);
  EXPECT_EQ(0u, k.length());
}

TEST(ObjectKey, EveryOctetValueIsLegalOrEscaped) {
  const std::string legal_marks = "!$&'()*+,-./:;=?@_~";
  Bytes all;
  for (int c = 0; c < 256; ++c) {
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                       (c >= '0' && c <= '9');
    const bool mark =
        c != 0 && legal_marks.find(static_cast<char>(c)) != std::string::npos;
    EXPECT_EQ(alnum || mark,
              ZOT::ObjectKey::is_legal(static_cast<CORBA::Octet>(c)))
        << c;
    all.push_back(static_cast<uint8_t>(c));
  }
  EXPECT_EQ(all, decoded(printed(all)));
}

TEST(ObjectKey, BadEscapesAreRefusedWithoutReadingPastTheText) {
  for (const char *text :
       {"A%", "A%4", "A\\", "A\\4", "%", "%G0", "%0G", "%g1", "ab%%"}) {
    SCOPED_TRACE(text);
    try {
      decoded(text);
      FAIL() << "accepted";
    } catch (const CORBA::INV_OBJREF &e) {
      EXPECT_EQ(0x5A4F0011u, e.minor());
      EXPECT_EQ(CORBA::COMPLETED_NO, e.completed());
    }
  }
}

TEST(ObjectKey, ShorterKeysOrderFirstThenByOctets) {
  ZOT::Less_Than_ObjectKey less;
  const ZOT::ObjectKey ff = key_of({0xFF}), zeros = key_of({0, 0});
  EXPECT_TRUE(less(ff, zeros));
  EXPECT_FALSE(less(zeros, ff));
  const ZOT::ObjectKey a = key_of({1, 2}), b = key_of({1, 3});
  EXPECT_TRUE(less(a, b));
  EXPECT_FALSE(less(b, a));
  EXPECT_FALSE(less(a, key_of({1, 2})));
  EXPECT_FALSE(less(ZOT::ObjectKey(), ZOT::ObjectKey()));
  EXPECT_TRUE(less(ZOT::ObjectKey(), a));
}

TEST(ObjectKey, CdrFormIsTheCountAndTheOctets) {
  ZOT_OutputCDR out;
  EXPECT_TRUE(out << CORBA::Octet(9)); // the count aligns to 4
  ASSERT_TRUE(out << key_of({'k', 'e', 'y'}));
  ASSERT_TRUE(out << ZOT::ObjectKey());
  const Bytes expected = {9, 0, 0, 0, 3, 0, 0, 0, 'k', 'e', 'y', 0, 0, 0, 0, 0};
  EXPECT_EQ(expected, qel_test::written(out));

  qel_test::Broker_Input in(expected);
  EXPECT_TRUE(in.cdr().skip_octet());
  ZOT::ObjectKey k, empty = key_of({1});
  ASSERT_TRUE(in.cdr() >> k);
  ASSERT_TRUE(in.cdr() >> empty);
  EXPECT_EQ(Bytes({'k', 'e', 'y'}), octets_of(k));
  EXPECT_EQ(0u, empty.length());
}

// A key the connection's strategy refuses is not written, and the
// insertion says so (it used to report the good bit, still true).
TEST(ObjectKey, AStrategyRefusalFailsTheInsertion) {
  qel_test::Recording_Fragmentation_Strategy refuse(-1);
  std::unique_ptr<ZOT_OutputCDR> out(qel_test::fragmenting_stream(refuse));
  EXPECT_FALSE(*out << key_of({'k', 'e', 'y'}));
  EXPECT_EQ(0u, out->total_length());
  EXPECT_EQ(1u, refuse.offers.size());
}

TEST(ObjectKey, CountsBeyondTheDataLeaveTheKeyAlone) {
  // A count of 100 with 10 octets after it.
  Bytes octets = {100, 0, 0, 0};
  octets.resize(14, 'x');
  qel_test::Broker_Input in(octets);
  ZOT::ObjectKey k = key_of({1, 2, 3});
  EXPECT_FALSE(in.cdr() >> k);
  EXPECT_EQ(Bytes({1, 2, 3}), octets_of(k));
  qel_test::Broker_Input again(octets);
  EXPECT_FALSE(ZOT::ObjectKey::demarshal_key(k, again.cdr()));
  EXPECT_EQ(Bytes({1, 2, 3}), octets_of(k));
}

TEST(ObjectKey, ReadersShareTheReceivedBufferWhenAllowed) {
  ZOT_OutputCDR out;
  EXPECT_TRUE(out << key_of({'s', 'h', 'a', 'r', 'e', 'd'}));
  ZOT_ORB_Core core("keys", new QEL_Service_Gestalt);
  // A stream over its own block (not DONT_DELETE).
  ZOT_InputCDR owned(out.begin(), QEL_CDR::BYTE_ORDER_NATIVE, 1, 2, nullptr,
                     &core);
  const char *const at = owned.rd_ptr() + 4;
  ZOT::ObjectKey k;
  ASSERT_TRUE(owned >> k);
  EXPECT_EQ(reinterpret_cast<const CORBA::Octet *>(at), k.get_buffer());
  EXPECT_NE(nullptr, k.mb());

  // Without an ORB core, operator>> copies; demarshal_key shares anyway.
  ZOT_InputCDR no_core(out.begin());
  ZOT::ObjectKey copied, shared;
  ASSERT_TRUE(no_core >> copied);
  EXPECT_EQ(nullptr, copied.mb());
  ZOT_InputCDR again(out.begin());
  ASSERT_TRUE(ZOT::ObjectKey::demarshal_key(shared, again));
  EXPECT_NE(nullptr, shared.mb());
  EXPECT_EQ(octets_of(k), octets_of(shared));

  // The caller's buffer (not the stream's to share) is always copied.
  const Bytes octets = qel_test::written(out);
  qel_test::Broker_Input borrowed(octets, QEL_CDR::BYTE_ORDER_NATIVE, &core);
  ZOT::ObjectKey private_copy;
  ASSERT_TRUE(ZOT::ObjectKey::demarshal_key(private_copy, borrowed.cdr()));
  EXPECT_EQ(nullptr, private_copy.mb());
  EXPECT_EQ(Bytes({'s', 'h', 'a', 'r', 'e', 'd'}), octets_of(private_copy));
  // A shared key goes back out without losing its octets.
  ZOT_OutputCDR again_out;
  ASSERT_TRUE(again_out << shared);
  EXPECT_EQ(octets, qel_test::written(again_out));
}

} // namespace
