#ifndef ZOT_ANY_TYPECODE_UNION_TYPECODE_H
#define ZOT_ANY_TYPECODE_UNION_TYPECODE_H

// tk_union: id, name, the discriminator type, the index of the default
// branch (-1: none) and the branches (Union_Case.h). The static variant
// keeps a pointer to a constant array of pointers to static branches, the
// dynamic one a std::vector of owned branches.
//
// The default branch takes no part in a comparison: neither its name, nor
// its type, nor its label, which is the octet 0 whatever the discriminator.

#include <new>
#include <type_traits>
#include <utility>

#include "zot/types/SystemException.h"
#include "zot/any_typecode/Any.h"
#include "zot/any_typecode/RefCount_Policy.h"
#include "zot/any_typecode/TypeCode_Marshal.h"
#include "zot/any_typecode/Storage.h"

namespace ZOT {
namespace TypeCode {

template <typename StringType, typename TypeCodeType, class CaseArrayType,
          class RefCountPolicy>
class Union : public CORBA::TypeCode, public RefCountPolicy {
public:
  constexpr Union(const char *id, const char *name, TypeCodeType discriminator,
                  CaseArrayType cases, CORBA::ULong count,
                  CORBA::Long default_index)
      : CORBA::TypeCode(CORBA::tk_union), attributes_(id, name),
        discriminator_(discriminator), default_index_(default_index),
        count_(count), cases_(std::move(cases)) {
    this->adopt_nested(this, &drop_nested<RefCountPolicy>);
  }

  void zot_duplicate() override { this->add_ref(); }
  void zot_release() override { this->remove_ref(); }

  bool zot_marshal(ZOT_OutputCDR &cdr, CORBA::ULong offset) const override {
    return marshal_encapsulation(cdr, offset, [this](Encap_Writer &e) {
      if (!e.id_and_name(attributes_.id(), attributes_.name()) ||
          !e.nested(get_typecode(discriminator_)) ||
          !(e.cdr() << default_index_) || !(e.cdr() << count_))
        return false;
      for (CORBA::ULong i = 0; i < count_; ++i)
        if (!branch(i).marshal_label(e.cdr()) || !e.string(branch(i).name()) ||
            !e.nested(branch(i).type()))
          return false;
      return true;
    });
  }

protected:
  // A recursive placeholder: the id only, no branches yet.
  Union(CORBA::TCKind kind, const char *id)
      : CORBA::TypeCode(kind), attributes_(id, ""), discriminator_(),
        default_index_(-1), count_(0), cases_() {}

  void zot_set_members(const char *name, TypeCodeType discriminator,
                       CaseArrayType cases, CORBA::ULong count,
                       CORBA::Long default_index) {
    attributes_.name(name);
    discriminator_ = discriminator;
    cases_ = std::move(cases);
    count_ = count;
    default_index_ = default_index;
  }

  CORBA::Boolean equal_i(CORBA::TypeCode_ptr tc) const override {
    return compare(tc, true);
  }
  CORBA::Boolean equivalent_i(CORBA::TypeCode_ptr tc) const override {
    return compare(tc, false);
  }
  CORBA::TypeCode_ptr get_compact_typecode_i() const override {
    throw CORBA::NO_IMPLEMENT(0, CORBA::COMPLETED_NO);
  }
  const char *id_i() const override { return attributes_.id(); }
  const char *name_i() const override { return attributes_.name(); }
  CORBA::ULong member_count_i() const override { return count_; }
  const char *member_name_i(CORBA::ULong index) const override {
    check_index(index, count_);
    return branch(index).name();
  }
  CORBA::TypeCode_ptr member_type_i(CORBA::ULong index) const override {
    check_index(index, count_);
    return CORBA::TypeCode::_duplicate(branch(index).type());
  }
  CORBA::Any *member_label_i(CORBA::ULong index) const override {
    check_index(index, count_);
    if (!is_default(index))
      return branch(index).label();
    CORBA::Any *const any = new (std::nothrow) CORBA::Any;
    if (any == nullptr)
      throw CORBA::NO_MEMORY(0, CORBA::COMPLETED_NO);
    *any <<= QEL_OutputCDR::from_octet(0);
    return any;
  }
  CORBA::TypeCode_ptr discriminator_type_i() const override {
    return duplicate_nested(discriminator_);
  }
  CORBA::Long default_index_i() const override { return default_index_; }

  // Only the dynamic variant owns references (the static branches are
  // constant).
  template <class Policy> static void drop_nested(Policy *self) {
    if constexpr (!std::is_same_v<Policy, Null_RefCount_Policy>) {
      auto *const me = static_cast<Union *>(self);
      release_nested(me->discriminator_);
      for (CORBA::ULong i = 0; i < me->count_; ++i)
        me->cases_[i]->drop_type();
    }
  }

private:
  const auto &branch(CORBA::ULong index) const { return *cases_[index]; }
  bool is_default(CORBA::ULong index) const {
    return default_index_ >= 0 &&
           index == static_cast<CORBA::ULong>(default_index_);
  }

  // Branch names and types by equal() when `strict`, else the types by
  // equivalent(); labels always, and the default branch never.
  CORBA::Boolean compare(CORBA::TypeCode_ptr tc, bool strict) const {
    if (tc->member_count() != count_ || tc->default_index() != default_index_)
      return false;
    CORBA::TypeCode_var const its(tc->discriminator_type());
    if (!same_type(get_typecode(discriminator_), its.in(), strict))
      return false;
    for (CORBA::ULong i = 0; i < count_; ++i) {
      if (is_default(i))
        continue;
      if (strict ? !branch(i).equal(i, tc) : !branch(i).equivalent(i, tc))
        return false;
    }
    return true;
  }

  Base_Attributes<StringType> attributes_;
  TypeCodeType discriminator_;
  CORBA::Long default_index_;
  CORBA::ULong count_;
  CaseArrayType cases_;
};

} // namespace TypeCode
} // namespace ZOT

#endif // ZOT_ANY_TYPECODE_UNION_TYPECODE_H
