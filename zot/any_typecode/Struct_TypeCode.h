/*
 * Describes a struct or exception by its id, name and member list, with one template serving both
 * the static and the dynamic storage. The overrides read members through get_string and
 * get_typecode, so they need not know which storage they have, while the policy base does the
 * counting. Everything that walks the members trusts count_ to match the list, whether it was set
 * by the constructor or later by zot_set_members.
 */
#ifndef ZOT_ANY_TYPECODE_STRUCT_TYPECODE_H
#define ZOT_ANY_TYPECODE_STRUCT_TYPECODE_H

// tk_struct and tk_except: id, name and the members (name, type). The
// static variant keeps a pointer to a constant array of
// Struct_Field<const char *, CORBA::TypeCode_ptr const *>, the dynamic one
// a std::vector<Struct_Field<CORBA::String_var, CORBA::TypeCode_var>>.

#include <cstring>
#include <utility>
#include <vector>

#include "zot/any_typecode/RefCount_Policy.h"
#include "zot/any_typecode/TypeCode_Marshal.h"
#include "zot/any_typecode/Storage.h"
#include "zot/any_typecode/TypeCode_Factory.h"

namespace ZOT {
namespace TypeCode {

template <typename StringType, typename TypeCodeType, class FieldArrayType,
          class RefCountPolicy>
class Struct : public CORBA::TypeCode, public RefCountPolicy {
public:
  constexpr Struct(CORBA::TCKind kind, const char *id, const char *name,
                   FieldArrayType fields, CORBA::ULong count)
      : CORBA::TypeCode(kind), attributes_(id, name),
        fields_(std::move(fields)), count_(count) {
    // Done in the body, when fields_ and count_ are already set, because drop_nested reads both.
    this->adopt_nested(this, &drop_nested<RefCountPolicy>);
  }

  void zot_duplicate() override { this->add_ref(); }
  void zot_release() override { this->remove_ref(); }

  bool zot_marshal(ZOT_OutputCDR &cdr, CORBA::ULong offset) const override {
    return marshal_encapsulation(cdr, offset, [this](Encap_Writer &e) {
      // The order is fixed by the wire format: id, name, count, then name and type for each
      // member. The first failed write ends the work with false.
      if (!e.id_and_name(attributes_.id(), attributes_.name()) ||
          !(e.cdr() << count_))
        return false;
      for (CORBA::ULong i = 0; i < count_; ++i)
        if (!e.string(get_string(fields_[i].name)) ||
            !e.nested(get_typecode(fields_[i].type)))
          return false;
      return true;
    });
  }

protected:
  // A recursive placeholder: the id only, no name, no members yet.
  Struct(CORBA::TCKind kind, const char *id)
      : CORBA::TypeCode(kind), attributes_(id, ""), fields_(), count_(0) {}

  // Completes a placeholder, whose id stays as constructed. Until this runs it reports zero
  // members.
  void zot_set_members(const char *name, FieldArrayType fields,
                       CORBA::ULong count) {
    attributes_.name(name);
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
    // Member names and the struct's own name become empty, but the id and the kind are kept, so an
    // exception stays an exception. Nested types are compacted in turn.
    std::vector<ZOT_TypeCodeFactory_Adapter::Struct_Field> compact(count_);
    for (CORBA::ULong i = 0; i < count_; ++i) {
      compact[i].name = "";
      compact[i].type = get_typecode(fields_[i].type)->get_compact_typecode();
    }
    return factory.create_struct_tc(kind(), attributes_.id(), "",
                                    compact.data(), count_);
  }
  const char *id_i() const override { return attributes_.id(); }
  const char *name_i() const override { return attributes_.name(); }
  CORBA::ULong member_count_i() const override { return count_; }
  const char *member_name_i(CORBA::ULong index) const override {
    // With two members, index 2 already raises Bounds. The string returned stays owned by this
    // TypeCode.
    check_index(index, count_);
    return get_string(fields_[index].name);
  }
  CORBA::TypeCode_ptr member_type_i(CORBA::ULong index) const override {
    check_index(index, count_);
    // The caller receives a reference of its own and must release it.
    return duplicate_nested(fields_[index].type);
  }

  // Takes the policy base and casts down to reach the members. Borrowed types are left alone;
  // owned ones become null, so the member types must not be used afterwards.
  template <class Policy> static void drop_nested(Policy *self) {
    auto *const me = static_cast<Struct *>(self);
    for (CORBA::ULong i = 0; i < me->count_; ++i)
      release_nested(me->fields_[i].type);
  }

private:
  // equal() of the member types and the member names when `strict`, else
  // equivalent() of the member types.
  CORBA::Boolean compare(CORBA::TypeCode_ptr tc, bool strict) const {
    // The direct path needs the identical template instance. A static and a dynamic struct differ
    // in class and meet in the slower path below, with the same result for the same members.
    if (const Struct *other = same_class(this, tc)) {
      if (other->count_ != count_)
        return false;
      for (CORBA::ULong i = 0; i < count_; ++i)
        if (!same_member(i, get_string(other->fields_[i].name),
                         get_typecode(other->fields_[i].type), strict))
          return false;
      return true;
    }
    if (tc->member_count() != count_)
      return false;
    for (CORBA::ULong i = 0; i < count_; ++i) {
      // Without `strict` the name is never looked at, so the query is skipped.
      const char *const name = strict ? tc->member_name(i) : "";
      // member_type hands out a counted reference; the _var releases it at the end of each turn,
      // also on the early return.
      CORBA::TypeCode_var const its(tc->member_type(i));
      if (!same_member(i, name, its.in(), strict))
        return false;
    }
    return true;
  }
  CORBA::Boolean same_member(CORBA::ULong i, const char *name,
                             CORBA::TypeCode_ptr type, bool strict) const {
    // Names are tested first, which spares a possibly deep type comparison when they differ.
    return (!strict || std::strcmp(get_string(fields_[i].name), name) == 0) &&
           same_type(get_typecode(fields_[i].type), type, strict);
  }

  Base_Attributes<StringType> attributes_;
  FieldArrayType fields_;
  CORBA::ULong count_;
};

} // namespace TypeCode
} // namespace ZOT

#endif // ZOT_ANY_TYPECODE_STRUCT_TYPECODE_H
