/*
 * Holds one nested TypeCode and a length, and ties the element type into the ownership scheme.
 * Construction offers the new object to its policy, which may join it to the recursive graph of
 * its element; a dying graph later calls back through drop_nested(). Both comparisons run through
 * compare().
 */
#ifndef ZOT_ANY_TYPECODE_SEQUENCE_TYPECODE_H
#define ZOT_ANY_TYPECODE_SEQUENCE_TYPECODE_H

// tk_sequence and tk_array: the element type and the bound (0 when
// unbounded) or the array length.

#include "zot/any_typecode/RefCount_Policy.h"
#include "zot/any_typecode/TypeCode_Marshal.h"
#include "zot/any_typecode/Storage.h"

namespace ZOT {
namespace TypeCode {

template <typename TypeCodeType, class RefCountPolicy>
class Sequence : public CORBA::TypeCode, public RefCountPolicy {
public:
  constexpr Sequence(CORBA::TCKind kind, TypeCodeType content,
                     CORBA::ULong length)
      : CORBA::TypeCode(kind), content_(content), length_(length) {
    // Must follow the initialization of content_, which the graph reads through content_type().
    // Over a fresh recursive placeholder, the graph counts 1 for its creator and 1 for content_;
    // joining adds this object's 1, and the internal reference is then taken off, leaving 2
    // outside references.
    this->adopt_nested(this, &drop_nested<RefCountPolicy>);
  }

  void zot_duplicate() override { this->add_ref(); }
  void zot_release() override { this->remove_ref(); }

  bool zot_marshal(ZOT_OutputCDR &cdr, CORBA::ULong offset) const override {
    return marshal_encapsulation(cdr, offset, [this](Encap_Writer &e) {
      // The element type goes first; if it fails, the length is not written.
      return e.nested(get_typecode(content_)) && (e.cdr() << length_);
    });
  }

protected:
  CORBA::Boolean equal_i(CORBA::TypeCode_ptr tc) const override {
    return compare(tc, true);
  }
  CORBA::Boolean equivalent_i(CORBA::TypeCode_ptr tc) const override {
    return compare(tc, false);
  }
  // The element type is not compacted.
  CORBA::TypeCode_ptr get_compact_typecode_i() const override {
    return CORBA::TypeCode::_duplicate(const_cast<Sequence *>(this));
  }
  CORBA::ULong length_i() const override { return length_; }
  CORBA::TypeCode_ptr content_type_i() const override {
    return duplicate_nested(content_);
  }

private:
  // Equal (`strict`) or equivalent element types.
  CORBA::Boolean compare(CORBA::TypeCode_ptr tc, bool strict) const {
    CORBA::TypeCode_ptr const mine = get_typecode(content_);
    // The same class lets both element types be read in place, without touching a count.
    if (const Sequence *other = same_class(this, tc)) {
      CORBA::TypeCode_ptr const its = get_typecode(other->content_);
      return other->length_ == length_ && same_type(mine, its, strict);
    }
    if (tc->length() != length_)
      return false;
    // content_type() returns a counted reference, which the _var releases on return.
    CORBA::TypeCode_var const its(tc->content_type());
    return same_type(mine, its.in(), strict);
  }

  template <class Policy> static void drop_nested(Policy *self) {
    release_nested(static_cast<Sequence *>(self)->content_);
  }

  // Not const, unlike length_, because drop_nested() gives up its reference.
  TypeCodeType content_;
  CORBA::ULong const length_;
};

} // namespace TypeCode
} // namespace ZOT

#endif // ZOT_ANY_TYPECODE_SEQUENCE_TYPECODE_H
