// Received bytes cut into GIOP messages by the messaging object: whole and
// partial messages and headers, fragments of 1.1 and 1.2 joined (also the
// empty last Fragment omniORB sends), cancelled fragments dropped, and the
// maximum incoming message size enforced before anything is allocated.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "qel/Allocator.h"
#include "qel/Message_Block.h"
#include "qel/Service_Gestalt.h"
#include "support/Counting_Allocator.h"
#include "Test_Paths.h"
#include "support/GIOP_Stream.h"
#include "zot/giop/GIOP_Message_Base.h"
#include "zot/orb/ORB_Core.h"
#include "zot/server/Messaging_Parts.h"
#include "zot/giop/Queued_Data.h"

namespace {

using qel_test::Bytes;
using qel_test::Giop_Writer;

struct Release {
  void operator()(ZOT_Queued_Data *qd) const { ZOT_Queued_Data::release(qd); }
};
typedef std::unique_ptr<ZOT_Queued_Data, Release> Node;

using Incoming = qel_test::Incoming_Block;

Bytes bytes_of(const ZOT_Queued_Data &qd) {
  const char *p = qd.msg_block()->rd_ptr();
  return Bytes(p, p + qd.msg_block()->length());
}

Bytes slice(const Bytes &b, size_t from, size_t n) {
  return Bytes(b.begin() + from, b.begin() + from + n);
}

class Framing : public ::testing::Test {
protected:
  Framing() : core_("framing", new QEL_Service_Gestalt) {}

  ZOT_GIOP_Message_Base &messaging() {
    if (!messaging_)
      messaging_.reset(new ZOT_GIOP_Message_Base(
          &core_, nullptr, 512, ZOT::messaging_parts_of(&core_)));
    return *messaging_;
  }

  // A whole message, as a node of its own.
  Node node(const Bytes &message) {
    Incoming in(message);
    ZOT_Queued_Data *qd = nullptr;
    EXPECT_EQ(1, messaging().extract_next_message(in.mb(), qd));
    EXPECT_TRUE(qd != nullptr && qd->missing_data() == 0);
    return Node(qd);
  }

  // Hands a whole message to the fragment joining: its result, and the
  // message that came out.
  int join(const Bytes &message, Node &out) {
    ZOT_Queued_Data *msg = nullptr;
    const int r = messaging().consolidate_fragmented_message(
        node(message).release(), msg);
    out.reset(msg);
    return r;
  }

  ZOT_ORB_Core core_;
  std::unique_ptr<ZOT_GIOP_Message_Base> messaging_;
};

TEST_F(Framing, ExtractAndConsolidateCutWholePartialAndHeaderParts) {
  const Bytes message =
      Giop_Writer{}.message(qel_test::giop_request, qel_test::octets(8, 3));
  ASSERT_EQ(20u, message.size());
  struct Case {
    size_t offered;
    int result;
    ZOT_Missing_Data missing;
  };
  const Case cases[] = {{20, 1, 0}, {15, 1, 5}, {12, 1, 8}, {7, 0, -1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.offered);
    Incoming in(slice(message, 0, c.offered));
    ZOT_Queued_Data *raw = nullptr;
    EXPECT_EQ(c.result, messaging().extract_next_message(in.mb(), raw));
    Node qd(raw);
    ASSERT_TRUE(qd);
    EXPECT_EQ(c.missing, qd->missing_data());
    EXPECT_EQ(0u, in.mb().length()); // all taken
    EXPECT_EQ(slice(message, 0, c.offered), bytes_of(*qd));
    if (c.missing == -1) {
      // The start of a header waits in a node that can grow in place.
      EXPECT_GE(qd->msg_block()->space(), 512u - c.offered);
      // Ten more octets: the header completes and five body octets follow.
      Incoming more(slice(message, c.offered, 10));
      EXPECT_EQ(0, messaging().consolidate_node(qd.get(), more.mb()));
      EXPECT_EQ(0u, more.mb().length());
      EXPECT_EQ(3, qd->missing_data());
      EXPECT_EQ(8u, qd->state().message_size());
      EXPECT_EQ(slice(message, 0, 17), bytes_of(*qd));
    }
    if (c.missing > 0) {
      Incoming rest(slice(message, c.offered, message.size() - c.offered));
      EXPECT_EQ(0, messaging().consolidate_node(qd.get(), rest.mb()));
      EXPECT_EQ(0, qd->missing_data());
      EXPECT_EQ(message, bytes_of(*qd));
      // Nothing left to move is a failure, not a loop.
      EXPECT_EQ(-1, messaging().consolidate_node(qd.get(), rest.mb()));
    }
  }
  // Nothing at all: no node.
  Incoming empty(Bytes{});
  ZOT_Queued_Data *none = nullptr;
  EXPECT_EQ(0, messaging().extract_next_message(empty.mb(), none));
  EXPECT_EQ(nullptr, none);
}

TEST_F(Framing, ExtractTakesOneMessageOfSeveral) {
  Bytes stream = Giop_Writer{}.with_id(qel_test::giop_request, 1, 5);
  const size_t first = stream.size();
  qel_test::append(stream,
                   Giop_Writer{2, false}.with_id(qel_test::giop_reply, 2, 3));
  Incoming in(stream);
  Node a, b;
  ZOT_Queued_Data *raw = nullptr;
  ASSERT_EQ(1, messaging().extract_next_message(in.mb(), raw));
  a.reset(raw);
  EXPECT_EQ(slice(stream, 0, first), bytes_of(*a));
  ASSERT_EQ(1, messaging().extract_next_message(in.mb(), raw));
  b.reset(raw);
  EXPECT_EQ(qel_test::giop_reply, b->msg_type());
  EXPECT_EQ(0, b->byte_order());
  EXPECT_EQ(0u, in.mb().length());
}

TEST_F(Framing, ParseNextMessageFramesInPlace) {
  const Bytes message = Giop_Writer{}.with_id(qel_test::giop_request, 4, 20);
  struct Case {
    const char *name;
    Bytes octets;
    int result;
    ZOT_Missing_Data missing;
  };
  Bytes bad = message;
  bad[0] = 'X';
  const Case cases[] = {
      {"whole", message, 1, 0},
      {"with more after it",
       [&] {
         Bytes b = message;
         qel_test::append(b, message);
         return b;
       }(),
       1, 0},
      {"body short by 6", slice(message, 0, message.size() - 6), 1, 6},
      {"header short", slice(message, 0, 11), 0, -1},
      {"bad magic", bad, -1, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Incoming in(c.octets);
    ZOT_Queued_Data qd(&in.mb());
    size_t length = 0;
    EXPECT_EQ(c.result, messaging().parse_next_message(qd, length));
    if (c.result == -1)
      continue;
    EXPECT_EQ(c.missing, qd.missing_data());
    if (c.result == 1) {
      EXPECT_EQ(message.size(), length);
    }
    EXPECT_EQ(c.octets.size(), in.mb().length()); // nothing consumed
  }
}

TEST_F(Framing, RequestIdsByVersionAndType) {
  struct Case {
    uint8_t minor;
    bool little;
    uint8_t type;
    int result;
  };
  const Case cases[] = {
      {0, false, qel_test::giop_request, 0},
      {1, true, qel_test::giop_reply, 0},
      {1, false, qel_test::giop_cancel, 0},
      {0, true, qel_test::giop_locate_request, 0},
      {1, true, qel_test::giop_locate_reply, 0},
      {1, true, qel_test::giop_fragment, -1}, // 1.1 fragments have no id
      {2, false, qel_test::giop_request, 0},
      {2, true, qel_test::giop_fragment, 0},
      {2, true, qel_test::giop_cancel, 0},
      {2, true, qel_test::giop_error, -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "1." << int(c.minor) << " type " << int(c.type));
    Node qd = node(Giop_Writer{c.minor, c.little}.with_id(c.type, 0x0A0B0C0D));
    CORBA::ULong id = 0;
    EXPECT_EQ(c.result, messaging().parse_request_id(qd.get(), id));
    if (c.result == 0) {
      EXPECT_EQ(0x0A0B0C0Du, id);
    }
  }
  // A service-context list longer than the message fails, never reads on.
  Giop_Writer w{1, true};
  Bytes body;
  w.ulong(body, 1);          // one context
  w.ulong(body, 7);          // its id
  w.ulong(body, 0xFFFFFFF0); // its length
  Node qd = node(w.message(qel_test::giop_request, body));
  CORBA::ULong id = 0;
  EXPECT_EQ(-1, messaging().parse_request_id(qd.get(), id));
}

// The joined message: the first header, then every part's body without
// its fragment header.
Bytes joined(const std::vector<Bytes> &parts, size_t fragment_header) {
  Bytes j = parts[0];
  for (size_t i = 1; i < parts.size(); ++i)
    j.insert(j.end(), parts[i].begin() + 12 + fragment_header, parts[i].end());
  return j;
}

TEST_F(Framing, FragmentsOf12JoinByRequestId) {
  const Giop_Writer w{2, true};
  const Bytes r9 = w.with_id(qel_test::giop_request, 9, 8, true);
  const Bytes f9a = w.with_id(qel_test::giop_fragment, 9, 8, true);
  const Bytes f9b = w.with_id(qel_test::giop_fragment, 9, 5, false);
  const Bytes r10 = w.with_id(qel_test::giop_request, 10, 4, true);
  const Bytes f10 = w.with_id(qel_test::giop_fragment, 10, 12, false);
  Node out;
  EXPECT_EQ(1, join(r9, out));
  EXPECT_EQ(1, join(r10, out));
  EXPECT_EQ(1, join(f9a, out));
  EXPECT_EQ(r9.size() + r10.size() + f9a.size(),
            messaging().pending_fragment_octets());
  // Completing 10 leaves 9's parts waiting in their order.
  ASSERT_EQ(0, join(f10, out));
  ASSERT_TRUE(out);
  EXPECT_EQ(qel_test::giop_request, out->msg_type());
  EXPECT_FALSE(out->more_fragments());
  EXPECT_EQ(joined({r10, f10}, 4), bytes_of(*out));
  ASSERT_EQ(0, join(f9b, out));
  EXPECT_EQ(joined({r9, f9a, f9b}, 4), bytes_of(*out));
  // The header still gives the first part's size.
  EXPECT_EQ(r9.size() - 12, out->state().message_size());
  EXPECT_EQ(0u, messaging().pending_fragment_octets());
}

TEST_F(Framing, FragmentsOf11ChainWithoutTheirHeaders) {
  const Giop_Writer w{1, false};
  const Bytes r = w.with_id(qel_test::giop_request, 5, 9, true);
  const Bytes f1 = w.raw_fragment(qel_test::octets(16, 40), true);
  const Bytes f2 = w.raw_fragment(qel_test::octets(3, 90), false);
  Node out;
  EXPECT_EQ(1, join(r, out));
  EXPECT_EQ(1, join(f1, out));
  ASSERT_EQ(0, join(f2, out));
  EXPECT_EQ(joined({r, f1, f2}, 0), bytes_of(*out));
  EXPECT_EQ(0, out->byte_order());
}

// The parts of a capture: each whole message, by its header's size.
std::vector<Bytes> messages_of(const Bytes &capture) {
  std::vector<Bytes> parts;
  for (size_t at = 0; at + 12 <= capture.size();) {
    const bool le = (capture[at + 6] & 1) != 0;
    size_t size = 0;
    for (int i = 0; i < 4; ++i)
      size |= size_t{capture[at + 8 + i]} << (le ? 8 * i : 8 * (3 - i));
    parts.push_back(slice(capture, at, 12 + size));
    at += 12 + size;
  }
  return parts;
}

TEST_F(Framing, Joined11FragmentsNoteWhereTheirOwnAlignmentStarts) {
  // Captured from omniORB 4.2.5's client calling last_of over GIOP 1.1
  // (see support/Shapes_Cases.h): 8 KiB messages, each Fragment's data
  // aligned from its own header. Its data starts where the message's
  // alignment would be 4 octets off: 8192 - 12 and 16372 - 12 differ by 4
  // modulo 8, as every next one does.
  const struct {
    const char *file;
    std::vector<size_t> starts;
  } cases[] = {
      {"omniORB_GIOP11_last_of_long_long_at_fragment_start.bin", {8192}},
      {"omniORB_GIOP11_last_of_1200_points.bin", {8192, 16372, 24552, 32732}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.file);
    std::ifstream in(std::string(QEL_TEST_DATA_DIR) + "/" + c.file,
                     std::ios::binary);
    const Bytes capture((std::istreambuf_iterator<char>(in)),
                        std::istreambuf_iterator<char>());
    const std::vector<Bytes> parts = messages_of(capture);
    ASSERT_EQ(c.starts.size() + 1, parts.size());
    Node out;
    for (size_t i = 0; i + 1 < parts.size(); ++i)
      ASSERT_EQ(1, join(parts[i], out));
    ASSERT_EQ(0, join(parts.back(), out));
    EXPECT_EQ(joined(parts, 0), bytes_of(*out));
    EXPECT_EQ(c.starts, out->fragment_starts());
  }
  // 1.2 Fragments stay in step by themselves: nothing is noted.
  const Giop_Writer w{2, true};
  Node out;
  EXPECT_EQ(1, join(w.with_id(qel_test::giop_request, 9, 8, true), out));
  ASSERT_EQ(0, join(w.with_id(qel_test::giop_fragment, 9, 8, false), out));
  EXPECT_TRUE(out->fragment_starts().empty());
}

TEST_F(Framing, AnEmptyLast11FragmentEndsAReplyInManyParts) {
  // A 1.1 reply of 200000 octets sent from 8 KiB buffers, each a message
  // of its own, ended by an empty Fragment as omniORB ends its fragmented
  // messages (its own bytes are in the transport's input test).
  const Giop_Writer w{1, true};
  Bytes whole = w.body_with_id(qel_test::giop_reply, 77, 0);
  w.ulong(whole, 0); // NO_EXCEPTION
  const Bytes payload = qel_test::octets(200000, 5);
  whole.insert(whole.end(), payload.begin(), payload.end());
  const size_t per_buffer = 8192 - 12;
  // Pad to whole buffers, as the bulk copy leaves it.
  whole.resize((whole.size() + per_buffer - 1) / per_buffer * per_buffer, 0);
  std::vector<Bytes> parts;
  for (size_t at = 0; at < whole.size(); at += per_buffer) {
    const Bytes body = slice(whole, at, per_buffer);
    parts.push_back(at == 0 ? w.message(qel_test::giop_reply, body, true)
                            : w.raw_fragment(body, true));
  }
  parts.push_back(w.raw_fragment(Bytes{}, false));
  Node out;
  for (size_t i = 0; i + 1 < parts.size(); ++i)
    ASSERT_EQ(1, join(parts[i], out));
  ASSERT_EQ(0, join(parts.back(), out));
  EXPECT_EQ(joined(parts, 0), bytes_of(*out));
  CORBA::ULong id = 0;
  EXPECT_EQ(0, messaging().parse_request_id(out.get(), id));
  EXPECT_EQ(77u, id);
}

TEST_F(Framing, CancelDropsOnlyTheCancelledFragments) {
  const Giop_Writer w{2, true};
  Node out;
  EXPECT_EQ(1, join(w.with_id(qel_test::giop_request, 9, 8, true), out));
  const Bytes r10 = w.with_id(qel_test::giop_request, 10, 8, true);
  EXPECT_EQ(1, join(r10, out));
  EXPECT_EQ(1, join(w.with_id(qel_test::giop_fragment, 9, 8, true), out));
  Node cancel = node(w.with_id(qel_test::giop_cancel, 9, 0));
  EXPECT_EQ(0, messaging().discard_fragmented_message(cancel.get()));
  EXPECT_EQ(r10.size(), messaging().pending_fragment_octets());
  // 9's last part now completes nothing and comes back alone.
  const Bytes f9 = w.with_id(qel_test::giop_fragment, 9, 8, false);
  ASSERT_EQ(0, join(f9, out));
  EXPECT_EQ(qel_test::giop_fragment, out->msg_type());
  EXPECT_EQ(f9, bytes_of(*out));
  const Bytes f10 = w.with_id(qel_test::giop_fragment, 10, 8, false);
  ASSERT_EQ(0, join(f10, out));
  EXPECT_EQ(joined({r10, f10}, 4), bytes_of(*out));

  // An early cancelled request takes the fragments after it along.
  const Giop_Writer w11{1, true};
  EXPECT_EQ(1, join(w11.with_id(qel_test::giop_request, 3, 8, true), out));
  EXPECT_EQ(1, join(w11.raw_fragment(qel_test::octets(8, 1), true), out));
  Node cancel3 = node(w11.with_id(qel_test::giop_cancel, 3, 0));
  EXPECT_EQ(0, messaging().discard_fragmented_message(cancel3.get()));
  EXPECT_EQ(0u, messaging().pending_fragment_octets());
}

TEST_F(Framing, RefusedFragments) {
  Node out;
  // GIOP 1.0 has no fragments.
  EXPECT_EQ(-1, join(Giop_Writer{0, true}.message(qel_test::giop_fragment,
                                                  qel_test::octets(8, 0)),
                     out));
  EXPECT_FALSE(out);
  ZOT_Queued_Data *msg = nullptr;
  EXPECT_EQ(-1, messaging().consolidate_fragmented_message(nullptr, msg));
  // Fragments that never end stop at the maximum.
  core_.orb_params()->max_incoming_message_size(4096);
  messaging_.reset();
  const Giop_Writer w{2, true};
  int result = 1;
  int accepted = 0;
  while (result == 1 && accepted < 1000) {
    result = join(w.with_id(qel_test::giop_fragment, 4, 1000, true), out);
    accepted += result == 1;
  }
  EXPECT_EQ(-1, result);
  EXPECT_EQ(4, accepted); // 1016 octets each
  EXPECT_LE(messaging().pending_fragment_octets(), 4096u);
}

TEST_F(Framing, AnnouncedSizesBeyondTheMaximumAllocateNothing) {
  ZOT_GIOP_Message_Base &m = messaging(); // its stream before the watch
  qel_test::Counting_Allocator counting;
  const qel_test::Default_Allocator_Scope scope(&counting);
  struct Case {
    const char *name;
    Bytes octets;
  };
  Giop_Writer w;
  const Case cases[] = {
      {"4 GiB", w.message(qel_test::giop_request, Bytes{}, false, 0xFFFFFFFF)},
      {"one past 64 MiB",
       w.message(qel_test::giop_request, Bytes{}, false, (64u << 20) - 11)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Incoming whole(c.octets);
    ZOT_Queued_Data *qd = nullptr;
    EXPECT_EQ(-1, m.extract_next_message(whole.mb(), qd));
    EXPECT_EQ(nullptr, qd);
    ZOT_Queued_Data in_place(&whole.mb());
    size_t length = 0;
    EXPECT_EQ(-1, m.parse_next_message(in_place, length));
    // Arriving in two parts.
    Incoming head(slice(c.octets, 0, 5)), tail(slice(c.octets, 5, 7));
    ASSERT_EQ(0, m.extract_next_message(head.mb(), qd));
    Node partial(qd);
    const size_t with_partial = counting.allocations();
    EXPECT_EQ(-1, m.consolidate_node(partial.get(), tail.mb()));
    EXPECT_EQ(with_partial, counting.allocations());
    EXPECT_LE(counting.largest(), 1024u);
  }
  // Exactly at the maximum is accepted.
  Incoming at_max(
      w.message(qel_test::giop_request, Bytes{}, false, (64u << 20) - 12));
  ZOT_Queued_Data in_place(&at_max.mb());
  size_t length = 0;
  EXPECT_EQ(1, m.parse_next_message(in_place, length));
}

// A size within the maximum is taken on trust no more than one beyond it:
// the node holds what came, and grows with what comes next (the
// transport's input path grows it as the body arrives).
TEST_F(Framing, AnAnnouncedBodyIsNotAllocatedBeforeItComes) {
  ZOT_GIOP_Message_Base &m = messaging();
  qel_test::Counting_Allocator counting;
  const qel_test::Default_Allocator_Scope scope(&counting);
  const Bytes claim = Giop_Writer{}.message(
      qel_test::giop_request, qel_test::octets(100, 1), false, 60u << 20);
  // Whole header and some body at once.
  Incoming whole(claim);
  ZOT_Queued_Data *raw = nullptr;
  ASSERT_EQ(1, m.extract_next_message(whole.mb(), raw));
  Node extracted(raw);
  EXPECT_EQ((60 << 20) - 100, extracted->missing_data());
  EXPECT_EQ(claim, bytes_of(*extracted));
  // The header in two parts.
  Incoming head(slice(claim, 0, 7)), tail(slice(claim, 7, claim.size() - 7));
  ASSERT_EQ(0, m.extract_next_message(head.mb(), raw));
  Node partial(raw);
  ASSERT_EQ(0, m.consolidate_node(partial.get(), tail.mb()));
  EXPECT_EQ((60 << 20) - 100, partial->missing_data());
  EXPECT_EQ(claim, bytes_of(*partial));
  EXPECT_LE(counting.largest(), 4096u);
}

} // namespace
