#ifndef ZOT_ANY_TYPECODE_DYNAMIC_VARIANTS_H
#define ZOT_ANY_TYPECODE_DYNAMIC_VARIANTS_H

// The TypeCode templates as TypeCodes built at run time instantiate them:
// owned string copies, counted references to nested TypeCodes (pass each
// as a new reference), owned member arrays, and a count that starts at one
// for the creator. Create them with new; release them, never delete.

#include <memory>
#include <vector>

#include "zot/any_typecode/Alias_TypeCode.h"
#include "zot/any_typecode/Enum_TypeCode.h"
#include "zot/any_typecode/Fixed_TypeCode.h"
#include "zot/any_typecode/Objref_TypeCode.h"
#include "zot/any_typecode/Recursive_Type.h"
#include "zot/any_typecode/Sequence_TypeCode.h"
#include "zot/any_typecode/String_TypeCode.h"
#include "zot/any_typecode/Struct_TypeCode.h"
#include "zot/any_typecode/Union_Case_Enum_T.h"
#include "zot/any_typecode/Union_Case_T.h"
#include "zot/any_typecode/Union_TypeCode.h"
#include "zot/any_typecode/Value_TypeCode.h"

namespace ZOT {
namespace TypeCode {

typedef Struct_Field<CORBA::String_var, CORBA::TypeCode_var>
    Dynamic_Struct_Field;
typedef Value_Field<CORBA::String_var, CORBA::TypeCode_var> Dynamic_Value_Field;

typedef String<True_RefCount_Policy> Dynamic_String;
typedef Fixed<True_RefCount_Policy> Dynamic_Fixed;
typedef Alias<CORBA::String_var, CORBA::TypeCode_var, True_RefCount_Policy>
    Dynamic_Alias;
typedef Enum<CORBA::String_var, std::vector<CORBA::String_var>,
             True_RefCount_Policy>
    Dynamic_Enum;
typedef Sequence<CORBA::TypeCode_var, True_RefCount_Policy> Dynamic_Sequence;
typedef Struct<CORBA::String_var, CORBA::TypeCode_var,
               std::vector<Dynamic_Struct_Field>, True_RefCount_Policy>
    Dynamic_Struct;
typedef Value<CORBA::String_var, CORBA::TypeCode_var,
              std::vector<Dynamic_Value_Field>, True_RefCount_Policy>
    Dynamic_Value;
typedef Objref<CORBA::String_var, True_RefCount_Policy> Dynamic_Objref;
// A union takes its branches over (clone() copies one).
typedef Case<CORBA::String_var, CORBA::TypeCode_var> Dynamic_Case;
template <typename DiscriminatorType>
using Dynamic_Case_T =
    Case_T<DiscriminatorType, CORBA::String_var, CORBA::TypeCode_var>;
typedef Case_Enum_T<CORBA::String_var, CORBA::TypeCode_var> Dynamic_Case_Enum;
typedef std::vector<std::unique_ptr<Dynamic_Case>> Dynamic_Cases;
typedef Union<CORBA::String_var, CORBA::TypeCode_var, Dynamic_Cases,
              True_RefCount_Policy>
    Dynamic_Union;
typedef Recursive_Type<Dynamic_Struct> Recursive_Struct;
typedef Recursive_Type<Dynamic_Union> Recursive_Union;
typedef Recursive_Type<Dynamic_Value> Recursive_Value;

} // namespace TypeCode
} // namespace ZOT

#endif // ZOT_ANY_TYPECODE_DYNAMIC_VARIANTS_H
