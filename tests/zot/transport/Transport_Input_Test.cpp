// The transport's input path over a real socket: whole messages and joined
// fragments dispatched exactly once whatever the kernel's split of the
// stream, with and without the single-read optimisation; the messages
// that close the connection and those that do not; hostile sizes refused
// before anything large is allocated.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>
#include <unistd.h>

#include "qel/Allocator.h"
#include "qel/Service_Gestalt.h"
#include "Test_Paths.h"
#include "support/Counting_Allocator.h"
#include "support/Input_Transport.h"
#include "support/Socket_Pair.h"
#include "zot/orb/ORB_Core.h"
#include "zot/transport/Resume_Handle.h"

namespace {

using qel_test::Bytes;
using qel_test::Dispatched;
using qel_test::Giop_Writer;
using qel_test::Input_Transport;

// A transport reading one end of a socket pair; the test writes the other.
class Fed_Transport {
public:
  explicit Fed_Transport(bool single_read, ZOT_ORB_Core *core = nullptr)
      : transport_(
            [this](char *b, size_t n) {
              return qel_test::socket_read(sp_[0], b, n);
            },
            parts(single_read), core) {}

  static ZOT_Transport::Parts parts(bool single_read) {
    ZOT_Transport::Parts p;
    p.single_read_optimization = single_read;
    return p;
  }

  // Writes `n` octets of `stream` from `at`, then runs input upcalls until
  // the socket is drained and nothing is queued: the last upcall's result
  // (-1 stops at once).
  int feed(const Bytes &stream, size_t at, size_t n) {
    EXPECT_EQ(static_cast<ssize_t>(n), ::write(sp_[1], stream.data() + at, n));
    return drain();
  }
  int feed(const Bytes &stream) { return feed(stream, 0, stream.size()); }

  int drain() { return qel_test::drain_input(transport_, sp_[0]); }

  Input_Transport &transport() { return transport_; }
  std::vector<Dispatched> dispatched() {
    return transport_.messaging().dispatched();
  }
  qel_test::Socket_Pair &sockets() { return sp_; }

private:
  qel_test::Socket_Pair sp_;
  Input_Transport transport_;
};

// Feeds the stream in pieces of the given sizes (the rest in one more).
std::vector<Dispatched> feed_split(const Bytes &stream,
                                   const std::vector<size_t> &pieces,
                                   bool single_read) {
  Fed_Transport t(single_read);
  size_t at = 0;
  for (size_t piece : pieces) {
    piece = std::min(piece, stream.size() - at);
    EXPECT_EQ(0, t.feed(stream, at, piece));
    at += piece;
  }
  if (at < stream.size()) {
    EXPECT_EQ(0, t.feed(stream, at, stream.size() - at));
  }
  // Nothing half-read is left behind.
  EXPECT_TRUE(t.transport().incoming_message_stack().is_empty());
  EXPECT_EQ(0u, t.transport().partial_message_length());
  return t.dispatched();
}

TEST(Transport_Input, EverySplitOfTheStreamDispatchesTheSameMessages) {
  const qel_test::Recorded_Stream recorded;
  for (bool single_read : {true, false}) {
    SCOPED_TRACE(single_read ? "single read" : "header first");
    EXPECT_EQ(recorded.expected, feed_split(recorded.bytes, {}, single_read));
    for (size_t k = 1; k <= 64; ++k) {
      SCOPED_TRACE(k);
      ASSERT_EQ(recorded.expected,
                feed_split(recorded.bytes, {k}, single_read));
    }
    for (unsigned seed = 1; seed <= 40; ++seed) {
      SCOPED_TRACE(testing::Message() << "seed " << seed);
      std::mt19937 random(seed);
      std::uniform_int_distribution<size_t> size(1, seed % 2 ? 40 : 2000);
      std::vector<size_t> pieces;
      for (size_t total = 0; total < recorded.bytes.size();
           total += pieces.back())
        pieces.push_back(size(random));
      ASSERT_EQ(recorded.expected,
                feed_split(recorded.bytes, pieces, single_read));
    }
  }
}

TEST(Transport_Input, HeaderFirstReadsTheBodyStraightIntoItsNode) {
  Fed_Transport t(false);
  const Bytes m = Giop_Writer{}.with_id(qel_test::giop_request, 3, 5000);
  EXPECT_EQ(0, t.feed(m));
  ASSERT_EQ(1u, t.dispatched().size());
  EXPECT_EQ(m, t.dispatched()[0].octets);
  // One read of the header, one of the whole body.
  EXPECT_EQ(m.size() - 12, t.transport().recv_buffer_size());
}

TEST(Transport_Input, OmniORBsFragmentedRequestEndsWithAnEmptyFragment) {
  // Captured from omniORB 4 sending a oneway "put" with a sequence of
  // 200000 octets (octet i is i * 7) over GIOP 1.1: the whole Request
  // marked as having more fragments, then a Fragment of size 0.
  std::ifstream in(QEL_TEST_DATA_DIR
                   "/omniORB_GIOP11_request_200000_octets.bin",
                   std::ios::binary);
  const Bytes capture((std::istreambuf_iterator<char>(in)),
                      std::istreambuf_iterator<char>());
  ASSERT_EQ(200060u, capture.size());
  for (bool single_read : {true, false}) {
    SCOPED_TRACE(single_read ? "single read" : "header first");
    Fed_Transport t(single_read);
    EXPECT_EQ(0, t.feed(capture));
    const std::vector<Dispatched> all = t.dispatched();
    ASSERT_EQ(1u, all.size());
    const Dispatched &d = all[0];
    EXPECT_EQ(qel_test::giop_request, d.type);
    EXPECT_EQ(4u, d.id);
    // The Request whole, without the empty Fragment's header.
    EXPECT_EQ(Bytes(capture.begin(), capture.end() - 12), d.octets);
    for (size_t i = 0; i < 200000; i += 997)
      ASSERT_EQ(static_cast<unsigned char>(i * 7),
                d.octets[d.octets.size() - 200000 + i]);
  }
}

TEST(Transport_Input, WhatClosesTheConnectionAndWhatDoesNot) {
  const Giop_Writer w;
  Bytes bad_magic = w.with_id(qel_test::giop_request, 1);
  bad_magic[1] = 'X';
  Bytes later_bad = w.with_id(qel_test::giop_request, 1);
  qel_test::append(later_bad, bad_magic);
  struct Case {
    const char *name;
    Bytes octets;
    int result;
    size_t dispatched;
    // With the single read: when messages after the first come in the
    // same read, they are framed before the first is dispatched.
    size_t dispatched_single;
  };
  const Case cases[] = {
      {"CloseConnection", w.message(qel_test::giop_close, Bytes{}), -1, 0, 0},
      {"MessageError", w.message(qel_test::giop_error, Bytes{}), -1, 0, 0},
      {"CancelRequest, then a Request",
       [&] {
         Bytes b = w.with_id(qel_test::giop_cancel, 4, 0);
         qel_test::append(b, w.with_id(qel_test::giop_request, 5));
         return b;
       }(),
       0, 1, 1},
      {"a CancelRequest flagged as a fragment still cancels",
       [&] {
         Bytes b = w.with_id(qel_test::giop_request, 20, 8, true);
         qel_test::append(b, w.with_id(qel_test::giop_cancel, 20, 0, true));
         qel_test::append(b, w.with_id(qel_test::giop_fragment, 20, 8));
         return b;
       }(),
       0, 0, 0},
      {"a lone last Fragment is dropped",
       w.with_id(qel_test::giop_fragment, 6, 4), 0, 0, 0},
      {"bad magic", bad_magic, -1, 0, 0},
      {"bad magic after a good message", later_bad, -1, 1, 0},
      {"GIOP 1.0 Fragment",
       Giop_Writer{0, true}.message(qel_test::giop_fragment,
                                    qel_test::octets(8, 1)),
       -1, 0, 0},
      {"unknown type 9 closes", w.message(9, qel_test::octets(4, 1)), -1, 0, 0},
  };
  for (bool single_read : {true, false}) {
    for (const Case &c : cases) {
      SCOPED_TRACE(testing::Message()
                   << c.name << (single_read ? ", single read" : ""));
      Fed_Transport t(single_read);
      EXPECT_EQ(c.result, t.feed(c.octets));
      EXPECT_EQ(single_read ? c.dispatched_single : c.dispatched,
                t.dispatched().size());
    }
  }
  // The peer going away is a failure, nothing to read now is not.
  Fed_Transport t(true);
  ZOT_Resume_Handle rh;
  EXPECT_EQ(0, t.transport().handle_input(rh));
  t.sockets().close(1);
  EXPECT_EQ(-1, t.transport().handle_input(rh));
}

TEST(Transport_Input, AFailedDispatchClosesTheConnection) {
  for (bool single_read : {true, false}) {
    Fed_Transport t(single_read);
    t.transport().messaging().result = -1;
    EXPECT_EQ(-1, t.feed(Giop_Writer{}.with_id(qel_test::giop_reply, 2)));
  }
}

TEST(Transport_Input, HostileSizesCloseBeforeAnythingLargeIsAllocated) {
  ZOT_ORB_Core core("input", new QEL_Service_Gestalt);
  const size_t cap = 64 * 1024;
  core.orb_params()->max_incoming_message_size(cap);
  const Giop_Writer w;
  for (bool single_read : {true, false}) {
    SCOPED_TRACE(single_read ? "single read" : "header first");
    // Everything of the transport comes from, and goes back to, the
    // watching allocator.
    qel_test::Counting_Allocator watch;
    qel_test::Default_Allocator_Scope scope(&watch);
    {
      Fed_Transport t(single_read, &core);
      // 4 GiB announced, then some of it.
      Bytes huge = w.message(qel_test::giop_request, qel_test::octets(100, 1),
                             false, 0xFFFFFFFF);
      EXPECT_EQ(-1, t.feed(huge));
      EXPECT_LE(watch.largest(), 2048u);
    }
    {
      // 1.2 fragments that never end.
      Fed_Transport t(single_read, &core);
      const Bytes first = w.with_id(qel_test::giop_request, 4, 1000, true);
      const Bytes more = w.with_id(qel_test::giop_fragment, 4, 1000, true);
      int r = t.feed(first);
      size_t fed = first.size();
      while (r == 0 && fed < 4 * cap) {
        r = t.feed(more);
        fed += more.size();
      }
      EXPECT_EQ(-1, r);
      EXPECT_LE(fed, cap + more.size());
      EXPECT_LE(t.transport().messaging_object()->pending_fragment_octets(),
                cap);
      EXPECT_LE(watch.largest(), 4096u);
    }
    EXPECT_EQ(0u, watch.outstanding());
  }
}

TEST(Transport_Input, TwoMessagesInOneReadWithoutAReactorAreServedInTurn) {
  // Nobody can be notified: the next upcall takes the queued message
  // before it reads again.
  Fed_Transport t(true);
  Bytes two = Giop_Writer{}.with_id(qel_test::giop_request, 1);
  qel_test::append(two, Giop_Writer{}.with_id(qel_test::giop_request, 2));
  ASSERT_EQ(static_cast<ssize_t>(two.size()),
            ::write(t.sockets()[1], two.data(), two.size()));
  ZOT_Resume_Handle rh;
  ASSERT_EQ(0, t.transport().handle_input(rh));
  EXPECT_EQ(1u, t.dispatched().size());
  EXPECT_EQ(1u, t.transport().incoming_message_queue().queue_length());
  ZOT_Resume_Handle next;
  ASSERT_EQ(0, t.transport().handle_input(next));
  ASSERT_EQ(2u, t.dispatched().size());
  EXPECT_EQ(2u, t.dispatched()[1].id);
}

} // namespace
