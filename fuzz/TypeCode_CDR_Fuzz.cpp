// libFuzzer target of the TypeCode and Any readers: arbitrary octets read
// as one TypeCode or one Any.
//
// Input layout:
//   octet 0  bit 0: byte order of the stream; bit 1: read an Any
//   the rest the CDR data, in a heap block of exactly its size
//
// A TypeCode read either fails with a nil TypeCode or yields one that our
// writer writes, that reads back equal to it, and whose second writing
// gives the same octets as the first. An Any read, when it succeeds, is
// written in the other byte order, read back and written again in the
// first: the octets must be the same as a direct writing.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "support/Broker_CDR.h"
#include "zot/any_typecode/Any.h"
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

qel_test::Bytes write_any(const CORBA::Any &any, int order, bool &ok) {
  ZOT_OutputCDR out(static_cast<size_t>(0), order);
  ok = out << any;
  return qel_test::written(out);
}

void check_any(const char *data, size_t size, int order) {
  ZOT_InputCDR in(data, size, order, 1, 2);
  CORBA::Any any;
  if (!(in >> any))
    return;
  // A value that is read but cannot be copied (a chunked value type, an
  // indirection) fails to write: not a fault of reading.
  bool ok = false;
  const qel_test::Bytes same = write_any(any, order, ok);
  if (!ok)
    return;
  const int other = order == QEL_CDR::BYTE_ORDER_BIG_ENDIAN
                        ? QEL_CDR::BYTE_ORDER_LITTLE_ENDIAN
                        : QEL_CDR::BYTE_ORDER_BIG_ENDIAN;
  const qel_test::Bytes swapped = write_any(any, other, ok);
  if (!ok)
    fail("an Any written in one order could not be written in the other");
  qel_test::Broker_Input again(swapped, other);
  CORBA::Any back;
  if (!(again.cdr() >> back))
    fail("an Any we wrote did not read back");
  if (write_any(back, order, ok) != same || !ok)
    fail("an Any changed on its way through the other byte order");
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
  if ((data[0] & 2) != 0) {
    check_any(copy.get(), n, order);
    return 0;
  }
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
