// A sequence<wchar> on the wire. From GIOP 1.2 on, every wide character
// carries its own length octet, in a sequence as everywhere else (only a
// wstring's characters go without one): omniORB and every other peer read
// and write it so. Before 1.2 the characters are plain aligned units.

#include <gtest/gtest.h>

#include "support/Broker_CDR.h"
#include "support/Wchar_Width.h"
#include "zot/sequences/Sequence_CDR_T.h"

namespace {

using qel_test::Bytes;

struct Wire_Case {
  CORBA::Octet minor;
  size_t width;
  Bytes bytes; // big-endian stream
};

CORBA::WCharSeq two_chars() {
  CORBA::WCharSeq s;
  s.length(2);
  s[0] = L'a';
  s[1] = 0x20AC;
  return s;
}

const Wire_Case cases[] = {
    // UTF-16: each unit big-endian behind its length octet.
    {2, 2, {0, 0, 0, 2, 2, 0x00, 0x61, 2, 0x20, 0xAC}},
    // UTF-32: each unit in the stream's order behind its length octet.
    {2, 4, {0, 0, 0, 2, 4, 0, 0, 0, 0x61, 4, 0, 0, 0x20, 0xAC}},
    // GIOP 1.1: plain 2-aligned units.
    {1, 2, {0, 0, 0, 2, 0x00, 0x61, 0x20, 0xAC}},
};

TEST(WChar_Sequence, EachCharacterCarriesItsLengthOctetFromGiop12On) {
  for (const Wire_Case &c : cases) {
    qel_test::Wchar_Width width(c.width);
    ZOT_OutputCDR out(static_cast<size_t>(0), QEL_CDR::BYTE_ORDER_BIG_ENDIAN);
    out.set_version(1, c.minor);
    ASSERT_TRUE(ZOT::marshal_sequence(out, two_chars()));
    EXPECT_EQ(qel_test::written(out), c.bytes)
        << "1." << int(c.minor) << " width " << c.width;
  }
}

TEST(WChar_Sequence, PeerBytesReadBackAsTheCharacters) {
  for (const Wire_Case &c : cases) {
    qel_test::Wchar_Width width(c.width);
    qel_test::Broker_Input in(c.bytes, QEL_CDR::BYTE_ORDER_BIG_ENDIAN);
    in.cdr().set_version(1, c.minor);
    CORBA::WCharSeq back;
    ASSERT_TRUE(ZOT::demarshal_sequence(in.cdr(), back))
        << "1." << int(c.minor) << " width " << c.width;
    ASSERT_EQ(back.length(), 2u);
    EXPECT_EQ(back[0], static_cast<CORBA::WChar>(L'a'));
    EXPECT_EQ(back[1], static_cast<CORBA::WChar>(0x20AC));
    EXPECT_EQ(in.cdr().length(), 0u);
  }
}

TEST(WChar_Sequence, ACharacterCutShortFailsTheWholeSequence) {
  qel_test::Wchar_Width width(2);
  const Bytes cut = {0, 0, 0, 2, 2, 0x00, 0x61, 2, 0x20};
  qel_test::Broker_Input in(cut, QEL_CDR::BYTE_ORDER_BIG_ENDIAN);
  CORBA::WCharSeq back;
  back.length(1);
  back[0] = L'z';
  EXPECT_FALSE(ZOT::demarshal_sequence(in.cdr(), back));
  ASSERT_EQ(back.length(), 1u); // untouched
  EXPECT_EQ(back[0], static_cast<CORBA::WChar>(L'z'));
}

} // namespace
