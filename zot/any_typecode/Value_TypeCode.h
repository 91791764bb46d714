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
#include "zot/any_typecode/Storage.h"
#include "zot/any_typecode/TypeCodeFactory_Adapter.h"
#include "zot/any_typecode/TypeCode_Constants.h"

namespace ZOT {
namespace TypeCode {

template <typename StringType, typename TypeCodeType, class FieldArrayType,
          class RefCountPolicy>
class Value : public CORBA::TypeCode, public RefCountPolicy {
public:
  constexpr Value(CORBA::TCKind kind, const char *id, const char *name,
                  CORBA::ValueModifier modifier, TypeCodeType concrete_base,
                  FieldArrayType fields, CORBA::ULong count)
      : CORBA::TypeCode(kind), attributes_(id, name), modifier_(modifier),
        concrete_base_(concrete_base), fields_(std::move(fields)),
        count_(count) {
    this->adopt_nested(this, &drop_nested<RefCountPolicy>);
  }

  void zot_duplicate() override { this->add_ref(); }
  void zot_release() override { this->remove_ref(); }

protected:
  // A recursive placeholder: the id only; no base, name or members yet.
  Value(CORBA::TCKind kind, const char *id)
      : CORBA::TypeCode(kind), attributes_(id, ""), modifier_(0),
        concrete_base_(CORBA::TypeCode::_duplicate(CORBA::_tc_null)), fields_(),
        count_(0) {}

  void zot_set_members(const char *name, CORBA::ValueModifier modifier,
                       TypeCodeType concrete_base, FieldArrayType fields,
                       CORBA::ULong count) {
    attributes_.name(name);
    modifier_ = modifier;
    concrete_base_ = concrete_base;
    fields_ = fields;
    count_ = count;
  }

  CORBA::Boolean equal_i(CORBA::TypeCode_ptr tc) const override {
    return compare(tc, true);
  }
  CORBA::Boolean equivalent_i(CORBA::TypeCode_ptr tc) const override {
    return compare(tc, false);
  }
  CORBA::TypeCode_ptr get_compact_typecode_i() const override {
    ZOT_TypeCodeFactory_Adapter &factory = typecode_factory(false);
    std::vector<ZOT_TypeCodeFactory_Adapter::Value_Field> compact(count_);
    for (CORBA::ULong i = 0; i < count_; ++i) {
      compact[i].name = "";
      compact[i].type = get_typecode(fields_[i].type)->get_compact_typecode();
      compact[i].visibility = fields_[i].visibility;
    }
    return factory.create_value_tc(kind(), attributes_.id(), "", modifier_,
                                   get_typecode(concrete_base_), compact);
  }
  const char *id_i() const override { return attributes_.id(); }
  const char *name_i() const override { return attributes_.name(); }
  CORBA::ULong member_count_i() const override { return count_; }
  const char *member_name_i(CORBA::ULong index) const override {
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

  template <class Policy> static void drop_nested(Policy *self) {
    auto *const me = static_cast<Value *>(self);
    release_nested(me->concrete_base_);
    for (CORBA::ULong i = 0; i < me->count_; ++i)
      release_nested(me->fields_[i].type);
  }

private:
  // equal() when `strict`, else equivalent(); names only when strict.
  CORBA::Boolean compare(CORBA::TypeCode_ptr tc, bool strict) const {
    if (const Value *other = same_class(this, tc))
      return compare_fields(*other, strict);
    if (tc->type_modifier() != modifier_)
      return false;
    CORBA::TypeCode_var const its_base(tc->concrete_base_type());
    CORBA::TypeCode_ptr const my_base = get_typecode(concrete_base_);
    if (!(strict ? my_base->equal(its_base.in())
                 : my_base->equivalent(its_base.in())))
      return false;
    if (tc->member_count() != count_)
      return false;
    for (CORBA::ULong i = 0; i < count_; ++i) {
      if (tc->member_visibility(i) != fields_[i].visibility)
        return false;
      if (strict &&
          std::strcmp(get_string(fields_[i].name), tc->member_name(i)) != 0)
        return false;
      CORBA::TypeCode_var const its(tc->member_type(i));
      CORBA::TypeCode_ptr const mine = get_typecode(fields_[i].type);
      if (!(strict ? mine->equal(its.in()) : mine->equivalent(its.in())))
        return false;
    }
    return true;
  }

  CORBA::Boolean compare_fields(const Value &other, bool strict) const {
    if (other.modifier_ != modifier_)
      return false;
    CORBA::TypeCode_ptr const my_base = get_typecode(concrete_base_);
    CORBA::TypeCode_ptr const its_base = get_typecode(other.concrete_base_);
    if (!(strict ? my_base->equal(its_base) : my_base->equivalent(its_base)))
      return false;
    if (other.count_ != count_)
      return false;
    for (CORBA::ULong i = 0; i < count_; ++i) {
      if (other.fields_[i].visibility != fields_[i].visibility)
        return false;
      if (strict && std::strcmp(get_string(fields_[i].name),
                                get_string(other.fields_[i].name)) != 0)
        return false;
      CORBA::TypeCode_ptr const mine = get_typecode(fields_[i].type);
      CORBA::TypeCode_ptr const its = get_typecode(other.fields_[i].type);
      if (!(strict ? mine->equal(its) : mine->equivalent(its)))
        return false;
    }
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
