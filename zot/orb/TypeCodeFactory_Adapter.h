#ifndef ZOT_TYPECODEFACTORY_ADAPTER_H
#define ZOT_TYPECODEFACTORY_ADAPTER_H

// How the core reaches a TypeCode factory library
// ("TypeCodeFactory_Adapter"): the TypeCode creation operations of
// CORBA::ORB, and the compact forms the Any library builds.

#include "qel/Service_Object.h"
#include "zot/types/CORBA_Fwd.h"

namespace CORBA {
class StructMemberSeq;
class UnionMemberSeq;
class EnumMemberSeq;
class ValueMemberSeq;
typedef Short ValueModifier;
} // namespace CORBA

class ZOT_TypeCodeFactory_Adapter : public QEL_Service_Object {
public:
  typedef CORBA::TypeCode_ptr TC;
  typedef const char *Id;

  ~ZOT_TypeCodeFactory_Adapter() override = default;

  virtual TC create_struct_tc(Id id, Id name,
                              const CORBA::StructMemberSeq &members) = 0;
  virtual TC create_union_tc(Id id, Id name, TC discriminator_type,
                             const CORBA::UnionMemberSeq &members) = 0;
  virtual TC create_enum_tc(Id id, Id name,
                            const CORBA::EnumMemberSeq &members) = 0;
  virtual TC create_alias_tc(Id id, Id name, TC original_type) = 0;
  virtual TC create_exception_tc(Id id, Id name,
                                 const CORBA::StructMemberSeq &members) = 0;
  virtual TC create_interface_tc(Id id, Id name) = 0;
  virtual TC create_string_tc(CORBA::ULong bound) = 0;
  virtual TC create_wstring_tc(CORBA::ULong bound) = 0;
  virtual TC create_fixed_tc(CORBA::UShort digits, CORBA::UShort scale) = 0;
  virtual TC create_sequence_tc(CORBA::ULong bound, TC element_type) = 0;
  virtual TC create_array_tc(CORBA::ULong length, TC element_type) = 0;
  virtual TC create_value_tc(Id id, Id name, CORBA::ValueModifier modifier,
                             TC concrete_base,
                             const CORBA::ValueMemberSeq &members) = 0;
  virtual TC create_value_box_tc(Id id, Id name, TC boxed_type) = 0;
  virtual TC create_native_tc(Id id, Id name) = 0;
  virtual TC create_recursive_tc(Id id) = 0;
  virtual TC create_abstract_interface_tc(Id id, Id name) = 0;
  virtual TC create_local_interface_tc(Id id, Id name) = 0;
  virtual TC create_component_tc(Id id, Id name) = 0;
  virtual TC create_home_tc(Id id, Id name) = 0;
  virtual TC create_event_tc(Id id, Id name, CORBA::ValueModifier modifier,
                             TC concrete_base,
                             const CORBA::ValueMemberSeq &members) = 0;
  // The compact enum and struct forms of the Any library: members given
  // as plain arrays.
  virtual TC create_enum_tc(Id id, Id name, const char *const *members,
                            CORBA::ULong count) = 0;
  virtual TC create_struct_tc(Id id, Id name, const char *const *member_names,
                              const TC *member_types, CORBA::ULong count) = 0;
};

#endif // ZOT_TYPECODEFACTORY_ADAPTER_H
