#include "zot/any_typecode/Unknown_IDL_Type.h"

#include "zot/SystemException.h"

namespace ZOT {

Unknown_IDL_Type::Unknown_IDL_Type(CORBA::TypeCode_ptr tc)
    : Any_Impl(nullptr, tc, true), cdr_(static_cast<const char *>(nullptr), 0,
                                        QEL_CDR::BYTE_ORDER_LITTLE_ENDIAN) {}

Unknown_IDL_Type::~Unknown_IDL_Type() = default;

bool Unknown_IDL_Type::marshal_value(ZOT_OutputCDR &) {
  return false;
}

int Unknown_IDL_Type::_zot_byte_order() const {
  return cdr_.byte_order();
}

void Unknown_IDL_Type::_zot_decode(ZOT_InputCDR &) {
  throw CORBA::MARSHAL(0, CORBA::COMPLETED_NO);
}

} // namespace ZOT
