#ifndef ZOT_ANY_TYPECODE_UNION_CASE_ENUM_T_H
#define ZOT_ANY_TYPECODE_UNION_CASE_ENUM_T_H

// A union branch labelled by an enumerator. No enum type of the program is
// known here, so the label Any keeps the enumerator in CDR form under the
// enum's TypeCode, and labels are compared by their CDR value.

#include <new>

#include "zot/cdr/InputCDR.h"
#include "zot/cdr/OutputCDR.h"
#include "zot/types/SystemException.h"
#include "zot/any_typecode/Any.h"
#include "zot/any_typecode/Union_Case.h"
#include "zot/any_typecode/Unknown_IDL_Type.h"

namespace ZOT {
namespace TypeCode {

// The enumerator value a label Any holds: read from the bytes it keeps, or
// written by its native holder and read back. False when it holds none.
bool enum_label_value(const CORBA::Any &label, CORBA::ULong &value);

template <typename StringType, typename TypeCodeType>
class Case_Enum_T : public Case<StringType, TypeCodeType> {
public:
  typedef Case<StringType, TypeCodeType> Base;

  // `enum_type` as the type's other TypeCodes: borrowed by the static
  // variant, a new reference for the dynamic one.
  constexpr Case_Enum_T(TypeCodeType enum_type, CORBA::ULong label,
                        const char *name, TypeCodeType type)
      : Base(name, type), enum_type_(enum_type), label_(label) {}

  Base *clone() const override { return new Case_Enum_T(*this); }

  CORBA::Any *label() const override {
    ZOT_OutputCDR out(static_cast<size_t>(0),
                      QEL_CDR::BYTE_ORDER_LITTLE_ENDIAN);
    if (!(out << label_))
      throw CORBA::NO_MEMORY(0, CORBA::COMPLETED_NO);
    CORBA::Any *const any = new (std::nothrow) CORBA::Any;
    Unknown_IDL_Type *const held =
        any == nullptr ? nullptr
                       : new (std::nothrow)
                             Unknown_IDL_Type(get_typecode(enum_type_));
    if (held == nullptr) {
      delete any;
      throw CORBA::NO_MEMORY(0, CORBA::COMPLETED_NO);
    }
    held->_zot_get_cdr() = ZOT_InputCDR(out);
    any->replace(held);
    return any;
  }

  bool marshal_label(ZOT_OutputCDR &cdr) const override {
    return (cdr << label_) && cdr.good_bit();
  }

  bool equal_label(CORBA::ULong index, CORBA::TypeCode_ptr tc) const override {
    CORBA::Any_var const any(tc->member_label(index));
    CORBA::ULong its = 0xffffffffU;
    return enum_label_value(any.in(), its) && its == label_;
  }

private:
  Case_Enum_T(const Case_Enum_T &) = default;

  TypeCodeType enum_type_;
  CORBA::ULong const label_;
};

} // namespace TypeCode
} // namespace ZOT

#endif // ZOT_ANY_TYPECODE_UNION_CASE_ENUM_T_H
