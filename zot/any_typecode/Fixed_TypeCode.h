/*
 * Describes a fixed-point type by two numbers, its digits and scale, which settle marshaling and
 * comparison alike. Both are constant after construction, so only the reference count changes.
 */
#ifndef ZOT_ANY_TYPECODE_FIXED_TYPECODE_H
#define ZOT_ANY_TYPECODE_FIXED_TYPECODE_H

// tk_fixed: digits and scale. Only built at run time: no IDL constant has
// a fixed-point TypeCode of its own.

#include "zot/any_typecode/RefCount_Policy.h"
#include "zot/any_typecode/TypeCode_Marshal.h"

namespace ZOT {
namespace TypeCode {

template <class RefCountPolicy>
class Fixed : public CORBA::TypeCode, public RefCountPolicy {
public:
  Fixed(CORBA::UShort digits, CORBA::Short scale)
      : CORBA::TypeCode(CORBA::tk_fixed), digits_(digits), scale_(scale) {}

  void zot_duplicate() override { this->add_ref(); }
  void zot_release() override { this->remove_ref(); }

  // The offset goes unused because the two numbers are written directly, digits first, without an
  // encapsulation.
  bool zot_marshal(ZOT_OutputCDR &cdr, CORBA::ULong) const override {
    return (cdr << digits_) && (cdr << scale_);
  }

protected:
  CORBA::Boolean equal_i(CORBA::TypeCode_ptr tc) const override {
    return tc->fixed_digits() == digits_ && tc->fixed_scale() == scale_;
  }
  // There are no names to ignore, so equivalence is equality: 5 digits with scale 2 does not match
  // 5 with scale 3.
  CORBA::Boolean equivalent_i(CORBA::TypeCode_ptr tc) const override {
    return equal_i(tc);
  }
  CORBA::TypeCode_ptr get_compact_typecode_i() const override {
    // Already compact, so it returns itself as a new reference; counting needs the const cast.
    return CORBA::TypeCode::_duplicate(const_cast<Fixed *>(this));
  }
  CORBA::UShort fixed_digits_i() const override { return digits_; }
  CORBA::Short fixed_scale_i() const override { return scale_; }

private:
  CORBA::UShort const digits_;
  CORBA::Short const scale_;
};

} // namespace TypeCode
} // namespace ZOT

#endif // ZOT_ANY_TYPECODE_FIXED_TYPECODE_H
