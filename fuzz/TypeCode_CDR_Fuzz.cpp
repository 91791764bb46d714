// libFuzzer target of the TypeCode reader: arbitrary octets read as one
// TypeCode.
//
// Input layout:
//   octet 0  bit 0: byte order of the stream
//   the rest the CDR data, in a heap block of exactly its size
//
// A read either fails with a nil TypeCode or yields one that our writer
// writes, that reads back equal to it, and whose second writing gives the
// same octets as the first.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "support/Broker_CDR.h"
#include "zot/any_typecode/TypeCode.h"

namespace {

[[noreturn]] void fail(const char *what) {
  std::fprintf(stderr, "TypeCode_CDR_Fuzz: %s\n", what);
  std::abort();
}

CORBA::TypeCode_ptr read_tc(const char *data, size_t size, int order) {
  ZOT_InputCDR in(data, size, order, 1, 2);
  CORBA::TypeCode_ptr tc = nullptr;
  if (!(in >> tc)) {
    if (tc != nullptr)
      fail("a failed read left a TypeCode");
    return nullptr;
  }
  if (tc == nullptr)
    fail("a successful read gave nil");
  return tc;
}

qel_test::Bytes write_tc(CORBA::TypeCode_ptr tc, int order) {
  ZOT_OutputCDR out(static_cast<size_t>(0), order);
  if (!(out << tc))
    fail("a TypeCode read could not be written");
  return qel_test::written(out);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1)
    return 0;
  const int order = (data[0] & 1) != 0 ? QEL_CDR::BYTE_ORDER_LITTLE_ENDIAN
                                       : QEL_CDR::BYTE_ORDER_BIG_ENDIAN;
  // Exactly the input's size, so that any read past it is caught.
  const size_t n = size - 1;
  std::unique_ptr<char[]> const copy(new char[n == 0 ? 1 : n]);
  if (n != 0)
    std::memcpy(copy.get(), data + 1, n);
  CORBA::TypeCode_var const tc(read_tc(copy.get(), n, order));
  if (tc.in() == nullptr)
    return 0;
  try {
    const qel_test::Bytes once = write_tc(tc.in(), order);
    qel_test::Broker_Input again(once, order);
    CORBA::TypeCode_ptr raw = nullptr;
    if (!(again.cdr() >> raw))
      fail("our own writing of a TypeCode read did not read back");
    CORBA::TypeCode_var const back(raw);
    if (!back->equal(tc.in()) || !tc->equivalent(back.in()))
      fail("a TypeCode read back differs");
    if (write_tc(back.in(), order) != once)
      fail("the second writing differs from the first");
  } catch (const CORBA::Exception &) {
    // A TypeCode with members that cannot be compared (a placeholder
    // never completed) may raise from its queries: not a fault of reading.
  }
  return 0;
}
