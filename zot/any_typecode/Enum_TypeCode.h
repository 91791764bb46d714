/*
 * Describes an enum type as a TypeCode, over either static arrays or owned strings. The template
 * parameters choose the storage and the reference counting, while get_string reads an enumerator
 * name from both forms. Marshaling, comparison and lookup all run over the same array and count,
 * which are fixed at construction.
 */
#ifndef ZOT_ANY_TYPECODE_ENUM_TYPECODE_H
#define ZOT_ANY_TYPECODE_ENUM_TYPECODE_H

// tk_enum: id, name and the enumerator names. The static variant keeps a
// `const char *const *` array with its count, the dynamic one a
// std::vector<CORBA::String_var>.

#include <cstring>
#include <utility>
#include <vector>

#include "zot/any_typecode/RefCount_Policy.h"
#include "zot/any_typecode/TypeCode_Marshal.h"
#include "zot/any_typecode/Storage.h"
#include "zot/any_typecode/TypeCode_Factory.h"

namespace ZOT {
namespace TypeCode {

template <typename StringType, class EnumeratorArrayType, class RefCountPolicy>
class Enum : public CORBA::TypeCode, public RefCountPolicy {
public:
  // The count must match the array: the loops index up to it, and a plain pointer array carries no
  // size to check it against.
  constexpr Enum(const char *id, const char *name,
                 EnumeratorArrayType enumerators, CORBA::ULong count)
      : CORBA::TypeCode(CORBA::tk_enum), attributes_(id, name),
        enumerators_(std::move(enumerators)), count_(count) {}

  // The explicit this-> is required because add_ref comes from a base that depends on a template
  // parameter.
  void zot_duplicate() override { this->add_ref(); }
  void zot_release() override { this->remove_ref(); }

  bool zot_marshal(ZOT_OutputCDR &cdr, CORBA::ULong offset) const override {
    return marshal_encapsulation(cdr, offset, [this](Encap_Writer &e) {
      // The order is the wire format: id, name, count, then that many names; the first failed
      // write ends the encapsulation.
      if (!e.id_and_name(attributes_.id(), attributes_.name()) ||
          !(e.cdr() << count_))
        return false;
      for (CORBA::ULong i = 0; i < count_; ++i)
        if (!e.string(get_string(enumerators_[i])))
          return false;
      return true;
    });
  }

protected:
  CORBA::Boolean equal_i(CORBA::TypeCode_ptr tc) const override {
    if (tc->member_count() != count_)
      return false;
    // Names are compared by position, so {A, B} and {B, A} are not equal.
    for (CORBA::ULong i = 0; i < count_; ++i)
      if (std::strcmp(get_string(enumerators_[i]), tc->member_name(i)) != 0)
        return false;
    return true;
  }
  // Only the counts are compared here, so renamed enumerators do not matter.
  CORBA::Boolean equivalent_i(CORBA::TypeCode_ptr tc) const override {
    return tc->member_count() == count_;
  }
  CORBA::TypeCode_ptr get_compact_typecode_i() const override {
    ZOT_TypeCodeFactory_Adapter &factory = typecode_factory(false);
    // One empty string per enumerator: an enum of three compacts to three empty names, keeping its
    // id and member count.
    std::vector<const char *> const names(count_, "");
    return factory.create_enum_tc(attributes_.id(), "", names.data(), count_);
  }
  const char *id_i() const override { return attributes_.id(); }
  const char *name_i() const override { return attributes_.name(); }
  CORBA::ULong member_count_i() const override { return count_; }
  const char *member_name_i(CORBA::ULong index) const override {
    // Must come before the array access, which does no range check of its own.
    check_index(index, count_);
    return get_string(enumerators_[index]);
  }

private:
  Base_Attributes<StringType> const attributes_;
  EnumeratorArrayType const enumerators_;
  CORBA::ULong const count_;
};

} // namespace TypeCode
} // namespace ZOT

#endif // ZOT_ANY_TYPECODE_ENUM_TYPECODE_H
