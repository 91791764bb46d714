#ifndef ZOT_ENUM_CDR_T_H
#define ZOT_ENUM_CDR_T_H

// IDL enumerations travel as unsigned longs. Reading stores a value only
// when it was read, and makes no range test: whoever uses the value checks
// it.

#include "zot/cdr/InputCDR.h"
#include "zot/cdr/OutputCDR.h"

namespace ZOT {

template <typename E> [[nodiscard]] bool write_enum(ZOT_OutputCDR &strm, E x) {
  return strm << static_cast<CORBA::ULong>(x);
}

template <typename E> [[nodiscard]] bool read_enum(ZOT_InputCDR &strm, E &x) {
  CORBA::ULong value = 0;
  if (!(strm >> value))
    return false;
  x = static_cast<E>(value);
  return true;
}

} // namespace ZOT

#endif // ZOT_ENUM_CDR_T_H
