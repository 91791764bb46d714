/*
 * Holds a string TypeCode as its kind and one immutable bound, from which marshalling, comparison
 * and the length query are all answered.
 */
#ifndef ZOT_ANY_TYPECODE_STRING_TYPECODE_H
#define ZOT_ANY_TYPECODE_STRING_TYPECODE_H

// tk_string and tk_wstring: the bound, 0 when unbounded.

#include "zot/any_typecode/RefCount_Policy.h"
#include "zot/any_typecode/TypeCode_Marshal.h"

namespace ZOT {
namespace TypeCode {

template <class RefCountPolicy>
class String : public CORBA::TypeCode, public RefCountPolicy {
public:
  constexpr String(CORBA::TCKind kind, CORBA::ULong bound)
      : CORBA::TypeCode(kind), bound_(bound) {}

  void zot_duplicate() override { this->add_ref(); }
  void zot_release() override { this->remove_ref(); }

  bool zot_marshal(ZOT_OutputCDR &cdr, CORBA::ULong) const override {
    // The bound goes out as a plain number with no encapsulation around it, so the offset is not
    // needed.
    return cdr << bound_;
  }

protected:
  CORBA::Boolean equal_i(CORBA::TypeCode_ptr tc) const override {
    // Looks at the bound and not at the kind.
    return tc->length() == bound_;
  }
  CORBA::Boolean equivalent_i(CORBA::TypeCode_ptr tc) const override {
    return equal_i(tc);
  }
  CORBA::TypeCode_ptr get_compact_typecode_i() const override {
    // There are no names to strip, so the compact form is this object with one more reference.
    return CORBA::TypeCode::_duplicate(const_cast<String *>(this));
  }
  CORBA::ULong length_i() const override { return bound_; }

private:
  CORBA::ULong const bound_;
};

} // namespace TypeCode
} // namespace ZOT

#endif // ZOT_ANY_TYPECODE_STRING_TYPECODE_H
