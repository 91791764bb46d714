#ifndef ZOT_ANY_TYPECODE_UNION_CASE_T_H
#define ZOT_ANY_TYPECODE_UNION_CASE_T_H

// A union branch whose label is a boolean, a char or an integer: the
// label is kept as that type, put in an Any and compared through the Any
// operators of that type.

#include <new>

#include "zot/cdr/OutputCDR.h"
#include "zot/types/SystemException.h"
#include "zot/any_typecode/Any.h"
#include "zot/any_typecode/Union_Case.h"

namespace ZOT {
namespace TypeCode {

// How a label of type T enters and leaves an Any and a stream.
template <typename T> struct Label_Traits {
  static void insert(CORBA::Any &any, T x) { any <<= x; }
  static bool extract(const CORBA::Any &any, T &x) { return any >>= x; }
  static bool write(ZOT_OutputCDR &cdr, T x) { return cdr << x; }
};
// One octet each, the char through the stream's translator if any.
template <> struct Label_Traits<CORBA::Boolean> {
  static void insert(CORBA::Any &any, CORBA::Boolean x) {
    any <<= QEL_OutputCDR::from_boolean(x);
  }
  static bool extract(const CORBA::Any &any, CORBA::Boolean &x) {
    return any >>= QEL_InputCDR::to_boolean(x);
  }
  static bool write(ZOT_OutputCDR &cdr, CORBA::Boolean x) {
    return cdr.write_boolean(x);
  }
};
template <> struct Label_Traits<CORBA::Char> {
  static void insert(CORBA::Any &any, CORBA::Char x) {
    any <<= QEL_OutputCDR::from_char(x);
  }
  static bool extract(const CORBA::Any &any, CORBA::Char &x) {
    return any >>= QEL_InputCDR::to_char(x);
  }
  static bool write(ZOT_OutputCDR &cdr, CORBA::Char x) {
    return cdr.write_char(x);
  }
};

template <typename DiscriminatorType, typename StringType,
          typename TypeCodeType>
class Case_T : public Case<StringType, TypeCodeType> {
public:
  typedef Case<StringType, TypeCodeType> Base;
  typedef Label_Traits<DiscriminatorType> Traits;

  constexpr Case_T(DiscriminatorType label, const char *name, TypeCodeType type)
      : Base(name, type), label_(label) {}

  Base *clone() const override { return new Case_T(*this); }

  CORBA::Any *label() const override {
    CORBA::Any *const any = new (std::nothrow) CORBA::Any;
    if (any == nullptr)
      throw CORBA::NO_MEMORY(0, CORBA::COMPLETED_NO);
    Traits::insert(*any, label_);
    return any;
  }

  bool marshal_label(ZOT_OutputCDR &cdr) const override {
    return Traits::write(cdr, label_) && cdr.good_bit();
  }

  bool equal_label(CORBA::ULong index, CORBA::TypeCode_ptr tc) const override {
    CORBA::Any_var const any(tc->member_label(index));
    DiscriminatorType its{};
    return Traits::extract(any.in(), its) && its == label_;
  }

private:
  Case_T(const Case_T &) = default;

  DiscriminatorType const label_;
};

} // namespace TypeCode
} // namespace ZOT

#endif // ZOT_ANY_TYPECODE_UNION_CASE_T_H
