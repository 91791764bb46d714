// The helpers the CDR streams share: alignment on positions and addresses,
// byte swapping at any alignment, and the block helpers (aligning, growing,
// measuring and consolidating chains) with their memory accounted for.

#include "qel/CDR_Base.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "qel/Message_Block.h"
#include "support/Counting_Allocator.h"

namespace {

using qel_test::Counting_Allocator;
typedef QEL_Message_Block MB;
typedef std::vector<uint8_t> Byte_Vector;

TEST(CDR_Base_Test, AlignmentHelpers) {
  struct Case {
    size_t value, alignment, aligned;
  };
  const Case cases[] = {{0, 8, 0},  {1, 8, 8}, {7, 8, 8}, {8, 8, 8},
                        {9, 4, 12}, {5, 2, 6}, {5, 1, 5}, {17, 16, 32}};
  for (const Case &c : cases) {
    EXPECT_EQ(c.aligned, QEL_CDR::align_binary(c.value, c.alignment));
    EXPECT_EQ(c.aligned - c.value, QEL_CDR::padding(c.value, c.alignment));
  }
  alignas(8) char buffer[32];
  for (size_t i = 0; i <= 8; ++i)
    EXPECT_EQ(buffer + (i == 0 ? 0 : 8),
              QEL_CDR::ptr_align_binary(buffer + i, 8));
}

TEST(CDR_Base_Test, SwapArraysReverseEachElementAtAnyAlignment) {
  for (size_t size : {2u, 4u, 8u, 16u}) {
    for (size_t count = 0; count < 10; ++count) {
      for (size_t offset : {0u, 1u, 3u}) {
        Byte_Vector source(count * size + 4), target(count * size + 4, 0xEE);
        for (size_t i = 0; i < source.size(); ++i)
          source[i] = static_cast<uint8_t>(i + 1);
        const char *from = reinterpret_cast<char *>(source.data()) + offset;
        char *to = reinterpret_cast<char *>(target.data()) + (3 - offset);
        switch (size) {
        case 2:
          QEL_CDR::swap_2_array(from, to, count);
          break;
        case 4:
          QEL_CDR::swap_4_array(from, to, count);
          break;
        case 8:
          QEL_CDR::swap_8_array(from, to, count);
          break;
        default:
          QEL_CDR::swap_16_array(from, to, count);
        }
        for (size_t e = 0; e < count; ++e)
          for (size_t b = 0; b < size; ++b)
            ASSERT_EQ(from[e * size + b], to[e * size + size - 1 - b])
                << size << " x " << count << " at " << offset;
        // Nothing beyond the elements is touched.
        const size_t end = (3 - offset) + count * size;
        for (size_t i = end; i < target.size(); ++i)
          ASSERT_EQ(0xEE, target[i]);
      }
    }
  }
  // In place, as a reader swapping its own buffer does.
  uint8_t words[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  char *w = reinterpret_cast<char *>(words);
  QEL_CDR::swap_4_array(w, w, 2);
  EXPECT_EQ(Byte_Vector({4, 3, 2, 1, 8, 7, 6, 5}),
            Byte_Vector(words, words + 8));
}

class CDR_Block_Test : public ::testing::Test {
protected:
  void TearDown() override {
    EXPECT_EQ(0u, buffers.outstanding());
    EXPECT_EQ(0u, buffers.foreign_frees());
    EXPECT_EQ(0u, blocks.outstanding());
  }
  MB *block(size_t size) {
    return new MB(size, MB::MSG_DATA, nullptr, nullptr, &buffers, nullptr, 0,
                  QEL_Time_Value::zero, QEL_Time_Value::max_time, &blocks);
  }
  static Byte_Vector unread(const MB *mb) {
    return Byte_Vector(mb->rd_ptr(), mb->rd_ptr() + mb->length());
  }
  Counting_Allocator buffers;
  Counting_Allocator blocks;
};

TEST_F(CDR_Block_Test, MbAlignFindsTheFirstAlignedAddress) {
  alignas(8) char memory[40] = {};
  MB mb(memory + 3, 32);
  mb.wr_ptr(10);
  QEL_CDR::mb_align(&mb);
  EXPECT_EQ(memory + 8, mb.rd_ptr());
  EXPECT_EQ(memory + 8, mb.wr_ptr());
}

TEST_F(CDR_Block_Test, GrowKeepsTheUnreadOctetsAtAnAlignedStart) {
  alignas(8) char memory[64];
  for (int i = 0; i < 64; ++i)
    memory[i] = static_cast<char>(i);
  // A view over the caller's memory: growing must copy, never free it.
  MB mb(memory, 64);
  mb.rd_ptr(5);
  mb.wr_ptr(20);
  mb.set_flags(MB::DONT_DELETE);
  QEL_Data_Block *old_db = mb.data_block();
  ASSERT_EQ(0, QEL_CDR::grow(&mb, 1000));
  EXPECT_NE(old_db, mb.data_block());
  EXPECT_EQ(QEL_CDR::first_size(1008), mb.size());
  EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(mb.rd_ptr()) % 8);
  EXPECT_EQ(Byte_Vector(memory + 5, memory + 20), unread(&mb));
  EXPECT_EQ(0u, mb.flags() & MB::DONT_DELETE); // the new buffer is its own
  EXPECT_EQ(1, old_db->reference_count());     // not released: a view's
  old_db->release();

  // Large enough already: nothing moves.
  char *base = mb.base();
  EXPECT_EQ(0, QEL_CDR::grow(&mb, 100));
  EXPECT_EQ(base, mb.base());
}

TEST_F(CDR_Block_Test, GrowReleasesTheOldBlockOrFailsCleanly) {
  MB *mb = block(16);
  mb->copy("0123456789", 10);
  ASSERT_EQ(0, QEL_CDR::grow(mb, 600));
  EXPECT_EQ(1024u, mb->size());
  EXPECT_EQ(Byte_Vector({'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'}),
            unread(mb));
  // The old buffer went back; only the new one and its data block remain.
  EXPECT_EQ(1u, buffers.outstanding());

  buffers.fail_after(0);
  char *base = mb->base();
  EXPECT_EQ(-1, QEL_CDR::grow(mb, 5000));
  EXPECT_EQ(ENOMEM, errno);
  EXPECT_EQ(base, mb->base());
  EXPECT_EQ(10u, mb->length());
  buffers.fail_after(-1);
  mb->release();
}

TEST_F(CDR_Block_Test, TotalLengthStopsAtTheEndBlock) {
  MB *a = block(8), *b = block(8), *c = block(8);
  a->wr_ptr(3);
  b->wr_ptr(5);
  c->wr_ptr(7);
  a->cont(b);
  b->cont(c);
  EXPECT_EQ(15u, QEL_CDR::total_length(a, nullptr));
  EXPECT_EQ(8u, QEL_CDR::total_length(a, c));
  EXPECT_EQ(0u, QEL_CDR::total_length(a, a));
  EXPECT_EQ(0u, QEL_CDR::total_length(nullptr, nullptr));
  a->release();
}

TEST_F(CDR_Block_Test, ConsolidateKeepsThePhaseOfTheSource) {
  MB *a = block(64), *b = block(16), *c = block(700);
  Byte_Vector expected;
  uint8_t n = 0;
  for (MB *mb : {a, b, c}) {
    while (mb->space() != 0) {
      mb->copy(reinterpret_cast<char *>(&n), 1);
      ++n;
    }
  }
  a->rd_ptr(3); // the source starts at phase 3
  for (MB *mb : {a, b, c})
    expected.insert(expected.end(), mb->rd_ptr(), mb->wr_ptr());
  a->cont(b);
  b->cont(c);
  MB *dst = block(8);
  ASSERT_EQ(0, QEL_CDR::consolidate(dst, a));
  EXPECT_EQ(3u, reinterpret_cast<uintptr_t>(dst->rd_ptr()) % 8);
  EXPECT_EQ(expected, unread(dst));
  EXPECT_GE(dst->size(), QEL_CDR::first_size(expected.size() + 8));

  // Into itself: the octets are already in place.
  const Byte_Vector before = unread(dst);
  ASSERT_EQ(0, QEL_CDR::consolidate(dst, dst));
  EXPECT_EQ(before, unread(dst));
  EXPECT_EQ(0, QEL_CDR::consolidate(dst, nullptr));

  // A destination that cannot grow stays as it was.
  MB *small = block(8);
  buffers.fail_after(0);
  EXPECT_EQ(-1, QEL_CDR::consolidate(small, a));
  buffers.fail_after(-1);
  EXPECT_EQ(0u, small->length());
  for (MB *mb : {a, dst, small})
    mb->release();
}

TEST_F(CDR_Block_Test, ConsolidateFromAnAdvancedReadPositionFits) {
  // The destination's read position is far into its buffer: the octets
  // appended after it must still fit.
  MB *dst = block(600);
  dst->rd_ptr(500);
  dst->wr_ptr(500);
  MB *src = block(500);
  src->wr_ptr(500);
  std::memset(src->rd_ptr(), 0x5A, 500);
  ASSERT_EQ(0, QEL_CDR::consolidate(dst, src));
  EXPECT_EQ(500u, dst->length());
  EXPECT_EQ(Byte_Vector(500, 0x5A), unread(dst));
  dst->release();
  src->release();
}

} // namespace
