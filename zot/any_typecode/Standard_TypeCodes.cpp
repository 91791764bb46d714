/*
 * Turns the rows of ZOT_STANDARD_TYPECODES into constant TypeCode objects and the exported
 * pointers to them. The macro for each kind of row first lays down the arrays or inner object the
 * row needs, then calls ZOT_TC_DEFINE, which hides the object in an unnamed namespace and puts its
 * `_tc_` pointer in the module's namespace. The header expands the same table into declarations,
 * so a row added there gets both. GIOP::TargetAddress, a union, has no row macro and is written
 * out by hand at the end.
 */
#include "zot/any_typecode/Standard_TypeCodes.h"

#include "zot/types/ORB_Constants.h"
#include "zot/any_typecode/Static_Variants.h"

// Every object is built by a constexpr constructor and never destroyed (see
// Constant.h): a TypeCode refers to another only through the address of
// that one's exported pointer, so the order of the rows does not matter.

#define ZOT_TC_ID_OMG(M, N) ZOT_OMG_PREFIX #M "/" #N ":1.0"
// Adjacent literals join into one id: IOP and IOR give "IDL:IOP/IOR:1.0" here, while the OMG form
// starts with ZOT_OMG_PREFIX instead. Struct and sequence rows choose between the two by pasting
// their ID argument, OMG or PLAIN, onto ZOT_TC_ID_.
#define ZOT_TC_ID_PLAIN(M, N) "IDL:" #M "/" #N ":1.0"

// The object `_zot_tc_M_N` and the exported `M::_tc_N` pointing at it.
#define ZOT_TC_DEFINE(M, N, TYPE, ...)                                         \
  namespace ZOT {                                                              \
  namespace TypeCode {                                                         \
  namespace {                                                                  \
  Constant<TYPE> _zot_tc_##M##_##N(__VA_ARGS__);                               \
  }                                                                            \
  }                                                                            \
  }                                                                            \
  namespace M {                                                                \
  CORBA::TypeCode_ptr const _tc_##N =                                          \
      &ZOT::TypeCode::_zot_tc_##M##_##N.object;                                \
  }

// CM and CN name the aliased type. The address of its exported pointer is stored, not the
// pointer's value, so a declaration of it is enough at this point.
#define ZOT_TC_ALIAS(M, N, CM, CN)                                             \
  ZOT_TC_DEFINE(M, N, Static_Alias, CORBA::tk_alias, ZOT_TC_ID_OMG(M, N), #N,  \
                &CM::_tc_##CN)

// The anonymous sequence `M_N_0`, reached through `tc_M_N_0`, then the alias.
#define ZOT_TC_SEQUENCE(M, N, EM, EN, ID)                                      \
  namespace ZOT {                                                              \
  namespace TypeCode {                                                         \
  namespace {                                                                  \
  Constant<Static_Sequence> M##_##N##_0(CORBA::tk_sequence, &EM::_tc_##EN,     \
                                        0U);                                   \
  CORBA::TypeCode_ptr const tc_##M##_##N##_0 = &M##_##N##_0.object;            \
  }                                                                            \
  }                                                                            \
  }                                                                            \
  ZOT_TC_DEFINE(M, N, Static_Alias, CORBA::tk_alias, ZOT_TC_ID_##ID(M, N), #N, \
                &ZOT::TypeCode::tc_##M##_##N##_0)

// Parenthesised, so that a row's member list counts one argument per member.
#define ZOT_TC_FIELD(NAME, FM, FN)                                             \
  (ZOT::TypeCode::Static_Struct_Field{#NAME, &FM::_tc_##FN})

// The array has static storage because a Static_Struct keeps the bare pointer to it and copies
// nothing.
#define ZOT_TC_FIELDS(M, N, ...)                                               \
  namespace ZOT {                                                              \
  namespace TypeCode {                                                         \
  namespace {                                                                  \
  constexpr Static_Struct_Field _zot_fields_##M##_##N[] = {__VA_ARGS__};       \
  }                                                                            \
  }                                                                            \
  }

// Expands to two constructor arguments, the array and its length, so the count cannot drift from
// the row: two fields give 2. It works on the array itself, before that decays to a pointer.
#define ZOT_TC_FIELD_ARRAY(M, N)                                               \
  ZOT::TypeCode::_zot_fields_##M##_##N,                                        \
      CORBA::ULong(sizeof ZOT::TypeCode::_zot_fields_##M##_##N /               \
                   sizeof ZOT::TypeCode::_zot_fields_##M##_##N[0])

// The fields must come first, since the object's initialiser names their array. Both names are
// built from M and N, which keeps them unique for each type.
#define ZOT_TC_STRUCT(M, N, ID, ...)                                           \
  ZOT_TC_FIELDS(M, N, __VA_ARGS__)                                             \
  ZOT_TC_DEFINE(M, N, Static_Struct, CORBA::tk_struct, ZOT_TC_ID_##ID(M, N),   \
                #N, ZOT_TC_FIELD_ARRAY(M, N))

// With a count of 0 the loops over the members never touch the null array. Static_Struct_Field
// needs no qualification because ZOT_TC_DEFINE places these arguments inside ZOT::TypeCode.
#define ZOT_TC_EXCEPT_0(M, N)                                                  \
  ZOT_TC_DEFINE(M, N, Static_Struct, CORBA::tk_except, ZOT_TC_ID_OMG(M, N),    \
                #N, static_cast<const Static_Struct_Field *>(nullptr), 0U)
#define ZOT_TC_EXCEPT_N(M, N, ...)                                             \
  ZOT_TC_FIELDS(M, N, __VA_ARGS__)                                             \
  ZOT_TC_DEFINE(M, N, Static_Struct, CORBA::tk_except, ZOT_TC_ID_OMG(M, N),    \
                #N, ZOT_TC_FIELD_ARRAY(M, N))
// An exception without members has a null member array.
#define ZOT_TC_EXCEPT_PICK(_1, _2, _3, NAME, ...) NAME
// The row's arguments push the candidates to the right, and the fourth position wins. M, N alone
// put ZOT_TC_EXCEPT_0 there; M, N and one member put ZOT_TC_EXCEPT_N there. A second member would
// land in that position itself, so a row takes at most one unless the pick list grows.
#define ZOT_TC_EXCEPT(...)                                                     \
  ZOT_TC_EXCEPT_PICK(__VA_ARGS__, ZOT_TC_EXCEPT_N, ZOT_TC_EXCEPT_0, unused)    \
  (__VA_ARGS__)

// Unlike the struct macros this passes no kind. The enumerators must arrive as string literals, at
// least one of them, as an array cannot be empty.
#define ZOT_TC_ENUM(M, N, ...)                                                 \
  namespace ZOT {                                                              \
  namespace TypeCode {                                                         \
  namespace {                                                                  \
  constexpr const char *_zot_enumerators_##M##_##N[] = {__VA_ARGS__};          \
  }                                                                            \
  }                                                                            \
  }                                                                            \
  ZOT_TC_DEFINE(                                                               \
      M, N, Static_Enum, ZOT_TC_ID_OMG(M, N), #N,                              \
      ZOT::TypeCode::_zot_enumerators_##M##_##N,                               \
      CORBA::ULong(sizeof ZOT::TypeCode::_zot_enumerators_##M##_##N /          \
                   sizeof ZOT::TypeCode::_zot_enumerators_##M##_##N[0]))

#define ZOT_TC_OBJREF(M, N)                                                    \
  ZOT_TC_DEFINE(M, N, Static_Objref, CORBA::tk_objref, ZOT_TC_ID_OMG(M, N), #N)
// The same class as for tk_objref; the kind alone tells a local interface apart.
#define ZOT_TC_LOCAL(M, N)                                                     \
  ZOT_TC_DEFINE(M, N, Static_Objref, CORBA::tk_local_interface,                \
                ZOT_TC_ID_OMG(M, N), #N)

// The macros go in by position, so swapping two would build rows of the wrong kind. ZOT_TC_FIELD
// comes last and is applied to the members inside a row.
ZOT_STANDARD_TYPECODES(ZOT_TC_ALIAS, ZOT_TC_SEQUENCE, ZOT_TC_STRUCT,
                       ZOT_TC_EXCEPT, ZOT_TC_ENUM, ZOT_TC_OBJREF, ZOT_TC_LOCAL,
                       ZOT_TC_FIELD)

// GIOP::TargetAddress: discriminated by short itself (not the alias
// AddressingDisposition), labels 0, 1, 2, no default branch.
namespace ZOT {
namespace TypeCode {
namespace {
// The label type must match the discriminator given to the union below, CORBA::_tc_short.
Constant<Static_Case_T<CORBA::Short>>
    _zot_cases_GIOP_TargetAddress__0(CORBA::Short(0), "object_key",
                                     &CORBA::_tc_OctetSeq);
Constant<Static_Case_T<CORBA::Short>>
    _zot_cases_GIOP_TargetAddress__1(CORBA::Short(1), "profile",
                                     &IOP::_tc_TaggedProfile);
Constant<Static_Case_T<CORBA::Short>>
    _zot_cases_GIOP_TargetAddress__2(CORBA::Short(2), "ior",
                                     &GIOP::_tc_IORAddressingInfo);
// The union reaches its branches through this array of base class pointers, so label types could
// differ in class while the array stays uniform. Its order is the order of the members.
constexpr const Static_Case *_zot_cases_GIOP_TargetAddress[] = {
    &_zot_cases_GIOP_TargetAddress__0.object,
    &_zot_cases_GIOP_TargetAddress__1.object,
    &_zot_cases_GIOP_TargetAddress__2.object};
} // namespace
} // namespace TypeCode
} // namespace ZOT
// The count 3U is written by hand and must follow the array above when a branch is added. The -1
// is no valid index, which marks the absence of a default branch.
ZOT_TC_DEFINE(GIOP, TargetAddress, Static_Union,
              ZOT_TC_ID_OMG(GIOP, TargetAddress), "TargetAddress",
              &CORBA::_tc_short, _zot_cases_GIOP_TargetAddress, 3U,
              CORBA::Long(-1))
