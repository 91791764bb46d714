#ifndef ZOT_ANY_TYPECODE_STATIC_VARIANTS_H
#define ZOT_ANY_TYPECODE_STATIC_VARIANTS_H

// The TypeCode templates as the static constants instantiate them: borrowed
// strings, nested TypeCodes reached through the address of their exported
// pointers, constant member arrays, no counting. Define one with
// ZOT::TypeCode::Constant<> so that it is built before any code runs.

#include "zot/any_typecode/Alias_TypeCode.h"
#include "zot/any_typecode/Constant.h"
#include "zot/any_typecode/Empty_Param.h"
#include "zot/any_typecode/Enum_TypeCode.h"
#include "zot/any_typecode/Objref_TypeCode.h"
#include "zot/any_typecode/Sequence_TypeCode.h"
#include "zot/any_typecode/String_TypeCode.h"
#include "zot/any_typecode/Struct_TypeCode.h"
#include "zot/any_typecode/Union_Case_Enum_T.h"
#include "zot/any_typecode/Union_Case_T.h"
#include "zot/any_typecode/Union_TypeCode.h"
#include "zot/any_typecode/Value_TypeCode.h"

namespace ZOT {
namespace TypeCode {

typedef CORBA::TypeCode_ptr const *Static_Nested;
typedef Struct_Field<const char *, Static_Nested> Static_Struct_Field;
typedef Value_Field<const char *, Static_Nested> Static_Value_Field;

typedef String<Null_RefCount_Policy> Static_String;
typedef Alias<const char *, Static_Nested, Null_RefCount_Policy> Static_Alias;
typedef Enum<const char *, const char *const *, Null_RefCount_Policy>
    Static_Enum;
typedef Sequence<Static_Nested, Null_RefCount_Policy> Static_Sequence;
typedef Struct<const char *, Static_Nested, const Static_Struct_Field *,
               Null_RefCount_Policy>
    Static_Struct;
typedef Value<const char *, Static_Nested, const Static_Value_Field *,
              Null_RefCount_Policy>
    Static_Value;
typedef Objref<const char *, Null_RefCount_Policy> Static_Objref;
// Generated code defines the branches, one Case_T per label type it uses.
typedef Case<const char *, Static_Nested> Static_Case;
template <typename DiscriminatorType>
using Static_Case_T = Case_T<DiscriminatorType, const char *, Static_Nested>;
typedef Case_Enum_T<const char *, Static_Nested> Static_Case_Enum;
typedef Union<const char *, Static_Nested, const Static_Case *const *,
              Null_RefCount_Policy>
    Static_Union;

} // namespace TypeCode
} // namespace ZOT

#endif // ZOT_ANY_TYPECODE_STATIC_VARIANTS_H
