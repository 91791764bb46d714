#ifndef ZOT_ANY_TYPECODE_TYPECODEFACTORY_ADAPTER_H
#define ZOT_ANY_TYPECODE_TYPECODEFACTORY_ADAPTER_H

// The TypeCode factory as the compact forms reach it: an optional service
// object, registered by name by a library outside this system. Every
// operation returns a new TypeCode owned by the caller.

#include <vector>

#include "qel/Service_Object.h"
#include "zot/any_typecode/Storage.h"

class ZOT_TypeCodeFactory_Adapter : public QEL_Service_Object {
public:
  typedef ZOT::TypeCode::Struct_Field<CORBA::String_var, CORBA::TypeCode_var>
      Struct_Field;
  typedef ZOT::TypeCode::Value_Field<CORBA::String_var, CORBA::TypeCode_var>
      Value_Field;

  ~ZOT_TypeCodeFactory_Adapter() override;

  virtual CORBA::TypeCode_ptr create_alias_tc(const char *id, const char *name,
                                              CORBA::TypeCode_ptr original) = 0;
  virtual CORBA::TypeCode_ptr
  create_value_box_tc(const char *id, const char *name,
                      CORBA::TypeCode_ptr boxed) = 0;
  // One of the interface kinds (tk_objref, tk_native, tk_abstract_interface,
  // tk_local_interface, tk_component, tk_home), by `kind`.
  virtual CORBA::TypeCode_ptr create_interface_kind_tc(CORBA::TCKind kind,
                                                       const char *id,
                                                       const char *name) = 0;
  virtual CORBA::TypeCode_ptr
  create_enum_tc(const char *id, const char *name,
                 const std::vector<CORBA::String_var> &members) = 0;
  // tk_struct or tk_except, by `kind`.
  virtual CORBA::TypeCode_ptr
  create_struct_tc(CORBA::TCKind kind, const char *id, const char *name,
                   const std::vector<Struct_Field> &members) = 0;
  // tk_value or tk_event, by `kind`.
  virtual CORBA::TypeCode_ptr
  create_value_tc(CORBA::TCKind kind, const char *id, const char *name,
                  CORBA::ValueModifier modifier,
                  CORBA::TypeCode_ptr concrete_base,
                  const std::vector<Value_Field> &members) = 0;
};

namespace ZOT {
namespace TypeCode {

// The name the factory is registered under.
extern const char *const typecodefactory_adapter_name;

// The factory of the calling thread's configuration (or the process's);
// without one, INITIALIZE (minor 0) when `for_alias` (an alias or a value
// box), else INTERNAL.
ZOT_TypeCodeFactory_Adapter &typecode_factory(bool for_alias);

} // namespace TypeCode
} // namespace ZOT

#endif // ZOT_ANY_TYPECODE_TYPECODEFACTORY_ADAPTER_H
