// The CDR streams together: random typed sequences (seeded, so every
// failure names the seed that reproduces it) written by QEL_OutputCDR,
// counted by QEL_SizeCDR, encoded independently from the OMG rules in
// both byte orders and read back by QEL_InputCDR; hostile input (every
// prefix of valid streams, random corruptions, the wrong encoding) that
// must fail cleanly, never read past the data and never allocate beyond
// what the data could hold; and a struct encoded by hand at stream
// position 12 and inside an encapsulation that starts at 4 mod 8.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "qel/InputCDR.h"
#include "qel/OutputCDR.h"
#include "qel/SizeCDR.h"
#include "support/Array_New_Watch.h"
#include "support/CDR_Sequence.h"

namespace {

using namespace qel_test::cdr;

const int BE = QEL_CDR::BYTE_ORDER_BIG_ENDIAN;
const int LE = QEL_CDR::BYTE_ORDER_LITTLE_ENDIAN;

// Every GIOP version with the wide-character widths in use.
const Encoding encodings[] = {{0, 4}, {1, 4}, {1, 2}, {1, 1},
                              {2, 4}, {2, 2}, {2, 1}};

std::string name(const Encoding &e) {
  std::ostringstream s;
  s << "GIOP 1." << int{e.minor} << ", wchar width " << e.width;
  return s.str();
}

// Octets in a heap block of exactly their size, so that the sanitizer sees
// any read past them; the heap gives an 8-aligned start.
class Wire {
public:
  explicit Wire(const Bytes &octets)
      : size_(octets.size()), data_(new char[size_ == 0 ? 1 : size_]) {
    if (size_ != 0)
      std::memcpy(data_.get(), octets.data(), size_);
  }
  const char *data() const { return data_.get(); }
  size_t size() const { return size_; }

private:
  size_t size_;
  std::unique_ptr<char[]> data_;
};

// A stream over a buffer of its own (which encapsulations share instead
// of copying).
std::unique_ptr<QEL_InputCDR> owned(const Bytes &octets, int order,
                                    const Encoding &e) {
  const size_t empty = 0;
  std::unique_ptr<QEL_InputCDR> in(new QEL_InputCDR(empty, order, 1, e.minor));
  EXPECT_EQ(0, in->grow(octets.size()));
  if (!octets.empty())
    std::memcpy(in->rd_ptr(), octets.data(), octets.size());
  return in;
}

struct Decoded {
  bool complete = false;
  std::vector<Value> values;
  std::string problem;
};

Decoded decode(QEL_InputCDR &in, const Encoding &e,
               const std::vector<Value> &schema) {
  Decoded d;
  Checked_Reader reader(in, e, d.problem);
  d.complete = reader.read_all(schema, d.values);
  return d;
}

// Decodes octets the caller's memory holds (the plain receive path).
Decoded decode(const Bytes &octets, int order, const Encoding &e,
               const std::vector<Value> &schema) {
  qel_test::largest_array = 0;
  const Wire w(octets);
  QEL_InputCDR in(w.data(), w.size(), order, 1, e.minor);
  return decode(in, e, schema);
}

// All values read, equal to what was written, nothing left over.
void expect_reads(QEL_InputCDR &in, const Encoding &e,
                  const std::vector<Value> &values) {
  const Decoded d = decode(in, e, values);
  EXPECT_EQ("", d.problem);
  ASSERT_TRUE(d.complete) << "stopped after " << d.values.size() << " of "
                          << values.size() << " values";
  for (size_t i = 0; i < values.size(); ++i)
    EXPECT_TRUE(d.values[i] == values[i])
        << "value " << i << " (kind " << int(values[i].kind) << ") differs";
  EXPECT_EQ(0u, in.length());
  EXPECT_TRUE(in.good_bit());
}

void expect_reads(const Bytes &octets, int order, const Encoding &e,
                  const std::vector<Value> &values) {
  const Wire w(octets);
  QEL_InputCDR in(w.data(), w.size(), order, 1, e.minor);
  expect_reads(in, e, values);
}

// One value of every kind the encoding can carry, encapsulations nested
// two deep; short, so that every prefix of it can be tried.
std::vector<Value> every_kind(Generator &g, const Encoding &e) {
  std::vector<Value> values;
  for (unsigned k = 0; k < KIND_COUNT; ++k) {
    Value v = g.make(static_cast<Kind>(k), 2);
    if (v.kind == Kind::OctetSeq && v.octets.size() > 40)
      v.octets.resize(40);
    if (writable({v}, e))
      values.push_back(v);
  }
  return values;
}

// ---------------------------------------------------------------------------
// Round trips

// Writer, size stream and reference encoder agree octet for octet, in
// either byte order the writer is made for; the reader gets every value
// back from our writer's blocks and from octets in either byte order,
// encapsulations included in either order.
TEST(CDR_Roundtrip, RandomSequencesInBothByteOrders) {
  size_t multi_block = 0;
  for (const Encoding &e : encodings) {
    const Wchar_Width width(e.width);
    for (uint32_t seed = 1; seed <= 40; ++seed) {
      SCOPED_TRACE(name(e) + ", seed " + std::to_string(seed));
      Generator g(seed, e);
      const std::vector<Value> values = g.sequence(1 + g.below(30));

      QEL_OutputCDR out(0, LE, nullptr, nullptr, nullptr,
                        QEL_DEFAULT_CDR_MEMCPY_TRADEOFF, 1, e.minor);
      ASSERT_TRUE(write_values(out, values, e));
      ASSERT_TRUE(out.good_bit());
      QEL_SizeCDR size(1, e.minor);
      ASSERT_TRUE(write_values(size, values, e));
      EXPECT_TRUE(size.good_bit());
      EXPECT_EQ(out.total_length(), size.total_length());
      const Bytes ours = written_bytes(out);
      EXPECT_EQ(Reference_Encoder(e, false, false).encode(values), ours);
      if (out.current() != out.begin())
        ++multi_block;

      QEL_InputCDR from_writer(out);
      expect_reads(from_writer, e, values);
      // Written in the other byte order, octet for octet as the rules say.
      QEL_OutputCDR big(0, BE, nullptr, nullptr, nullptr,
                        QEL_DEFAULT_CDR_MEMCPY_TRADEOFF, 1, e.minor);
      ASSERT_TRUE(write_values(big, values, e));
      EXPECT_EQ(Reference_Encoder(e, true, false).encode(values),
                written_bytes(big));
      QEL_InputCDR from_big(big);
      EXPECT_EQ(BE, from_big.byte_order());
      expect_reads(from_big, e, values);
      expect_reads(Reference_Encoder(e, true, true).encode(values), BE, e,
                   values);
      expect_reads(Reference_Encoder(e, false, true).encode(values), LE, e,
                   values);
    }
  }
  // Growth and chained octet blocks were part of it.
  EXPECT_GT(multi_block, 20u);
}

// A stream that does not start at position 0 keeps the phase: the same
// values after every possible lead-in length.
TEST(CDR_Roundtrip, EveryStartingPhase) {
  const Encoding e = {2, 2};
  const Wchar_Width width(e.width);
  Generator g(77, e);
  const std::vector<Value> values = every_kind(g, e);
  for (size_t lead = 0; lead < 8; ++lead) {
    SCOPED_TRACE("lead-in " + std::to_string(lead));
    Bytes header(lead, 0);
    for (size_t i = 0; i < lead; ++i)
      header[i] = static_cast<uint8_t>(0xA0 + i);
    QEL_OutputCDR out(0, LE, nullptr, nullptr, nullptr,
                      QEL_DEFAULT_CDR_MEMCPY_TRADEOFF, 1, e.minor);
    ASSERT_TRUE(out.write_octet_array(header.data(),
                                      static_cast<QEL_CDR::ULong>(lead)));
    ASSERT_TRUE(write_values(out, values, e));
    QEL_SizeCDR size(1, e.minor);
    size.adjust(lead, 1);
    ASSERT_TRUE(write_values(size, values, e));
    EXPECT_EQ(out.total_length(), size.total_length());

    for (int order : {BE, LE}) {
      Bytes all = header;
      Reference_Encoder(e, order == BE, true).encode(values, all);
      if (order == LE) {
        const Bytes plain = [&] {
          Bytes b = header;
          Reference_Encoder(e, false, false).encode(values, b);
          return b;
        }();
        EXPECT_EQ(plain, written_bytes(out));
      }
      const Wire w(all);
      QEL_InputCDR in(w.data(), w.size(), order, 1, e.minor);
      ASSERT_TRUE(in.skip_bytes(lead));
      expect_reads(in, e, values);
    }
  }
}

// ---------------------------------------------------------------------------
// Hostile input

class CDR_Hostile : public ::testing::Test {
protected:
  // A decode of `size` octets must break no promise, and no array may be
  // larger than the widest wide string those octets could hold (plus the
  // streams' own small blocks).
  void expect_clean(const Decoded &d, size_t size) {
    EXPECT_EQ("", d.problem);
    EXPECT_LE(qel_test::largest_array, 4 * (size + 1) + 256);
  }
};

TEST_F(CDR_Hostile, EveryPrefixFailsCleanly) {
  for (const Encoding &e : encodings) {
    const Wchar_Width width(e.width);
    SCOPED_TRACE(name(e));
    Generator g(1000 + e.minor * 10 + e.width, e);
    const std::vector<Value> values = every_kind(g, e);
    for (int order : {BE, LE}) {
      const Bytes all = Reference_Encoder(e, order == BE, true).encode(values);
      for (size_t n = 0; n < all.size(); ++n) {
        const Bytes prefix(all.begin(), all.begin() + static_cast<long>(n));
        const Decoded d = decode(prefix, order, e, values);
        EXPECT_FALSE(d.complete) << "prefix of " << n << " octets";
        expect_clean(d, n);
      }
      const Decoded whole = decode(all, order, e, values);
      EXPECT_TRUE(whole.complete);
      EXPECT_TRUE(whole.values == values);
    }
  }
}

// Overwrites octets of a valid stream: random octets anywhere, and the
// lengths a hostile peer would pick in aligned words (which is where
// counts and lengths lie).
Bytes corrupt(Bytes octets, Generator &g, bool big_endian) {
  static const uint32_t words[] = {0xFFFFFFFFu, 0x7FFFFFFFu, 0x80000000u,
                                   0x40000000u, 0x00010000u, 0};
  const size_t n = octets.size();
  for (uint64_t i = 1 + g.below(3); i != 0 && n != 0; --i) {
    if (g.below(2) == 0 || n < 4) {
      octets[g.below(n)] = static_cast<uint8_t>(g.bits(8));
      continue;
    }
    const size_t at = 4 * g.below(n / 4);
    uint32_t w = words[g.below(sizeof words / sizeof words[0])];
    if (w == 0)
      w = static_cast<uint32_t>(n - at + g.below(16)); // just too long
    for (size_t b = 0; b < 4; ++b)
      octets[at + b] =
          static_cast<uint8_t>(w >> (8 * (big_endian ? 3 - b : b)));
  }
  return octets;
}

TEST_F(CDR_Hostile, RandomCorruptionsFailCleanly) {
  size_t failed = 0, runs = 0;
  for (const Encoding &e : encodings) {
    const Wchar_Width width(e.width);
    for (uint32_t seed = 1; seed <= 3; ++seed) {
      SCOPED_TRACE(name(e) + ", seed " + std::to_string(seed));
      Generator g(2000 + seed, e);
      const std::vector<Value> values = g.sequence(4 + g.below(20));
      for (int order : {BE, LE}) {
        const Bytes all =
            Reference_Encoder(e, order == BE, true).encode(values);
        for (int i = 0; i < 150; ++i) {
          const Bytes bad = corrupt(all, g, order == BE);
          const Decoded d = decode(bad, order, e, values);
          expect_clean(d, bad.size());
          failed += d.complete ? 0 : 1;
          ++runs;
          // Encapsulations in a buffer of the stream's own are shared, not
          // copied: the same checks on that path.
          std::unique_ptr<QEL_InputCDR> own = owned(bad, order, e);
          qel_test::largest_array = 0;
          expect_clean(decode(*own, e, values), bad.size());
        }
      }
    }
  }
  // The corruptions reached lengths and counts, not only payload.
  EXPECT_GT(failed, runs / 4);
}

// Valid octets read under the wrong byte order or the wrong encoding are
// hostile input too.
TEST_F(CDR_Hostile, WrongByteOrderOrEncodingFailsCleanly) {
  for (const Encoding &written : encodings) {
    Generator g(3000 + written.minor * 10 + written.width, written);
    std::vector<Value> values;
    Bytes all;
    {
      const Wchar_Width width(written.width);
      values = every_kind(g, written);
      all = Reference_Encoder(written, true, true).encode(values);
    }
    for (const Encoding &read_as : encodings) {
      SCOPED_TRACE(name(written) + " read as " + name(read_as));
      const Wchar_Width width(read_as.width);
      for (int order : {BE, LE}) {
        if (order == BE && read_as.minor == written.minor &&
            read_as.width == written.width)
          continue; // the right way: read back in the round trips
        expect_clean(decode(all, order, read_as, values), all.size());
      }
    }
  }
}

// ---------------------------------------------------------------------------
// struct {octet, ulong, double, string, sequence<boolean>, long double,
// fixed<5,2>, wstring} encoded by hand

std::vector<Value> the_struct() {
  std::vector<Value> s(8);
  s[0].kind = Kind::Octet;
  s[0].scalar = 0x7F;
  s[1].kind = Kind::ULong;
  s[1].scalar = 0x01020304;
  s[2].kind = Kind::Double;
  s[2].scalar = 0x3FF8000000000000; // 1.5
  s[3].kind = Kind::String;
  s[3].octets = {'h', 'i'};
  s[4].kind = Kind::BooleanSeq;
  s[4].octets = {1, 0, 1};
  s[5].kind = Kind::LongDouble; // 1.0: exponent 0x3FFF, in host order
  s[5].octets = Bytes(16, 0);
  s[5].octets[14] = 0xFF;
  s[5].octets[15] = 0x3F;
  s[6].kind = Kind::Fixed; // 123.45
  s[6].digits = 5;
  s[6].scale = 2;
  s[6].octets = {0x12, 0x34, 0x5C};
  s[7].kind = Kind::WString;
  s[7].units = {'A', 'B'};
  return s;
}

const Bytes header = {'G', 'I', 'O', 'P', 1, 1, 0, 0, 0, 0, 0, 72};

// GIOP 1.1, wide characters of 4 octets, big-endian, at position 12.
const Bytes struct_11_w4_be_at_12 = {
    0x7F, 0,    0,    0,   0x01, 0x02, 0x03, 0x04, // 12..19
    0,    0,    0,    0,                           // 20..23
    0x3F, 0xF8, 0,    0,   0,    0,    0,    0,    // 24..31 double
    0,    0,    0,    3,   'h',  'i',  0,    0,    // 32..39 string
    0,    0,    0,    3,   1,    0,    1,    0,    // 40..47 booleans
    0x3F, 0xFF, 0,    0,   0,    0,    0,    0,    // 48..63 long double
    0,    0,    0,    0,   0,    0,    0,    0,    //
    0x12, 0x34, 0x5C, 0,                           // 64..67 fixed
    0,    0,    0,    3,                           // 68..83 wstring:
    0,    0,    0,    'A', 0,    0,    0,    'B',  // count with the
    0,    0,    0,    0};                          // terminator

// GIOP 1.2, wide characters of 4 octets, little-endian, as an
// encapsulation; positions from its byte-order octet.
const Bytes struct_12_w4_le_encapsulated = {
    0x01, 0x7F, 0,    0, 0x04, 0x03, 0x02, 0x01, // 0..7
    0,    0,    0,    0, 0,    0,    0xF8, 0x3F, // 8..15 double
    3,    0,    0,    0, 'h',  'i',  0,    0,    // 16..23 string
    3,    0,    0,    0, 1,    0,    1,    0,    // 24..31 booleans
    0,    0,    0,    0, 0,    0,    0,    0,    // 32..47 long double
    0,    0,    0,    0, 0,    0,    0xFF, 0x3F, //
    0x12, 0x34, 0x5C, 0,                         // 48..51 fixed
    8,    0,    0,    0,                         // 52..63 wstring:
    'A',  0,    0,    0, 'B',  0,    0,    0};   // octet count

Bytes with_header(const Bytes &body) {
  Bytes all = header;
  all.insert(all.end(), body.begin(), body.end());
  return all;
}

// The encapsulation behind a length (so at 4 mod 8) and before a trailer.
std::vector<Value> wrapped(const std::vector<Value> &inner, int inner_order) {
  std::vector<Value> outer(2);
  outer[0].kind = Kind::Encapsulation;
  outer[0].inner_order = static_cast<uint8_t>(inner_order);
  outer[0].inner = inner;
  outer[1].kind = Kind::ULong;
  outer[1].scalar = 0xCAFEF00D;
  return outer;
}

TEST(CDR_Struct, HandEncodingsMatchTheReferenceAndOurWriter) {
  const std::vector<Value> s = the_struct();
  {
    const Encoding e = {1, 4};
    const Wchar_Width width(e.width);
    Bytes all = header;
    Reference_Encoder(e, true, false).encode(s, all);
    EXPECT_EQ(with_header(struct_11_w4_be_at_12), all);
  }
  const Encoding e = {2, 4};
  const Wchar_Width width(e.width);
  EXPECT_EQ(struct_12_w4_le_encapsulated,
            Reference_Encoder::encapsulation(e, false, false, s));
  QEL_OutputCDR out(0, LE, nullptr, nullptr, nullptr,
                    QEL_DEFAULT_CDR_MEMCPY_TRADEOFF, 1, e.minor);
  ASSERT_TRUE(out.write_octet(LE));
  ASSERT_TRUE(write_values(out, s, e));
  EXPECT_EQ(struct_12_w4_le_encapsulated, written_bytes(out));
}

TEST(CDR_Struct, HandEncodedReadsBackAtPosition12) {
  const std::vector<Value> s = the_struct();
  {
    const Encoding e = {1, 4};
    const Wchar_Width width(e.width);
    const Wire w(with_header(struct_11_w4_be_at_12));
    QEL_InputCDR in(w.data(), w.size(), BE, 1, e.minor);
    ASSERT_TRUE(in.skip_bytes(12));
    expect_reads(in, e, s);
  }
  const Encoding more[] = {{1, 4}, {1, 2}, {2, 4}, {2, 2}, {2, 1}};
  for (const Encoding &e : more) {
    const Wchar_Width width(e.width);
    for (int order : {BE, LE}) {
      SCOPED_TRACE(name(e) + (order == BE ? ", big-endian" : ", little"));
      Bytes all = header;
      Reference_Encoder(e, order == BE, false).encode(s, all);
      const Wire w(all);
      QEL_InputCDR in(w.data(), w.size(), order, 1, e.minor);
      ASSERT_TRUE(in.skip_bytes(12));
      expect_reads(in, e, s);
      // A window 12 octets in reads the same.
      QEL_InputCDR whole(w.data(), w.size(), order, 1, e.minor);
      QEL_InputCDR window(whole, all.size() - 12, 12);
      expect_reads(window, e, s);
    }
  }
}

TEST(CDR_Struct, HandEncodedReadsBackInsideAnEncapsulationAt4Mod8) {
  const std::vector<Value> s = the_struct();
  {
    const Encoding e = {2, 4};
    const Wchar_Width width(e.width);
    for (int outer : {BE, LE}) {
      Bytes all(4);
      const uint32_t n =
          static_cast<uint32_t>(struct_12_w4_le_encapsulated.size());
      for (size_t b = 0; b < 4; ++b)
        all[b] = static_cast<uint8_t>(n >> (8 * (outer == BE ? 3 - b : b)));
      all.insert(all.end(), struct_12_w4_le_encapsulated.begin(),
                 struct_12_w4_le_encapsulated.end());
      all.resize(all.size() + 4, 0); // the trailer 0
      std::vector<Value> expected = wrapped(s, LE);
      expected[1].scalar = 0;
      expect_reads(all, outer, e, expected);
    }
  }
  const Encoding more[] = {{1, 4}, {1, 2}, {2, 4}, {2, 2}, {2, 1}};
  for (const Encoding &e : more) {
    const Wchar_Width width(e.width);
    for (int inner : {BE, LE}) {
      for (int outer : {BE, LE}) {
        SCOPED_TRACE(name(e) + ", inner " + std::to_string(inner) + ", outer " +
                     std::to_string(outer));
        const std::vector<Value> values = wrapped(s, inner);
        const Bytes all =
            Reference_Encoder(e, outer == BE, true).encode(values);
        // Over the caller's memory (the window is copied) and over the
        // stream's own buffer (the window is shared in place).
        expect_reads(all, outer, e, values);
        std::unique_ptr<QEL_InputCDR> own = owned(all, outer, e);
        expect_reads(*own, e, values);
      }
    }
  }
}

} // namespace
