// libFuzzer target of the CDR reader: arbitrary octets decoded as a typed
// sequence, in both byte orders.
//
// Input layout:
//   octet 0  bit 0: byte order of the first pass (the second pass uses the
//            other); bits 1-2: GIOP minor version (0, 1, 2; 3 reads as 2);
//            bits 3-4: wide-character width (0, 1, 2, 4); bit 5: the data
//            lies in the stream's own buffer (else in the caller's memory)
//   octet 1  the number of values (mod 24)
//   then     per value a kind octet (mod the number of kinds); a fixed
//            takes two more (digits, scale), an encapsulation one more (the
//            number of its values, mod 8) followed by theirs
//   the rest the CDR data
//
// Every read must keep the reader's promises (a failed read clears the
// good bit and keeps the position, skipping ends where reading ends, no
// read past the data: the data sits in a heap block of exactly its size).
// Whatever was read must come back unchanged through our writer, the size
// stream must agree with the writer, and the writer with the reference
// encoder.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "support/CDR_Sequence.h"

namespace {

using namespace qel_test::cdr;

[[noreturn]] void fail(const std::string &what) {
  std::fprintf(stderr, "CDR_Input_Fuzz: %s\n", what.c_str());
  std::abort();
}

class Schema_Parser {
public:
  Schema_Parser(const uint8_t *data, size_t size)
      : p_(data), end_(data + size) {}

  std::vector<Value> values(size_t n, int depth) {
    std::vector<Value> v;
    for (; n != 0; --n)
      v.push_back(value(depth));
    return v;
  }
  const uint8_t *rest() const { return p_; }

private:
  uint8_t next() { return p_ < end_ ? *p_++ : 0; }

  Value value(int depth) {
    Value v;
    v.kind = static_cast<Kind>(next() % KIND_COUNT);
    if (v.kind == Kind::Encapsulation && depth == 0)
      v.kind = Kind::OctetSeq;
    if (v.kind == Kind::Fixed) {
      v.digits = static_cast<uint16_t>(next() % 31 + 1);
      v.scale = static_cast<int16_t>(next() % (v.digits + 1));
    } else if (v.kind == Kind::Encapsulation) {
      v.inner = values(next() % 8, depth - 1);
    }
    return v;
  }

  const uint8_t *p_;
  const uint8_t *end_;
};

std::unique_ptr<QEL_InputCDR> stream(const char *data, size_t size, int order,
                                     const Encoding &e, bool own_buffer) {
  if (!own_buffer)
    return std::unique_ptr<QEL_InputCDR>(
        new QEL_InputCDR(data, size, order, 1, e.minor));
  const size_t empty = 0;
  std::unique_ptr<QEL_InputCDR> in(new QEL_InputCDR(empty, order, 1, e.minor));
  if (in->grow(size) == -1)
    fail("grow failed");
  if (size != 0)
    std::memcpy(in->rd_ptr(), data, size);
  return in;
}

std::vector<Value> read_back(QEL_InputCDR &in, const Encoding &e,
                             const std::vector<Value> &schema,
                             const char *what) {
  std::string problem;
  std::vector<Value> values;
  Checked_Reader reader(in, e, problem);
  const bool all = reader.read_all(schema, values);
  if (!problem.empty())
    fail(std::string(what) + ": " + problem);
  if (!all || in.length() != 0)
    fail(std::string(what) + ": values written could not be read back");
  return values;
}

// What the reader accepted, written again by our writers and read back.
void round_trip(const std::vector<Value> &values, const Encoding &e) {
  QEL_OutputCDR out(0, QEL_CDR::BYTE_ORDER_NATIVE, nullptr, nullptr, nullptr,
                    QEL_DEFAULT_CDR_MEMCPY_TRADEOFF, 1, e.minor);
  if (!write_values(out, values, e) || !out.good_bit())
    fail("the writer refused values the reader accepted");
  QEL_SizeCDR size(1, e.minor);
  if (!write_values(size, values, e) ||
      size.total_length() != out.total_length())
    fail("the size stream disagrees with the writer");
  if (written_bytes(out) != Reference_Encoder(e, false, false).encode(values))
    fail("the writer disagrees with the reference encoder");
  QEL_InputCDR from_writer(out);
  if (read_back(from_writer, e, values, "writer") != values)
    fail("values changed through the writer");
  const Bytes be = Reference_Encoder(e, true, true).encode(values);
  QEL_InputCDR from_be(reinterpret_cast<const char *>(be.data()), be.size(),
                       QEL_CDR::BYTE_ORDER_BIG_ENDIAN, 1, e.minor);
  if (read_back(from_be, e, values, "big-endian") != values)
    fail("values changed through big-endian octets");
}

void decode(const char *data, size_t size, int order, const Encoding &e,
            bool own_buffer, const std::vector<Value> &schema) {
  std::unique_ptr<QEL_InputCDR> in = stream(data, size, order, e, own_buffer);
  std::string problem;
  std::vector<Value> values;
  Checked_Reader reader(*in, e, problem);
  reader.read_all(schema, values);
  if (!problem.empty())
    fail(problem);
  if (!values.empty() && writable(values, e))
    round_trip(values, e);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2)
    return 0;
  static const size_t widths[] = {0, 1, 2, 4};
  const uint8_t options = data[0];
  const int order = options & 1;
  const Encoding e = {static_cast<uint8_t>(((options >> 1) & 3) == 0   ? 0
                                           : ((options >> 1) & 3) == 1 ? 1
                                                                       : 2),
                      widths[(options >> 3) & 3]};
  const bool own_buffer = (options & 0x20) != 0;
  const Wchar_Width width(e.width);

  Schema_Parser parser(data + 2, size - 2);
  const std::vector<Value> schema = parser.values(data[1] % 24, 2);
  const size_t n = static_cast<size_t>(data + size - parser.rest());
  // A block of exactly the data's size: a read past it is caught.
  std::unique_ptr<char[]> octets(new char[n == 0 ? 1 : n]);
  if (n != 0)
    std::memcpy(octets.get(), parser.rest(), n);
  decode(octets.get(), n, order, e, own_buffer, schema);
  decode(octets.get(), n, !order, e, own_buffer, schema);
  return 0;
}
