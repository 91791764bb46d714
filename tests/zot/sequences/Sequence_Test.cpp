/*
 * Checks how sequences and principals are encoded and decoded, who owns their buffers, and when
 * received octets are shared instead of copied. Expected octets are built with a separate
 * reference encoder, and fixed-size types are decoded in both byte orders. Tests of oversized
 * counts set qel_test::largest_array to 0 before decoding and read it afterwards to show that no
 * array was allocated. The zero-copy tests encode an octet sequence, then read it through an input
 * stream over the same block; with an ORB core the decoded sequence may refer to that block, so
 * reference counting decides how long it lives.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "qel/Message_Block.h"
#include "qel/Service_Gestalt.h"
#include "zot/sequences/Basic_Sequences.h"
#include "zot/cdr/InputCDR.h"
#include "zot/orb/ORB_Core.h"
#include "zot/cdr/OutputCDR.h"
#include "zot/standard/Principal.h"
#include "support/Array_New_Watch.h"
#include "support/Broker_CDR.h"
#include "support/Reference_CDR.h"

namespace {

using qel_test::Bytes;
using qel_test::written;
typedef qel_test::Broker_Input Input;

// The OMG encoding of a sequence of `size`-octet elements (given in host
// order) in either byte order, starting at stream position 0.
Bytes reference_sequence(const void *elements, size_t count, size_t size,
                         bool big_endian) {
  // The count comes first as an unsigned long, then the elements one by one, so that the encoder
  // can arrange each in the wanted byte order.
  qel_test::Reference_CDR out(big_endian);
  out.ulong(static_cast<uint32_t>(count));
  const unsigned char *p = static_cast<const unsigned char *>(elements);
  for (size_t e = 0; e < count; ++e, p += size)
    out.element(p, size);
  return out.bytes();
}

// T must be the element type of SEQ: its size drives the reference encoding and the comparison of
// the decoded elements.
template <class SEQ, class T>
void check_round_trip(std::initializer_list<T> list) {
  SCOPED_TRACE(typeid(SEQ).name());
  // A plain array (std::vector<bool> holds no bools).
  const size_t count = list.size();
  // The extra element keeps the array non-empty for an empty list.
  std::unique_ptr<T[]> values(new T[count + 1]);
  std::copy(list.begin(), list.end(), values.get());
  SEQ seq;
  seq.length(static_cast<CORBA::ULong>(count));
  for (size_t i = 0; i < count; ++i)
    seq[static_cast<CORBA::ULong>(i)] = values[i];

  ZOT_OutputCDR out;
  ASSERT_TRUE(out << seq);
  // Output is in the host's byte order and the reference here is little-endian, so the check holds
  // on little-endian hosts. The loop below covers the other order for reading.
  EXPECT_EQ(reference_sequence(values.get(), count, sizeof(T), false),
            written(out));

  for (bool big_endian : {false, true}) {
    Input in(reference_sequence(values.get(), count, sizeof(T), big_endian),
             big_endian ? QEL_CDR::BYTE_ORDER_BIG_ENDIAN
                        : QEL_CDR::BYTE_ORDER_LITTLE_ENDIAN);
    SEQ back;
    ASSERT_TRUE(in.cdr() >> back) << big_endian;
    ASSERT_EQ(count, back.length());
    // Decoding sizes the buffer to exactly the count received, and the sequence owns it.
    EXPECT_EQ(back.length(), back.maximum());
    EXPECT_TRUE(back.release());
    // Compares octets, not values, which also works for the long double type, kept as 16 raw
    // octets.
    for (size_t i = 0; i < count; ++i)
      EXPECT_EQ(0, std::memcmp(&values[i], &back[static_cast<CORBA::ULong>(i)],
                               sizeof(T)))
          << i;
  }
}

TEST(Basic_Sequences, EveryFixedSizeTypeRoundTripsInBothByteOrders) {
  check_round_trip<CORBA::BooleanSeq, CORBA::Boolean>({true, false, true});
  check_round_trip<CORBA::CharSeq, CORBA::Char>({'a', 'b', 'c', 'd', 'e'});
  check_round_trip<CORBA::OctetSeq, CORBA::Octet>({0, 1, 254, 255});
  check_round_trip<CORBA::ShortSeq, CORBA::Short>({-2, 0x1234, 7});
  check_round_trip<CORBA::UShortSeq, CORBA::UShort>({0xFFFE, 1});
  check_round_trip<CORBA::LongSeq, CORBA::Long>({-1, 0x12345678, 42});
  check_round_trip<CORBA::ULongSeq, CORBA::ULong>({0xDEADBEEF});
  check_round_trip<CORBA::LongLongSeq, CORBA::LongLong>(
      {-3, 0x0102030405060708LL});
  check_round_trip<CORBA::ULongLongSeq, CORBA::ULongLong>(
      {0xFFFFFFFFFFFFFFFEULL, 9});
  check_round_trip<CORBA::FloatSeq, CORBA::Float>({1.5f, -0.25f});
  check_round_trip<CORBA::DoubleSeq, CORBA::Double>({3.25, -1e300});
  // Sixteen different octets, 1 to 16, so that a swapped or shifted one would show.
  CORBA::LongDouble ld;
  for (int i = 0; i < 16; ++i)
    ld.ld[i] = static_cast<char>(i + 1);
  check_round_trip<CORBA::LongDoubleSeq, CORBA::LongDouble>({ld, ld});
  // An empty list cannot reveal its element type, which is why T is named explicitly. The encoding
  // is just a count of 0.
  check_round_trip<CORBA::LongSeq, CORBA::Long>({});
}

TEST(Basic_Sequences, WideCharactersAndStringsRoundTrip) {
  CORBA::WCharSeq wchars;
  wchars.length(3);
  wchars[0] = L'x';
  wchars[1] = 0x20AC;
  // A zero inside the sequence is an ordinary element and must not end it: three elements are
  // expected back.
  wchars[2] = 0;
  CORBA::StringSeq strings;
  strings.length(3);
  strings[0] = "first";
  strings[2] = static_cast<char *>(nullptr); // written as the empty string
  CORBA::WStringSeq wstrings;
  wstrings.length(2);
  wstrings[0] = L"w\u20ac";

  // The three sequences share one stream, so each reader must consume exactly its own octets and
  // padding or the next one fails.
  ZOT_OutputCDR out;
  ASSERT_TRUE(out << wchars);
  ASSERT_TRUE(out << strings);
  ASSERT_TRUE(out << wstrings);
  Input in(written(out));
  CORBA::WCharSeq wchars_back;
  CORBA::StringSeq strings_back;
  CORBA::WStringSeq wstrings_back;
  ASSERT_TRUE(in.cdr() >> wchars_back);
  ASSERT_TRUE(in.cdr() >> strings_back);
  ASSERT_TRUE(in.cdr() >> wstrings_back);
  ASSERT_EQ(3u, wchars_back.length());
  EXPECT_EQ(0x20AC, wchars_back[1]);
  ASSERT_EQ(3u, strings_back.length());
  EXPECT_STREQ("first", strings_back[0]);
  EXPECT_STREQ("", strings_back[1]);
  EXPECT_STREQ("", strings_back[2]);
  ASSERT_EQ(2u, wstrings_back.length());
  EXPECT_EQ(0, std::wcscmp(L"w\u20ac", wstrings_back[0]));
  EXPECT_EQ(0, std::wcscmp(L"", wstrings_back[1]));
}

TEST(Basic_Sequences, ACountBeyondTheDataFailsBeforeAllocating) {
  CORBA::LongSeq target;
  target.length(2);
  target[0] = 11;
  target[1] = 22;
  // Remembered so that the end of the test can show that failed reads left the target's buffer,
  // length and values alone.
  const CORBA::Long *const kept_buffer = target.get_buffer();

  // Count 5 with 4 octets left: refused by the count guard.
  Bytes short_data = {5, 0, 0, 0, 1, 2, 3, 4};
  Input small(short_data);
  // Reset just before the read, so whatever it holds afterwards was allocated by the decoding.
  qel_test::largest_array = 0;
  EXPECT_FALSE(small.cdr() >> target);
  EXPECT_EQ(0u, qel_test::largest_array);

  // Count 5 with 12 octets left: the guard passes, the 20-octet read fails.
  Bytes twelve = {5, 0, 0, 0};
  twelve.resize(16, 9);
  Input medium(twelve);
  // The guard weighs the count against the octets left: 5 exceeds 4 above but not 12 here. Five
  // longs need 20 octets, so the read itself must fail, and still without changing the target.
  EXPECT_FALSE(medium.cdr() >> target);
  EXPECT_FALSE(medium.cdr().good_bit());

  // A huge count never turns into a huge allocation.
  Bytes huge = {0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0};
  // The count is 0x7FFFFFFF with four octets behind it. Even one octet per string could not fit,
  // so it is refused before any array is made.
  Input hostile(huge);
  qel_test::largest_array = 0;
  CORBA::StringSeq strings;
  EXPECT_FALSE(hostile.cdr() >> strings);
  EXPECT_EQ(0u, qel_test::largest_array);

  EXPECT_EQ(2u, target.length());
  EXPECT_EQ(kept_buffer, target.get_buffer());
  EXPECT_EQ(11, target[0]);
  EXPECT_EQ(22, target[1]);
}

TEST(Basic_Sequences, AFailedElementLeavesAStringSequenceAsItWas) {
  CORBA::StringSeq target;
  target.length(1);
  target[0] = "keep";
  // Two strings announced; the second claims more octets than remain.
  Bytes bytes = {2, 0, 0, 0, 2, 0, 0, 0, 'a', 0, 0, 0, 50, 0, 0, 0, 'b', 0};
  // The first string, "a" with its terminator, decodes well. The second claims 50 octets with 2
  // left, so the target may be replaced only once the whole sequence has been read.
  Input in(bytes);
  EXPECT_FALSE(in.cdr() >> target);
  ASSERT_EQ(1u, target.length());
  EXPECT_STREQ("keep", target[0]);
}

TEST(Basic_Sequences, ACountOfZeroEmptiesTheTarget) {
  CORBA::ShortSeq target;
  target.length(4);
  Input in(Bytes{0, 0, 0, 0});
  ASSERT_TRUE(in.cdr() >> target);
  EXPECT_EQ(0u, target.length());
  // The maximum drops from 4 to 0 as well, so the old buffer is given up and not just hidden
  // behind a zero length.
  EXPECT_EQ(0u, target.maximum());
}

TEST(String_Sequence, NewElementsAreTheSharedEmptyString) {
  // Duplicating an empty string gives back one common address, so the loop below can compare
  // pointers instead of text.
  const char *const shared = CORBA::string_dup("");
  CORBA::StringSeq seq(3);
  EXPECT_EQ(0u, seq.length());
  seq.length(3);
  for (CORBA::ULong i = 0; i < 3; ++i)
    EXPECT_EQ(shared, seq[i]) << i;
}

TEST(String_Sequence, GrowingKeepsElementsAndShrinkingFreesTheCutOnes) {
  CORBA::StringSeq seq(2);
  seq.length(2);
  seq[0] = "zero";
  seq[1] = "one";
  // The address is kept to prove that growing carries the string over and does not duplicate it.
  const char *const zero = seq[0];
  seq.length(5); // past the maximum: a new buffer
  EXPECT_EQ(5u, seq.maximum());
  EXPECT_EQ(zero, seq[0]); // moved, not copied
  EXPECT_STREQ("one", seq[1]);
  for (CORBA::ULong i = 2; i < 5; ++i)
    EXPECT_STREQ("", seq[i]);
  // Gives the elements about to be cut strings of their own, so that shrinking has something to
  // free.
  for (CORBA::ULong i = 2; i < 5; ++i)
    seq[i] = "filled";
  // Shrinking keeps the five-element buffer, which is why positions 1 to 4 can still be inspected
  // through get_buffer.
  seq.length(1);
  EXPECT_STREQ("zero", seq[0]);
  // The cut elements went back to the empty string (the leak checker
  // sees the freed copies).
  EXPECT_STREQ("", seq.get_buffer()[1]);
  EXPECT_STREQ("", seq.get_buffer()[4]);
  // Growing again within the maximum uncovers old positions; they must show empty strings, not
  // "filled" or freed memory.
  seq.length(3);
  EXPECT_STREQ("", seq[2]);
}

TEST(String_Sequence, ABorrowedBufferKeepsItsStringsWhenTheSequenceGrows) {
  char **buffer = CORBA::StringSeq::allocbuf(1);
  buffer[0] = CORBA::string_dup("caller's");
  {
    CORBA::StringSeq seq(1, 1, buffer, false);
    // Going past the borrowed maximum of 1 needs a new buffer, which the sequence owns. The string
    // still belongs to the caller, so it must be duplicated and not moved.
    seq.length(3);
    EXPECT_STREQ("caller's", seq[0]);
    EXPECT_TRUE(seq.release());
    EXPECT_NE(buffer[0], seq[0]);
  }
  EXPECT_STREQ("caller's", buffer[0]);
  // Frees the string along with the array, so there is no separate string_free.
  CORBA::StringSeq::freebuf(buffer);
}

TEST(String_Sequence, AssigningThroughANonOwningSequenceFreesNothing) {
  char **buffer = CORBA::StringSeq::allocbuf(1);
  char *original = CORBA::string_dup("original");
  buffer[0] = original;
  {
    CORBA::StringSeq seq(1, 1, buffer, false);
    // A non-const char pointer is adopted without a copy. The replacement therefore ends up in the
    // caller's buffer and is freed with it below.
    seq[0] = CORBA::string_dup("replacement");
  }
  EXPECT_STREQ("replacement", buffer[0]);
  CORBA::string_free(original); // still ours: the sequence did not free it
  CORBA::StringSeq::freebuf(buffer);
}

TEST(Sequence, OrphaningNeedsOwnership) {
  CORBA::LongSeq owner(4);
  owner.length(2);
  // Passing true hands the buffer to the caller and resets the sequence to maximum 0, length 0 and
  // no ownership.
  CORBA::Long *buffer = owner.get_buffer(true);
  ASSERT_NE(nullptr, buffer);
  EXPECT_EQ(0u, owner.maximum());
  EXPECT_EQ(0u, owner.length());
  EXPECT_EQ(nullptr, static_cast<const CORBA::LongSeq &>(owner).get_buffer());
  EXPECT_FALSE(owner.release());

  // Built on the buffer just taken over, without ownership. Asking it to give up the buffer yields
  // null and changes nothing, because it cannot give away what it does not own.
  CORBA::LongSeq borrower(4, 2, buffer, false);
  EXPECT_EQ(nullptr, borrower.get_buffer(true));
  EXPECT_EQ(4u, borrower.maximum());
  EXPECT_EQ(buffer, borrower.get_buffer());
  CORBA::LongSeq::freebuf(buffer);
}

TEST(Sequence, CopiesAreDeepAndKeepTheMaximum) {
  CORBA::StringSeq a(4);
  a.length(2);
  a[0] = "x";
  CORBA::StringSeq b(a);
  // The copy keeps room for 4 elements although only 2 are in use, while its strings are
  // duplicates.
  EXPECT_EQ(4u, b.maximum());
  EXPECT_EQ(2u, b.length());
  EXPECT_NE(a[0], b[0]);
  EXPECT_STREQ("x", b[0]);

  // A maximum of 5 without a buffer is a valid state; copying it keeps the 5 and allocates
  // nothing.
  CORBA::LongSeq without_buffer(5, 0, nullptr, false);
  CORBA::LongSeq copy(without_buffer);
  EXPECT_EQ(5u, copy.maximum());
  EXPECT_EQ(nullptr, static_cast<const CORBA::LongSeq &>(copy).get_buffer());
}

// Moving octets hands over whatever the source held, its own array, a
// borrowed one or a shared block, as it is, and leaves the source empty.
TEST(Sequence, MovedOctetsKeepTheirBufferAndEmptyTheSource) {
  CORBA::Octet borrowed[4] = {1, 2, 3, 4};
  QEL_Message_Block block(16);
  // Marks eight octets as filled. A sequence over a block shares only octets between its read and
  // write pointers, so the third case would be empty without this.
  block.wr_ptr(8);
  struct Case {
    const char *what;
    CORBA::OctetSeq source;
    bool release;
  };
  CORBA::OctetSeq owned(8);
  owned.length(3);
  Case cases[] = {{"owned", owned, true},
                  {"borrowed", CORBA::OctetSeq(4, 4, borrowed, false), false},
                  {"shared block", CORBA::OctetSeq(8, &block), false}};
  for (Case &c : cases) {
    SCOPED_TRACE(c.what);
    // These values are taken before the move, since the source loses them. The cast selects the
    // const get_buffer, which only reads the pointer.
    const CORBA::Octet *const buffer =
        static_cast<const CORBA::OctetSeq &>(c.source).get_buffer();
    const CORBA::ULong maximum = c.source.maximum();
    const CORBA::ULong length = c.source.length();
    QEL_Message_Block *const mb = c.source.mb();
    CORBA::OctetSeq moved(std::move(c.source));
    EXPECT_EQ(buffer, static_cast<const CORBA::OctetSeq &>(moved).get_buffer());
    EXPECT_EQ(maximum, moved.maximum());
    EXPECT_EQ(length, moved.length());
    EXPECT_EQ(c.release, moved.release());
    EXPECT_EQ(mb, moved.mb());
    // Reading a moved-from object is intended here: the source must be a proper empty sequence
    // whose destruction cannot free the moved buffer again.
    EXPECT_EQ(0u, c.source.length());
    EXPECT_EQ(0u, c.source.maximum());
    EXPECT_EQ(nullptr, c.source.mb());
    EXPECT_FALSE(c.source.release());
  }
}

TEST(Sequence, TheFragmentationHookComesBeforeTheLengthAndEachString) {
  // Declared before the stream that uses it, so the strategy is destroyed last.
  qel_test::Recording_Fragmentation_Strategy strategy;
  std::unique_ptr<ZOT_OutputCDR> stream(qel_test::fragmenting_stream(strategy));
  ZOT_OutputCDR &out = *stream;
  CORBA::StringSeq strings;
  strings.length(2);
  CORBA::LongSeq longs;
  longs.length(3);
  CORBA::WStringSeq wide;
  wide.length(1);
  ASSERT_TRUE(out << strings);
  ASSERT_TRUE(out << longs);
  ASSERT_TRUE(out << wide);
  // Two strings give an offer of 4 for the count and one of 1 for each string. Three longs add a
  // single {4, 4}, as their elements are written in one go. The wide sequence adds one for its
  // count and one for its only string.
  const std::vector<std::pair<size_t, size_t>> expected = {
      {4, 4}, {1, 1}, {1, 1}, {4, 4}, {4, 4}, {4, 4}};
  EXPECT_EQ(expected, strategy.offers);
}

// Supplies the ORB core that an input stream needs before decoded octets may share its block.
class Zero_Copy : public ::testing::Test {
protected:
  Zero_Copy() : core_("zero-copy", new QEL_Service_Gestalt) {}

  // 64 KiB of octets as an octet sequence in a stream of its own.
  static ZOT_OutputCDR *write_octets(size_t n) {
    CORBA::OctetSeq seq;
    seq.length(static_cast<CORBA::ULong>(n));
    // The values are i * 7 cut to an octet, so 37 gives 259 - 256 = 3. The pattern repeats only
    // after 256 octets, which makes shifted data visible. The caller owns the returned stream.
    for (size_t i = 0; i < n; ++i)
      seq[static_cast<CORBA::ULong>(i)] = static_cast<CORBA::Octet>(i * 7);
    ZOT_OutputCDR *out = new ZOT_OutputCDR;
    EXPECT_TRUE(*out << seq);
    return out;
  }

  ZOT_ORB_Core core_;
};

TEST_F(Zero_Copy, ReceivedOctetsShareTheBlockAndOutliveTheStream) {
  const size_t n = 64 * 1024;
  std::unique_ptr<ZOT_OutputCDR> out(write_octets(n));
  CORBA::OctetSeq seq;
  {
    ZOT_InputCDR in(out->begin(), QEL_CDR::BYTE_ORDER_NATIVE, 1, 2, nullptr,
                    &core_);
    // The octets start behind the 4-octet count. The address is taken before reading, because
    // extraction moves the read pointer.
    const char *const data = in.rd_ptr() + 4;
    ASSERT_TRUE(in >> seq);
    EXPECT_EQ(reinterpret_cast<const CORBA::Octet *>(data), seq.get_buffer());
    ASSERT_NE(nullptr, seq.mb());
    // The sequence has a message block of its own on the same data block, whose reference count
    // keeps the octets alive once the streams are gone.
    EXPECT_EQ(seq.mb()->data_block(), in.start()->data_block());
    EXPECT_FALSE(seq.release());
    EXPECT_EQ(n, seq.maximum());
    EXPECT_EQ(0u, in.length()); // the stream skipped the octets
  }
  // The input stream ended with its scope, so dropping the output stream leaves the sequence as
  // the block's last holder.
  out.reset();
  ASSERT_EQ(n, seq.length());
  for (size_t i = 0; i < n; i += 4099)
    EXPECT_EQ(static_cast<CORBA::Octet>(i * 7),
              seq[static_cast<CORBA::ULong>(i)]);

  // Written again, the shared block is chained in, not copied.
  ZOT_OutputCDR again;
  ASSERT_TRUE(again << seq);
  bool chained = false;
  // Looks for a link in the chain that reads straight from the sequence's buffer; a copy would
  // have a different address.
  for (const QEL_Message_Block *mb = again.begin(); mb; mb = mb->cont())
    chained |= mb->rd_ptr() == reinterpret_cast<const char *>(seq.get_buffer());
  EXPECT_TRUE(chained);
  Input in(written(again));
  CORBA::OctetSeq copy;
  ASSERT_TRUE(in.cdr() >> copy);
  ASSERT_EQ(n, copy.length());
  EXPECT_EQ(0, std::memcmp(copy.get_buffer(), seq.get_buffer(), n));
}

// Only octets that lie whole in the given block are shared: a length that
// runs into a next block of the chain (or past the data) gives an empty
// sequence, never a buffer read past the block's end.
TEST_F(Zero_Copy, OctetsBeyondTheFirstBlockAreNotShared) {
  QEL_Message_Block first(64);
  QEL_Message_Block second(64);
  first.cont(&second);
  first.wr_ptr(16);
  second.wr_ptr(64);
  // The first block holds 16 octets and the second 64: 17 runs over by a single octet, and 80 is
  // the whole chain. Neither lies in the first block alone.
  for (CORBA::ULong length : {17u, 80u}) {
    CORBA::OctetSeq seq(length, &first);
    EXPECT_EQ(nullptr, seq.mb());
    EXPECT_EQ(0u, seq.length());
  }
  // Exactly 16 is the boundary that may still be shared.
  CORBA::OctetSeq whole(16, &first);
  ASSERT_NE(nullptr, whole.mb());
  EXPECT_EQ(16u, whole.length());
  EXPECT_EQ(reinterpret_cast<const CORBA::Octet *>(first.rd_ptr()),
            whole.get_buffer());
}

TEST_F(Zero_Copy, StreamsWithoutAnOrbOrOverForeignMemoryCopy) {
  std::unique_ptr<ZOT_OutputCDR> out(write_octets(1000));
  {
    ZOT_InputCDR in(out->begin()); // no ORB core
    CORBA::OctetSeq seq;
    ASSERT_TRUE(in >> seq);
    EXPECT_EQ(nullptr, seq.mb());
    EXPECT_TRUE(seq.release());
  }
  {
    // The caller's bytes (a DONT_DELETE data block), with an ORB core.
    Bytes bytes = written(*out);
    // The core alone does not permit sharing: the data block does not own the caller's octets, so
    // the sequence could outlive them. The last value, 999 * 7 = 6993, is 81 as an octet.
    Input in(bytes, QEL_CDR::BYTE_ORDER_NATIVE, &core_);
    CORBA::OctetSeq seq;
    ASSERT_TRUE(in.cdr() >> seq);
    EXPECT_EQ(nullptr, seq.mb());
    EXPECT_EQ(1000u, seq.length());
    EXPECT_EQ(static_cast<CORBA::Octet>(999 * 7), seq[999]);
  }
}

TEST_F(Zero_Copy, TheStreamsOwnFlagDecidesAndCopiesCarryIt) {
  std::unique_ptr<ZOT_OutputCDR> out(write_octets(1000));
  ZOT_InputCDR shares(out->begin(), QEL_CDR::BYTE_ORDER_NATIVE, 1, 2, nullptr,
                      &core_);
  EXPECT_TRUE(shares.share_octets());
  // The setting is switched off on one copy only; the next copy inherits it, while the original
  // keeps sharing.
  ZOT_InputCDR told_not_to(shares);
  told_not_to.share_octets(false);
  ZOT_InputCDR copied(told_not_to);
  EXPECT_FALSE(copied.share_octets());
  EXPECT_TRUE(ZOT_InputCDR(shares).share_octets());
  // Given another ORB core, a copy shares as a stream made for it does.
  EXPECT_TRUE(ZOT_InputCDR(told_not_to, &core_).share_octets());
  // Naming a core in the copy constructor decides the setting anew: a real core turns sharing on
  // even from a stream told not to, and null turns it off.
  EXPECT_FALSE(ZOT_InputCDR(shares, nullptr).share_octets());

  CORBA::OctetSeq seq;
  // Each stream copy has its own read position, so the original can still decode the same octets
  // below.
  ASSERT_TRUE(copied >> seq);
  EXPECT_EQ(nullptr, seq.mb());
  ASSERT_EQ(1000u, seq.length());
  EXPECT_EQ(static_cast<CORBA::Octet>(999 * 7), seq[999]);
  CORBA::OctetSeq shared;
  ASSERT_TRUE(shares >> shared);
  EXPECT_NE(nullptr, shared.mb());
}

TEST_F(Zero_Copy, ADontDeleteViewIsCopiedAlignedKeepingItsOffsets) {
  alignas(8) char buffer[32];
  for (int i = 0; i < 32; ++i)
    buffer[i] = static_cast<char>(i);
  QEL_Message_Block view(buffer, sizeof buffer);
  view.set_flags(QEL_Message_Block::DONT_DELETE);
  // Offset 12 is deliberately not a multiple of 8. The private copy must start its data 12 octets
  // after an aligned base, so that positions in it keep the alignment they had in the view.
  view.rd_ptr(12);
  view.wr_ptr(28);
  CORBA::OctetSeq seq(10, &view);
  ASSERT_NE(nullptr, seq.mb());
  EXPECT_NE(reinterpret_cast<CORBA::Octet *>(buffer + 12), seq.get_buffer());
  EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(seq.mb()->base()) % 8);
  EXPECT_EQ(12, seq.mb()->rd_ptr() - seq.mb()->base());
  // The view starts at value 12, so the ten octets read 12 to 21.
  for (CORBA::ULong i = 0; i < 10; ++i)
    EXPECT_EQ(12 + i, seq[i]);
  view.clr_flags(QEL_Message_Block::DONT_DELETE); // the view's data block goes
}

TEST_F(Zero_Copy, ChangingTheLengthOrCopyingMakesItPrivate) {
  std::unique_ptr<ZOT_OutputCDR> out(write_octets(600));
  ZOT_InputCDR in(out->begin(), QEL_CDR::BYTE_ORDER_NATIVE, 1, 2, nullptr,
                  &core_);
  CORBA::OctetSeq seq;
  ASSERT_TRUE(in >> seq);
  ASSERT_NE(nullptr, seq.mb());
  // Copying from a shared sequence allocates: the copy owns its octets and holds no block, while
  // the source goes on sharing.
  CORBA::OctetSeq copy(seq);
  EXPECT_EQ(nullptr, copy.mb());
  EXPECT_TRUE(copy.release());
  EXPECT_EQ(0, std::memcmp(copy.get_buffer(), seq.get_buffer(), 600));

  const CORBA::Octet *const shared = seq.get_buffer();
  seq.length(600); // the same length still makes a private copy
  EXPECT_EQ(nullptr, seq.mb());
  EXPECT_NE(shared, seq.get_buffer());
  EXPECT_TRUE(seq.release());
  EXPECT_EQ(static_cast<CORBA::Octet>(599 * 7), seq[599]);
}

TEST(Principal, NullAndEmptyTravelAsALengthOfZero) {
  ZOT_OutputCDR out;
  ASSERT_TRUE(out << static_cast<CORBA::Principal *>(nullptr));
  EXPECT_EQ((Bytes{0, 0, 0, 0}), written(out));
  Input in(written(out));
  // Starts as an invalid non-null pointer, so the null checked below must have been stored by the
  // extraction.
  CORBA::Principal *p = reinterpret_cast<CORBA::Principal *>(0x1);
  ASSERT_TRUE(in.cdr() >> p);
  EXPECT_EQ(nullptr, p);
}

TEST(Principal, RoundTripsItsId) {
  CORBA::Principal *p = new CORBA::Principal;
  p->id.length(3);
  p->id[0] = 'a';
  p->id[1] = 'b';
  p->id[2] = 'c';
  ZOT_OutputCDR out;
  ASSERT_TRUE(out << p);
  // Writing took no reference, so the test still has to release its own.
  p->_remove_ref();
  EXPECT_EQ((Bytes{3, 0, 0, 0, 'a', 'b', 'c'}), written(out));
  Input in(written(out));
  CORBA::Principal *back = nullptr;
  ASSERT_TRUE(in.cdr() >> back);
  ASSERT_NE(nullptr, back);
  // The extracted principal arrives with a single reference that belongs to the caller, released
  // at the end.
  EXPECT_EQ(1u, back->_refcount_value());
  ASSERT_EQ(3u, back->id.length());
  EXPECT_EQ('c', back->id[2]);
  back->_remove_ref();
}

TEST(Principal, ALengthBeyondTheDataIsRefusedBeforeAllocating) {
  // The length is 0x7FFFFFF0 with two octets left. Besides failing without an allocation, the
  // extraction must replace the invalid pointer by null, so that a caller cannot release a stale
  // one.
  Input in(Bytes{0xF0, 0xFF, 0xFF, 0x7F, 1, 2});
  qel_test::largest_array = 0;
  CORBA::Principal *p = reinterpret_cast<CORBA::Principal *>(0x1);
  EXPECT_FALSE(in.cdr() >> p);
  EXPECT_EQ(nullptr, p);
  EXPECT_FALSE(in.cdr().good_bit());
  EXPECT_EQ(0u, qel_test::largest_array);
}

} // namespace
