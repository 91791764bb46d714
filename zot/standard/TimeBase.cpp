/*
 * Marshals the two time structures member by member in declaration order.
 */
#include "zot/standard/TimeBase.h"

#include "zot/cdr/InputCDR.h"
#include "zot/cdr/OutputCDR.h"

namespace TimeBase {

void UtcT::_zot_any_destructor(void *x) {
  delete static_cast<UtcT *>(x);
}
void IntervalT::_zot_any_destructor(void *x) {
  delete static_cast<IntervalT *>(x);
}

bool operator<<(ZOT_OutputCDR &strm, const UtcT &x) {
  return (strm << x.time) && (strm << x.inacclo) && (strm << x.inacchi) &&
         (strm << x.tdf);
}
// Stops at the first failure with the earlier members already overwritten: if inacchi cannot be
// read, time and inacclo are new and tdf is old.
bool operator>>(ZOT_InputCDR &strm, UtcT &x) {
  return (strm >> x.time) && (strm >> x.inacclo) && (strm >> x.inacchi) &&
         (strm >> x.tdf);
}

bool operator<<(ZOT_OutputCDR &strm, const IntervalT &x) {
  return (strm << x.lower_bound) && (strm << x.upper_bound);
}
// The bounds are not compared, so a lower bound above the upper one is accepted.
bool operator>>(ZOT_InputCDR &strm, IntervalT &x) {
  return (strm >> x.lower_bound) && (strm >> x.upper_bound);
}

} // namespace TimeBase
