#ifndef ZOT_TYPECODEFACTORY_ADAPTER_H
#define ZOT_TYPECODEFACTORY_ADAPTER_H

// How the core and the Any library reach a TypeCode factory library
// ("TypeCodeFactory_Adapter"): the TypeCode creation operations of
// CORBA::ORB, then the member-array forms the Any library uses to build
// compact TypeCodes. One class serves both, so a factory library
// implements one interface.

#include "qel/Service_Object.h"
#include "zot/types/CORBA_Fwd.h"
#include "zot/types/CORBA_String.h"
#include "zot/types/Objref_VarOut_T.h"
#include "zot/standard/TCKind.h"

namespace CORBA {
class StructMemberSeq;
class UnionMemberSeq;
class EnumMemberSeq;
class ValueMemberSeq;
typedef Short ValueModifier;
} // namespace CORBA

namespace ZOT {
namespace TypeCode {
// Member records of the Any library's TypeCode storage; the adapter only
// passes arrays of them through.
template <typename StringType, typename TypeCodeType> struct Struct_Field;
template <typename StringType, typename TypeCodeType> struct Value_Field;
} // namespace TypeCode
} // namespace ZOT

class ZOT_TypeCodeFactory_Adapter : public QEL_Service_Object {
public:
  typedef CORBA::TypeCode_ptr TC;
  typedef const char *Id;
  typedef ZOT::TypeCode::Struct_Field<CORBA::String_var,
                                      ZOT_Objref_Var_T<CORBA::TypeCode>>
      Struct_Field;
  typedef ZOT::TypeCode::Value_Field<CORBA::String_var,
                                     ZOT_Objref_Var_T<CORBA::TypeCode>>
      Value_Field;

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
  // The member-array forms: `count` enumerator names; `count` fields of a
  // tk_struct or tk_except, or of a tk_value or tk_event, by `kind`.
  virtual TC create_enum_tc(Id id, Id name, const char *const *members,
                            CORBA::ULong count) = 0;
  virtual TC create_struct_tc(CORBA::TCKind kind, Id id, Id name,
                              const Struct_Field *fields,
                              CORBA::ULong count) = 0;
  virtual TC create_value_tc(CORBA::TCKind kind, Id id, Id name,
                             CORBA::ValueModifier modifier, TC concrete_base,
                             const Value_Field *fields, CORBA::ULong count) = 0;
};

#endif // ZOT_TYPECODEFACTORY_ADAPTER_H
