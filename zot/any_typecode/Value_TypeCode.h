/*
 * Implements both value kinds with one template, whose parameters choose how strings, nested
 * TypeCodes and fields are stored and whether references are counted. A complete object gets its
 * parts in the public constructor; a recursive one starts as a placeholder and is filled by
 * zot_set_members. Marshalling, queries and comparison then read the same fields, bounded by
 * count_. A comparison runs through one template that reads the other side either directly or by
 * its public queries. Nested references are given up by drop_nested, which the public constructor
 * hands to the reference-count policy.
 */
#ifndef ZOT_ANY_TYPECODE_VALUE_TYPECODE_H
#define ZOT_ANY_TYPECODE_VALUE_TYPECODE_H

// tk_value and tk_event: id, name, type modifier, concrete base and the
// members (name, type, visibility). A value without a concrete base holds
// the null TypeCode there, never nil, so that every walk over the TypeCode
// finds a TypeCode.

#include <cstring>
#include <utility>
#include <vector>

#include "zot/any_typecode/RefCount_Policy.h"
#include "zot/any_typecode/TypeCode_Marshal.h"
#include "zot/any_typecode/Storage.h"
#include "zot/any_typecode/TypeCode_Factory.h"
#include "zot/any_typecode/TypeCode_Constants.h"

namespace ZOT {
namespace TypeCode {

// A missing concrete base is the null TypeCode.
constexpr CORBA::TypeCode_ptr const *
or_null_typecode(CORBA::TypeCode_ptr const *base) {
  // Gives the address of the global pointer rather than its value, so the result outlives the call
  // and can be kept by a constant TypeCode.
  return base != nullptr ? base : &CORBA::_tc_null;
}
// Chosen by overload resolution when TypeCodeType is a TypeCode_var, so the class can call one
// name for both ways of storing the base.
inline CORBA::TypeCode_var or_null_typecode(const CORBA::TypeCode_var &base) {
  return base.in() != nullptr ? base : CORBA::TypeCode_var(CORBA::_tc_null);
}

// FieldArrayType needs only indexing to entries with name, type and visibility; it need not know
// its size, so count_ travels beside it and must match it.
template <typename StringType, typename TypeCodeType, class FieldArrayType,
          class RefCountPolicy>
class Value : public CORBA::TypeCode, public RefCountPolicy {
public:
  constexpr Value(CORBA::TCKind kind, const char *id, const char *name,
                  CORBA::ValueModifier modifier, TypeCodeType concrete_base,
                  FieldArrayType fields, CORBA::ULong count)
      : CORBA::TypeCode(kind), attributes_(id, name), modifier_(modifier),
        concrete_base_(or_null_typecode(concrete_base)),
        fields_(std::move(fields)), count_(count) {
    // The policy is a base class that cannot see these fields, so it gets a function pointer that
    // knows how to release them.
    this->adopt_nested(this, &drop_nested<RefCountPolicy>);
  }

  void zot_duplicate() override { this->add_ref(); }
  void zot_release() override { this->remove_ref(); }

  // The order of the writes is the CDR layout of a value TypeCode, so it cannot change without
  // breaking readers. Each failed write ends the chain at once and makes the result false.
  bool zot_marshal(ZOT_OutputCDR &cdr, CORBA::ULong offset) const override {
    return marshal_encapsulation(cdr, offset, [this](Encap_Writer &e) {
      if (!e.id_and_name(attributes_.id(), attributes_.name()) ||
          !(e.cdr() << modifier_) || !e.nested(get_typecode(concrete_base_)) ||
          !(e.cdr() << count_))
        return false;
      // A value without members ends after the count 0; with two, name, type and visibility follow
      // twice.
      for (CORBA::ULong i = 0; i < count_; ++i)
        if (!e.string(get_string(fields_[i].name)) ||
            !e.nested(get_typecode(fields_[i].type)) ||
            !(e.cdr() << fields_[i].visibility))
          return false;
      return true;
    });
  }

protected:
  // A recursive placeholder: the id only; no base, name or members yet.
  Value(CORBA::TCKind kind, const char *id)
      : CORBA::TypeCode(kind), attributes_(id, ""), modifier_(0),
        concrete_base_(CORBA::TypeCode::_duplicate(CORBA::_tc_null)), fields_(),
        count_(0) {}

  // Completes a placeholder, whose kind and id stay as constructed. `fields` must hold at least
  // `count` entries, as the loops trust count_. The assignments take no lock, so no other thread
  // may be reading the TypeCode yet.
  void zot_set_members(const char *name, CORBA::ValueModifier modifier,
                       TypeCodeType concrete_base, FieldArrayType fields,
                       CORBA::ULong count) {
    attributes_.name(name);
    modifier_ = modifier;
    concrete_base_ = or_null_typecode(concrete_base);
    fields_ = fields;
    count_ = count;
  }

  CORBA::Boolean equal_i(CORBA::TypeCode_ptr tc) const override {
    return compare(tc, true);
  }
  CORBA::Boolean equivalent_i(CORBA::TypeCode_ptr tc) const override {
    return compare(tc, false);
  }
  // Builds a new TypeCode of the same kind, id, modifier and visibilities with empty names, asking
  // each member type for its own compact form.
  CORBA::TypeCode_ptr get_compact_typecode_i() const override {
    ZOT_TypeCodeFactory_Adapter &factory = typecode_factory(false);
    std::vector<ZOT_TypeCodeFactory_Adapter::Value_Field> compact(count_);
    for (CORBA::ULong i = 0; i < count_; ++i) {
      compact[i].name = "";
      compact[i].type = get_typecode(fields_[i].type)->get_compact_typecode();
      compact[i].visibility = fields_[i].visibility;
    }
    // Without members data() may be null, which goes with a count of 0.
    return factory.create_value_tc(kind(), attributes_.id(), "", modifier_,
                                   get_typecode(concrete_base_), compact.data(),
                                   count_);
  }
  const char *id_i() const override { return attributes_.id(); }
  const char *name_i() const override { return attributes_.name(); }
  CORBA::ULong member_count_i() const override { return count_; }
  const char *member_name_i(CORBA::ULong index) const override {
    // Must come first: the array access below has no bound of its own.
    check_index(index, count_);
    return get_string(fields_[index].name);
  }
  CORBA::TypeCode_ptr member_type_i(CORBA::ULong index) const override {
    check_index(index, count_);
    return duplicate_nested(fields_[index].type);
  }
  CORBA::Visibility member_visibility_i(CORBA::ULong index) const override {
    check_index(index, count_);
    return fields_[index].visibility;
  }
  CORBA::ValueModifier type_modifier_i() const override { return modifier_; }
  CORBA::TypeCode_ptr concrete_base_type_i() const override {
    return duplicate_nested(concrete_base_);
  }

  // The cast back is valid because Policy is the RefCountPolicy base of this very class. count_ is
  // read when the call runs, not when the function was handed over, so a value with a base and two
  // members gives up three references.
  template <class Policy> static void drop_nested(Policy *self) {
    auto *const me = static_cast<Value *>(self);
    release_nested(me->concrete_base_);
    for (CORBA::ULong i = 0; i < me->count_; ++i)
      release_nested(me->fields_[i].type);
  }

private:
  // What a comparison reads of the other value TypeCode: the fields of one
  // of this very class, else the answers of its public queries (each
  // TypeCode a counted reference, released after use).
  struct Fields_Of {
    // Borrowed, like the pointers returned below: nothing is duplicated, so the other TypeCode
    // must outlive the comparison.
    const Value &other;
    CORBA::ValueModifier modifier() const { return other.modifier_; }
    CORBA::TypeCode_ptr base() const {
      return get_typecode(other.concrete_base_);
    }
    CORBA::ULong count() const { return other.count_; }
    CORBA::Visibility visibility(CORBA::ULong i) const {
      return other.fields_[i].visibility;
    }
    const char *name(CORBA::ULong i) const {
      return get_string(other.fields_[i].name);
    }
    CORBA::TypeCode_ptr type(CORBA::ULong i) const {
      return get_typecode(other.fields_[i].type);
    }
  };
  struct Answers_Of {
    CORBA::TypeCode_ptr other;
    CORBA::ValueModifier modifier() const { return other->type_modifier(); }
    // Returned as a _var because the query hands over a reference; the temporary releases it once
    // the comparing expression ends.
    CORBA::TypeCode_var base() const { return other->concrete_base_type(); }
    CORBA::ULong count() const { return other->member_count(); }
    CORBA::Visibility visibility(CORBA::ULong i) const {
      return other->member_visibility(i);
    }
    const char *name(CORBA::ULong i) const { return other->member_name(i); }
    CORBA::TypeCode_var type(CORBA::ULong i) const {
      return other->member_type(i);
    }
  };

  // equal() when `strict`, else equivalent(); names only when strict.
  CORBA::Boolean compare(CORBA::TypeCode_ptr tc, bool strict) const {
    // Another instantiation of this template, such as a static TypeCode against a dynamic one, is
    // a different class and takes the slower path through the public queries.
    if (const Value *other = same_class(this, tc))
      return compare_with(Fields_Of{*other}, strict);
    return compare_with(Answers_Of{tc}, strict);
  }

  template <class Other>
  CORBA::Boolean compare_with(const Other &its, bool strict) const {
    // The kind and id are not looked at here. The counts must agree before the loop, which indexes
    // both sides by count_ alone: three members against two return false before index 2 is asked
    // for.
    if (its.modifier() != modifier_ ||
        !same_type(get_typecode(concrete_base_), get_typecode(its.base()),
                   strict) ||
        its.count() != count_)
      return false;
    // Visibility is compared first as the cheapest test; the walk into the member types, possibly
    // deep, comes last.
    for (CORBA::ULong i = 0; i < count_; ++i)
      if (its.visibility(i) != fields_[i].visibility ||
          (strict &&
           std::strcmp(get_string(fields_[i].name), its.name(i)) != 0) ||
          !same_type(get_typecode(fields_[i].type), get_typecode(its.type(i)),
                     strict))
        return false;
    return true;
  }

  Base_Attributes<StringType> attributes_;
  CORBA::ValueModifier modifier_;
  TypeCodeType concrete_base_;
  FieldArrayType fields_;
  CORBA::ULong count_;
};

} // namespace TypeCode
} // namespace ZOT

#endif // ZOT_ANY_TYPECODE_VALUE_TYPECODE_H
