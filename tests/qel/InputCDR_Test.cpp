// The CDR reader against octets written by hand from the OMG rules, in both
// byte orders, with every padding octet set to 0xEE so that only positions
// decide what is read. Also: every failed read leaves the read position
// where it was; lengths off the wire never make the reader allocate more
// than the data could hold; encapsulations starting at 4 mod 8 align on
// their own first octet; windows, copies and the buffer operations.

#include "qel/InputCDR.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <functional>
#include <initializer_list>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "qel/Codeset_Translator.h"
#include "qel/OutputCDR.h"
#include "support/Wchar_Width.h"
#include "support/Array_New_Watch.h"

namespace {

typedef std::vector<uint8_t> Bytes;
typedef QEL_Message_Block MB;

const int BE = QEL_CDR::BYTE_ORDER_BIG_ENDIAN;
const int LE = QEL_CDR::BYTE_ORDER_LITTLE_ENDIAN;

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes &p : parts)
    all.insert(all.end(), p.begin(), p.end());
  return all;
}

Bytes zeros(size_t n) {
  // The parentheses matter: braces would ask for a list of two elements instead of n zeros.
  return Bytes(n, 0);
}

// Octets in a heap block of exactly their size, so that the sanitizer sees
// any read past them; the heap gives it an 8-aligned address.
class Wire {
public:
  // size_ is declared before data_ and is therefore set when the initializer of data_ uses it;
  // swapping the members would break the allocation. Empty input still gets one octet, so data()
  // is a valid pointer.
  explicit Wire(const Bytes &octets)
      : size_(octets.size()), data_(new char[octets.empty() ? 1 : size_]) {
    // The data pointer of an empty vector may be null, which memcpy must not be given even for
    // zero octets.
    if (size_ != 0)
      std::memcpy(data_.get(), octets.data(), size_);
    // The expected paddings in these tests count from an aligned first octet, so a heap that gave
    // less would make the results meaningless.
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(data_.get()) % 8);
  }
  const char *data() const { return data_.get(); }
  size_t size() const { return size_; }

private:
  size_t size_;
  std::unique_ptr<char[]> data_;
};

// A stream over its own buffer (shared, not copied, by streams made from
// it), holding `octets` from an 8-aligned start.
std::unique_ptr<QEL_InputCDR> owned(const Bytes &octets, int order,
                                    QEL_CDR::Octet minor = 2) {
  const size_t empty = 0; // a literal 0 would also be a null pointer
  std::unique_ptr<QEL_InputCDR> in(new QEL_InputCDR(empty, order, 1, minor));
  // grow() frames that many octets for reading and leaves them to be filled in, so the copy goes
  // straight to the read position.
  EXPECT_EQ(0, in->grow(octets.size()));
  if (!octets.empty())
    std::memcpy(in->rd_ptr(), octets.data(), octets.size());
  return in;
}

using qel_test::Wchar_Width;

// ---------------------------------------------------------------------------
// Every type, both byte orders

const Bytes primitives_be = {
    0x11, 0xEE, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,             // 0..7
    0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF,             // 8..15
    0xFF, 0xFE, 0xEE, 0xEE, 0xFF, 0xFF, 0xFF, 0xFD,             // 16..23
    0x3F, 0xF8, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,             // 24..31
    0xC0, 0x00, 0x00, 0x00, 0x01, 0x78, 0xEE, 0xEE,             // 32..39
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFC,             // 40..47
    0x3F, 0xFF, 0,    0,    0,    0,    0,    0,    0, 0, 0, 0, // 48..59
    0,    0,    0,    0};                                       // 60..63

// The same values at the same positions as in primitives_be: the octets of each number are
// reversed, while padding, the octet 0x11, the boolean and the character stay where they are.
const Bytes primitives_le = {0x11, 0xEE, 0x33, 0x22, 0x77, 0x66, 0x55, 0x44, //
                             0xFF, 0xEE, 0xDD, 0xCC, 0xBB, 0xAA, 0x99, 0x88, //
                             0xFE, 0xFF, 0xEE, 0xEE, 0xFD, 0xFF, 0xFF, 0xFF, //
                             0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF8, 0x3F, //
                             0x00, 0x00, 0x00, 0xC0, 0x01, 0x78, 0xEE, 0xEE, //
                             0xFC, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, //
                             0,    0,    0,    0,    0,    0,    0,    0,
                             0,    0,    0,    0,    0,    0,    0xFF, 0x3F};

// Reads a value of each kind in wire order. The positions come out as octet 0, unsigned short 2,
// unsigned long 4, unsigned long long 8, short 16, long 20, double 24, float 32, boolean 36, char
// 37, long long 40 and long double 48, which ends at 64. An error in one padding shifts the values
// after it or meets the 0xEE octets.
void expect_primitives(QEL_InputCDR &in) {
  QEL_CDR::Octet o = 0;
  QEL_CDR::UShort us = 0;
  QEL_CDR::ULong ul = 0;
  QEL_CDR::ULongLong ull = 0;
  QEL_CDR::Short s = 0;
  QEL_CDR::Long l = 0;
  QEL_CDR::Double d = 0;
  QEL_CDR::Float f = 0;
  QEL_CDR::Boolean b = false;
  QEL_CDR::Char c = 0;
  QEL_CDR::LongLong ll = 0;
  QEL_CDR::LongDouble ld;
  ASSERT_TRUE(in >> o);
  ASSERT_TRUE(in >> us);
  ASSERT_TRUE(in >> ul);
  ASSERT_TRUE(in >> ull);
  ASSERT_TRUE(in >> s);
  ASSERT_TRUE(in >> l);
  ASSERT_TRUE(in >> d);
  ASSERT_TRUE(in >> f);
  // The wrapper marks the target as a boolean, so that the one octet is read as a truth value and
  // not as a number.
  ASSERT_TRUE(in >> QEL_InputCDR::to_boolean(b));
  ASSERT_TRUE(in >> c);
  ASSERT_TRUE(in >> ll);
  ASSERT_TRUE(in >> ld);
  EXPECT_EQ(0x11, o);
  EXPECT_EQ(0x2233, us);
  EXPECT_EQ(0x44556677u, ul);
  EXPECT_EQ(0x8899AABBCCDDEEFFull, ull);
  EXPECT_EQ(-2, s);
  EXPECT_EQ(-3, l);
  EXPECT_EQ(1.5, d);
  EXPECT_EQ(-2.0f, f);
  EXPECT_TRUE(b);
  EXPECT_EQ('x', c);
  EXPECT_EQ(-4, ll);
  // 0x3FFF is the exponent bias of a 16-octet IEEE number, so sign 0, exponent 0x3FFF and a zero
  // fraction are 1.0.
  EXPECT_EQ(1.0, static_cast<double>(ld));
  // All 64 octets have been consumed, trailing ones included.
  EXPECT_EQ(0u, in.length());
  EXPECT_TRUE(in.good_bit());
}

TEST(InputCDR_Read, EveryPrimitiveInBothByteOrders) {
  const Wire be(primitives_be), le(primitives_le);
  QEL_InputCDR in_be(be.data(), be.size(), BE);
  QEL_InputCDR in_le(le.data(), le.size(), LE);
  EXPECT_EQ(BE, in_be.byte_order());
  EXPECT_EQ(LE, in_le.byte_order());
  expect_primitives(in_be);
  expect_primitives(in_le);
}

// The same four octets are 0x0000002A, or 42, read big-endian and 0x2A000000, or 704643072, read
// little-endian.
TEST(InputCDR_Read, ByteOrderDecidesTheValue) {
  const Wire w({0x00, 0x00, 0x00, 0x2A});
  QEL_CDR::ULong be = 0, le = 0;
  QEL_InputCDR in_be(w.data(), w.size(), BE);
  QEL_InputCDR in_le(w.data(), w.size(), LE);
  EXPECT_TRUE(in_be.read_ulong(be));
  EXPECT_TRUE(in_le.read_ulong(le));
  EXPECT_EQ(42u, be);
  EXPECT_EQ(704643072u, le);
}

// An array is aligned once for its element type, then runs without gaps: after the octet at 0 the
// shorts fill 2 to 7, the long longs 8 to 23 and the booleans 24 to 26.
TEST(InputCDR_Read, ArraysInBothByteOrders) {
  const Bytes be = {0x05, 0xEE, 0x00, 0x01, 0x00, 0x02, 0x00, 0x03, //
                    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, //
                    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFB, //
                    0x00, 0x07, 0x01};
  const Bytes le = {0x05, 0xEE, 0x01, 0x00, 0x02, 0x00, 0x03, 0x00, //
                    0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, //
                    0xFB, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, //
                    0x00, 0x07, 0x01};
  for (int order : {BE, LE}) {
    SCOPED_TRACE(order);
    const Wire w(order == BE ? be : le);
    QEL_InputCDR in(w.data(), w.size(), order);
    QEL_CDR::Octet o;
    QEL_CDR::UShort us[3] = {};
    QEL_CDR::LongLong ll[2] = {};
    // The first and the last start as the opposite of what the wire holds, so an element left
    // unwritten shows.
    QEL_CDR::Boolean b[3] = {true, true, false};
    ASSERT_TRUE(in.read_octet(o));
    ASSERT_TRUE(in.read_ushort_array(us, 3));
    ASSERT_TRUE(in.read_longlong_array(ll, 2));
    const char *const before = in.rd_ptr();
    ASSERT_TRUE(in.read_long_array(nullptr, 0)); // nothing read, not moved
    EXPECT_EQ(before, in.rd_ptr());
    ASSERT_TRUE(in.read_boolean_array(b, 3));
    EXPECT_EQ(1, us[0]);
    EXPECT_EQ(2, us[1]);
    EXPECT_EQ(3, us[2]);
    EXPECT_EQ(4, ll[0]);
    EXPECT_EQ(-5, ll[1]);
    EXPECT_FALSE(b[0]);
    EXPECT_TRUE(b[1]); // any non-zero octet
    EXPECT_TRUE(b[2]);
    EXPECT_EQ(0u, in.length());
  }
}

TEST(InputCDR_Read, LongDoublesInBothByteOrders) {
  QEL_CDR::LongDouble one, minus_two;
  one.assign(1.0);
  minus_two.assign(-2.0);
  // The in-memory image made by assign() serves as the little-endian wire form; the big-endian one
  // below is written out by hand. There -2.0 is the sign bit with exponent 0x4000, giving 0xC0
  // 0x00.
  Bytes le(one.ld, one.ld + 16);
  le.insert(le.end(), minus_two.ld, minus_two.ld + 16);
  const Bytes be = {0x3F, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                    0xC0, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  for (int order : {BE, LE}) {
    const Wire w(order == BE ? be : le);
    QEL_InputCDR in(w.data(), w.size(), order);
    QEL_CDR::LongDouble x[2];
    ASSERT_TRUE(in.read_longdouble_array(x, 2));
    // Compares the stored value with one made by assign(), so the big-endian pass proves that all
    // 16 octets were reversed.
    EXPECT_TRUE(x[0] == one);
    EXPECT_TRUE(x[1] == minus_two);
  }
}

TEST(InputCDR_Read, Strings) {
  // "abc", then twice the empty string: length 1, the terminator alone.
  const Bytes be = {0, 0, 0, 4, 'a', 'b', 'c', 0, 0, 0, 0,
                    1, 0, 0, 0, 0,   0,   0,   0, 1, 0};
  const Bytes le = {4, 0, 0, 0, 'a', 'b', 'c', 0, 1, 0, 0,
                    0, 0, 0, 0, 0,   1,   0,   0, 0, 0};
  for (int order : {BE, LE}) {
    SCOPED_TRACE(order);
    const Wire w(order == BE ? be : le);
    QEL_InputCDR in(w.data(), w.size(), order);
    QEL_CDR::Char *abc = nullptr, *empty = nullptr;
    // Starts with a text so that reading an empty string has something to replace.
    QEL_String_Base<char> one("stale");
    ASSERT_TRUE(in >> abc);
    ASSERT_TRUE(in >> empty);
    ASSERT_TRUE(in >> one);
    EXPECT_STREQ("abc", abc);
    EXPECT_STREQ("", empty);
    EXPECT_EQ(0u, one.length());
    EXPECT_EQ(0u, in.length());
    // read_string() hands over arrays made with new[], which the caller has to delete.
    delete[] abc;
    delete[] empty;
  }
}

// A view is the stream's own octets: the text in place, its terminator
// the one received.
TEST(InputCDR_Read, StringViewsPointIntoTheStreamsData) {
  const Bytes be = {0, 0, 0, 4, 'a', 'b', 'c', 0, 0, 0, 0, 1, 0};
  const Bytes le = {4, 0, 0, 0, 'a', 'b', 'c', 0, 1, 0, 0, 0, 0};
  for (int order : {BE, LE}) {
    SCOPED_TRACE(order);
    const Wire w(order == BE ? be : le);
    QEL_InputCDR in(w.data(), w.size(), order);
    const QEL_CDR::Char *abc = nullptr, *empty = nullptr;
    ASSERT_TRUE(in.read_string_view(abc));
    ASSERT_TRUE(in.read_string_view(empty));
    // The first length takes octets 0 to 3, so the text begins at 4. It ends at 8, where the
    // second length begins, and the empty text is the single terminator at 12. Neither view is
    // deleted: both point into w and are good only while it lives.
    EXPECT_EQ(w.data() + 4, abc);
    EXPECT_STREQ("abc", abc);
    EXPECT_EQ(w.data() + 12, empty);
    EXPECT_STREQ("", empty);
    EXPECT_EQ(0u, in.length());
  }
}

TEST(InputCDR_Read, BoundedStringsWithinTheirBound) {
  const Wire w({0x00, 0x00, 0x00, 0x04, 'a', 'b', 'c', 0x00});
  QEL_InputCDR in(w.data(), w.size(), BE);
  QEL_CDR::Char *s = nullptr;
  // The bound counts characters without the terminator, while the length on the wire counts it: 4
  // on the wire passes a bound of 3.
  ASSERT_TRUE(in >> QEL_InputCDR::to_string(s, 3));
  EXPECT_STREQ("abc", s);
  delete[] s;
}

// One wide string on the wire. The minor version decides what the leading length means and whether
// a terminator follows; the width is the number of octets of a wide character on the wire, not of
// a WChar in memory.
struct Wide_Case {
  const char *name;
  QEL_CDR::Octet minor;
  size_t width;
  int order;
  Bytes wire;
  std::wstring expected;
};

// In 1.2 the length counts octets and there is no terminator: "ABC" at width 2 has length 6.
// Before 1.2 it counts characters with the terminator: "AB" has length 3, followed by 6 octets. A
// byte-order mark is counted in the 1.2 length but is not part of the text, so a length of 2 with
// only a mark is an empty string. A length of 0 is accepted as empty in both.
TEST(InputCDR_Read, WideStringsByVersionAndWidth) {
  const std::wstring smile = L"A\U0001F600";
  const Wide_Case cases[] = {
      {"1.2 width 2 BE",
       2,
       2,
       BE,
       {0, 0, 0, 6, 0, 'A', 0, 'B', 0, 'C'},
       L"ABC"},
      // UTF-16 is big-endian unless marked, whatever the stream's order.
      {"1.2 width 2 LE, unmarked",
       2,
       2,
       LE,
       {6, 0, 0, 0, 0, 'A', 0, 'B', 0, 'C'},
       L"ABC"},
      // As another ORB writes it: a little-endian mark, then the units.
      {"1.2 width 2 LE, marked little-endian",
       2,
       2,
       LE,
       {8, 0, 0, 0, 0xFF, 0xFE, 'H', 0, 'i', 0, 0xAC, 0x20},
       L"Hi\u20AC"},
      {"1.2 width 2 BE, marked big-endian",
       2,
       2,
       BE,
       {0, 0, 0, 4, 0xFE, 0xFF, 0x20, 0xAC},
       L"\u20AC"},
      {"1.2 width 2, only a mark", 2, 2, LE, {2, 0, 0, 0, 0xFF, 0xFE}, L""},
      {"1.1 width 2 BE", 1, 2, BE, {0, 0, 0, 3, 0, 'A', 0, 'B', 0, 0}, L"AB"},
      {"1.1 width 2 LE", 1, 2, LE, {3, 0, 0, 0, 'A', 0, 'B', 0, 0, 0}, L"AB"},
      {"1.2 width 4 BE",
       2,
       4,
       BE,
       {0, 0, 0, 8, 0, 0, 0, 'A', 0x00, 0x01, 0xF6, 0x00},
       smile},
      {"1.1 width 4 LE",
       1,
       4,
       LE,
       {3, 0, 0, 0, 'A', 0, 0, 0, 0x00, 0xF6, 0x01, 0x00, 0, 0, 0, 0},
       smile},
      {"1.2 width 1", 2, 1, BE, {0, 0, 0, 2, 'A', 'B'}, L"AB"},
      {"1.0 width 1", 0, 1, BE, {0, 0, 0, 3, 'A', 'B', 0}, L"AB"},
      {"1.2 empty", 2, 2, BE, {0, 0, 0, 0}, L""},
      {"1.1 empty", 1, 4, LE, {0, 0, 0, 0}, L""},
  };
  for (const Wide_Case &c : cases) {
    SCOPED_TRACE(c.name);
    const Wchar_Width width(c.width);
    const Wire w(c.wire);
    QEL_InputCDR in(w.data(), w.size(), c.order, 1, c.minor);
    QEL_CDR::WChar *ws = nullptr;
    ASSERT_TRUE(in >> ws);
    // This conversion runs to a terminator, so for the 1.2 forms it also shows that the reader
    // added one the wire does not have.
    EXPECT_EQ(c.expected, std::wstring(ws));
    EXPECT_EQ(0u, in.length());
    delete[] ws;
  }
}

// One wide character on the wire, behind an octet that puts it at position 1, where a form with
// padding and a form without it differ.
struct Wchar_Case {
  const char *name;
  QEL_CDR::Octet minor;
  size_t width;
  int order;
  Bytes wire; // an octet, then the wchar
  QEL_CDR::WChar expected;
};

// In 1.2 an octet with the number of octets comes first and the character follows unaligned: {7,
// 2, 0, 'A'}. A count of 4 at width 2 is a byte-order mark and one unit. Before 1.2 there is no
// count, and the character is aligned to its width: at width 2 one padding octet follows the 7, at
// width 4 three do.
TEST(InputCDR_Read, WideCharactersByVersionAndWidth) {
  const Wchar_Case cases[] = {
      {"1.2 width 2 BE 0xFFFF", 2, 2, BE, {7, 2, 0xFF, 0xFF}, 0xFFFF},
      // UTF-16 is big-endian unless marked, whatever the stream's order.
      {"1.2 width 2 LE", 2, 2, LE, {7, 2, 0, 'A'}, L'A'},
      {"1.2 width 2 LE, marked",
       2,
       2,
       LE,
       {7, 4, 0xFF, 0xFE, 0xAC, 0x20},
       0x20AC},
      {"1.2 width 2 BE, marked",
       2,
       2,
       BE,
       {7, 4, 0xFE, 0xFF, 0x20, 0xAC},
       0x20AC},
      {"1.2 width 2 BE", 2, 2, BE, {7, 2, 0, 'A'}, L'A'},
      {"1.2 width 2, one-octet unit", 2, 2, BE, {7, 1, 'A'}, L'A'},
      {"1.2 width 4, unaligned unit", 2, 4, BE, {7, 4, 0, 1, 0xF6, 0}, 0x1F600},
      {"1.2 width 4, two-octet unit", 2, 4, LE, {7, 2, 0, 'A'}, L'A'},
      {"1.1 width 2 aligned", 1, 2, BE, {7, 0xEE, 0xFF, 0xFF}, 0xFFFF},
      {"1.1 width 4 aligned",
       1,
       4,
       LE,
       {7, 0xEE, 0xEE, 0xEE, 0x00, 0xF6, 0x01, 0x00},
       0x1F600},
      {"1.0 width 1", 0, 1, BE, {7, 0xE9}, 0xE9},
  };
  for (const Wchar_Case &c : cases) {
    SCOPED_TRACE(c.name);
    const Wchar_Width width(c.width);
    const Wire w(c.wire);
    QEL_InputCDR in(w.data(), w.size(), c.order, 1, c.minor);
    QEL_CDR::Octet o;
    QEL_CDR::WChar x = 0;
    ASSERT_TRUE(in.read_octet(o));
    ASSERT_TRUE(in.read_wchar(x));
    EXPECT_EQ(c.expected, x);
    EXPECT_EQ(0u, in.length());
    // skip_wchar takes exactly what read_wchar took.
    QEL_InputCDR again(w.data(), w.size(), c.order, 1, c.minor);
    // The second stream starts afresh on the same octets, so ending at 0 means that skipping
    // counted padding, count and mark as reading did.
    ASSERT_TRUE(again.skip_octet());
    ASSERT_TRUE(again.skip_wchar());
    EXPECT_EQ(0u, again.length());
  }
}

// An array carries no count on the wire; the caller supplies it. At width 2 the elements start at
// 2, after the octet and one padding octet. At width 4 they start at 0 and take 4 octets each.
TEST(InputCDR_Read, WideCharacterArraysByWidth) {
  {
    const Wchar_Width width(2);
    const Wire w({7, 0xEE, 0, 'A', 0, 'B'});
    QEL_InputCDR in(w.data(), w.size(), BE, 1, 1);
    QEL_CDR::WChar x[2] = {};
    ASSERT_TRUE(in.skip_octet());
    ASSERT_TRUE(in.read_wchar_array(x, 2));
    EXPECT_EQ(L'A', x[0]);
    EXPECT_EQ(L'B', x[1]);
  }
  {
    const Wchar_Width width(4);
    const Wire w({0, 0, 0, 'A', 0, 0, 0, 'B'});
    QEL_InputCDR in(w.data(), w.size(), BE, 1, 1);
    QEL_CDR::WChar x[2] = {};
    ASSERT_TRUE(in.read_wchar_array(x, 2));
    EXPECT_EQ(L'A', x[0]);
    EXPECT_EQ(L'B', x[1]);
  }
}

// A width of 0 means that no wide-character encoding is agreed on. Every read of one is refused
// with EACCES before an octet is taken, even though the data would be a good string at width 2.
TEST(InputCDR_Read, WidthZeroRefusesWideCharacters) {
  const Wchar_Width width(0);
  const Wire w({0, 0, 0, 4, 0, 'A', 0, 'B'});
  QEL_InputCDR in(w.data(), w.size(), BE);
  QEL_CDR::WChar c;
  // Points at something on purpose, so that the null checked below can only have been written by
  // the failed read.
  QEL_CDR::WChar *ws = reinterpret_cast<QEL_CDR::WChar *>(&c);
  QEL_CDR::WChar array[2];
  errno = 0;
  EXPECT_FALSE(in.read_wchar(c));
  EXPECT_EQ(EACCES, errno);
  errno = 0;
  EXPECT_FALSE(in.read_wstring(ws));
  EXPECT_EQ(EACCES, errno);
  EXPECT_EQ(nullptr, ws);
  errno = 0;
  EXPECT_FALSE(in.read_wchar_array(array, 2));
  EXPECT_EQ(EACCES, errno);
  EXPECT_FALSE(in.good_bit());
  // Three refused reads later all 8 octets are still there.
  EXPECT_EQ(8u, in.length());
}

// A skip is proved by the octet behind it: if it took one octet too many or too few, the following
// read would not give 0x5A with nothing left.
struct Skip_Case {
  const char *name;
  QEL_CDR::Octet minor;
  Bytes wire; // an octet, then what is skipped, then the octet 0x5A
  std::function<bool(QEL_InputCDR &)> skip;
};

// The leading octet puts each value at position 1, so padding is part of what must be skipped. A
// string length of 0xFFFFFFFF marks an indirection, and skip_string() then takes the 4-octet
// offset too. The long double is aligned to 8, not to its size of 16: 7 octets of padding bring it
// to position 8. The wide string length 2 covers 2 octets in 1.2 but two characters, 4 octets, in
// 1.1.
TEST(InputCDR_Read, SkipsTakeExactlyTheirValue) {
  const Wchar_Width width(2);
  const Skip_Case cases[] = {
      {"string",
       2,
       {7, 0xEE, 0xEE, 0xEE, 0, 0, 0, 2, 'a', 0, 0x5A},
       [](QEL_InputCDR &in) { return in.skip_string(); }},
      {"string indirection",
       2,
       {7, 0xEE, 0xEE, 0xEE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xF8,
        0x5A},
       [](QEL_InputCDR &in) { return in.skip_string(); }},
      {"wstring 1.2",
       2,
       {7, 0xEE, 0xEE, 0xEE, 0, 0, 0, 2, 0, 'A', 0x5A},
       [](QEL_InputCDR &in) { return in.skip_wstring(); }},
      {"wstring 1.1",
       1,
       {7, 0xEE, 0xEE, 0xEE, 0, 0, 0, 2, 0, 'A', 0, 0, 0x5A},
       [](QEL_InputCDR &in) { return in.skip_wstring(); }},
      {"empty wstring",
       1,
       {7, 0xEE, 0xEE, 0xEE, 0, 0, 0, 0, 0x5A},
       [](QEL_InputCDR &in) { return in.skip_wstring(); }},
      {"long long",
       2,
       {7, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 1, 2, 3, 4, 5, 6, 7, 8,
        0x5A},
       [](QEL_InputCDR &in) { return in.skip_longlong(); }},
      {"long double", 2, cat({{7}, Bytes(7, 0xEE), zeros(16), {0x5A}}),
       [](QEL_InputCDR &in) { return in.skip_longdouble(); }},
      {"short",
       2,
       {7, 0xEE, 1, 2, 0x5A},
       [](QEL_InputCDR &in) { return in.skip_short(); }},
      {"float",
       2,
       {7, 0xEE, 0xEE, 0xEE, 1, 2, 3, 4, 0x5A},
       [](QEL_InputCDR &in) { return in.skip_float(); }},
      {"bytes",
       2,
       {7, 1, 2, 3, 0x5A},
       [](QEL_InputCDR &in) { return in.skip_bytes(3); }},
      {"align",
       2,
       {7, 0xEE, 0xEE, 0xEE, 0x5A},
       [](QEL_InputCDR &in) { return in.align_read(4) == 0; }},
  };
  for (const Skip_Case &c : cases) {
    SCOPED_TRACE(c.name);
    const Wire w(c.wire);
    QEL_InputCDR in(w.data(), w.size(), BE, 1, c.minor);
    QEL_CDR::Octet o = 0;
    ASSERT_TRUE(in.skip_octet());
    ASSERT_TRUE(c.skip(in));
    ASSERT_TRUE(in.read_octet(o));
    EXPECT_EQ(0x5A, o);
    EXPECT_EQ(0u, in.length());
    EXPECT_TRUE(in.good_bit());
  }
}

// A fixed is packed two digits to an octet, with the sign in the last half octet: C for plus, D
// for minus. 0x12 0x5C holds the digits 1, 2, 5 and a plus, which with scale 2 is 1.25. An even
// number of digits needs a leading zero to fill whole octets: four digits become 0x01 0x23 0x4C.
TEST(InputCDR_Read, FixedPointValuesOfTheirType) {
  struct Case {
    Bytes wire;
    QEL_CDR::UShort digits;
    QEL_CDR::Short scale;
    const char *text;
  } const cases[] = {
      {{0x12, 0x5C}, 3, 2, "1.25"},
      {{0x12, 0x5D}, 3, 2, "-1.25"},
      {{0x01, 0x23, 0x4C}, 4, 1, "123.4"},
      {{0x01, 0x2C}, 3, 3, "0.012"},
      {{0x0C}, 1, 0, "0"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    const Wire w(c.wire);
    QEL_InputCDR in(w.data(), w.size(), BE);
    // Starts as 99, a value that none of the cases expects.
    QEL_CDR::Fixed f = QEL_CDR::Fixed::from_integer(99LL);
    ASSERT_TRUE(in.read_fixed(f, c.digits, c.scale));
    char text[40];
    ASSERT_TRUE(f.to_string(text, sizeof text));
    EXPECT_STREQ(c.text, text);
    EXPECT_EQ(0u, in.length());
  }
}

// ---------------------------------------------------------------------------
// Failures: the good bit goes false and the position stays

struct Failure_Case {
  // One read that must fail. It runs on a fresh stream after `skip` octets, so a case can put the
  // failing value behind padding.
  const char *name;
  Bytes wire;
  QEL_CDR::Octet minor;
  size_t width;
  size_t skip; // octets read before the failing read
  std::function<bool(QEL_InputCDR &)> read;
};

bool read_cstring(QEL_InputCDR &in) {
  // A pointer that did not come from new[]: the reader has to replace it by null without freeing
  // it, and no caller may delete it.
  QEL_CDR::Char *s = reinterpret_cast<QEL_CDR::Char *>(&in);
  const bool ok = in.read_string(s);
  EXPECT_EQ(nullptr, s);
  return ok;
}

bool read_string_view(QEL_InputCDR &in) {
  // As with a copied string, an old pointer must not survive the failure, or the caller would go
  // on using text that was not received.
  const QEL_CDR::Char *s = "stale";
  const bool ok = in.read_string_view(s);
  EXPECT_EQ(nullptr, s);
  return ok;
}

bool read_wstring(QEL_InputCDR &in) {
  // Not null beforehand, for the same reason as in read_cstring().
  QEL_CDR::WChar *s = reinterpret_cast<QEL_CDR::WChar *>(&in);
  const bool ok = in.read_wstring(s);
  EXPECT_EQ(nullptr, s);
  return ok;
}

bool read_wchar(QEL_InputCDR &in) {
  QEL_CDR::WChar c = L'?';
  const bool ok = in.read_wchar(c);
  EXPECT_EQ(L'?', c); // nothing stored
  return ok;
}

bool read_fixed(QEL_InputCDR &in, QEL_CDR::UShort digits,
                QEL_CDR::Short scale) {
  // Only success or failure is passed on; digits and scale are those of the type the receiver
  // expects, since the wire carries neither.
  QEL_CDR::Fixed f = QEL_CDR::Fixed::from_integer(7LL);
  return in.read_fixed(f, digits, scale);
}

// The caller runs each case in both byte orders, so the octets must be wrong in both. Lengths are
// written big-endian; read little-endian, a string length of 5 becomes 83886080, which passes the
// end of the data. The finer checks, such as the one for a missing terminator, are therefore
// reached in the big-endian run only.
std::vector<Failure_Case> failure_cases() {
  return {
      {"ulong from 3 octets",
       {1, 2, 3},
       2,
       4,
       0,
       [](QEL_InputCDR &in) {
         QEL_CDR::ULong x;
         return in.read_ulong(x);
       }},
      {"long long whose padding passes the end", cat({{1}, Bytes(10, 0)}), 2, 4,
       1,
       [](QEL_InputCDR &in) {
         // Of the 11 octets one has been read. Padding leads from 1 to 8, where only 3 of the 8
         // needed are left. The position has to return to 1, in front of the padding, and not stay
         // at 8.
         QEL_CDR::LongLong x;
         return in.read_longlong(x);
       }},
      {"long double from 15 octets", zeros(15), 2, 4, 0,
       [](QEL_InputCDR &in) {
         // One octet short of the 16 that a long double takes.
         QEL_CDR::LongDouble x;
         return in.read_longdouble(x);
       }},
      {"string longer than the data",
       {0, 0, 0, 5, 'a', 'b', 'c', 0},
       2,
       4,
       0,
       read_cstring},
      {"string without its terminator",
       {0, 0, 0, 3, 'a', 'b', 'c'},
       2,
       4,
       0,
       read_cstring},
      // The length counts the terminator: 0 leaves no string at all.
      {"string of length 0", {0, 0, 0, 0, 0}, 2, 4, 0, read_cstring},
      // A view is checked as a copy is.
      {"string view longer than the data",
       {0, 0, 0, 5, 'a', 'b', 'c', 0},
       2,
       4,
       0,
       read_string_view},
      {"string view without its terminator",
       {0, 0, 0, 3, 'a', 'b', 'c'},
       2,
       4,
       0,
       read_string_view},
      {"string view of length 0", {0, 0, 0, 0, 0}, 2, 4, 0, read_string_view},
      {"string base of length 0",
       {0, 0, 0, 0},
       2,
       4,
       0,
       [](QEL_InputCDR &in) {
         // The old text has to go although the read fails, so that a caller who ignores the result
         // does not take it for received data.
         QEL_String_Base<char> s("kept?");
         const bool ok = in.read_string(s);
         EXPECT_EQ(0u, s.length());
         return ok;
       }},
      {"skip_string of length 0",
       {0, 0, 0, 0},
       2,
       4,
       0,
       [](QEL_InputCDR &in) { return in.skip_string(); }},
      {"string of length 0xFFFFFFFF",
       {0xFF, 0xFF, 0xFF, 0xFF, 0},
       2,
       4,
       0,
       read_cstring},
      {"string base longer than the data",
       {7, 0xEE, 0xEE, 0xEE, 0, 0, 0, 9},
       2,
       4,
       1,
       [](QEL_InputCDR &in) {
         QEL_String_Base<char> s("kept?");
         const bool ok = in.read_string(s);
         EXPECT_EQ(0u, s.length()); // emptied
         return ok;
       }},
      {"bounded string over its bound",
       {0, 0, 0, 4, 'a', 'b', 'c', 0},
       2,
       4,
       0,
       [](QEL_InputCDR &in) {
         QEL_CDR::Char *s = nullptr;
         // The length 4 stands for 3 characters and a terminator, one more than the bound of 2
         // allows. The data itself is complete, so only the bound can refuse it.
         const bool ok = in >> QEL_InputCDR::to_string(s, 2);
         EXPECT_EQ(nullptr, s);
         return ok;
       }},
      {"bounded wstring over its bound",
       {0, 0, 0, 4, 0, 'A', 0, 'B'},
       2,
       2,
       0,
       [](QEL_InputCDR &in) {
         QEL_CDR::WChar *s = nullptr;
         // 4 octets at width 2 are two characters against a bound of one.
         const bool ok = in >> QEL_InputCDR::to_wstring(s, 1);
         EXPECT_EQ(nullptr, s);
         return ok;
       }},
      {"wstring 1.2 byte count beyond the data",
       {0, 0, 0, 8, 0, 'A', 0, 'B'},
       2,
       2,
       0,
       read_wstring},
      {"wstring 1.2 byte count not whole units",
       {0, 0, 0, 3, 0, 'A', 0},
       2,
       2,
       0,
       read_wstring},
      {"wstring 1.1 without terminator",
       {0, 0, 0, 2, 0, 'A', 0, 'B'},
       1,
       2,
       0,
       read_wstring},
      {"wstring 1.1 count beyond the data",
       {0x7F, 0xFF, 0xFF, 0xFF, 0, 'A'},
       1,
       2,
       0,
       read_wstring},
      {"wstring 1.1 width 4 units beyond the data",
       {0, 0, 0, 2, 0, 0, 0, 'A', 0, 0},
       1,
       4,
       0,
       read_wstring},
      {"wchar 1.2 longer than width 4",
       {5, 0, 0, 0, 'A', 0},
       2,
       4,
       0,
       read_wchar},
      {"wchar 1.2 of length 0", {0, 'A'}, 2, 4, 0, read_wchar},
      {"wchar 1.2 of length 3", {3, 0, 0, 'A'}, 2, 4, 0, read_wchar},
      {"wchar 1.2 longer than width 2", {4, 0, 0, 0, 'A'}, 2, 2, 0, read_wchar},
      {"wchar 1.2 longer than width 1", {2, 0, 'A'}, 2, 1, 0, read_wchar},
      {"wchar 1.2 unit cut short", {2, 0}, 2, 2, 0, read_wchar},
      {"wchar 1.1 cut short", {7, 0xEE, 0}, 1, 2, 1, read_wchar},
      {"skip_wchar 1.2 longer than the width",
       {9, 1, 2, 3, 4, 5, 6, 7, 8, 9},
       2,
       4,
       0,
       [](QEL_InputCDR &in) { return in.skip_wchar(); }},
      {"ulong array longer than the data", zeros(8), 2, 4, 0,
       [](QEL_InputCDR &in) {
         // Three elements need 12 octets and 8 are there. Nothing is read in part: the position
         // stays at the start.
         QEL_CDR::ULong x[3];
         return in.read_ulong_array(x, 3);
       }},
      {"ulong array of 0xFFFFFFFF", zeros(8), 2, 4, 0,
       [](QEL_InputCDR &in) {
         // The count asks for 17179869180 octets. One element of room is enough here because the
         // size must be checked before anything is stored.
         QEL_CDR::ULong x[1];
         return in.read_ulong_array(x, 0xFFFFFFFFu);
       }},
      {"array of a size that cannot be swapped", zeros(5), 2, 4, 0,
       [](QEL_InputCDR &in) {
         char x[6];
         return in.read_array(x, 3, 1, 2);
       }},
      {"boolean array longer than the data",
       {1, 0},
       2,
       4,
       0,
       [](QEL_InputCDR &in) {
         // Three octets are needed and two are there; booleans take one octet each.
         QEL_CDR::Boolean x[3];
         return in.read_boolean_array(x, 3);
       }},
      {"skip_string longer than the data",
       {0, 0, 0, 5, 'a', 0},
       2,
       4,
       0,
       [](QEL_InputCDR &in) { return in.skip_string(); }},
      {"skip_string without its terminator",
       {0, 0, 0, 3, 'a', 'b', 'c'},
       2,
       4,
       0,
       [](QEL_InputCDR &in) { return in.skip_string(); }},
      {"skip_string indirection without its offset",
       {0xFF, 0xFF, 0xFF, 0xFF, 0, 0},
       2,
       4,
       0,
       [](QEL_InputCDR &in) { return in.skip_string(); }},
      {"skip_wstring 1.1 beyond the data",
       {0, 0, 0, 2, 0, 0, 0, 'A'},
       1,
       4,
       0,
       [](QEL_InputCDR &in) { return in.skip_wstring(); }},
      {"skip_wstring 1.2 beyond the data",
       {0, 0, 0, 9, 0, 'A'},
       2,
       2,
       0,
       [](QEL_InputCDR &in) { return in.skip_wstring(); }},
      {"skip_bytes beyond the data", zeros(4), 2, 4, 0,
       [](QEL_InputCDR &in) { return in.skip_bytes(5); }},
      {"align_read beyond the data",
       {7, 0, 0},
       2,
       4,
       1,
       [](QEL_InputCDR &in) { return in.align_read(8) == 0; }},
      {"fixed with a nibble above 9",
       {0x1A, 0x5C},
       2,
       4,
       0,
       [](QEL_InputCDR &in) { return read_fixed(in, 3, 2); }},
      {"fixed of even digits with a leading digit",
       {0x11, 0x23, 0x4C},
       2,
       4,
       0,
       [](QEL_InputCDR &in) { return read_fixed(in, 4, 1); }},
      {"fixed whose sign nibble is a digit",
       {0x12, 0x55},
       2,
       4,
       0,
       [](QEL_InputCDR &in) { return read_fixed(in, 3, 2); }},
      {"fixed cut short",
       {0x12},
       2,
       4,
       0,
       [](QEL_InputCDR &in) { return read_fixed(in, 3, 2); }},
      {"fixed of a scale above its digits",
       {0x12, 0x5C},
       2,
       4,
       0,
       [](QEL_InputCDR &in) { return read_fixed(in, 3, 4); }},
  };
}

// Each case gets a new stream for each byte order, because a failure leaves the good bit false and
// would spoil the next check.
TEST(InputCDR_Failure, FailedReadsKeepThePosition) {
  for (const Failure_Case &c : failure_cases()) {
    SCOPED_TRACE(c.name);
    const Wchar_Width width(c.width);
    for (int order : {BE, LE}) {
      const Wire w(c.wire);
      QEL_InputCDR in(w.data(), w.size(), order, 1, c.minor);
      ASSERT_TRUE(in.skip_bytes(c.skip));
      // Taken after the skip, so for the cases that begin at position 1 it also shows that padding
      // is given back.
      const char *const before = in.rd_ptr();
      EXPECT_FALSE(c.read(in));
      EXPECT_FALSE(in.good_bit());
      EXPECT_EQ(before, in.rd_ptr());
    }
  }
}

// Each length promises far more than the 4 octets behind it. A reader that allocated first and
// checked later would fail as well, only after asking for the memory; the watch on array
// allocations tells the two apart.
TEST(InputCDR_Failure, LengthsOffTheWireNeverAllocateBeyondTheData) {
  const Wchar_Width width(4);
  // The last one matters for arithmetic: 0x40000000 characters of width 4 are 2^32 octets, which a
  // 32-bit product would turn into 0 and so seem to fit.
  const Bytes hostile[] = {
      {0xFF, 0xFF, 0xFF, 0xFE, 'a', 'b', 'c', 0},
      {0xFF, 0xFF, 0xFF, 0xF0, 0, 0, 0, 'A'},
      {0x7F, 0xFF, 0xFF, 0xFC, 0, 0, 0, 'A'},
      {0x40, 0x00, 0x00, 0x00, 0, 0, 0, 0},
  };
  // The watch keeps the largest array size asked for while it is on, so the record is cleared
  // before it is switched on.
  qel_test::largest_array = 0;
  qel_test::watch_arrays = true;
  for (const Bytes &b : hostile) {
    const Wire w(b);
    for (QEL_CDR::Octet minor : {QEL_CDR::Octet{1}, QEL_CDR::Octet{2}}) {
      QEL_InputCDR in(w.data(), w.size(), BE, 1, minor);
      QEL_CDR::Char *s = nullptr;
      QEL_CDR::WChar *ws = nullptr;
      QEL_String_Base<char> sb;
      // All six calls use one stream. A stream that has failed still tries the next read, so each
      // call meets the same length again as long as the one before it gave the octets back.
      EXPECT_FALSE(in.read_string(s));
      EXPECT_FALSE(in.read_wstring(ws));
      EXPECT_FALSE(in.read_string(sb));
      EXPECT_FALSE(in >> QEL_InputCDR::to_string(s, 0));
      EXPECT_FALSE(in.skip_string());
      EXPECT_FALSE(in.skip_wstring());
      // Still at position 0 after all the failures.
      EXPECT_EQ(8u, in.length());
    }
  }
  // Switched off before the result is judged, so that later allocations do not count.
  qel_test::watch_arrays = false;
  // The framework's own small blocks are arrays too; a length field's
  // promise (a gigabyte and more here) is not.
  EXPECT_LE(qel_test::largest_array, 1024u);
}

TEST(InputCDR_Failure, GoodBitStaysFalseUntilRebuilt) {
  const Wire w({0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3});
  QEL_InputCDR in(w.data(), w.size(), BE);
  QEL_CDR::ULong x[4];
  // Four elements need 16 octets and there are 12. The failure sets the good bit false but leaves
  // all 12 in place, so the reads below start from the first value.
  ASSERT_FALSE(in.read_ulong_array(x, 4));
  ASSERT_FALSE(in.good_bit());
  // A read that fits still succeeds, but the stream stays failed.
  EXPECT_TRUE(in.read_ulong(x[0]));
  EXPECT_EQ(1u, x[0]);
  EXPECT_FALSE(in.good_bit());
  // The operator answers with the good bit, not with the success of this read: 2 is stored and the
  // result is false all the same. A caller cannot conclude from false that the target is
  // unchanged.
  EXPECT_FALSE(in >> x[1]);
  EXPECT_EQ(2u, x[1]);
  EXPECT_FALSE(in.read_ulong_array(x, 1)); // the array read returns the bit
  EXPECT_FALSE(in.good_bit());

  const Wire w2({0, 0, 0, 9});
  QEL_InputCDR good(w2.data(), w2.size(), BE);
  in = good;
  // Assignment brings the good bit of the source along with its data, which is how a failed stream
  // becomes usable again.
  EXPECT_TRUE(in.good_bit());
  ASSERT_TRUE(in.read_ulong(x[0]));
  EXPECT_EQ(9u, x[0]);
}

// A translator that fails after reading part of its value, or changes
// what it reads.
class Test_Translator : public QEL_Char_Codeset_Translator,
                        public QEL_WChar_Codeset_Translator {
public:
  // Makes read_string() and read_wchar() fail after they have taken octets from the stream. The
  // other methods do not look at it.
  bool fail = false;

  // Reads through the array call, because cdr.read_char() would come back to this method. The
  // letter is raised to upper case, 'q' to 'Q', so a test can see that the translator was used.
  QEL_CDR::Boolean read_char(QEL_InputCDR &cdr, QEL_CDR::Char &c) override {
    if (!cdr.read_char_array(&c, 1))
      return false;
    c = static_cast<QEL_CDR::Char>(c - 'a' + 'A');
    return true;
  }
  QEL_CDR::Boolean read_string(QEL_InputCDR &cdr,
                               QEL_CDR::Char *&out) override {
    // The length is read before `fail` is looked at, which leaves the stream 4 octets further on
    // for the caller to put back.
    QEL_CDR::ULong n;
    if (!cdr.read_ulong(n) || fail)
      return false;
    // This translator's own wire form counts no terminator, so there is one place more for it:
    // "hi" has length 2 and takes 3.
    out = new QEL_CDR::Char[n + 1];
    // On failure the array is freed and the pointer cleared here, since the caller gets no string
    // to delete.
    if (!cdr.read_array(out, 1, 1, n)) {
      delete[] out;
      out = nullptr;
      return false;
    }
    out[n] = 0;
    return true;
  }
  QEL_CDR::Boolean read_char_array(QEL_InputCDR &cdr, QEL_CDR::Char *buf,
                                   QEL_CDR::ULong count) override {
    // read_array() with size and alignment 1 takes the octets as they are and does not ask a
    // translator, so the call does not come back here.
    return cdr.read_array(buf, 1, 1, count);
  }
  QEL_CDR::Boolean read_wchar(QEL_InputCDR &cdr, QEL_CDR::WChar &c) override {
    QEL_CDR::Octet o;
    // As in read_string(), the octet is consumed before the failure is reported.
    if (!cdr.read_octet(o) || fail)
      return false;
    c = o;
    return true;
  }
  QEL_CDR::Boolean read_wstring(QEL_InputCDR &cdr,
                                QEL_CDR::WChar *&out) override {
    (void)cdr;
    // A failed read reports a null string, here without touching the stream.
    out = nullptr;
    return false;
  }
  QEL_CDR::Boolean read_wchar_array(QEL_InputCDR &, QEL_CDR::WChar *,
                                    QEL_CDR::ULong) override {
    return false;
  }
  QEL_CDR::Boolean write_char(QEL_OutputCDR &, QEL_CDR::Char) override {
    return false;
  }
  QEL_CDR::Boolean write_string(QEL_OutputCDR &, QEL_CDR::ULong,
                                const QEL_CDR::Char *) override {
    return false;
  }
  QEL_CDR::Boolean write_char_array(QEL_OutputCDR &, const QEL_CDR::Char *,
                                    QEL_CDR::ULong) override {
    return false;
  }
  QEL_CDR::Boolean write_wchar(QEL_OutputCDR &, QEL_CDR::WChar) override {
    return false;
  }
  QEL_CDR::Boolean write_wstring(QEL_OutputCDR &, QEL_CDR::ULong,
                                 const QEL_CDR::WChar *) override {
    return false;
  }
  QEL_CDR::Boolean write_wchar_array(QEL_OutputCDR &, const QEL_CDR::WChar *,
                                     QEL_CDR::ULong) override {
    return false;
  }
  QEL_CDR::ULong ncs() const override { return 0x00010001; }
  QEL_CDR::ULong tcs() const override { return 0x05010001; }
};

// The wire holds 'q' at 0, padding, a length of 2 at 4, "hi" at 8 and 'w' at 10. The translator
// reads through the stream it is given and does not restore anything when it fails; the stream has
// to go back itself.
TEST(InputCDR_Translators, TranslatorsDecideAndTheirFailuresKeepThePosition) {
  const Wire w({'q', 0xEE, 0xEE, 0xEE, 0, 0, 0, 2, 'h', 'i', 'w'});
  Test_Translator t;
  QEL_InputCDR in(w.data(), w.size(), BE);
  in.char_translator(&t);
  // The same object serves both roles; the call converts it to its wide-character base.
  in.wchar_translator(&t);
  QEL_CDR::Char c = 0;
  QEL_CDR::Char *s = nullptr;
  ASSERT_TRUE(in >> c);
  EXPECT_EQ('Q', c);
  ASSERT_TRUE(in.read_string(s));
  EXPECT_STREQ("hi", s);
  delete[] s;

  // The translator reads the octet, then fails: the octet is not lost.
  t.fail = true;
  const char *const before = in.rd_ptr();
  QEL_CDR::WChar wc = 0;
  // The read position is 10 before the call and 11 when the translator gives up, so an unchanged
  // position means that the stream took the step back.
  EXPECT_FALSE(in.read_wchar(wc));
  EXPECT_EQ(before, in.rd_ptr());
  EXPECT_FALSE(in.good_bit());

  // A later success does not set the good bit again.
  t.fail = false;
  ASSERT_TRUE(in.read_wchar(wc));
  EXPECT_EQ(L'w', wc);
  EXPECT_FALSE(in.good_bit());
  EXPECT_EQ(0u, in.length());

  // The same for a string whose length the translator has taken.
  QEL_InputCDR again(w.data(), w.size(), BE);
  again.char_translator(&t);
  ASSERT_TRUE(again.skip_char());
  t.fail = true;
  // Again a pointer that must be overwritten and not freed.
  s = reinterpret_cast<QEL_CDR::Char *>(&t);
  EXPECT_FALSE(again.read_string(s));
  EXPECT_EQ(nullptr, s);
  // 11 octets less the skipped one: the three padding octets and the four of the length were all
  // given back.
  EXPECT_EQ(10u, again.length());
  EXPECT_FALSE(again.good_bit());

  // A translated string is made anew: no view of it, nothing read.
  t.fail = false;
  const Wire hi({0, 0, 0, 3, 'h', 'i', 0});
  QEL_InputCDR viewed(hi.data(), hi.size(), BE);
  viewed.char_translator(&t);
  const QEL_CDR::Char *view = "stale";
  errno = 0;
  // The data is a complete string that a stream without a translator would accept, so the refusal
  // comes from the translator alone.
  EXPECT_FALSE(viewed.read_string_view(view));
  EXPECT_EQ(EINVAL, errno);
  EXPECT_EQ(nullptr, view);
  EXPECT_EQ(hi.size(), viewed.length());
}

TEST(InputCDR_Translators, CopiesTakeTheTranslators) {
  const Wire w({'a', 'b'});
  Test_Translator t;
  QEL_InputCDR in(w.data(), w.size(), BE);
  in.char_translator(&t);
  in.wchar_translator(&t);
  QEL_InputCDR copy(in);
  EXPECT_EQ(&t, copy.char_translator());
  // The translator has two base classes, so its address must be converted to the wide one before
  // the pointers are compared.
  EXPECT_EQ(static_cast<QEL_WChar_Codeset_Translator *>(&t),
            copy.wchar_translator());
  QEL_CDR::Char c;
  ASSERT_TRUE(copy.read_char(c));
  EXPECT_EQ('A', c);
}

// ---------------------------------------------------------------------------
// A struct {octet, ulong, double, string, sequence<boolean>, long double,
// fixed<3,2>, wstring} (GIOP 1.2, wide characters of 2 octets) encoded by
// hand: at stream position 12, and inside an encapsulation that starts at 4
// mod 8.

const Bytes header = {'G', 'I', 'O', 'P', 1, 2, 0, 0, 0, 0, 0, 64};

// Positions count from the first octet of the 12-octet header. The octet is at 12 and the unsigned
// long at 16, and the double then needs the four padding octets 20 to 23 to reach 24. Counted from
// the start of the struct, the double would be at 8 without padding, so a reader that used the
// wrong origin would read 0xEE octets.
const Bytes struct_at_12_be = {
    0x7F, 0xEE, 0xEE, 0xEE, 0x01, 0x02, 0x03, 0x04, // 12..19
    0xEE, 0xEE, 0xEE, 0xEE,                         // 20..23
    0x3F, 0xF8, 0,    0,    0,    0,    0,    0,    // 24..31 double
    0,    0,    0,    3,    'h',  'i',  0,    0xEE, // 32..39 string
    0,    0,    0,    3,    1,    0,    1,    0xEE, // 40..47 booleans
    0x3F, 0xFF, 0,    0,    0,    0,    0,    0,    // 48..63 long double
    0,    0,    0,    0,    0,    0,    0,    0,    //
    0x12, 0x5C, 0xEE, 0xEE,                         // 64..67 fixed
    0,    0,    0,    4,    0,    'A',  0,    'B'}; // 68..75 wstring

// Lengths and numbers are reversed against struct_at_12_be. Text, booleans and the fixed are
// sequences of single octets and are the same in both orders.
const Bytes struct_at_12_le = {
    0x7F, 0xEE, 0xEE, 0xEE, 0x04, 0x03, 0x02, 0x01, //
    0xEE, 0xEE, 0xEE, 0xEE,                         //
    0,    0,    0,    0,    0,    0,    0xF8, 0x3F, //
    3,    0,    0,    0,    'h',  'i',  0,    0xEE, //
    3,    0,    0,    0,    1,    0,    1,    0xEE, //
    0,    0,    0,    0,    0,    0,    0,    0,    //
    0,    0,    0,    0,    0,    0,    0xFF, 0x3F, //
    0x12, 0x5C, 0xEE, 0xEE,                         //
    4,    0,    0,    0,    0,    'A',  0,    'B'}; // UTF-16 is big-endian

// Positions relative to the encapsulation's first octet.
const Bytes encapsulated_be = {
    0x00, 0x7F, 0xEE, 0xEE, 0x01, 0x02, 0x03, 0x04, // 0..7
    0x3F, 0xF8, 0,    0,    0,    0,    0,    0,    // 8..15 double
    0,    0,    0,    3,    'h',  'i',  0,    0xEE, // 16..23 string
    0,    0,    0,    3,    1,    0,    1,    0xEE, // 24..31 booleans
    0x3F, 0xFF, 0,    0,    0,    0,    0,    0,    // 32..47 long double
    0,    0,    0,    0,    0,    0,    0,    0,    //
    0x12, 0x5C, 0xEE, 0xEE,                         // 48..51 fixed
    0,    0,    0,    4,    0,    'A',  0,    'B'}; // 52..59 wstring

// Octet 0 gives the byte order and is part of the count, so the struct's octet is at 1 and its
// unsigned long at 4. The double follows at 8 at once, where the struct at position 12 needed four
// octets of padding.
const Bytes encapsulated_le = {
    0x01, 0x7F, 0xEE, 0xEE, 0x04, 0x03, 0x02, 0x01, //
    0,    0,    0,    0,    0,    0,    0xF8, 0x3F, //
    3,    0,    0,    0,    'h',  'i',  0,    0xEE, //
    3,    0,    0,    0,    1,    0,    1,    0xEE, //
    0,    0,    0,    0,    0,    0,    0,    0,    //
    0,    0,    0,    0,    0,    0,    0xFF, 0x3F, //
    0x12, 0x5C, 0xEE, 0xEE,                         //
    4,    0,    0,    0,    0,    'A',  0,    'B'}; // UTF-16 is big-endian

// Reads the whole struct and compares values only when every read has succeeded. A read that fails
// returns false without recording a test failure, which lets EveryPrefixFailsCleanly call it on
// data that is cut short.
bool read_record(QEL_InputCDR &in) {
  QEL_CDR::Octet o;
  QEL_CDR::ULong u, n;
  QEL_CDR::Double d;
  QEL_String_Base<char> s;
  QEL_CDR::LongDouble ld;
  QEL_CDR::Fixed f = QEL_CDR::Fixed::from_integer(0LL);
  QEL_CDR::WChar *ws = nullptr;
  if (!(in >> o) || !(in >> u) || !(in >> d) || !(in >> s) || !(in >> n))
    return false;
  // A boolean takes at least one octet, so a count above what is left cannot be true. Checked
  // before the array is made from it.
  if (n > in.length())
    return false;
  // One element more than needed, so that the array is not empty when n is 0.
  std::unique_ptr<QEL_CDR::Boolean[]> flags(new QEL_CDR::Boolean[n + 1]);
  if (!in.read_boolean_array(flags.get(), n) || !(in >> ld) ||
      !in.read_fixed(f, 3, 2) || !(in >> ws))
    return false;
  // Taken into ownership only now; when an earlier step fails, ws is still null and the return
  // above leaks nothing.
  std::unique_ptr<QEL_CDR::WChar[]> ws_owner(ws);
  char fixed_text[40] = "";
  f.to_string(fixed_text, sizeof fixed_text);
  EXPECT_EQ(0x7F, o);
  EXPECT_EQ(0x01020304u, u);
  EXPECT_EQ(1.5, d);
  EXPECT_STREQ("hi", s.c_str());
  EXPECT_EQ(3u, n);
  // The wire holds 1, 0, 1.
  EXPECT_TRUE(flags[0] && !flags[1] && flags[2]);
  EXPECT_EQ(1.0, static_cast<double>(ld));
  EXPECT_STREQ("1.25", fixed_text);
  EXPECT_EQ(std::wstring(L"AB"), std::wstring(ws));
  return true;
}

TEST(InputCDR_Struct, ReadsAtPosition12InBothByteOrders) {
  const Wchar_Width width(2);
  for (int order : {BE, LE}) {
    SCOPED_TRACE(order);
    const Wire w(
        cat({header, order == BE ? struct_at_12_be : struct_at_12_le}));
    QEL_InputCDR in(w.data(), w.size(), order);
    // Passes over the header without changing where alignment counts from: the struct is read from
    // position 12, not from a new 0.
    ASSERT_TRUE(in.skip_bytes(12));
    ASSERT_TRUE(read_record(in));
    EXPECT_EQ(0u, in.length());
    EXPECT_TRUE(in.good_bit());
  }
}

// The outer stream in the other byte order: the length, the encapsulation
// (at position 4) and a trailing unsigned long.
Bytes outer_around(const Bytes &encapsulation, int outer_order) {
  // One octet is enough for the length: the encapsulations used here have 60 octets.
  const uint8_t n = static_cast<uint8_t>(encapsulation.size());
  const Bytes length =
      outer_order == BE ? Bytes{0, 0, 0, n} : Bytes{n, 0, 0, 0};
  // The trailer lands at 4 + 60 = 64, already aligned, and its octets follow the outer order.
  const Bytes trailer = outer_order == BE ? Bytes{0xCA, 0xFE, 0xF0, 0x0D}
                                          : Bytes{0x0D, 0xF0, 0xFE, 0xCA};
  return cat({length, encapsulation, trailer});
}

// Reads an encapsulation through a second stream while the first goes on behind it. expect_shared
// says whether the inner stream should use the outer one's data block or a copy.
void read_encapsulated(QEL_InputCDR &outer, int inner_order,
                       bool expect_shared) {
  QEL_CDR::ULong length = 0, trailer = 0;
  ASSERT_TRUE(outer.read_ulong(length));
  // Made while the outer stream stands at the first octet of the encapsulation; after the skip
  // below it would start at the wrong place. Its own first octet is consumed here and sets its
  // byte order.
  QEL_InputCDR encap(outer, length);
  ASSERT_TRUE(encap.good_bit());
  EXPECT_EQ(inner_order, encap.byte_order());
  // Only a buffer that belongs to the stream can be shared by reference; one lent by the caller
  // has to be copied.
  EXPECT_EQ(expect_shared,
            encap.start()->data_block() == outer.start()->data_block());
  // The owner skips the encapsulation itself.
  ASSERT_TRUE(outer.skip_bytes(length));
  ASSERT_TRUE(outer.read_ulong(trailer));
  EXPECT_EQ(0xCAFEF00Du, trailer);
  // Read after the outer stream has moved on to the trailer, which shows that the two positions
  // are independent.
  ASSERT_TRUE(read_record(encap));
  EXPECT_EQ(0u, encap.length());
}

TEST(InputCDR_Struct, ReadsInsideAnEncapsulationAt4Mod8) {
  const Wchar_Width width(2);
  for (int inner : {BE, LE}) {
    SCOPED_TRACE(inner);
    // The two orders differ, so the inner one can only come from the encapsulation's own first
    // octet.
    const int outer_order = inner == BE ? LE : BE;
    const Bytes all = outer_around(
        inner == BE ? encapsulated_be : encapsulated_le, outer_order);
    const Wire w(all);
    QEL_InputCDR borrowed(w.data(), w.size(), outer_order);
    read_encapsulated(borrowed, inner, false); // copied: the buffer is not
                                               // the stream's
    std::unique_ptr<QEL_InputCDR> own = owned(all, outer_order);
    read_encapsulated(*own, inner, true);
  }
}

// Cuts the 76 octets at each length from 12 to 75. A cut anywhere must make some read fail, since
// the last member ends exactly at the last octet.
TEST(InputCDR_Struct, EveryPrefixFailsCleanly) {
  const Wchar_Width width(2);
  const Bytes all = cat({header, struct_at_12_be});
  for (size_t n = 12; n < all.size(); ++n) {
    // Wire holds exactly n octets, so reading past the cut leaves the heap block and does not
    // quietly find the rest of the struct.
    const Wire w(Bytes(all.begin(), all.begin() + static_cast<long>(n)));
    QEL_InputCDR in(w.data(), w.size(), BE);
    ASSERT_TRUE(in.skip_bytes(12));
    EXPECT_FALSE(read_record(in)) << n;
  }
}

// ---------------------------------------------------------------------------
// Encapsulations and windows

TEST(InputCDR_Encapsulation, FirstOctetGivesTheByteOrder) {
  for (int flag : {0, 1}) {
    // The same value 42 in both orders, behind a flag of 0 for big-endian or 1 for little-endian.
    // The outer stream is little-endian both times and must not decide.
    const Bytes body = flag == 0 ? Bytes{0, 0xEE, 0xEE, 0xEE, 0, 0, 0, 42}
                                 : Bytes{1, 0xEE, 0xEE, 0xEE, 42, 0, 0, 0};
    const Wire w(body);
    QEL_InputCDR outer(w.data(), w.size(), LE);
    QEL_InputCDR encap(outer, 8);
    QEL_CDR::ULong x = 0;
    EXPECT_EQ(flag == 0 ? BE : LE, encap.byte_order());
    ASSERT_TRUE(encap.read_ulong(x));
    EXPECT_EQ(42u, x);
    EXPECT_EQ(8u, outer.length()); // the outer stream did not move
  }
}

// Outer (little-endian): length at 0, encapsulation 1 (big-endian) at 4,
// holding a length and encapsulation 2 (little-endian) at its position 8
// (outer 12), which holds a long long and a double at its positions 8 and
// 16 (outer 20 and 28: 4 mod 8), then encapsulation 1 holds a long long at
// its position 32.
const Bytes nested = {
    40,   0,    0,    0,                            // outer length
    0x00, 0xEE, 0xEE, 0xEE, 0,    0,    0,    24,   // e1: flag, length
    0x01, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, // e2: flag, padding
    8,    7,    6,    5,    4,    3,    2,    1,    // e2: long long
    0,    0,    0,    0,    0,    0,    0x04, 0x40, // e2: double 2.5
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, // e1: long long -1
    0x0D, 0xF0, 0xFE, 0xCA};                        // outer trailer

// Works through three levels at once. Each inner stream is built before its parent skips the same
// octets, and the values are read only after all the skips, innermost first.
void read_nested(QEL_InputCDR &outer) {
  QEL_CDR::ULong n1 = 0, n2 = 0, trailer = 0;
  ASSERT_TRUE(outer.read_ulong(n1));
  QEL_InputCDR e1(outer, n1);
  ASSERT_TRUE(outer.skip_bytes(n1));
  ASSERT_TRUE(e1.read_ulong(n2));
  QEL_InputCDR e2(e1, n2);
  // Takes e1 from 8 to 8 + 24 = 32, where its long long is aligned without padding.
  ASSERT_TRUE(e1.skip_bytes(n2));
  QEL_CDR::LongLong ll = 0, minus_one = 0;
  QEL_CDR::Double d = 0;
  // The byte-order octet and seven of padding bring e2 to its own position 8, which is position 20
  // of the outer stream. Aligned by the outer count it would start at 16 and read padding.
  ASSERT_TRUE(e2 >> ll);
  ASSERT_TRUE(e2 >> d);
  ASSERT_TRUE(e1 >> minus_one);
  ASSERT_TRUE(outer >> trailer);
  EXPECT_EQ(0x0102030405060708, ll);
  EXPECT_EQ(2.5, d);
  EXPECT_EQ(-1, minus_one);
  EXPECT_EQ(0xCAFEF00Du, trailer);
  EXPECT_EQ(0u, e2.length());
  EXPECT_EQ(0u, e1.length());
  EXPECT_EQ(0u, outer.length());
}

TEST(InputCDR_Encapsulation, NestedEncapsulationsAlignOnTheirOwnStart) {
  const Wire w(nested);
  // The same data once from the caller's buffer and once from a stream's own, since the inner
  // streams are copies in the first case and share the block in the second.
  QEL_InputCDR borrowed(w.data(), w.size(), LE);
  read_nested(borrowed);
  read_nested(*owned(nested, LE));
}

TEST(InputCDR_Encapsulation, SizesThatDoNotFitLeaveNothingToRead) {
  const Wire w({0, 0, 0, 0, 1, 2, 3, 4});
  QEL_InputCDR outer(w.data(), w.size(), BE);
  ASSERT_TRUE(outer.skip_bytes(4));
  // Four octets are left and five are asked for. The new stream is marked failed and holds
  // nothing, not the four that were there.
  QEL_InputCDR too_big(outer, 5);
  EXPECT_FALSE(too_big.good_bit());
  EXPECT_EQ(0u, too_big.length());
  QEL_InputCDR empty(outer, 0); // no byte-order octet
  EXPECT_FALSE(empty.good_bit());
  // Adding this size to the read position would wrap round to just before it, so a check by sum
  // would let it pass.
  QEL_InputCDR huge(outer, SIZE_MAX);
  EXPECT_FALSE(huge.good_bit());
  EXPECT_EQ(0u, huge.length());
  // None of the failed constructions moved the source or took octets from it.
  EXPECT_EQ(4u, outer.length());
}

TEST(InputCDR_Window, WindowKeepsTheAlignmentOfItsSource) {
  const Bytes b = {7,    0xEE, 0xEE, 0xEE, 0, 0, 0, 1, 0, 0, 0, 2,
                   0xEE, 0xEE, 0xEE, 0xEE, 0, 0, 0, 0, 0, 0, 0, 3};
  for (bool own : {false, true}) {
    SCOPED_TRACE(own);
    const Wire w(b);
    std::unique_ptr<QEL_InputCDR> src =
        own ? owned(b, BE)
            : std::unique_ptr<QEL_InputCDR>(
                  new QEL_InputCDR(w.data(), w.size(), BE));
    ASSERT_TRUE(src->skip_octet());
    // From the octet at position 9 to the end: the long long still sits at
    // position 16.
    QEL_InputCDR window(*src, 15, 8);
    // The skipped octet and the offset 8 make position 9, and 24 - 9 leaves 15. After the octet at
    // 9 the next multiple of 8 is 16, where the 3 is stored. Aligned from the window's own start,
    // the read would begin at 8 there, position 17, and not fit.
    ASSERT_TRUE(window.good_bit());
    EXPECT_EQ(15u, window.length());
    QEL_CDR::Octet o;
    QEL_CDR::ULongLong ull;
    ASSERT_TRUE(window.read_octet(o));
    ASSERT_TRUE(window.read_ulonglong(ull));
    EXPECT_EQ(3u, ull);
    EXPECT_EQ(23u, src->length()); // the source did not move

    // Offset 16 and size 8 need 24 octets, and the source has 23 left.
    QEL_InputCDR past(*src, 8, 16);
    EXPECT_FALSE(past.good_bit());
    EXPECT_EQ(0u, past.length());
    // The sum wraps: 16 + SIZE_MAX - 4 comes to 11, which is less than the 23 that are left. The
    // offset must be checked by itself.
    QEL_InputCDR wrap(*src, 16, SIZE_MAX - 4);
    EXPECT_FALSE(wrap.good_bit());
    EXPECT_EQ(0u, wrap.length());
  }
}

// ---------------------------------------------------------------------------
// Constructors

TEST(InputCDR_Construct, CallersBufferIsReadInPlace) {
  const Wire w({1, 2, 3});
  QEL_InputCDR in(w.data(), w.size(), BE);
  // The same address: the constructor neither copies nor moves the start to an aligned place.
  EXPECT_EQ(w.data(), in.rd_ptr());
  EXPECT_EQ(3u, in.length());
  // A length without a buffer is an error and leaves nothing to read, in spite of the 16.
  QEL_InputCDR null(static_cast<const char *>(nullptr), 16, BE);
  EXPECT_FALSE(null.good_bit());
  EXPECT_EQ(0u, null.length());
}

TEST(InputCDR_Construct, DataBlockWithPositions) {
  MB holder(16);
  QEL_Data_Block *const db = holder.data_block();
  std::memcpy(db->base(), "\x00\x00\x00\x05\x00\x00\x00\x06", 8);
  // One reference for each stream below.
  db->duplicate();
  db->duplicate();
  db->duplicate();
  {
    // The two numbers are the read and the write position, so this stream sees octets 4 to 7 only,
    // which hold the 6.
    QEL_InputCDR framed(db, 0, size_t{4}, size_t{8}, BE);
    QEL_CDR::ULong x = 0;
    ASSERT_TRUE(framed.read_ulong(x));
    EXPECT_EQ(6u, x);
  }
  {
    // A read position behind the write position would give a negative length.
    QEL_InputCDR reversed(db, 0, size_t{8}, size_t{4}, BE);
    EXPECT_FALSE(reversed.good_bit());
    EXPECT_EQ(0u, reversed.length());
  }
  {
    // The block has 16 octets; a write position of 17 lies past its end.
    QEL_InputCDR beyond(db, 0, size_t{0}, size_t{17}, BE);
    EXPECT_FALSE(beyond.good_bit());
    EXPECT_EQ(0u, beyond.length());
  }
  // One for holder and three added, less three given back.
  EXPECT_EQ(1, db->reference_count());
}

TEST(InputCDR_Construct, CopySharesAnOwnedBufferAndCopiesABorrowedOne) {
  const Bytes b = {7, 0xEE, 0xEE, 0xEE, 0, 0, 0, 42};
  std::unique_ptr<QEL_InputCDR> own = owned(b, BE);
  // Copying in mid-stream, at position 1, checks that the copy keeps the phase too: 7 octets are
  // left and the number is still at 4.
  ASSERT_TRUE(own->skip_octet());
  QEL_InputCDR shared(*own);
  EXPECT_EQ(own->start()->data_block(), shared.start()->data_block());
  EXPECT_EQ(2, shared.start()->data_block()->reference_count());

  // Kept by pointer so that the caller's octets can be freed before the copy is read.
  std::unique_ptr<Wire> w(new Wire(b));
  std::unique_ptr<QEL_InputCDR> borrowed(
      new QEL_InputCDR(w->data(), w->size(), BE));
  ASSERT_TRUE(borrowed->skip_octet());
  QEL_InputCDR copied(*borrowed);
  EXPECT_NE(borrowed->start()->data_block(), copied.start()->data_block());
  borrowed.reset();
  w.reset(); // the copy must not depend on the caller's memory

  for (QEL_InputCDR *in : {&shared, &copied}) {
    QEL_CDR::ULong x = 0;
    EXPECT_EQ(7u, in->length());
    ASSERT_TRUE(in->read_ulong(x)); // padding still counted from position 0
    EXPECT_EQ(42u, x);
  }
}

TEST(InputCDR_Construct, ChainIsCopiedIntoOneBlock) {
  MB first(16);
  MB second(16);
  QEL_CDR::mb_align(&first);
  // The second block keeps the phase of the stream position (5 mod 8).
  second.rd_ptr(static_cast<size_t>(
      (13 - reinterpret_cast<uintptr_t>(second.base()) % 8) % 8));
  // The write position follows, so that the block is empty at its new start; copy() then appends
  // from there.
  second.wr_ptr(second.rd_ptr());
  // The explicit size is needed because the octets contain zeros. The first block holds the number
  // 42 and the octet 7, 5 octets; the second begins with the three padding octets that lead to
  // position 8.
  first.copy("\x00\x00\x00\x2A\x07", 5);
  second.copy("\xEE\xEE\xEE\x00\x00\x00\x2B", 7);
  first.cont(&second);
  QEL_InputCDR in(&first, BE);
  // The two local blocks are parted before the reads: the stream must hold everything in a block
  // of its own.
  first.cont(nullptr);
  QEL_CDR::ULong a = 0, b = 0;
  QEL_CDR::Octet o = 0;
  ASSERT_TRUE(in >> a);
  ASSERT_TRUE(in >> o);
  ASSERT_TRUE(in >> b);
  EXPECT_EQ(42u, a);
  EXPECT_EQ(7, o);
  EXPECT_EQ(43u, b);
  EXPECT_EQ(0u, in.length());
}

TEST(InputCDR_Construct, FromAnOutputStreamAcrossItsBlocks) {
  QEL_OutputCDR out(size_t{512}, LE, nullptr, nullptr, nullptr, 256, 1, 1);
  ASSERT_TRUE(out.write_octet(9));
  // The octet and its padding take 4, the longs 520 and the string 9 with its length, 533 octets
  // in all against a first block of 512. The data must therefore cross a block border, which the
  // check on current() confirms.
  for (QEL_CDR::Long i = 0; i < 130; ++i)
    ASSERT_TRUE(out.write_long(i - 65));
  ASSERT_TRUE(out.write_string("tail"));
  ASSERT_NE(out.begin(), out.current()); // it spilled into a second block

  QEL_InputCDR in(out);
  QEL_CDR::Octet major = 0, minor = 0;
  in.get_version(major, minor);
  EXPECT_EQ(1, major);
  EXPECT_EQ(1, minor);
  // The length covers the whole chain, padding included.
  EXPECT_EQ(out.total_length(), in.length());
  QEL_CDR::Octet o;
  ASSERT_TRUE(in >> o);
  EXPECT_EQ(9, o);
  QEL_CDR::Long longs[130];
  ASSERT_TRUE(in.read_long_array(longs, 130));
  for (QEL_CDR::Long i = 0; i < 130; ++i)
    ASSERT_EQ(i - 65, longs[i]);
  QEL_CDR::Char *s = nullptr;
  ASSERT_TRUE(in >> s);
  EXPECT_STREQ("tail", s);
  delete[] s;
  EXPECT_EQ(0u, in.length());
}

TEST(InputCDR_Construct, TransferTakesTheDataAndLeavesAFreshBuffer) {
  std::unique_ptr<QEL_InputCDR> src = owned({0, 0, 0, 5}, BE);
  QEL_Data_Block *const db = src->start()->data_block();
  // The braces keep this a variable: with parentheses the line would declare a function that takes
  // a pointer parameter named src.
  QEL_InputCDR dst{QEL_InputCDR::Transfer_Contents(*src)};
  EXPECT_EQ(db, dst.start()->data_block());
  // The block moved and was not shared: only dst refers to it, and src has another one.
  EXPECT_EQ(1, db->reference_count());
  EXPECT_NE(db, src->start()->data_block());
  EXPECT_EQ(0u, src->length());
  EXPECT_EQ(BE, dst.byte_order());
  QEL_CDR::ULong x = 0;
  ASSERT_TRUE(dst >> x);
  EXPECT_EQ(5u, x);
}

// ---------------------------------------------------------------------------
// Buffer management

TEST(InputCDR_Buffers, GrowFramesOctetsForTheOwner) {
  QEL_InputCDR in(size_t{16}, BE);
  // Asks for far more than the 16 octets the stream began with. The 1000 octets count as readable
  // at once, so the owner must fill them before reading.
  ASSERT_EQ(0, in.grow(1000));
  EXPECT_EQ(1000u, in.length());
  EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(in.rd_ptr()) % 8);
  std::memcpy(in.rd_ptr(), "\x00\x00\x00\x07", 4);
  QEL_CDR::ULong x = 0;
  ASSERT_TRUE(in >> x);
  EXPECT_EQ(7u, x);
}

TEST(InputCDR_Buffers, GrowAndResetNeverWriteIntoASharedBuffer) {
  const Bytes b = {0, 0, 0, 1, 0, 0, 0, 2};
  std::unique_ptr<QEL_InputCDR> a = owned(b, BE);
  QEL_InputCDR reader(*a);
  ASSERT_EQ(a->start()->data_block(), reader.start()->data_block());

  ASSERT_EQ(0, a->grow(8));
  // If a still used the shared block, reader would find 0xABABABAB in place of its values.
  std::memset(a->rd_ptr(), 0xAB, 8);
  MB chain(16);
  QEL_CDR::mb_align(&chain);
  chain.copy("\x00\x00\x00\x09", 4);
  // Shares the block with reader, as a did, so reset() must put the chain's data into another one.
  QEL_InputCDR other(reader);
  ASSERT_EQ(0, other.reset(&chain, BE));

  QEL_CDR::ULong x[2] = {};
  ASSERT_TRUE(reader.read_ulong_array(x, 2));
  EXPECT_EQ(1u, x[0]);
  EXPECT_EQ(2u, x[1]);
  ASSERT_TRUE(other.read_ulong(x[0]));
  EXPECT_EQ(9u, x[0]);
}

TEST(InputCDR_Buffers, RepeatedResetsDoNotCreep) {
  QEL_InputCDR in(size_t{64}, BE);
  MB chain(64);
  QEL_CDR::mb_align(&chain);
  chain.copy("\x00\x00\x00\x01\x00\x00\x00\x02", 8);
  for (int i = 0; i < 1000; ++i) {
    ASSERT_EQ(0, in.reset(&chain, BE));
    QEL_CDR::ULong x[2];
    ASSERT_TRUE(in.read_ulong_array(x, 2));
    ASSERT_EQ(2u, x[1]);
  }
  // If each reset moved the data on by a single octet, or grew the buffer by one, a thousand of
  // them would end above 1024.
  EXPECT_LE(in.start()->size(), 1024u);
}

TEST(InputCDR_Buffers, ResetRestoresTheGoodBit) {
  QEL_InputCDR in(size_t{64}, BE);
  QEL_CDR::ULong x;
  // Reading from an empty stream is the quickest way to a false good bit.
  ASSERT_FALSE(in.read_ulong(x));
  MB chain(16);
  QEL_CDR::mb_align(&chain);
  chain.copy("\x03\x00\x00\x00", 4);
  // Takes the byte order from its argument as well: 3, 0, 0, 0 is 3 only when read little-endian,
  // and the stream was made big-endian.
  ASSERT_EQ(0, in.reset(&chain, LE));
  EXPECT_TRUE(in.good_bit());
  ASSERT_TRUE(in.read_ulong(x));
  EXPECT_EQ(3u, x);
}

TEST(InputCDR_Buffers, StealFromLeavesTheSourceEmpty) {
  std::unique_ptr<QEL_InputCDR> src =
      owned({7, 0xEE, 0xEE, 0xEE, 42, 0, 0, 0}, LE, 1);
  // The source stands at position 1, and that position has to go along with the data: the 42 is
  // found only if dst still skips the three padding octets up to 4.
  ASSERT_TRUE(src->skip_octet());
  QEL_InputCDR dst(size_t{8}, BE);
  ASSERT_EQ(0, dst.steal_from(*src));
  EXPECT_EQ(0u, src->length());
  EXPECT_EQ(LE, dst.byte_order());
  QEL_CDR::Octet major, minor;
  dst.get_version(major, minor);
  // Made with minor version 1, while the default is 2, so the version came from the source.
  EXPECT_EQ(1, minor);
  QEL_CDR::ULong x = 0;
  ASSERT_TRUE(dst >> x);
  EXPECT_EQ(42u, x);
}

// Dropping the buffer gives back the stream's reference (a shared block
// lives on with its other holder; a borrowed buffer is never freed) and
// leaves nothing to read.
TEST(InputCDR_Buffers, DropBufferLetsGoOfTheReference) {
  const Bytes b = {0, 0, 0, 42};
  std::unique_ptr<QEL_InputCDR> own = owned(b, BE);
  QEL_InputCDR shared(*own);
  QEL_Data_Block *const db = own->start()->data_block();
  ASSERT_EQ(2, db->reference_count());
  own->drop_buffer();
  EXPECT_EQ(1, db->reference_count());
  // Without a data block the stream can still be asked for its length and read from; both must
  // answer as for an empty stream.
  EXPECT_EQ(nullptr, own->start()->data_block());
  EXPECT_EQ(0u, own->length());
  QEL_CDR::ULong x = 0;
  EXPECT_FALSE(own->read_ulong(x));
  ASSERT_TRUE(shared.read_ulong(x));
  EXPECT_EQ(42u, x);

  Wire w(b);
  QEL_InputCDR borrowed(w.data(), w.size(), BE);
  borrowed.drop_buffer();
  EXPECT_EQ(0u, borrowed.length());
  EXPECT_EQ(42, w.data()[3]); // the caller's memory is untouched
}

TEST(InputCDR_Buffers, ExchangeSwapsDataOrdersAndVersions) {
  std::unique_ptr<QEL_InputCDR> a = owned({0, 0, 0, 1}, BE, 0);
  std::unique_ptr<QEL_InputCDR> b = owned({2, 0, 0, 0, 0, 0, 0, 0}, LE, 2);
  QEL_Data_Block *const da = a->start()->data_block();
  QEL_Data_Block *const dbk = b->start()->data_block();
  // Everything that differs between the two is swapped: block, length, byte order and minor
  // version. The blocks change hands without a reference being taken or dropped, so both counts
  // stay 1.
  a->exchange_data_blocks(*b);
  EXPECT_EQ(dbk, a->start()->data_block());
  EXPECT_EQ(da, b->start()->data_block());
  EXPECT_EQ(1, da->reference_count());
  EXPECT_EQ(1, dbk->reference_count());
  EXPECT_EQ(8u, a->length());
  EXPECT_EQ(LE, a->byte_order());
  QEL_CDR::Octet major, minor;
  a->get_version(major, minor);
  EXPECT_EQ(2, minor);
  QEL_CDR::ULong x = 0;
  ASSERT_TRUE(a->read_ulong(x));
  EXPECT_EQ(2u, x);
  // b now reads the four octets that were a's, in a's byte order.
  ASSERT_TRUE(b->read_ulong(x));
  EXPECT_EQ(1u, x);
}

TEST(InputCDR_Buffers, CloneFromCopiesDataAndPositions) {
  std::unique_ptr<QEL_InputCDR> src =
      owned({7, 0xEE, 0xEE, 0xEE, 0, 0, 0, 42}, BE);
  ASSERT_TRUE(src->skip_octet());
  QEL_InputCDR small(size_t{4}, LE);
  // Returns the block the stream had before. When the data did not fit and a new block was taken,
  // the caller owns the old one and must release it.
  QEL_Data_Block *const replaced = small.clone_from(*src);
  ASSERT_NE(nullptr, replaced);
  EXPECT_NE(replaced, small.start()->data_block()); // too small: replaced
  replaced->release();
  QEL_InputCDR big(size_t{256}, LE);
  // The same block comes back when it was big enough; it is still in use then and must not be
  // released.
  EXPECT_EQ(big.start()->data_block(), big.clone_from(*src));
  for (QEL_InputCDR *in : {&small, &big}) {
    EXPECT_EQ(BE, in->byte_order());
    EXPECT_EQ(7u, in->length());
    QEL_CDR::ULong x = 0;
    ASSERT_TRUE(in->read_ulong(x));
    EXPECT_EQ(42u, x);
  }
  EXPECT_EQ(7u, src->length()); // the source keeps its positions
}

// A little-endian stream over storage it does not free, `size` octets of
// it its buffer; `shared`: another block reads the storage too.
struct Given_Storage {
  // db is laid over `storage` with only `size` octets of capacity, and the DONT_DELETE flags keep
  // both the stream and the block from freeing memory that belongs to this struct.
  Given_Storage(size_t size, bool shared)
      : db(size, QEL_Message_Block::MSG_DATA, storage, nullptr, nullptr,
           QEL_Message_Block::DONT_DELETE, nullptr),
        in(&db, QEL_Message_Block::DONT_DELETE, LE) {
    // duplicate() adds the reference that makes the storage count as read by somebody else; the
    // new message block holds it until this struct ends.
    if (shared)
      other.reset(new QEL_Message_Block(db.duplicate()));
  }
  bool holds(const char *p) const {
    return p >= storage && p < storage + sizeof storage;
  }

  // The order of the members is the order of construction: db points into storage, in reads
  // through db, and other is made from db. Destruction runs backwards, so the readers go before
  // what they read. The alignment gives the storage a known phase.
  alignas(8) char storage[64] = {};
  QEL_Data_Block db;
  QEL_InputCDR in;
  std::unique_ptr<QEL_Message_Block> other;
};

// What a stream has left to read is copied into another's own storage at
// the same 8-octet phase, its byte order and versions with it; storage
// shared with another reader, too small, or data whose alignment restarts
// in pieces is refused and left as it was (clone_from then).
TEST(InputCDR_Buffers, CopyUnreadKeepsThePhaseOrRefuses) {
  struct Row {
    const char *name;
    size_t storage;
    bool shared;
    bool pieces;
    bool copied;
  };
  // The source has 16 octets. After 7 are skipped, the 9 left would fit in 12, but at their phase
  // they start at 7 and end at 16. The second row is therefore refused for each number of skipped
  // octets.
  const Row rows[] = {{"fits", 64, false, false, true},
                      {"too small", 12, false, false, false},
                      {"shared", 64, true, false, false},
                      {"in pieces", 64, false, true, false}};
  for (const Row &row : rows) {
    // skipped 1..7 octets: every phase of the read position
    for (size_t skip = 1; skip < 8; ++skip) {
      SCOPED_TRACE(testing::Message() << row.name << ", skip " << skip);
      std::unique_ptr<QEL_InputCDR> src =
          owned({0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0, 0, 0, 0, 0,
                 0, 0, 42},
                BE, 1);
      for (size_t i = 0; i < skip; ++i)
        ASSERT_TRUE(src->skip_octet());
      if (row.pieces) {
        // Starts a second piece one octet after the read position, which leaves the unread data
        // with two alignment origins.
        ASSERT_EQ(0, src->restart_alignment({1}, 0));
      }
      Given_Storage given(row.storage, row.shared);
      QEL_InputCDR &in = given.in;
      // The result says whether a copy was made. A refusal is not an error, so the checks below
      // look for an untouched target: its own byte order and no data.
      ASSERT_EQ(row.copied, in.copy_unread(*src));
      if (!row.copied) {
        EXPECT_EQ(LE, in.byte_order());
        EXPECT_EQ(0u, in.length());
        continue;
      }
      EXPECT_EQ(BE, in.byte_order());
      QEL_CDR::Octet major = 0, minor = 0;
      in.get_version(major, minor);
      EXPECT_EQ(1, minor);
      EXPECT_EQ(src->length(), in.length());
      // The read position must lie in the given storage, or a new block was taken after all.
      EXPECT_TRUE(given.holds(in.rd_ptr()));
      QEL_CDR::ULongLong x = 0;
      // In the source the value is at 8, so 8 - skip octets of padding come first. They are
      // skipped correctly only when the phase is the same.
      ASSERT_TRUE(in.read_ulonglong(x)); // aligned as in the source
      EXPECT_EQ(42u, x);
      EXPECT_EQ(0u, in.length());
    }
  }
}

// Storage a stream was given and does not free is reused for the copy
// when it is big enough and nobody else reads it; otherwise the stream
// gets a fresh block and the given storage is left as it was.
TEST(InputCDR_Buffers, CloneFromReusesGivenStorageOnlyWhenItsOwnAlone) {
  struct Row {
    const char *name;
    size_t storage;
    bool shared;
    bool reused;
  };
  // The source has 8 octets and 12 still count as too small, so clone_from() asks for more room
  // than the bare length of the data.
  const Row rows[] = {{"big enough", 64, false, true},
                      {"too small", 12, false, false},
                      {"shared", 64, true, false}};
  std::unique_ptr<QEL_InputCDR> src =
      owned({7, 0xEE, 0xEE, 0xEE, 0, 0, 0, 42}, BE);
  ASSERT_TRUE(src->skip_octet());
  for (const Row &row : rows) {
    Given_Storage given(row.storage, row.shared);
    QEL_InputCDR &in = given.in;
    QEL_Data_Block *const replaced = in.clone_from(*src);
    ASSERT_NE(nullptr, replaced) << row.name;
    // The old block is returned in each row, reused or not. It is a member of given and is not
    // released here.
    EXPECT_EQ(&given.db, replaced) << row.name;
    EXPECT_EQ(row.reused, in.start()->data_block() == &given.db) << row.name;
    // The copy is in the given storage exactly when it was reused.
    EXPECT_EQ(row.reused, given.holds(in.rd_ptr())) << row.name;
    if (!row.reused) {
      // Octet 7 of the source is 42, so a copy written from the start of the storage would show
      // here.
      EXPECT_EQ(0, given.storage[7]) << row.name;
    }
    QEL_CDR::ULong x = 0;
    ASSERT_TRUE(in.read_ulong(x)) << row.name;
    EXPECT_EQ(42u, x) << row.name;
  }
}

TEST(InputCDR_Buffers, StealContentsHandsOverACopy) {
  std::unique_ptr<QEL_InputCDR> in = owned({0, 0, 0, 6}, BE);
  // The block now belongs to the caller, who has to release it; the stream goes on with another
  // block and nothing to read.
  MB *const block = in->steal_contents();
  ASSERT_NE(nullptr, block);
  EXPECT_EQ(4u, block->length());
  EXPECT_EQ(0, std::memcmp(block->rd_ptr(), "\x00\x00\x00\x06", 4));
  EXPECT_EQ(0u, in->length());
  EXPECT_NE(block->data_block(), in->start()->data_block());
  block->release();

  // Must also work on a stream that has already given its contents away.
  in->reset_contents();
  EXPECT_EQ(0u, in->length());
}

// Data that does not start at an 8-aligned address: alignment counts from
// the first octet the reader was given, so every value reads back right.
TEST(InputCDR_Construct, UnalignedCallersBufferReadsRight) {
  // The values are at 0, 4, 8, 16 and 24, so all but the first depend on padding counted from the
  // right origin.
  QEL_OutputCDR out;
  EXPECT_TRUE(out.write_octet(7));
  EXPECT_TRUE(out.write_ulong(0xDEADBEEFu));
  EXPECT_TRUE(out.write_double(3.25));
  EXPECT_TRUE(out.write_short(-3));
  EXPECT_TRUE(out.write_longlong(-1234567890123ll));
  Bytes written;
  // The output may be spread over several blocks; they are joined here into one run of octets.
  for (const MB *mb = out.begin(); mb != nullptr; mb = mb->cont())
    written.insert(written.end(), mb->rd_ptr(), mb->rd_ptr() + mb->length());
  // An array of 64-bit words starts at an 8-aligned address, so `offset` is the exact
  // misalignment. The 32 octets written need 4 words, and 2 more leave room for an offset of up to
  // 7.
  std::unique_ptr<uint64_t[]> storage(new uint64_t[written.size() / 8 + 2]);
  for (size_t offset = 1; offset < 8; ++offset) {
    SCOPED_TRACE(offset);
    char *const at = reinterpret_cast<char *>(storage.get()) + offset;
    std::memcpy(at, written.data(), written.size());
    QEL_InputCDR in(at, written.size());
    QEL_CDR::Octet o = 0;
    QEL_CDR::ULong u = 0;
    QEL_CDR::Double d = 0;
    QEL_CDR::Short sh = 0;
    QEL_CDR::LongLong ll = 0;
    ASSERT_TRUE(in.read_octet(o) && in.read_ulong(u) && in.read_double(d) &&
                in.read_short(sh) && in.read_longlong(ll));
    EXPECT_EQ(7, o);
    EXPECT_EQ(0xDEADBEEFu, u);
    EXPECT_EQ(3.25, d);
    EXPECT_EQ(-3, sh);
    EXPECT_EQ(-1234567890123ll, ll);
    EXPECT_EQ(0u, in.length());
    // A copy and a window keep the reader's alignment.
    QEL_InputCDR whole(at, written.size());
    // Copied at position 1, where the copy has to remember both the odd start of the buffer and
    // the octet already read.
    ASSERT_TRUE(whole.skip_octet());
    QEL_InputCDR copy(whole);
    ASSERT_TRUE(copy.read_ulong(u) && copy.read_double(d));
    EXPECT_EQ(0xDEADBEEFu, u);
    EXPECT_EQ(3.25, d);
  }
}

// GIOP 1.2 wide characters as another ORB writes them (omniORB 4.2.5, in a
// little-endian stream): an unmarked big-endian unit, and a string with a
// little-endian mark.
TEST(InputCDR_Read, WideCharactersOfAnotherOrb) {
  const Wchar_Width width(2);
  {
    // An encapsulation holding the wchar 'A'.
    const Wire w({0x01, 0x02, 0x00, 0x41});
    QEL_InputCDR outer(w.data(), w.size(), BE, 1, 2);
    // The whole wire is the encapsulation, without a length in front. Its first octet, 1, makes
    // the stream little-endian, and the unmarked unit 0x00 0x41 is still read big-endian.
    QEL_InputCDR encap(outer, w.size());
    QEL_CDR::WChar x = 0;
    ASSERT_TRUE(encap.read_wchar(x));
    EXPECT_EQ(L'A', x);
    EXPECT_EQ(0u, encap.length());
  }
  const Wire w({8, 0, 0, 0, 0xFF, 0xFE, 0x48, 0x00, 0x69, 0x00, 0xAC, 0x20});
  QEL_InputCDR in(w.data(), w.size(), LE, 1, 2);
  QEL_CDR::WChar *ws = nullptr;
  ASSERT_TRUE(in.read_wstring(ws));
  std::unique_ptr<QEL_CDR::WChar[]> owner(ws);
  EXPECT_EQ(std::wstring(L"Hi\u20AC"), std::wstring(ws));
  EXPECT_EQ(0u, in.length());
  // A wchar whose mark is not one is refused and keeps the position.
  const Wire bad({7, 4, 0x12, 0x34, 0x00, 0x41});
  QEL_InputCDR b(bad.data(), bad.size(), BE, 1, 2);
  ASSERT_TRUE(b.skip_octet());
  QEL_CDR::WChar x = 0;
  // Four octets at width 2 have to be a mark and one unit, and 0x12 0x34 is neither form of the
  // mark.
  EXPECT_FALSE(b.read_wchar(x));
  // 6 octets less the skipped one: the count octet was given back too.
  EXPECT_EQ(5u, b.length());
}

// Data joined from pieces each aligned on its own, as the fragments of a
// GIOP 1.1 message are (alignment counts from each piece's 12-octet
// header): a value that begins in a piece is aligned there, a value begun
// before runs on into it.
struct Piece_Case {
  const char *name;
  Bytes wire; // little-endian
  // The offsets, in rising order, at which a new piece begins, counted from the read position when
  // they are set.
  std::vector<size_t> starts;
  std::function<void(QEL_InputCDR &)> read;
};

// With an origin of 12, position p in a piece that starts at s is aligned as if it were p - s +
// 12. In the string case the text ends at 11, which counts as 17; the next multiple of 4 is 20, or
// position 14.
std::vector<Piece_Case> piece_cases() {
  return {
      // The piece at 8 counts 12 there: 4 padding octets before its
      // 8-octet value, which read as one stream would give 0x0506070800000000.
      {"an 8-octet value at a piece's start",
       {1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 8, 7, 6, 5, 4, 3, 2, 1},
       {8},
       [](QEL_InputCDR &in) {
         QEL_CDR::ULong a = 0, b = 0;
         QEL_CDR::ULongLong x = 0;
         ASSERT_TRUE(in.read_ulong(a) && in.read_ulong(b));
         ASSERT_TRUE(in.read_ulonglong(x));
         EXPECT_EQ(0x0102030405060708u, x);
       }},
      // "abcdef" runs from the first piece into the one at 6 (counting 12
      // there): the long after it is aligned in the second piece, at 14.
      {"a string running on into the next piece",
       {7, 0, 0, 0, 'a', 'b', 'c', 'd', 'e', 'f', 0, 0xEE, 0xEE, 0xEE, 9, 0, 0,
        0},
       {6},
       [](QEL_InputCDR &in) {
         QEL_CDR::Char *s = nullptr;
         QEL_CDR::ULong x = 0;
         ASSERT_TRUE(in.read_string(s));
         std::unique_ptr<QEL_CDR::Char[]> owned(s);
         EXPECT_STREQ("abcdef", s);
         ASSERT_TRUE(in.read_ulong(x));
         EXPECT_EQ(9u, x);
       }},
      // A read that fails half-way goes back to where the first piece's
      // alignment holds again.
      {"a failed read rewinds across a piece",
       {3, 0, 0, 0, 'a', 'b', 'c', 0xEE, 0xEE, 0xEE, 1, 0, 0, 0, 0, 0, 0, 0},
       {6},
       [](QEL_InputCDR &in) {
         QEL_CDR::Char *s = nullptr;
         QEL_CDR::ULong n = 0;
         QEL_CDR::ULongLong x = 0;
         const char *const mark = in.rd_ptr();
         // The three characters lie on both sides of the border at 6, so the stream has already
         // entered the second piece when the missing terminator is found. The unsigned long read
         // next shows that it is back under the first piece's alignment.
         EXPECT_FALSE(in.read_string(s)); // no terminator
         EXPECT_EQ(mark, in.rd_ptr());
         ASSERT_TRUE(in.read_ulong(n) && in.skip_bytes(n));
         // At 7, 13 octets into the piece at 6: 8-aligned at 16 there, 10
         // here.
         ASSERT_TRUE(in.read_ulonglong(x));
         EXPECT_EQ(1u, x);
       }},
  };
}

TEST(InputCDR_Pieces, ValuesAlignInThePieceTheyBeginIn) {
  for (const Piece_Case &c : piece_cases()) {
    SCOPED_TRACE(c.name);
    const Wire w(c.wire);
    QEL_InputCDR in(w.data(), w.size(), LE);
    // Has to come before the reads, since it tells the stream where alignment restarts in the
    // octets still ahead.
    ASSERT_EQ(0, in.restart_alignment(c.starts, 12));
    c.read(in);
    // A copy made before reading, over a new buffer, reads the same.
    QEL_InputCDR fresh(w.data(), w.size(), LE);
    ASSERT_EQ(0, fresh.restart_alignment(c.starts, 12));
    QEL_InputCDR copy(fresh);
    // The caller's buffer cannot be shared, so the copy has one of its own and must carry the
    // piece starts over to it.
    EXPECT_NE(copy.rd_ptr(), fresh.rd_ptr());
    c.read(copy);
    // A stream without room, so that clone_from() has to take a new block; the one returned is
    // then the caller's to release.
    QEL_InputCDR cloned(size_t{0});
    QEL_Data_Block *const old = cloned.clone_from(fresh);
    ASSERT_NE(nullptr, old);
    old->release();
    c.read(cloned);
  }
}

TEST(InputCDR_Pieces, ACopyFromThePieceOnAlignsAsThePiece) {
  const Wire w({1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 8, 7, 6, 5, 4, 3, 2, 1});
  QEL_InputCDR in(w.data(), w.size(), LE);
  ASSERT_EQ(0, in.restart_alignment({8}, 12));
  // Now exactly at the start of the piece, which counts as 12.
  ASSERT_TRUE(in.skip_bytes(8));
  QEL_InputCDR rest(in); // copies octets 8 on: the piece's origin comes along
  QEL_CDR::ULongLong x = 0;
  // The copy's first octet must still count as 12, which puts the value after 4 octets. Counted
  // from 0 it would be read at once, from the four padding zeros on, and give another number.
  ASSERT_TRUE(rest.read_ulonglong(x));
  EXPECT_EQ(0x0102030405060708u, x);
}

TEST(InputCDR_Pieces, StartsOutOfOrderOrPastTheDataAreRefused) {
  const Wire w(Bytes(16, 0));
  QEL_InputCDR in(w.data(), w.size(), LE);
  // One list goes backwards, and the other names a start behind the 16 octets.
  for (const std::vector<size_t> &starts :
       {std::vector<size_t>{8, 4}, std::vector<size_t>{17}}) {
    errno = 0;
    EXPECT_EQ(-1, in.restart_alignment(starts, 12));
    EXPECT_EQ(EINVAL, errno);
  }
  // Unchanged: one stream, aligned from its start.
  QEL_CDR::ULong a = 0;
  QEL_CDR::ULongLong x = 0;
  // Had the 8 of the first list taken effect, the second value would have to start at 12 and would
  // not fit. As one stream it lies at 8 and ends with the data.
  ASSERT_TRUE(in.read_ulong(a) && in.read_ulonglong(x));
  EXPECT_EQ(16u, w.size() - in.length());
}

} // namespace
