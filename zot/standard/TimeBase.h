/*
 * Declares a point in time and an interval as plain values that start at zero, with their stream
 * operators.
 */
#ifndef ZOT_TIMEBASE_H
#define ZOT_TIMEBASE_H

// The TimeBase module: absolute times and intervals in units of 100 ns.

#include "zot/types/CORBA_Fwd.h"

namespace TimeBase {

typedef CORBA::ULongLong TimeT;
typedef CORBA::ULongLong InaccuracyT;
typedef CORBA::Short TdfT;

struct UtcT {
  TimeT time = 0;
  // InaccuracyT has 64 bits, but the structure carries only 48, split into 32 low bits here and 16
  // high bits in inacchi.
  CORBA::ULong inacclo = 0;
  CORBA::UShort inacchi = 0;
  TdfT tdf = 0;
  static void _zot_any_destructor(void *x);
};

struct IntervalT {
  TimeT lower_bound = 0;
  TimeT upper_bound = 0;
  static void _zot_any_destructor(void *x);
};

[[nodiscard]] bool operator<<(ZOT_OutputCDR &strm, const UtcT &x);
[[nodiscard]] bool operator>>(ZOT_InputCDR &strm, UtcT &x);
[[nodiscard]] bool operator<<(ZOT_OutputCDR &strm, const IntervalT &x);
[[nodiscard]] bool operator>>(ZOT_InputCDR &strm, IntervalT &x);

} // namespace TimeBase

#endif // ZOT_TIMEBASE_H
