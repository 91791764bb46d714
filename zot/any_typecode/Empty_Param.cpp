#include "zot/any_typecode/Empty_Param.h"

namespace ZOT {
namespace TypeCode {

CORBA::Boolean Empty_Param::equal_i(CORBA::TypeCode_ptr) const {
  return true;
}

CORBA::Boolean Empty_Param::equivalent_i(CORBA::TypeCode_ptr tc) const {
  return unaliased_kind(tc) == kind();
}

CORBA::TypeCode_ptr Empty_Param::get_compact_typecode_i() const {
  // Counting is a no-op for a constant; it is returned as it is.
  return const_cast<Empty_Param *>(this);
}

} // namespace TypeCode
} // namespace ZOT
