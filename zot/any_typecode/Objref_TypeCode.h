/*
 * Implements the TypeCode kinds that nest no other TypeCode. Since nothing here calls
 * adopt_nested(), an instance never joins a recursive graph through this class. The id and name
 * feed both the marshalled form and the accessors, while the compact form is rebuilt through the
 * TypeCode factory.
 */
#ifndef ZOT_ANY_TYPECODE_OBJREF_TYPECODE_H
#define ZOT_ANY_TYPECODE_OBJREF_TYPECODE_H

// The interface kinds (tk_objref, tk_native, tk_abstract_interface,
// tk_local_interface, tk_component, tk_home): an id and a name. Two of
// one kind are alike unless their ids differ, which equal() and
// equivalent() have checked already.

#include "zot/any_typecode/RefCount_Policy.h"
#include "zot/any_typecode/TypeCode_Marshal.h"
#include "zot/any_typecode/Storage.h"
#include "zot/any_typecode/TypeCode_Factory.h"

namespace ZOT {
namespace TypeCode {

template <typename StringType, class RefCountPolicy>
class Objref : public CORBA::TypeCode, public RefCountPolicy {
public:
  constexpr Objref(CORBA::TCKind kind, const char *id, const char *name)
      : CORBA::TypeCode(kind), attributes_(id, name) {}

  // The this-> is needed: add_ref() lives in a base that depends on a template parameter, where
  // plain lookup would not find it.
  void zot_duplicate() override { this->add_ref(); }
  void zot_release() override { this->remove_ref(); }

  bool zot_marshal(ZOT_OutputCDR &cdr, CORBA::ULong offset) const override {
    return marshal_encapsulation(cdr, offset, [this](Encap_Writer &e) {
      return e.id_and_name(attributes_.id(), attributes_.name());
    });
  }

protected:
  CORBA::Boolean equal_i(CORBA::TypeCode_ptr) const override { return true; }
  CORBA::Boolean equivalent_i(CORBA::TypeCode_ptr) const override {
    return true;
  }
  CORBA::TypeCode_ptr get_compact_typecode_i() const override {
    ZOT_TypeCodeFactory_Adapter &factory = typecode_factory(false);
    const char *const id = attributes_.id();
    // Each kind has its own factory call, so the compact TypeCode keeps kind and id and loses only
    // the name. A tk_home named "H" comes back as a tk_home named "".
    switch (kind()) {
    case CORBA::tk_native:
      return factory.create_native_tc(id, "");
    case CORBA::tk_abstract_interface:
      return factory.create_abstract_interface_tc(id, "");
    case CORBA::tk_local_interface:
      return factory.create_local_interface_tc(id, "");
    case CORBA::tk_component:
      return factory.create_component_tc(id, "");
    case CORBA::tk_home:
      return factory.create_home_tc(id, "");
    // Serves tk_objref, and would also turn a newly added kind into an interface unless it gets
    // its own case.
    default:
      return factory.create_interface_tc(id, "");
    }
  }
  const char *id_i() const override { return attributes_.id(); }
  const char *name_i() const override { return attributes_.name(); }

private:
  Base_Attributes<StringType> const attributes_;
};

} // namespace TypeCode
} // namespace ZOT

#endif // ZOT_ANY_TYPECODE_OBJREF_TYPECODE_H
