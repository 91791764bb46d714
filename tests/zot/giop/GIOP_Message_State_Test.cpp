// The 12-octet GIOP header of a received message: what is accepted, what
// is refused and logged, and that the block's read position never moves.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qel/Message_Block.h"
#include "support/Broker_CDR.h"
#include "support/Log_Capture.h"
#include "zot/giop/GIOP_Message_State.h"

namespace {

using qel_test::Bytes;

// A block holding exactly the given octets.
class Header_Block {
public:
  // The block gets one octet more than it is given, but copy moves the write position only past
  // the copied ones, so length() still equals octets.size().
  explicit Header_Block(const Bytes &octets) : mb_(octets.size() + 1) {
    mb_.copy(reinterpret_cast<const char *>(octets.data()), octets.size());
  }
  const QEL_Message_Block &mb() const { return mb_; }

private:
  QEL_Message_Block mb_;
};

// Octets come out in wire order: magic, major, minor, flags, type, size. The size is passed as raw
// octets and not swapped to suit the flags, so the default 00 00 00 08 reads as 8 when flags bit 0
// is clear, but as 0x08000000 when it is set.
Bytes header(const char *magic, uint8_t major, uint8_t minor, uint8_t flags,
             uint8_t type, Bytes size = {0, 0, 0, 8}) {
  Bytes h;
  // Exactly four characters are read, without the terminator, so magic must hold at least four.
  for (int i = 0; i < 4; ++i)
    h.push_back(static_cast<unsigned char>(magic[i]));
  for (uint8_t octet : {major, minor, flags, type})
    h.push_back(octet);
  for (uint8_t octet : size)
    h.push_back(octet);
  return h;
}

TEST(GIOP_Message_State, FewerThan12OctetsAskForMore) {
  // Logging is turned up high so that the empty capture below means nothing was logged, not that
  // the level hid it.
  qel_test::Debug_Level level(10);
  // Declared before the logger state that is given its address, so it is destroyed after it.
  qel_test::Log_Capture capture;
  qel_test::Logger_State state(QEL_Log_Msg::CALLBACK, &capture);
  Bytes h = header("GIOP", 1, 2, 1, 0);
  // Drops the last size octet, leaving 11 of the 12.
  h.pop_back();
  const Header_Block b(h);
  ZOT_GIOP_Message_State s;
  // 1 asks for more octets, as distinct from 0 for an accepted header and -1 for a refused one.
  EXPECT_EQ(1, s.parse_message_header(b.mb()));
  EXPECT_TRUE(capture.texts.empty());
  // The flags octet, 1, is already in the block, yet the byte order stays 0: a partial header is
  // not applied to the state.
  EXPECT_EQ(0, s.byte_order());
  EXPECT_EQ(0u, s.message_size());
  EXPECT_EQ(ZOT_GIOP_Message_Version(1, 2), s.giop_version());
  EXPECT_EQ(11u, b.mb().length());
}

TEST(GIOP_Message_State, HeadersAcceptedAndWhatTheySay) {
  struct Case {
    const char *name;
    Bytes octets;
    uint8_t minor, order;
    int type;
    uint32_t size;
    bool more, compressed;
  };
  // Flags bit 0 gives the byte order and bit 1 more fragments, so 0xFC sets neither. Bit 1 also
  // marks the ZIOP 1.2 message compressed, while the GIOP 1.1 one with flags 2 is not. The type 9
  // case keeps the default size octets and so announces 0x08000000, which this parser accepts: it
  // applies no maximum size.
  const Case cases[] = {
      {"1.2 little-endian request", header("GIOP", 1, 2, 1, 0, {8, 0, 0, 0}), 2,
       1, 0, 8, false, false},
      {"ZIOP 1.2, flags 3", header("ZIOP", 1, 2, 3, 1, {8, 0, 0, 0}), 2, 1, 1,
       8, true, true},
      {"ZIOP 1.0, flags 1", header("ZIOP", 1, 0, 1, 1, {8, 0, 0, 0}), 0, 1, 1,
       8, false, false},
      {"1.1 flags 2: big-endian with more fragments",
       header("GIOP", 1, 1, 2, 7, {0, 0, 0, 8}), 1, 0, 7, 8, true, false},
      {"1.1 other flag bits ignored", header("GIOP", 1, 1, 0xFC, 0), 1, 0, 0, 8,
       false, false},
      {"size 00 00 01 00 big-endian", header("GIOP", 1, 2, 0, 0, {0, 0, 1, 0}),
       2, 0, 0, 256, false, false},
      {"size 00 00 01 00 little-endian",
       header("GIOP", 1, 2, 1, 0, {0, 0, 1, 0}), 2, 1, 0, 65536, false, false},
      {"CloseConnection of size 0", header("GIOP", 1, 0, 0, 5, {0, 0, 0, 0}), 0,
       0, 5, 0, false, false},
      {"MessageError of size 0", header("GIOP", 1, 2, 1, 6, {0, 0, 0, 0}), 2, 1,
       6, 0, false, false},
      {"type 9 with a body", header("GIOP", 1, 2, 1, 9), 2, 1, 9, 0x08000000,
       false, false},
      // omniORB ends a 1.1 message that filled its buffer this way.
      {"1.1 last Fragment of size 0", header("GIOP", 1, 1, 0, 7, {0, 0, 0, 0}),
       1, 0, 7, 0, false, false},
      // Framed, for the request header's reader to refuse with a
      // MessageError.
      {"Request of size 0", header("GIOP", 1, 2, 1, 0, {0, 0, 0, 0}), 2, 1, 0,
       0, false, false},
      {"1.0 LocateRequest of size 0", header("GIOP", 1, 0, 0, 3, {0, 0, 0, 0}),
       0, 0, 3, 0, false, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const Header_Block b(c.octets);
    // A new state for each case, so no value can be left over from the case before.
    ZOT_GIOP_Message_State s;
    // A failure here ends the whole test, because the fields checked below mean nothing after a
    // refused header.
    ASSERT_EQ(0, s.parse_message_header(b.mb()));
    EXPECT_EQ(ZOT_GIOP_Message_Version(1, c.minor), s.giop_version());
    EXPECT_EQ(c.order, s.byte_order());
    EXPECT_EQ(c.type, s.message_type());
    EXPECT_EQ(c.size, s.message_size());
    EXPECT_EQ(c.more, s.more_fragments());
    EXPECT_EQ(c.compressed, s.compressed());
    EXPECT_EQ(12u, b.mb().length()); // nothing consumed
  }
}

TEST(GIOP_Message_State, BadHeadersAreRefusedAndSaySo) {
  qel_test::Debug_Level level(3);
  struct Case {
    const char *name;
    Bytes octets;
    const char *logged;
  };
  // The logged magic word starts with the first octet received, hence gIOP for the lower-case one.
  // Size zero depends on type, version and flags: a Request passes with flags 1 but not with 3,
  // and a Fragment passes only as the last one of 1.1.
  const Case cases[] = {
      {"magic", header("GIOX", 1, 2, 1, 0),
       "bad GIOP header: magic word [47,49,4f,58]"},
      {"lower-case magic", header("giop", 1, 2, 1, 0), "bad gIOP header"},
      {"version 1.3", header("GIOP", 1, 3, 1, 0), "bad version <1.3>"},
      {"version 2.0", header("GIOP", 2, 0, 1, 0), "bad version <2.0>"},
      {"version 0.9", header("GIOP", 0, 9, 1, 0), "bad version <0.9>"},
      {"1.0 flags 2", header("GIOP", 1, 0, 2, 0),
       "invalid byte order <2> for version <1.0>"},
      {"Request of size 0 with more to come",
       header("GIOP", 1, 2, 3, 0, {0, 0, 0, 0}), "Message of size zero recd."},
      {"Reply of size 0", header("GIOP", 1, 2, 1, 1, {0, 0, 0, 0}),
       "Message of size zero recd."},
      {"Fragment of size 0", header("GIOP", 1, 2, 1, 7, {0, 0, 0, 0}),
       "Message of size zero recd."},
      {"1.1 Fragment of size 0 with more to come",
       header("GIOP", 1, 1, 2, 7, {0, 0, 0, 0}), "Message of size zero recd."},
      {"1.1 CancelRequest of size 0", header("GIOP", 1, 1, 0, 2, {0, 0, 0, 0}),
       "Message of size zero recd."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Made anew for each case, so last() cannot return a line logged by an earlier one.
    qel_test::Log_Capture capture;
    qel_test::Logger_State state(QEL_Log_Msg::CALLBACK, &capture);
    const Header_Block b(c.octets);
    ZOT_GIOP_Message_State s;
    EXPECT_EQ(-1, s.parse_message_header(b.mb()));
    // Looks for a part of the line only, so text around the expected words does not matter.
    EXPECT_NE(std::string::npos, capture.last().find(c.logged))
        << capture.last();
    EXPECT_EQ(12u, b.mb().length());
  }
  // At level 0 a refusal is silent.
  qel_test::Debug_Level quiet(0);
  qel_test::Log_Capture capture;
  qel_test::Logger_State state(QEL_Log_Msg::CALLBACK, &capture);
  // The same header as the first case above, so the debug level is the only difference.
  const Header_Block b(header("GIOX", 1, 2, 1, 0));
  ZOT_GIOP_Message_State s;
  // The result does not depend on the logging: the header is still refused.
  EXPECT_EQ(-1, s.parse_message_header(b.mb()));
  EXPECT_TRUE(capture.texts.empty());
}

} // namespace
