#ifndef ZOT_ANY_TYPECODE_EMPTY_PARAM_H
#define ZOT_ANY_TYPECODE_EMPTY_PARAM_H

// The TypeCodes of the kinds without parameters; static only, so one
// constant of each kind serves every use.

#include "zot/any_typecode/TypeCode.h"

namespace ZOT {
namespace TypeCode {

class Empty_Param : public CORBA::TypeCode {
public:
  constexpr explicit Empty_Param(CORBA::TCKind kind) : CORBA::TypeCode(kind) {}

  void zot_duplicate() override {}
  void zot_release() override {}

protected:
  CORBA::Boolean equal_i(CORBA::TypeCode_ptr tc) const override;
  CORBA::Boolean equivalent_i(CORBA::TypeCode_ptr tc) const override;
  CORBA::TypeCode_ptr get_compact_typecode_i() const override;
};

} // namespace TypeCode
} // namespace ZOT

#endif // ZOT_ANY_TYPECODE_EMPTY_PARAM_H
