// The CDR writer: golden byte vectors built by hand from the OMG CDR rules,
// block growth (phase of new blocks, sizes, no value split), zero-copy
// chaining of octet blocks, placeholders, consolidation, reset, the good
// bit across failures, zeroed padding and the code-set hooks. Buffers come
// from a counting allocator that fills fresh memory with garbage, so stale
// bytes and leaks both show.

#include "qel/OutputCDR.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "qel/Codeset_Translator.h"
#include "qel/InputCDR.h"
#include "qel/Lock_Adapter_T.h"
#include "qel/SizeCDR.h"
#include "qel/String_Base.h"
#include "qel/Thread_Mutex.h"
#include "support/Counting_Allocator.h"
#include "support/Log_Capture.h"
#include "support/Wchar_Width.h"

namespace {

using qel_test::Counting_Allocator;
typedef std::vector<uint8_t> Bytes;
typedef QEL_Message_Block MB;

// Fresh memory full of 0xAA: anything not written shows.
class Dirty_Allocator : public Counting_Allocator {
public:
  void *malloc(size_t nbytes) override {
    void *p = Counting_Allocator::malloc(nbytes);
    if (p != nullptr)
      std::memset(p, 0xAA, nbytes);
    return p;
  }
};

// Everything written, from the first block to the current one.
Bytes bytes_of(const QEL_OutputCDR &cdr) {
  Bytes out;
  for (const MB *mb = cdr.begin(); mb != nullptr; mb = mb->cont()) {
    out.insert(out.end(), mb->rd_ptr(), mb->rd_ptr() + mb->length());
    if (mb == cdr.current())
      break;
  }
  return out;
}

size_t blocks_of(const QEL_OutputCDR &cdr) {
  size_t n = 0;
  for (const MB *mb = cdr.begin(); mb != nullptr; mb = mb->cont())
    ++n;
  return n;
}

using qel_test::Wchar_Width;

class OutputCDR_Test : public ::testing::Test {
protected:
  void TearDown() override {
    EXPECT_EQ(0u, buffers.outstanding());
    EXPECT_EQ(0u, buffers.foreign_frees());
    EXPECT_EQ(0u, blocks.outstanding());
    EXPECT_EQ(0u, blocks.foreign_frees());
  }
  Dirty_Allocator buffers;
  Counting_Allocator blocks;
};

// ---------------------------------------------------------------------------
// Golden vectors

TEST_F(OutputCDR_Test, PrimitivesFollowTheOmgLayout) {
  struct Case {
    const char *name;
    void (*write)(QEL_OutputCDR &);
    Bytes expected;
  };
  const Case cases[] = {
      {"octet then ulong pads to 4",
       [](QEL_OutputCDR &o) {
         EXPECT_TRUE(o.write_octet(0x01));
         EXPECT_TRUE(o.write_ulong(0x11223344));
       },
       {0x01, 0, 0, 0, 0x44, 0x33, 0x22, 0x11}},
      {"short then double pads to 8",
       [](QEL_OutputCDR &o) {
         EXPECT_TRUE(o.write_short(-2));
         EXPECT_TRUE(o.write_double(1.0));
       },
       {0xFE, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F}},
      {"boolean, char, long long",
       [](QEL_OutputCDR &o) {
         EXPECT_TRUE(o.write_boolean(true));
         EXPECT_TRUE(o.write_char('z'));
         EXPECT_TRUE(o.write_longlong(-1));
       },
       {1, 'z', 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
        0xFF}},
      {"float and ushort",
       [](QEL_OutputCDR &o) {
         EXPECT_TRUE(o.write_ushort(0xBEEF));
         EXPECT_TRUE(o.write_float(1.0f));
       },
       {0xEF, 0xBE, 0, 0, 0, 0, 0x80, 0x3F}},
      {"long double is 16 octets aligned to 8",
       [](QEL_OutputCDR &o) {
         EXPECT_TRUE(o.write_octet(7));
         QEL_CDR::LongDouble ld;
         for (int i = 0; i < 16; ++i)
           ld.ld[i] = static_cast<uint8_t>(i + 1);
         EXPECT_TRUE(o.write_longdouble(ld));
       },
       {7, 0, 0, 0, 0, 0,  0,  0,  1,  2,  3,  4,
        5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
      {"fixed -125 after an octet: packed decimal, no alignment",
       [](QEL_OutputCDR &o) {
         EXPECT_TRUE(o.write_octet(1));
         EXPECT_TRUE(o.write_fixed(QEL_CDR::Fixed::from_integer(-125LL)));
       },
       {1, 0x12, 0x5D}},
      {"abc",
       [](QEL_OutputCDR &o) { EXPECT_TRUE(o.write_string("abc")); },
       {4, 0, 0, 0, 'a', 'b', 'c', 0}},
      {"empty string from null",
       [](QEL_OutputCDR &o) { EXPECT_TRUE(o.write_string(0, nullptr)); },
       {1, 0, 0, 0, 0}},
      {"null text is the empty string",
       [](QEL_OutputCDR &o) { EXPECT_TRUE(o.write_string(nullptr)); },
       {1, 0, 0, 0, 0}},
      {"length-limited text ends in a written zero",
       [](QEL_OutputCDR &o) { EXPECT_TRUE(o.write_string(2, "abcdef")); },
       {3, 0, 0, 0, 'a', 'b', 0}},
      {"sequence<boolean> after an octet",
       [](QEL_OutputCDR &o) {
         const bool values[] = {true, false, true};
         EXPECT_TRUE(o.write_octet(9));
         EXPECT_TRUE(o.write_ulong(3));
         EXPECT_TRUE(o.write_boolean_array(values, 3));
       },
       {9, 0, 0, 0, 3, 0, 0, 0, 1, 0, 1}},
      {"short array aligned once",
       [](QEL_OutputCDR &o) {
         const int16_t values[] = {1, -1};
         EXPECT_TRUE(o.write_octet(5));
         EXPECT_TRUE(o.write_short_array(values, 2));
       },
       {5, 0, 1, 0, 0xFF, 0xFF}},
  };
  for (const Case &c : cases) {
    QEL_OutputCDR out(0, QEL_CDR::BYTE_ORDER_NATIVE, &buffers, &blocks);
    c.write(out);
    EXPECT_TRUE(out.good_bit()) << c.name;
    EXPECT_EQ(c.expected, bytes_of(out)) << c.name;
    EXPECT_EQ(c.expected.size(), out.total_length()) << c.name;
  }
}

TEST_F(OutputCDR_Test, WideCharactersFollowTheGiopVersionAndWidth) {
  struct Case {
    size_t width;
    QEL_CDR::Octet minor;
    Bytes expected; // an octet 0x01, then the wchar 0x41
  };
  const Case cases[] = {
      // GIOP 1.2 UTF-16 is big-endian, in a little-endian stream too.
      {2, 2, {0x01, 2, 0x00, 0x41}},
      {2, 1, {0x01, 0, 0x41, 0x00}},
      {4, 2, {0x01, 4, 0x41, 0, 0, 0}},
      {4, 1, {0x01, 0, 0, 0, 0x41, 0, 0, 0}},
      {1, 2, {0x01, 1, 0x41}},
      {1, 1, {0x01, 0x41}},
      // A width the wire has no form for is written as one octet.
      {3, 2, {0x01, 1, 0x41}},
      {3, 1, {0x01, 0x41}},
  };
  for (const Case &c : cases) {
    Wchar_Width width(c.width);
    QEL_OutputCDR out(0, QEL_CDR::BYTE_ORDER_NATIVE, &buffers, &blocks, nullptr,
                      256, 1, c.minor);
    EXPECT_TRUE(out.write_octet(0x01));
    EXPECT_TRUE(out.write_wchar(L'A')) << c.width << " 1." << int(c.minor);
    EXPECT_EQ(c.expected, bytes_of(out)) << c.width << " 1." << int(c.minor);
  }
}

TEST_F(OutputCDR_Test, WideCharactersAreRefusedInGiop10AndAtWidthZero) {
  {
    Wchar_Width width(2);
    QEL_OutputCDR out(0, QEL_CDR::BYTE_ORDER_NATIVE, &buffers, &blocks, nullptr,
                      256, 1, 0);
    errno = 0;
    EXPECT_FALSE(out.write_wchar(L'A'));
    EXPECT_EQ(EINVAL, errno);
    EXPECT_FALSE(out.good_bit());
    EXPECT_EQ(0u, out.total_length());
    // A null wide string needs a wchar too.
    QEL_OutputCDR other(0, QEL_CDR::BYTE_ORDER_NATIVE, &buffers, &blocks,
                        nullptr, 256, 1, 0);
    EXPECT_FALSE(other.write_wstring(0, nullptr));
    EXPECT_FALSE(other.good_bit());
  }
  Wchar_Width width(0);
  QEL_OutputCDR out(0, QEL_CDR::BYTE_ORDER_NATIVE, &buffers, &blocks);
  const wchar_t text[] = L"ab";
  errno = 0;
  EXPECT_FALSE(out.write_wchar(L'A'));
  EXPECT_EQ(EACCES, errno);
  errno = 0;
  EXPECT_FALSE(out.write_wstring(text));
  EXPECT_EQ(EACCES, errno);
  errno = 0;
  EXPECT_FALSE(out.write_wchar_array(text, 2));
  EXPECT_EQ(EACCES, errno);
  EXPECT_FALSE(out.good_bit());
  EXPECT_EQ(0u, out.total_length());
}

TEST_F(OutputCDR_Test, WideStringsFollowTheGiopVersion) {
  struct Case {
    size_t width;
    QEL_CDR::Octet minor;
    Bytes expected;
  };
  const Case cases[] = {
      // GIOP 1.2: byte count, units (UTF-16 big-endian and unmarked), no
      // terminator.
      {2, 2, {4, 0, 0, 0, 0, 'A', 0, 'B'}},
      {4, 2, {8, 0, 0, 0, 'A', 0, 0, 0, 'B', 0, 0, 0}},
      {1, 2, {2, 0, 0, 0, 'A', 'B'}},
      // GIOP 1.1: character count with the terminator.
      {2, 1, {3, 0, 0, 0, 'A', 0, 'B', 0, 0, 0}},
      {4, 1, {3, 0, 0, 0, 'A', 0, 0, 0, 'B', 0, 0, 0, 0, 0, 0, 0}},
      {1, 1, {3, 0, 0, 0, 'A', 'B', 0}},
  };
  for (const Case &c : cases) {
    Wchar_Width width(c.width);
    QEL_OutputCDR out(0, QEL_CDR::BYTE_ORDER_NATIVE, &buffers, &blocks, nullptr,
                      256, 1, c.minor);
    // The text goes on past the length: only two characters may be sent,
    // and the 1.1 terminator is written, not taken from text[2].
    EXPECT_TRUE(out.write_wstring(2, L"ABC")) << c.width;
    EXPECT_EQ(c.expected, bytes_of(out)) << c.width << " 1." << int(c.minor);
  }
}

// A character that is no unit of the wire width would go out cut to its
// low octets, as another character: it is refused (ERANGE) in every form,
// and the size stream agrees. The largest unit of the width goes out.
TEST_F(OutputCDR_Test, ACharacterWiderThanTheWireWidthIsRefused) {
  struct Case {
    size_t width;
    QEL_CDR::WChar largest; // the largest unit of the width
  };
  const Case cases[] = {{2, 0xFFFF}, {1, 0xFF}};
  for (const Case &c : cases)
    for (QEL_CDR::Octet minor : {QEL_CDR::Octet{1}, QEL_CDR::Octet{2}})
      for (int form = 0; form < 3; ++form) {
        SCOPED_TRACE(testing::Message() << "width " << c.width << " 1."
                                        << int(minor) << " form " << form);
        Wchar_Width width(c.width);
        for (const QEL_CDR::WChar unit :
             {c.largest, static_cast<QEL_CDR::WChar>(c.largest + 1),
              static_cast<QEL_CDR::WChar>(-1)}) {
          const QEL_CDR::WChar text[] = {L'a', unit, 0};
          const bool fits = unit == c.largest;
          auto write = [&](auto &stream) {
            if (form == 0)
              return stream.write_wchar(unit);
            if (form == 1)
              return stream.write_wstring(2, text);
            return stream.write_wchar_array(text, 2);
          };
          QEL_OutputCDR out(0, QEL_CDR::BYTE_ORDER_NATIVE, &buffers, &blocks,
                            nullptr, 256, 1, minor);
          QEL_SizeCDR size(1, minor);
          errno = 0;
          EXPECT_EQ(write(out), fits);
          EXPECT_EQ(out.good_bit(), fits);
          EXPECT_EQ(write(size), fits);
          if (!fits) {
            EXPECT_EQ(errno, ERANGE);
          }
        }
      }
}

TEST_F(OutputCDR_Test, EmptyAndNullWideStrings) {
  Wchar_Width width(2);
  QEL_OutputCDR v12(0, QEL_CDR::BYTE_ORDER_NATIVE, &buffers, &blocks);
  EXPECT_TRUE(v12.write_wstring(nullptr));
  EXPECT_TRUE(v12.write_wstring(L""));
  EXPECT_EQ(Bytes({0, 0, 0, 0, 0, 0, 0, 0}), bytes_of(v12));

  QEL_OutputCDR v11(0, QEL_CDR::BYTE_ORDER_NATIVE, &buffers, &blocks, nullptr,
                    256, 1, 1);
  EXPECT_TRUE(v11.write_wstring(nullptr));
  EXPECT_TRUE(v11.write_wstring(L""));
  EXPECT_EQ(Bytes({1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0}), bytes_of(v11));
}

// An encapsulation is built in a stream of its own, whose alignment starts
// with its byte-order octet; the outer stream carries it as an octet
// sequence.
bool encapsulate(QEL_OutputCDR &outer, const QEL_OutputCDR &inner) {
  const Bytes body = bytes_of(inner);
  return outer.write_ulong(static_cast<uint32_t>(body.size())) &&
         outer.write_octet_array(body.data(),
                                 static_cast<uint32_t>(body.size()));
}

TEST_F(OutputCDR_Test, NestedEncapsulationAlignsOnItsOwnStart) {
  QEL_OutputCDR innermost(0, QEL_CDR::BYTE_ORDER_NATIVE, &buffers, &blocks);
  EXPECT_TRUE(innermost.write_boolean(true)); // the byte-order flag
  EXPECT_TRUE(innermost.write_ulong(7));
  QEL_OutputCDR middle(0, QEL_CDR::BYTE_ORDER_NATIVE, &buffers, &blocks);
  EXPECT_TRUE(middle.write_boolean(true));
  ASSERT_TRUE(encapsulate(middle, innermost));
  EXPECT_TRUE(middle.write_double(2.0));
  QEL_OutputCDR outer(0, QEL_CDR::BYTE_ORDER_NATIVE, &buffers, &blocks);
  EXPECT_TRUE(outer.write_octet(0xEE));
  ASSERT_TRUE(encapsulate(outer, middle));
  EXPECT_TRUE(outer.write_short(3));

  const Bytes expected = {
      0xEE, 0, 0, 0,                // octet, padding
      24,   0, 0, 0,                // outer length of the middle one
      1,    0, 0, 0,                //   flag, padding
      8,    0, 0, 0,                //   length of the innermost one
      1,    0, 0, 0, 7, 0, 0, 0,    //     flag, padding, ulong 7
      0,    0, 0, 0, 0, 0, 0, 0x40, //   double 2.0 at 16 of the middle
      3,    0};                     // short after the sequence
  EXPECT_EQ(expected, bytes_of(outer));
}

// ---------------------------------------------------------------------------
// Growth

TEST(OutputCDR_Sizes, GrowthSizesDoubleThenStepLinearly) {
  struct Case {
    size_t m, first, next;
  };
  const Case cases[] = {
      {0, 512, 512},           {1, 512, 512},
      {512, 512, 1024},        {513, 1024, 1024},
      {65535, 65536, 65536},   {65536, 65536, 131072},
      {65537, 131072, 131072}, {131072, 131072, 196608},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(c.first, QEL_CDR::first_size(c.m)) << c.m;
    EXPECT_EQ(c.next, QEL_CDR::next_size(c.m)) << c.m;
  }
}

TEST_F(OutputCDR_Test, LongsAfterAnOctetSpillIntoASecondBlockUnsplit) {
  QEL_OutputCDR out(0, QEL_CDR::BYTE_ORDER_NATIVE, &buffers, &blocks);
  QEL_OutputCDR big(4096, QEL_CDR::BYTE_ORDER_NATIVE, &buffers, &blocks);
  EXPECT_EQ(520u, out.begin()->capacity());
  for (QEL_OutputCDR *o : {&out, &big}) {
    EXPECT_TRUE(o->write_octet(0x5A));
    for (uint32_t i = 0; i < 130; ++i)
      EXPECT_TRUE(o->write_long(static_cast<int32_t>(i * 0x01010101u)));
  }
  ASSERT_TRUE(out.good_bit());
  EXPECT_EQ(1u, blocks_of(big));
  ASSERT_EQ(2u, blocks_of(out));
  EXPECT_EQ(bytes_of(big), bytes_of(out));
  EXPECT_EQ(524u, out.total_length());
  // Whole longs in each block: nothing straddles the boundary.
  EXPECT_EQ(0u, out.begin()->length() % 4);
  const MB *second = out.begin()->cont();
  EXPECT_EQ(second, out.current());
  EXPECT_EQ(QEL_CDR::next_size(520), second->capacity());
  EXPECT_EQ(out.begin()->length() % 8,
            reinterpret_cast<uintptr_t>(second->rd_ptr()) % 8);
}

TEST_F(OutputCDR_Test, NewBlockKeepsThePhaseOfTheStreamPosition) {
  // 516 octets, then a double: it needs padding to 520 and 8 more octets,
  // which the 520-octet first block cannot hold.
  QEL_OutputCDR out(0, QEL_CDR::BYTE_ORDER_NATIVE, &buffers, &blocks);
  QEL_OutputCDR big(4096, QEL_CDR::BYTE_ORDER_NATIVE, &buffers, &blocks);
  for (QEL_OutputCDR *o : {&out, &big}) {
    EXPECT_TRUE(o->write_octet(1));
    for (int32_t i = 0; i < 128; ++i)
      EXPECT_TRUE(o->write_long(i));
    char *slot = o->write_double_placeholder();
    ASSERT_NE(nullptr, slot);
    // The value is aligned in memory as well as on the stream position.
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(slot) % 8);
    EXPECT_TRUE(o->replace(-0.5, slot));
  }
  ASSERT_EQ(2u, blocks_of(out));
  const MB *second = out.begin()->cont();
  EXPECT_EQ(516u, out.begin()->length());
  EXPECT_EQ(4u, reinterpret_cast<uintptr_t>(second->rd_ptr()) % 8);
  EXPECT_EQ(bytes_of(big), bytes_of(out));
}

TEST_F(OutputCDR_Test, LargeArrayGetsABlockOfItsOwnSize) {
  QEL_OutputCDR out(0, QEL_CDR::BYTE_ORDER_NATIVE, &buffers, &blocks);
  std::vector<QEL_CDR::LongLong> values(20000);
  for (size_t i = 0; i < values.size(); ++i)
    values[i] = static_cast<QEL_CDR::LongLong>(i) - 7;
  EXPECT_TRUE(out.write_octet(3));
  ASSERT_TRUE(out.write_longlong_array(values.data(), 20000));
  ASSERT_EQ(2u, blocks_of(out));
  // Never smaller than the value plus the room to align it.
  EXPECT_GE(out.current()->capacity(), 20000u * 8 + 8);
  // The block starts at the phase of position 1; seven padding octets put
  // the array on an 8-aligned address.
  const char *start = out.current()->rd_ptr();
  EXPECT_EQ(1u, reinterpret_cast<uintptr_t>(start) % 8);
  EXPECT_EQ(Bytes(7, 0), Bytes(start, start + 7));
  EXPECT_EQ(0, std::memcmp(start + 7, values.data(), 160000));
}

TEST_F(OutputCDR_Test, PaddingIsWrittenAsZerosInEveryBlock) {
  char user[64];
  std::memset(user, 0xAA, sizeof user);
  QEL_OutputCDR out(user, sizeof user, QEL_CDR::BYTE_ORDER_NATIVE, &buffers,
                    &blocks);
  Bytes expected;
  for (int i = 0; i < 40; ++i) {
    EXPECT_TRUE(out.write_octet(0x11));
    EXPECT_TRUE(out.write_double(0.0));
    EXPECT_TRUE(out.write_octet(0x22));
    EXPECT_TRUE(out.write_long(0));
    const Bytes one = {0x11, 0, 0, 0, 0,    0, 0, 0, 0, 0, 0, 0,
                       0,    0, 0, 0, 0x22, 0, 0, 0, 0, 0, 0, 0};
    expected.insert(expected.end(), one.begin(), one.end());
  }
  EXPECT_EQ(0, out.align_write(8)); // already aligned: nothing
  ASSERT_GT(blocks_of(out), 1u);
  EXPECT_EQ(expected, bytes_of(out));
  EXPECT_TRUE(out.write_octet(1));
  EXPECT_EQ(0, out.align_write(8));
  const Bytes all = bytes_of(out);
  EXPECT_EQ(expected.size() + 8, all.size());
  EXPECT_EQ(Bytes({1, 0, 0, 0, 0, 0, 0, 0}), Bytes(all.end() - 8, all.end()));
  errno = 0;
  EXPECT_EQ(-1, out.align_write(3));
  EXPECT_EQ(EINVAL, errno);
}

// ---------------------------------------------------------------------------
// Construction over other memory

TEST_F(OutputCDR_Test, CallersBufferIsWrittenInPlaceAndNeverFreed) {
  alignas(8) char user[32];
  QEL_OutputCDR out(user, sizeof user, QEL_CDR::BYTE_ORDER_NATIVE, &buffers,
                    &blocks);
  EXPECT_TRUE(out.write_ulong(0xCAFEBABE));
  EXPECT_EQ(user, out.begin()->rd_ptr());
  uint32_t first;
  std::memcpy(&first, user, 4);
  EXPECT_EQ(0xCAFEBABEu, first);
  for (int i = 0; i < 20; ++i)
    EXPECT_TRUE(out.write_ulonglong(static_cast<uint64_t>(i)));
  EXPECT_TRUE(out.good_bit());
  EXPECT_GT(blocks_of(out), 1u);
  EXPECT_EQ(4u + 4 + 20 * 8, out.total_length());
}

TEST_F(OutputCDR_Test, OtherConstructorsShareOrBorrowTheirBlock) {
  MB source(1024, MB::MSG_DATA, nullptr, nullptr, &buffers, nullptr, 0,
            QEL_Time_Value::zero, QEL_Time_Value::max_time, &blocks);
  QEL_Data_Block *db = source.data_block();
  {
    QEL_OutputCDR shared(&source, 0);
    EXPECT_EQ(2, db->reference_count());
    EXPECT_EQ(db, shared.begin()->data_block());
    EXPECT_EQ(0, shared.byte_order());
    EXPECT_TRUE(shared.write_ulong(5));
    {
      QEL_OutputCDR borrowed(db);
      EXPECT_EQ(2, db->reference_count()); // the caller keeps the block
      EXPECT_EQ(QEL_CDR::BYTE_ORDER_NATIVE, borrowed.byte_order());
      EXPECT_TRUE(borrowed.write_ulong(6));
      EXPECT_EQ(db->base(), borrowed.begin()->base());
    }
    EXPECT_EQ(2, db->reference_count());
  }
  EXPECT_EQ(1, db->reference_count());
  // The default stream has the 520-octet first block; a size adds 8.
  QEL_OutputCDR sized(100, QEL_CDR::BYTE_ORDER_NATIVE, &buffers, &blocks);
  EXPECT_EQ(108u, sized.begin()->capacity());
}

// ---------------------------------------------------------------------------
// Octet blocks

TEST_F(OutputCDR_Test, LargeOctetBlockIsChainedUnlessBorrowed) {
  struct Case {
    const char *name;
    size_t length;
    bool dont_delete;
    bool chained;
  };
  const Case cases[] = {
      {"1000 owned", 1000, false, true},
      {"1000 borrowed", 1000, true, false},
      {"at the threshold", 256, false, true},
      {"below the threshold", 255, false, false},
  };
  for (const Case &c : cases) {
    std::vector<char> memory(c.length);
    for (size_t i = 0; i < c.length; ++i)
      memory[i] = static_cast<char>(i * 7);
    MB *block = c.dont_delete
                    ? new MB(memory.data(), c.length)
                    : new MB(c.length, MB::MSG_DATA, nullptr, nullptr, &buffers,
                             nullptr, 0, QEL_Time_Value::zero,
                             QEL_Time_Value::max_time, &blocks);
    if (c.dont_delete)
      block->wr_ptr(c.length);
    else
      block->copy(memory.data(), c.length);
    QEL_OutputCDR out(0, QEL_CDR::BYTE_ORDER_NATIVE, &buffers, &blocks);
    QEL_OutputCDR copy(0, QEL_CDR::BYTE_ORDER_NATIVE, &buffers, &blocks);
    for (QEL_OutputCDR *o : {&out, &copy})
      EXPECT_TRUE(o->write_octet(9));
    ASSERT_TRUE(out.write_octet_array_mb(block)) << c.name;
    EXPECT_TRUE(
        copy.write_octet_array(reinterpret_cast<uint8_t *>(memory.data()),
                               static_cast<uint32_t>(c.length)));
    EXPECT_EQ(c.chained, out.current()->rd_ptr() == block->rd_ptr()) << c.name;
    EXPECT_EQ(c.chained ? 2 : 1, block->data_block()->reference_count())
        << c.name;
    // The source may go: a chained block keeps its own reference.
    block->release();
    for (QEL_OutputCDR *o : {&out, &copy})
      EXPECT_TRUE(o->write_ulong(0x01020304));
    if (c.chained) { // the next write had to start a block of its own
      EXPECT_EQ(3u, blocks_of(out)) << c.name;
    }
    EXPECT_EQ(bytes_of(copy), bytes_of(out)) << c.name;
  }
}

TEST_F(OutputCDR_Test, ChainOfOctetBlocksIsAppendedInOrder) {
  MB *first = new MB(600, MB::MSG_DATA, nullptr, nullptr, &buffers, nullptr, 0,
                     QEL_Time_Value::zero, QEL_Time_Value::max_time, &blocks);
  MB *second = new MB(10, MB::MSG_DATA, nullptr, nullptr, &buffers, nullptr, 0,
                      QEL_Time_Value::zero, QEL_Time_Value::max_time, &blocks);
  MB *third = new MB(300, MB::MSG_DATA, nullptr, nullptr, &buffers, nullptr, 0,
                     QEL_Time_Value::zero, QEL_Time_Value::max_time, &blocks);
  first->cont(second);
  second->cont(third);
  Bytes all;
  uint8_t n = 0;
  for (MB *mb : {first, second, third}) {
    while (mb->space() != 0) {
      mb->copy(reinterpret_cast<char *>(&n), 1);
      all.push_back(n++);
    }
  }
  QEL_OutputCDR out(0, QEL_CDR::BYTE_ORDER_NATIVE, &buffers, &blocks);
  ASSERT_TRUE(out.write_octet_array_mb(first));
  first->release();
  EXPECT_EQ(all, bytes_of(out));
  // Consolidation copies the borrowed data into the first block.
  ASSERT_EQ(0, out.consolidate());
  EXPECT_EQ(out.begin(), out.current());
  EXPECT_EQ(nullptr, out.begin()->cont());
  EXPECT_EQ(all, bytes_of(out));
  EXPECT_TRUE(
      out.write_double(1.5)); // the position carried on: 910 pads to 912
  EXPECT_EQ(920u, out.total_length());
}

// ---------------------------------------------------------------------------
// Placeholders, find, consolidate, reset

TEST_F(OutputCDR_Test, PlaceholdersAreFilledInLaterAcrossBlocks) {
  QEL_OutputCDR out(0, QEL_CDR::BYTE_ORDER_NATIVE, &buffers, &blocks);
  EXPECT_TRUE(out.write_octet(1));
  char *count = out.write_long_placeholder();
  char *flag = out.write_boolean_placeholder();
  char *big = out.write_longlong_placeholder();
  char *f = out.write_float_placeholder();
  char *s = out.write_short_placeholder();
  char *c = out.write_char_placeholder();
  for (int i = 0; i < 200; ++i)
    EXPECT_TRUE(out.write_ulong(0));
  char *late = out.write_double_placeholder();
  char *o = out.write_octet_placeholder();
  ASSERT_GT(blocks_of(out), 1u);
  for (char *p : {count, flag, big, f, s, c, late, o})
    ASSERT_NE(nullptr, p);
  EXPECT_EQ(out.begin(), out.find(count));
  EXPECT_EQ(out.current(), out.find(late));

  EXPECT_TRUE(out.replace(-3, count));
  EXPECT_TRUE(out.replace(true, flag));
  EXPECT_TRUE(out.replace(0x0102030405060708ULL, big));
  EXPECT_TRUE(out.replace(2.0f, f));
  EXPECT_TRUE(out.replace(static_cast<unsigned short>(0xABCD), s));
  EXPECT_TRUE(out.replace('q', c));
  EXPECT_TRUE(out.replace(4.0, late));
  EXPECT_TRUE(out.replace(static_cast<unsigned char>(0x99), o));

  const Bytes all = bytes_of(out);
  const Bytes head = {1, 0, 0, 0, 0xFD, 0xFF, 0xFF, 0xFF, 1,  0, 0,
                      0, 0, 0, 0, 0,    8,    7,    6,    5,  4, 3,
                      2, 1, 0, 0, 0,    0x40, 0xCD, 0xAB, 'q'};
  EXPECT_EQ(head, Bytes(all.begin(), all.begin() + head.size()));
  const Bytes tail = {0, 0, 0, 0, 0, 0, 0x10, 0x40, 0x99};
  EXPECT_EQ(tail, Bytes(all.end() - tail.size(), all.end()));
}

TEST_F(OutputCDR_Test, ReplaceOutsideTheWrittenDataStoresNothing) {
  QEL_OutputCDR out(0, QEL_CDR::BYTE_ORDER_NATIVE, &buffers, &blocks);
  EXPECT_TRUE(out.write_ulong(0x11111111));
  EXPECT_TRUE(out.write_ushort(0x2222));
  const Bytes before = bytes_of(out);
  char *end = out.current()->wr_ptr();
  char elsewhere[8] = {};
  EXPECT_FALSE(out.replace(7, end - 2)); // runs past the written data
  EXPECT_FALSE(out.replace(7, end));
  EXPECT_FALSE(out.replace(7.0, elsewhere));
  EXPECT_FALSE(out.replace(7, nullptr));
  EXPECT_EQ(nullptr, out.find(elsewhere));
  EXPECT_EQ(before, bytes_of(out));
  EXPECT_TRUE(out.good_bit());
}

TEST_F(OutputCDR_Test, ConsolidateKeepsTheBytesAndThePosition) {
  QEL_OutputCDR out(0, QEL_CDR::BYTE_ORDER_NATIVE, &buffers, &blocks);
  QEL_OutputCDR big(8192, QEL_CDR::BYTE_ORDER_NATIVE, &buffers, &blocks);
  for (QEL_OutputCDR *o : {&out, &big}) {
    EXPECT_TRUE(o->write_octet(1));
    for (int i = 0; i < 400; ++i)
      EXPECT_TRUE(o->write_ulong(static_cast<uint32_t>(i)));
    EXPECT_TRUE(o->write_string("tail"));
  }
  ASSERT_GT(blocks_of(out), 2u);
  ASSERT_EQ(0, out.consolidate());
  EXPECT_EQ(1u, blocks_of(out));
  EXPECT_EQ(bytes_of(big), bytes_of(out));
  for (QEL_OutputCDR *o : {&out, &big})
    EXPECT_TRUE(o->write_double(3.0));
  EXPECT_EQ(bytes_of(big), bytes_of(out));
  EXPECT_EQ(0, out.consolidate()); // one block: nothing to do
}

TEST_F(OutputCDR_Test, ConsolidateFailureLeavesTheChain) {
  QEL_OutputCDR out(0, QEL_CDR::BYTE_ORDER_NATIVE, &buffers, &blocks);
  for (int i = 0; i < 300; ++i)
    EXPECT_TRUE(out.write_ulong(static_cast<uint32_t>(i)));
  const Bytes before = bytes_of(out);
  const size_t count = blocks_of(out);
  buffers.fail_after(0);
  EXPECT_EQ(-1, out.consolidate());
  buffers.fail_after(-1);
  EXPECT_EQ(count, blocks_of(out));
  EXPECT_EQ(before, bytes_of(out));
}

TEST_F(OutputCDR_Test, ResetReusesTheFirstBlock) {
  QEL_OutputCDR out(0, QEL_CDR::BYTE_ORDER_NATIVE, &buffers, &blocks);
  char *base = out.begin()->base();
  for (int i = 0; i < 300; ++i)
    EXPECT_TRUE(out.write_ulong(static_cast<uint32_t>(i)));
  ASSERT_GT(blocks_of(out), 1u);
  out.reset();
  EXPECT_EQ(1u, blocks_of(out));
  EXPECT_EQ(0u, out.total_length());
  EXPECT_EQ(base, out.begin()->base());
  EXPECT_TRUE(out.write_octet(1));
  EXPECT_TRUE(out.write_ulong(2));
  EXPECT_EQ(Bytes({1, 0, 0, 0, 2, 0, 0, 0}), bytes_of(out));
}

// The total length is counted as the stream moves from block to block, and
// the watched length placed in each new block: after growth, chained
// blocks, alignment, consolidation and reset, over chains of dozens of
// blocks, both must agree with a walk of the chain.
TEST_F(OutputCDR_Test, TotalLengthKeepsUpWithTheChain) {
  for (int order :
       {QEL_CDR::BYTE_ORDER_BIG_ENDIAN, QEL_CDR::BYTE_ORDER_LITTLE_ENDIAN}) {
    SCOPED_TRACE(order);
    std::mt19937 random(20261214u + static_cast<unsigned>(order));
    QEL_OutputCDR out(16, order, &buffers, &blocks);
    MB *const chained =
        new MB(300, MB::MSG_DATA, nullptr, nullptr, &buffers, nullptr, 0,
               QEL_Time_Value::zero, QEL_Time_Value::max_time, &blocks);
    chained->wr_ptr(chained->space());
    const std::vector<uint8_t> octets(700, 0x33);
    size_t watched = SIZE_MAX, most_blocks = 0;
    for (int round = 0; round < 3000; ++round) {
      const unsigned pick = random() % 100;
      if (pick < 30)
        ASSERT_TRUE(out.write_ulong(pick));
      else if (pick < 45)
        ASSERT_TRUE(out.write_double(pick));
      else if (pick < 60)
        ASSERT_TRUE(out.write_octet(static_cast<uint8_t>(pick)));
      else if (pick < 75)
        ASSERT_TRUE(out.write_octet_array(octets.data(), random() % 700));
      else if (pick < 85)
        ASSERT_TRUE(out.write_octet_array_mb(chained));
      else if (pick < 90)
        ASSERT_EQ(0, out.align_write(size_t{1} << (random() % 4)));
      else if (pick < 94) {
        watched =
            random() % 2 == 0 ? SIZE_MAX : out.total_length() + random() % 4000;
        out.watched_length(watched);
      } else if (pick < 96)
        ASSERT_EQ(0, out.consolidate());
      else if (pick < 97)
        out.reset();
      const size_t walked = bytes_of(out).size();
      ASSERT_EQ(walked, out.total_length()) << round;
      for (size_t n : {0, 1, 8, 24})
        ASSERT_EQ(watched == SIZE_MAX || walked + n <= watched,
                  out.within_watched_length(n))
            << round << " " << n;
      most_blocks = std::max(most_blocks, blocks_of(out));
    }
    EXPECT_GT(most_blocks, 40u);
    chained->release();
  }
}

// ---------------------------------------------------------------------------
// Failures and the good bit

TEST_F(OutputCDR_Test, GrowthNeverRestoresAGoodBitAFailureCleared) {
  qel_test::Log_Capture capture;
  qel_test::Logger_State logger(QEL_Log_Msg::CALLBACK, &capture);
  QEL_OutputCDR out(0, QEL_CDR::BYTE_ORDER_NATIVE, &buffers, &blocks);
  for (int i = 0; i < 130; ++i)
    EXPECT_TRUE(out.write_ulong(1));
  buffers.fail_after(0);
  errno = 0;
  EXPECT_FALSE(out.write_ulong(2));
  EXPECT_EQ(ENOMEM, errno);
  EXPECT_FALSE(out.good_bit());
  EXPECT_EQ(nullptr, out.write_long_placeholder());
  EXPECT_EQ(520u, out.total_length()); // nothing of the lost values
  buffers.fail_after(-1);
  // Later writes are still made, but the stream lost a value for good.
  EXPECT_TRUE(out.write_ulong(3));
  EXPECT_FALSE(out.good_bit());
  EXPECT_FALSE(out.write_boolean_array(nullptr, 0));
  out.reset();
  EXPECT_TRUE(out.good_bit());
  const bool none[1] = {};
  EXPECT_TRUE(out.write_boolean_array(none, 0));
  EXPECT_TRUE(out.write_array(nullptr, 8, 8, 0));
  EXPECT_EQ(0u, out.total_length());
}

TEST_F(OutputCDR_Test, FailedCopyOfABorrowedBlockClearsTheGoodBit) {
  MB *block = new MB(1000, MB::MSG_DATA, nullptr, nullptr, &buffers, nullptr, 0,
                     QEL_Time_Value::zero, QEL_Time_Value::max_time, &blocks);
  block->wr_ptr(1000);
  QEL_OutputCDR out(0, QEL_CDR::BYTE_ORDER_NATIVE, &buffers, &blocks);
  // A borrowed block must be copied, and the copy needs growth.
  char borrowed[100] = {};
  MB small(borrowed, 100);
  small.wr_ptr(100);
  for (int i = 0; i < 130; ++i)
    EXPECT_TRUE(out.write_ulong(0));
  buffers.fail_after(0);
  blocks.fail_after(0);
  {
    qel_test::Log_Capture capture;
    qel_test::Logger_State logger(QEL_Log_Msg::CALLBACK, &capture);
    EXPECT_FALSE(out.write_octet_array_mb(&small));
  }
  EXPECT_FALSE(out.good_bit());
  buffers.fail_after(-1);
  blocks.fail_after(-1);
  EXPECT_TRUE(out.write_octet_array_mb(block)); // chaining needs no buffer
  EXPECT_FALSE(out.good_bit());
  block->release();
}

TEST_F(OutputCDR_Test, ImpossibleSizesFailWithoutTouchingTheData) {
  QEL_OutputCDR out(0, QEL_CDR::BYTE_ORDER_NATIVE, &buffers, &blocks);
  errno = 0;
  // 64 GiB from a 520-octet buffer: refused before anything is read.
  EXPECT_FALSE(out.write_array(out.begin()->base(), 16, 8, 0xFFFFFFFFu));
  EXPECT_EQ(ENOMEM, errno);
  EXPECT_FALSE(out.good_bit());
  EXPECT_EQ(0u, out.total_length());
  EXPECT_EQ(-1, QEL_OutputCDR::wchar_maxbytes(3));
  EXPECT_EQ(EINVAL, errno);
}

TEST_F(OutputCDR_Test, NullDataIsRefusedNotRead) {
  Wchar_Width width(2);
  QEL_OutputCDR out(0, QEL_CDR::BYTE_ORDER_NATIVE, &buffers, &blocks);
  errno = 0;
  EXPECT_FALSE(out.write_long_array(nullptr, 4));
  EXPECT_EQ(EINVAL, errno);
  EXPECT_FALSE(out.write_boolean_array(nullptr, 4));
  EXPECT_FALSE(out.write_wchar_array(nullptr, 4));
  EXPECT_EQ(0u, out.total_length());
  EXPECT_FALSE(out.good_bit());
  // Streams over no block at all still grow into blocks of their own.
  QEL_OutputCDR none(static_cast<MB *>(nullptr));
  QEL_OutputCDR nothing(static_cast<QEL_Data_Block *>(nullptr));
  for (QEL_OutputCDR *o : {&none, &nothing}) {
    EXPECT_TRUE(o->write_octet(1));
    EXPECT_TRUE(o->write_ulong(2));
    EXPECT_EQ(Bytes({1, 0, 0, 0, 2, 0, 0, 0}), bytes_of(*o));
    // There is no first buffer to consolidate into; nothing is lost.
    EXPECT_EQ(-1, o->consolidate());
    EXPECT_EQ(Bytes({1, 0, 0, 0, 2, 0, 0, 0}), bytes_of(*o));
  }
}

// ---------------------------------------------------------------------------
// Operators and wrappers

TEST_F(OutputCDR_Test, InsertionOperatorsPickTheCdrType) {
  QEL_OutputCDR out(0, QEL_CDR::BYTE_ORDER_NATIVE, &buffers, &blocks);
  QEL_String_Base<char> text("hi");
  EXPECT_TRUE(out << QEL_CDR::Octet(1));
  EXPECT_TRUE(out << QEL_CDR::Short(-1));
  EXPECT_TRUE(out << QEL_CDR::ULong(2));
  EXPECT_TRUE(out << QEL_OutputCDR::from_boolean(true));
  EXPECT_TRUE(out << QEL_CDR::Char('x'));
  EXPECT_TRUE(out << text);
  EXPECT_TRUE(out << QEL_OutputCDR::from_string("abc", 3));
  EXPECT_TRUE(out << QEL_CDR::Double(0.0));
  const Bytes expected = {1, 0, 0xFF, 0xFF, 2,   0,   0,   0,   1, 'x',
                          0, 0, 3,    0,    0,   0,   'h', 'i', 0, 0,
                          4, 0, 0,    0,    'a', 'b', 'c', 0,   0, 0,
                          0, 0, 0,    0,    0,   0,   0,   0,   0, 0};
  EXPECT_EQ(expected, bytes_of(out));

  errno = 0;
  EXPECT_FALSE(out << QEL_OutputCDR::from_string("abcd", 3));
  EXPECT_EQ(EINVAL, errno);
  EXPECT_FALSE(out.good_bit());
  EXPECT_EQ(expected.size(), out.total_length());
  EXPECT_FALSE(out << text); // the string form reports the good bit
}

TEST_F(OutputCDR_Test, UnterminatedStringBaseSendsOnlyItsLength) {
  const char chars[] = {'a', 'b', 'c', 'd'};
  QEL_String_Base<char> view(chars, 2, nullptr, false); // refers, no copy
  QEL_OutputCDR out(0, QEL_CDR::BYTE_ORDER_NATIVE, &buffers, &blocks);
  EXPECT_TRUE(out.write_string(view));
  EXPECT_EQ(Bytes({3, 0, 0, 0, 'a', 'b', 0}), bytes_of(out));
}

// ---------------------------------------------------------------------------
// Code-set hooks

class Recording_Translator : public QEL_Char_Codeset_Translator,
                             public QEL_WChar_Codeset_Translator {
public:
  bool read_char(QEL_InputCDR &, char &) override { return false; }
  bool read_string(QEL_InputCDR &, char *&) override { return false; }
  bool read_char_array(QEL_InputCDR &, char *, uint32_t) override {
    return false;
  }
  bool write_char(QEL_OutputCDR &cdr, char c) override {
    calls += "c";
    const QEL_CDR::Octet o = static_cast<QEL_CDR::Octet>(c + 1);
    return result && cdr.write_1(&o);
  }
  bool write_string(QEL_OutputCDR &cdr, uint32_t length,
                    const char *) override {
    calls += "s";
    return result && cdr.write_4(&length);
  }
  bool write_char_array(QEL_OutputCDR &, const char *, uint32_t) override {
    calls += "a";
    return result;
  }
  bool read_wchar(QEL_InputCDR &, wchar_t &) override { return false; }
  bool read_wstring(QEL_InputCDR &, wchar_t *&) override { return false; }
  bool read_wchar_array(QEL_InputCDR &, wchar_t *, uint32_t) override {
    return false;
  }
  bool write_wchar(QEL_OutputCDR &, wchar_t) override {
    calls += "W";
    return result;
  }
  bool write_wstring(QEL_OutputCDR &, uint32_t, const wchar_t *) override {
    calls += "S";
    return result;
  }
  bool write_wchar_array(QEL_OutputCDR &, const wchar_t *, uint32_t) override {
    calls += "A";
    return result;
  }
  uint32_t ncs() const override { return 0x00010001; }
  uint32_t tcs() const override { return 0x05010001; }

  std::string calls;
  bool result = true;
};

TEST_F(OutputCDR_Test, TranslatorsTakeOverCharactersAndStrings) {
  Recording_Translator translator;
  QEL_OutputCDR out(0, QEL_CDR::BYTE_ORDER_NATIVE, &buffers, &blocks);
  out.char_translator(&translator);
  out.wchar_translator(&translator);
  EXPECT_EQ(&translator, out.char_translator());
  const wchar_t wide[] = L"xy";
  EXPECT_TRUE(out.write_char('a'));
  EXPECT_TRUE(out.write_string("bc"));
  EXPECT_TRUE(out.write_char_array("de", 2));
  EXPECT_TRUE(out.write_wchar(L'f'));
  EXPECT_TRUE(out.write_wstring(wide));
  EXPECT_TRUE(out.write_wchar_array(wide, 2));
  EXPECT_TRUE(out.write_octet(0x7F)); // octets are not characters
  EXPECT_EQ("csaWSA", translator.calls);
  EXPECT_EQ(Bytes({'b', 0, 0, 0, 2, 0, 0, 0, 0x7F}), bytes_of(out));

  // A refusal clears the good bit; a later success does not set it again.
  translator.result = false;
  EXPECT_FALSE(out.write_wchar(L'g'));
  EXPECT_FALSE(out.good_bit());
  translator.result = true;
  EXPECT_TRUE(out.write_wchar(L'h'));
  EXPECT_FALSE(out.good_bit());
}

// A stream made for the other byte order writes in that order: every
// primitive, arrays, placeholders filled in later and GIOP 1.1 wide units;
// read back in the order it reports, the values come back, read in the
// host's they come back swapped.
TEST_F(OutputCDR_Test, OtherByteOrderIsWrittenSwapped) {
  const int other = !QEL_CDR::BYTE_ORDER_NATIVE;
  const Wchar_Width width(2);
  const QEL_CDR::Long longs[2] = {0x01020304, -2};
  QEL_OutputCDR out(0, other, &buffers, &blocks, nullptr, 256, 1, 1);
  ASSERT_EQ(other, out.byte_order());
  EXPECT_TRUE(out.write_octet(0x7F));
  EXPECT_TRUE(out.write_ushort(0x0102));
  EXPECT_TRUE(out.write_ulong(0x0A0B0C0Du));
  EXPECT_TRUE(out.write_ulonglong(0x1112131415161718ull));
  EXPECT_TRUE(out.write_double(1.5));
  EXPECT_TRUE(out.write_long_array(longs, 2));
  char *const slot = out.write_long_placeholder();
  ASSERT_NE(nullptr, slot);
  EXPECT_TRUE(out.write_wchar(L'A'));
  ASSERT_TRUE(out.replace(static_cast<QEL_CDR::Long>(0x21222324), slot));
  ASSERT_TRUE(out.good_bit());

  const Bytes big = {0x7F, 0,    0x01, 0x02, 0x0A, 0x0B, 0x0C, 0x0D, //
                     0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, //
                     0x3F, 0xF8, 0,    0,    0,    0,    0,    0,    //
                     0x01, 0x02, 0x03, 0x04, 0xFF, 0xFF, 0xFF, 0xFE, //
                     0x21, 0x22, 0x23, 0x24, 0x00, 0x41};
  if (other == QEL_CDR::BYTE_ORDER_BIG_ENDIAN) {
    EXPECT_EQ(big, bytes_of(out));
  }

  for (int order : {other, static_cast<int>(QEL_CDR::BYTE_ORDER_NATIVE)}) {
    SCOPED_TRACE(order);
    const Bytes written = bytes_of(out);
    QEL_InputCDR in(reinterpret_cast<const char *>(written.data()),
                    written.size(), order, 1, 1);
    const bool swapped = order != other;
    QEL_CDR::Octet o = 0;
    QEL_CDR::UShort us = 0;
    QEL_CDR::ULong ul = 0, slot_value = 0;
    QEL_CDR::ULongLong ull = 0;
    QEL_CDR::Long l[2] = {};
    ASSERT_TRUE(in.read_octet(o) && in.read_ushort(us) && in.read_ulong(ul) &&
                in.read_ulonglong(ull));
    QEL_CDR::ULongLong d_bits = 0;
    ASSERT_TRUE(in.read_ulonglong(d_bits));
    ASSERT_TRUE(in.read_long_array(l, 2) && in.read_ulong(slot_value));
    EXPECT_EQ(0x7F, o);
    EXPECT_EQ(swapped ? 0x0201 : 0x0102, us);
    EXPECT_EQ(swapped ? 0x0D0C0B0Au : 0x0A0B0C0Du, ul);
    EXPECT_EQ(swapped ? 0x1817161514131211ull : 0x1112131415161718ull, ull);
    double d;
    const QEL_CDR::ULongLong bits =
        swapped ? __builtin_bswap64(d_bits) : d_bits;
    std::memcpy(&d, &bits, 8);
    EXPECT_EQ(1.5, d);
    EXPECT_EQ(swapped ? 0x04030201 : 0x01020304, l[0]);
    EXPECT_EQ(swapped ? 0x21222324u : 0x24232221u,
              __builtin_bswap32(slot_value));
    if (!swapped) {
      QEL_CDR::WChar w = 0;
      ASSERT_TRUE(in.read_wchar(w));
      EXPECT_EQ(L'A', w);
    }
  }
}

// GIOP 1.2 wide characters as another ORB reads them: UTF-16 units
// big-endian without a byte-order mark, in either stream order.
TEST_F(OutputCDR_Test, Giop12Utf16IsBigEndianAndUnmarked) {
  const Wchar_Width width(2);
  for (int order : {0, 1}) {
    SCOPED_TRACE(order);
    QEL_OutputCDR out(0, order, &buffers, &blocks, nullptr, 256, 1, 2);
    ASSERT_TRUE(out.write_wchar(L'A'));
    ASSERT_TRUE(out.write_wstring(L"Hi\u20AC"));
    const Bytes count = order == 1 ? Bytes{6, 0, 0, 0} : Bytes{0, 0, 0, 6};
    Bytes expected = {2, 0x00, 0x41, 0};
    expected.insert(expected.end(), count.begin(), count.end());
    const Bytes units = {0x00, 0x48, 0x00, 0x69, 0x20, 0xAC};
    expected.insert(expected.end(), units.begin(), units.end());
    EXPECT_EQ(expected, bytes_of(out));
  }
}

// ---------------------------------------------------------------------------
// Arrays and strings that go out from the caller's memory

// The block, from the first, whose data starts at `at`; null.
const MB *block_at(const QEL_OutputCDR &cdr, const void *at) {
  for (const MB *mb = cdr.begin(); mb != nullptr; mb = mb->cont())
    if (mb->rd_ptr() == at)
      return mb;
  return nullptr;
}

TEST_F(OutputCDR_Test, LongArraysAreReferredToOnlyWhenAllowed) {
  const int swapped = !QEL_CDR::BYTE_ORDER_NATIVE;
  struct Case {
    const char *name;
    bool refer;
    int byte_order;
    size_t size, align, octets, tradeoff;
    bool referred;
  };
  const Case cases[] = {
      {"octets", true, QEL_CDR::BYTE_ORDER_NATIVE, 1, 1, 8192, 256, true},
      {"at the minimum", true, QEL_CDR::BYTE_ORDER_NATIVE, 1, 1, 4096, 256,
       true},
      {"below the minimum", true, QEL_CDR::BYTE_ORDER_NATIVE, 1, 1, 4095, 256,
       false},
      {"not allowed", false, QEL_CDR::BYTE_ORDER_NATIVE, 1, 1, 8192, 256,
       false},
      {"below a larger trade-off", true, QEL_CDR::BYTE_ORDER_NATIVE, 1, 1, 8192,
       16384, false},
      {"doubles after padding", true, QEL_CDR::BYTE_ORDER_NATIVE, 8, 8, 8192,
       256, true},
      {"long doubles", true, QEL_CDR::BYTE_ORDER_NATIVE, 16, 8, 8192, 256,
       true},
      {"swapped shorts are copied", true, swapped, 2, 2, 8192, 256, false},
      {"swapped octets", true, swapped, 1, 1, 8192, 256, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<char> memory(c.octets);
    for (size_t i = 0; i < c.octets; ++i)
      memory[i] = static_cast<char>(i * 13 + 1);
    const uint32_t count = static_cast<uint32_t>(c.octets / c.size);
    QEL_OutputCDR out(0, c.byte_order, &buffers, &blocks, nullptr, c.tradeoff);
    QEL_OutputCDR copy(0, c.byte_order, &buffers, &blocks, nullptr, c.tradeoff);
    out.refer_to_caller_arrays(c.refer);
    for (QEL_OutputCDR *o : {&out, &copy})
      ASSERT_TRUE(o->write_octet(9)); // the array needs padding after this
    ASSERT_TRUE(
        out.write_array_by_reference(memory.data(), c.size, c.align, count));
    ASSERT_TRUE(copy.write_array(memory.data(), c.size, c.align, count));
    for (QEL_OutputCDR *o : {&out, &copy})
      ASSERT_TRUE(o->write_ulong(0x01020304));
    EXPECT_EQ(bytes_of(copy), bytes_of(out));
    const MB *const view = block_at(out, memory.data());
    EXPECT_EQ(c.referred, view != nullptr);
    if (view == nullptr)
      continue;
    EXPECT_FALSE(QEL_OutputCDR::owns_data(view));
    // What follows starts a block of the stream's own, of the usual size,
    // not one the size of the array.
    ASSERT_NE(nullptr, view->cont());
    EXPECT_LT(view->cont()->size(), c.octets);
    // A reference, not a copy: the caller's changes show until the data
    // has gone out, which is why the caller must keep it unchanged.
    memory[0] = static_cast<char>(memory[0] + 1);
    EXPECT_NE(bytes_of(copy), bytes_of(out));
  }
}

TEST_F(OutputCDR_Test, LongStringsAreReferredToWithoutATranslator) {
  struct Case {
    const char *name;
    size_t length;
    bool refer, translator, referred;
  };
  const Case cases[] = {
      {"long", 5000, true, false, true},
      {"short", 100, true, false, false},
      {"not allowed", 5000, false, false, false},
      {"translated", 5000, true, true, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text(c.length, 'q');
    Recording_Translator translator;
    QEL_OutputCDR out(0, QEL_CDR::BYTE_ORDER_NATIVE, &buffers, &blocks);
    QEL_OutputCDR copy(0, QEL_CDR::BYTE_ORDER_NATIVE, &buffers, &blocks);
    out.refer_to_caller_arrays(c.refer);
    for (QEL_OutputCDR *o : {&out, &copy}) {
      if (c.translator)
        o->char_translator(&translator);
      ASSERT_TRUE(o->write_octet(1));
      ASSERT_TRUE(
          o->write_string(static_cast<uint32_t>(c.length), text.data()));
      ASSERT_TRUE(o->write_octet(2));
    }
    EXPECT_EQ(bytes_of(copy), bytes_of(out));
    EXPECT_EQ(c.referred, block_at(out, text.data()) != nullptr);
  }
}

TEST_F(OutputCDR_Test, DetachedContinuationLeavesAnEmptyStream) {
  std::vector<uint8_t> big(20000);
  for (size_t i = 0; i < big.size(); ++i)
    big[i] = static_cast<uint8_t>(i * 3);
  QEL_OutputCDR out(0, QEL_CDR::BYTE_ORDER_NATIVE, &buffers, &blocks);
  ASSERT_TRUE(out.write_ulong(7));
  ASSERT_TRUE(out.write_octet_array(big.data(), 20000));
  const Bytes all = bytes_of(out);
  const size_t first = out.begin()->length();
  MB *const rest = out.detach_continuation();
  ASSERT_NE(nullptr, rest);
  Bytes detached;
  for (const MB *mb = rest; mb != nullptr; mb = mb->cont())
    detached.insert(detached.end(), mb->rd_ptr(), mb->rd_ptr() + mb->length());
  EXPECT_EQ(Bytes(all.begin() + first, all.end()), detached);
  EXPECT_EQ(0u, out.total_length());
  EXPECT_EQ(1u, blocks_of(out));
  EXPECT_TRUE(QEL_OutputCDR::owns_data(rest));
  MB::release(rest);
  // The stream writes on as after a reset.
  ASSERT_TRUE(out.write_ulong(9));
  EXPECT_EQ(4u, out.total_length());
  EXPECT_EQ(nullptr, out.detach_continuation());
}

TEST(OutputCDR_Ownership, DataIsOwnedWhenFreedByItsLastUncontendedReference) {
  QEL_Thread_Mutex mutex;
  QEL_Lock_Adapter<QEL_Thread_Mutex> lock(mutex);
  char memory[64];
  MB owned(64);
  MB borrowed(memory, sizeof memory);
  MB shared(64);
  MB *const other = shared.duplicate();
  MB locked(64, MB::MSG_DATA, nullptr, nullptr, nullptr, &lock);
  MB *const other_locked = locked.duplicate();
  EXPECT_TRUE(QEL_OutputCDR::owns_data(&owned));
  EXPECT_FALSE(QEL_OutputCDR::owns_data(&borrowed));
  EXPECT_FALSE(QEL_OutputCDR::owns_data(&shared));
  EXPECT_TRUE(QEL_OutputCDR::owns_data(&locked));
  other->release();
  other_locked->release();
  EXPECT_TRUE(QEL_OutputCDR::owns_data(&shared));
}

} // namespace
