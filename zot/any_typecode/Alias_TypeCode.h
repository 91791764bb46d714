/*
 * Describes a type that wraps exactly one other, and answers comparison and compaction mainly by
 * asking the wrapped TypeCode. How strings and content are stored and how references are counted
 * are template parameters, so one body serves several storage forms. The counting policy also
 * receives the function that gives the content back.
 */
#ifndef ZOT_ANY_TYPECODE_ALIAS_TYPECODE_H
#define ZOT_ANY_TYPECODE_ALIAS_TYPECODE_H

// tk_alias and tk_value_box: id, name and the aliased (boxed) type.

#include "zot/any_typecode/RefCount_Policy.h"
#include "zot/any_typecode/TypeCode_Marshal.h"
#include "zot/any_typecode/Storage.h"
#include "zot/any_typecode/TypeCode_Factory.h"

namespace ZOT {
namespace TypeCode {

template <typename StringType, typename TypeCodeType, class RefCountPolicy>
class Alias : public CORBA::TypeCode, public RefCountPolicy {
public:
  constexpr Alias(CORBA::TCKind kind, const char *id, const char *name,
                  TypeCodeType content)
      : CORBA::TypeCode(kind), attributes_(id, name), content_(content) {
    // The policy cannot name the content's type, so it gets a function that can.
    this->adopt_nested(this, &drop_nested<RefCountPolicy>);
  }

  void zot_duplicate() override { this->add_ref(); }
  void zot_release() override { this->remove_ref(); }

  bool zot_marshal(ZOT_OutputCDR &cdr, CORBA::ULong offset) const override {
    return marshal_encapsulation(cdr, offset, [this](Encap_Writer &e) {
      return e.id_and_name(attributes_.id(), attributes_.name()) &&
             e.nested(get_typecode(content_));
    });
  }

protected:
  CORBA::Boolean equal_i(CORBA::TypeCode_ptr tc) const override {
    // A TypeCode of the same class is compared through its content directly. Another
    // implementation is asked through the public content_type(), whose new reference the _var
    // releases. Id and name play no part here.
    if (const Alias *other = same_class(this, tc))
      return get_typecode(content_)->equal(get_typecode(other->content_));
    CORBA::TypeCode_var const its(tc->content_type());
    return get_typecode(content_)->equal(its.in());
  }
  // equivalent() has stripped the aliases; a value box reached here is
  // told apart by its id alone.
  CORBA::Boolean equivalent_i(CORBA::TypeCode_ptr) const override {
    return true;
  }
  CORBA::TypeCode_ptr get_compact_typecode_i() const override {
    ZOT_TypeCodeFactory_Adapter &factory = typecode_factory(true);
    const bool alias = kind() == CORBA::tk_alias;
    // The content is compacted first and then wrapped again under the same id. The _var keeps that
    // compact content alive until the factory call has returned.
    CORBA::TypeCode_var const compact(
        get_typecode(content_)->get_compact_typecode());
    return alias ? factory.create_alias_tc(attributes_.id(), "", compact.in())
                 : factory.create_value_box_tc(attributes_.id(), "",
                                               compact.in());
  }
  const char *id_i() const override { return attributes_.id(); }
  const char *name_i() const override { return attributes_.name(); }
  CORBA::TypeCode_ptr content_type_i() const override {
    return duplicate_nested(content_);
  }

private:
  template <class Policy> static void drop_nested(Policy *self) {
    // The downcast holds only for the policy base of this same Alias instantiation, which is what
    // the constructor registers.
    release_nested(static_cast<Alias *>(self)->content_);
  }

  Base_Attributes<StringType> const attributes_;
  TypeCodeType content_;
};

} // namespace TypeCode
} // namespace ZOT

#endif // ZOT_ANY_TYPECODE_ALIAS_TYPECODE_H
