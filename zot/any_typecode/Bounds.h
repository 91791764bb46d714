#ifndef ZOT_ANY_TYPECODE_BOUNDS_H
#define ZOT_ANY_TYPECODE_BOUNDS_H

// CORBA::Bounds, the user exception without members that the dynamic
// invocation interface raises for an index out of range.

#include "zot/cdr/User_Exception_T.h"

namespace CORBA {

class Bounds : public ZOT_User_Exception_T<Bounds> {
public:
  Bounds();
  Bounds(const Bounds &src) = default;
  Bounds &operator=(const Bounds &src) = default;
  ~Bounds() override;

  TypeCode_ptr _zot_type() const override;
};

// The repository id as a CDR string.
[[nodiscard]] bool operator<<(ZOT_OutputCDR &strm, const Bounds &e);
// Reads nothing: the repository id is read before.
[[nodiscard]] bool operator>>(ZOT_InputCDR &strm, Bounds &e);

} // namespace CORBA

#endif // ZOT_ANY_TYPECODE_BOUNDS_H
