#ifndef ZOT_TEST_ANY_TYPECODE_HELD_ANY_H
#define ZOT_TEST_ANY_TYPECODE_HELD_ANY_H

// An Any holding a value as CDR bytes, as one read from the wire holds it:
// `tc` and whatever `out` carries as the value (cut to `length` octets when
// given), little-endian.

#include <algorithm>
#include <cstddef>
#include <cstdlib>

#include "support/Broker_CDR.h"

#include "zot/cdr/OutputCDR.h"
#include "zot/any_typecode/Any.h"
#include "zot/any_typecode/Unknown_IDL_Type.h"

namespace zot_test {

inline CORBA::Any held_any(CORBA::TypeCode_ptr tc, const ZOT_OutputCDR &out,
                           size_t length = static_cast<size_t>(-1)) {
  auto *const unknown = new ZOT::Unknown_IDL_Type(tc);
  // The held stream must own its bytes: copy the ones kept into a stream
  // of their own.
  const qel_test::Bytes all = qel_test::written(out);
  ZOT_OutputCDR kept(static_cast<size_t>(0), out.byte_order());
  if (!kept.write_octet_array(all.data(), std::min(length, all.size())))
    std::abort();
  unknown->_zot_get_cdr() = ZOT_InputCDR(kept);
  CORBA::Any any;
  any.replace(unknown);
  return any;
}

} // namespace zot_test

#endif // ZOT_TEST_ANY_TYPECODE_HELD_ANY_H
