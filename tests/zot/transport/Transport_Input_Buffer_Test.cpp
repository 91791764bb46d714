// The input path's buffers over a real socket: a connection reads a stream
// of large messages into the buffer it keeps, not into fresh memory per
// message; a message over the kept bound is read all the same and its
// buffer not kept; fragments of large messages join correctly; and a body
// announced by a header grows only with the octets that arrive, so that a
// peer that claims much and closes costs little.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <unistd.h>
#include <vector>

#include "support/Counting_Allocator.h"
#include "support/GIOP_Stream.h"
#include "support/Input_Transport.h"
#include "support/Socket_Pair.h"
#include "zot/transport/Input_Buffer_Keeper.h"
#include "zot/transport/Resume_Handle.h"

// Named: the folder's tests are compiled in batches.
namespace input_buffer_test {

using qel_test::Bytes;
using qel_test::Dispatched;
using qel_test::Giop_Writer;

const size_t KiB = 1024;
const size_t MiB = 1024 * KiB;

// A transport reading one end of a socket pair, fed in pieces the socket
// takes without a reader (the test is the only thread).
class Fed {
public:
  explicit Fed(size_t kept = ZOT_Input_Buffer_Keeper::kept_bound,
               bool single_read = true)
      : transport_(
            [this](char *b, size_t n) {
              return qel_test::socket_read(sp_[0], b, n);
            },
            parts(kept, single_read)) {}

  static ZOT_Transport::Parts parts(size_t kept, bool single_read) {
    ZOT_Transport::Parts p;
    p.kept_input_buffer_size = kept;
    p.single_read_optimization = single_read;
    return p;
  }

  // Writes `stream` from `at` in pieces of at most `piece` octets (up to
  // `stop`), each read by input upcalls before the next goes: the last
  // upcall's result (-1 stops at once).
  int feed(const Bytes &stream, size_t piece = 48 * KiB, size_t at = 0,
           size_t stop = SIZE_MAX) {
    stop = std::min(stop, stream.size());
    while (at < stop) {
      const size_t n = std::min(piece, stop - at);
      EXPECT_EQ(static_cast<ssize_t>(n),
                ::write(sp_[1], stream.data() + at, n));
      at += n;
      const int r = drain();
      if (r != 0)
        return r;
    }
    return 0;
  }

  int drain() { return qel_test::drain_input(transport_, sp_[0]); }

  const ZOT_Input_Buffer_Keeper &keeper() const {
    return *transport_.input_buffers();
  }
  std::vector<Dispatched> dispatched() {
    return transport_.messaging().dispatched();
  }
  qel_test::Input_Transport &transport() { return transport_; }
  qel_test::Socket_Pair &sockets() { return sp_; }

private:
  qel_test::Socket_Pair sp_;
  qel_test::Input_Transport transport_;
};

// Requests of `payload` octets each, ids from `first`.
std::vector<Bytes> requests(size_t count, size_t payload, uint32_t first = 1) {
  std::vector<Bytes> all;
  for (uint32_t id = first; id < first + count; ++id)
    all.push_back(Giop_Writer{}.with_id(qel_test::giop_request, id, payload));
  return all;
}

TEST(Transport_Input_Buffer, AStreamOfLargeMessagesReusesOneBuffer) {
  // Under the spare node's size and over it, with and without the single
  // read: after the first message no fresh large buffer is made.
  for (bool single_read : {true, false})
    for (size_t payload : {200 * KiB, 3 * MiB}) {
      SCOPED_TRACE(testing::Message() << payload << " octets"
                                      << (single_read ? ", single read" : ""));
      Fed t(32 * MiB, single_read);
      ASSERT_NE(nullptr, t.transport().input_buffers());
      const std::vector<Bytes> messages = requests(5, payload);
      ASSERT_EQ(0, t.feed(messages[0]));
      const size_t fresh_after_first = t.keeper().fresh_large_buffers();
      EXPECT_GE(fresh_after_first, 1u);
      for (size_t i = 1; i < messages.size(); ++i)
        ASSERT_EQ(0, t.feed(messages[i]));
      EXPECT_EQ(fresh_after_first, t.keeper().fresh_large_buffers());
      const std::vector<Dispatched> got = t.dispatched();
      ASSERT_EQ(messages.size(), got.size());
      for (size_t i = 0; i < messages.size(); ++i)
        EXPECT_EQ(messages[i], got[i].octets) << i;
    }
}

TEST(Transport_Input_Buffer, AMessageOverTheBoundIsReadButItsBufferNotKept) {
  const size_t bound = 256 * KiB;
  Fed t(bound);
  const std::vector<Bytes> large = requests(3, 1 * MiB);
  for (const Bytes &m : large)
    ASSERT_EQ(0, t.feed(m, 200 * KiB));
  // Only a buffer within the bound is kept (one of the smaller ones the
  // body grew through).
  EXPECT_LE(t.keeper().kept_capacity(), bound);
  EXPECT_GE(t.keeper().largest_capacity(), 1 * MiB);
  // Messages within the bound are read into one kept buffer again.
  const std::vector<Bytes> within = requests(3, 150 * KiB, 10);
  ASSERT_EQ(0, t.feed(within[0]));
  const size_t fresh = t.keeper().fresh_large_buffers();
  ASSERT_EQ(0, t.feed(within[1]));
  ASSERT_EQ(0, t.feed(within[2]));
  EXPECT_EQ(fresh, t.keeper().fresh_large_buffers());
  EXPECT_LE(t.keeper().kept_capacity(), bound);
  const std::vector<Dispatched> got = t.dispatched();
  ASSERT_EQ(6u, got.size());
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(large[i], got[i].octets) << i;
    EXPECT_EQ(within[i], got[3 + i].octets) << i;
  }
}

TEST(Transport_Input_Buffer, LargeFragmentedMessagesJoinWhole) {
  // GIOP 1.2 Requests of 1.5 MiB in fragments of 256 KiB, two of them
  // interleaved, three rounds on one connection; and a 1.1 Request whose
  // Fragments carry no id.
  const Giop_Writer w12;
  const size_t part = 256 * KiB;
  Fed t;
  std::vector<Bytes> expected;
  for (uint32_t round = 0; round < 3; ++round) {
    const uint32_t a = 100 + 2 * round, b = a + 1;
    std::vector<Bytes> pa, pb;
    pa.push_back(w12.with_id(qel_test::giop_request, a, part, true));
    pb.push_back(w12.with_id(qel_test::giop_request, b, part, true));
    for (int i = 0; i < 4; ++i) {
      pa.push_back(w12.with_id(qel_test::giop_fragment, a, part, true));
      pb.push_back(w12.with_id(qel_test::giop_fragment, b, part, true));
    }
    pa.push_back(w12.with_id(qel_test::giop_fragment, a, part, false));
    pb.push_back(w12.with_id(qel_test::giop_fragment, b, 1000, false));
    Bytes stream;
    for (size_t i = 0; i < pa.size(); ++i) {
      qel_test::append(stream, pa[i]);
      qel_test::append(stream, pb[i]);
    }
    ASSERT_EQ(0, t.feed(stream, 100 * KiB));
    expected.push_back(qel_test::Recorded_Stream::joined(pa, 4));
    expected.push_back(qel_test::Recorded_Stream::joined(pb, 4));
  }
  const Giop_Writer w11{1, true};
  const std::vector<Bytes> p11 = {
      w11.with_id(qel_test::giop_request, 200, part, true),
      w11.raw_fragment(qel_test::octets(part + 5, 3), true),
      w11.raw_fragment(qel_test::octets(part, 4), false)};
  Bytes stream;
  for (const Bytes &p : p11)
    qel_test::append(stream, p);
  ASSERT_EQ(0, t.feed(stream, 100 * KiB));
  expected.push_back(qel_test::Recorded_Stream::joined(p11, 0));
  const std::vector<Dispatched> got = t.dispatched();
  ASSERT_EQ(expected.size(), got.size());
  for (size_t i = 0; i < expected.size(); ++i)
    EXPECT_EQ(expected[i], got[i].octets) << i;
  // What is kept stays within the bound, and nothing waits half-joined.
  EXPECT_LE(t.keeper().kept_capacity(), t.keeper().keep_limit());
  EXPECT_TRUE(t.transport().incoming_message_stack().is_empty());
}

TEST(Transport_Input_Buffer, ABodyGrowsWithWhatArrivesNotWithWhatIsAnnounced) {
  // 60 MiB announced (under the 64 MiB limit), 100 KiB sent, then the peer
  // closes: a clean failure, and no buffer near the announced size.
  for (bool single_read : {true, false}) {
    SCOPED_TRACE(single_read ? "single read" : "header first");
    Fed t(32 * MiB, single_read);
    const Bytes claim =
        Giop_Writer{}.message(qel_test::giop_request,
                              qel_test::octets(100 * KiB, 1), false, 60 * MiB);
    ASSERT_EQ(0, t.feed(claim, 16 * KiB));
    EXPECT_FALSE(t.transport().incoming_message_stack().is_empty());
    EXPECT_LE(t.keeper().largest_capacity(), 512 * KiB);
    t.sockets().close(1);
    ZOT_Resume_Handle rh;
    EXPECT_EQ(-1, t.transport().handle_input(rh));
    EXPECT_TRUE(t.dispatched().empty());
    EXPECT_LE(t.keeper().largest_capacity(), 512 * KiB);
  }
  // A body that does come whole grows to its size in a few steps.
  Fed t;
  const Bytes whole = requests(1, 5 * MiB)[0];
  ASSERT_EQ(0, t.feed(whole, 64 * KiB, 0, 300 * KiB));
  EXPECT_LE(t.keeper().largest_capacity(), 1 * MiB);
  ASSERT_EQ(0, t.feed(whole, 64 * KiB, 300 * KiB));
  ASSERT_EQ(1u, t.dispatched().size());
  EXPECT_EQ(whole, t.dispatched()[0].octets);
  EXPECT_GE(t.keeper().kept_capacity(), whole.size());
}

TEST(Transport_Input_Buffer, AClaimReadBehindAnotherMessageIsNotTakenOnTrust) {
  // A small Request and, in the same read, the header of one that claims
  // 60 MiB with a little of its body; then the peer closes.
  qel_test::Counting_Allocator watch;
  {
    const qel_test::Default_Allocator_Scope scope(&watch);
    for (bool single_read : {true, false}) {
      SCOPED_TRACE(single_read ? "single read" : "header first");
      Fed t(32 * MiB, single_read);
      Bytes stream = Giop_Writer{}.with_id(qel_test::giop_request, 1, 100);
      qel_test::append(stream, Giop_Writer{}.message(qel_test::giop_request,
                                                     qel_test::octets(2000, 1),
                                                     false, 60 * MiB));
      ASSERT_EQ(0, t.feed(stream));
      EXPECT_EQ(1u, t.dispatched().size());
      t.sockets().close(1);
      ZOT_Resume_Handle rh;
      EXPECT_EQ(-1, t.transport().handle_input(rh));
      EXPECT_LE(watch.largest(), 128 * KiB);
      EXPECT_LE(t.keeper().largest_capacity(), 128 * KiB);
    }
  }
  EXPECT_EQ(0u, watch.outstanding());
}

} // namespace input_buffer_test
