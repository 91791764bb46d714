/*
 * Builds one constant TypeCode object for each basic kind, string kind, interface and exception
 * listed, then publishes its address through a constant pointer. The objects sit in an unnamed
 * namespace, so other code reaches them through those pointers. Both macro lists rely on the same
 * tc_ names, so an object must be defined above the pointer that exports it.
 */
#include "zot/any_typecode/TypeCode_Constants.h"

#include "zot/types/ORB_Constants.h"
#include "zot/any_typecode/Static_Variants.h"

// Every object here is built by a constexpr constructor and never
// destroyed (see Constant.h).

namespace ZOT {
namespace TypeCode {
namespace {

// KIND is pasted into both the object's name and the enumerator, so the two cannot disagree: long
// gives tc_long, built from CORBA::tk_long. Pasting also lets keywords such as void serve as
// arguments.
#define ZOT_EMPTY_PARAM_CONSTANT(KIND)                                         \
  Constant<Empty_Param> tc_##KIND(CORBA::tk_##KIND);
ZOT_EMPTY_PARAM_CONSTANT(null)
ZOT_EMPTY_PARAM_CONSTANT(void)
ZOT_EMPTY_PARAM_CONSTANT(boolean)
ZOT_EMPTY_PARAM_CONSTANT(char)
ZOT_EMPTY_PARAM_CONSTANT(wchar)
ZOT_EMPTY_PARAM_CONSTANT(short)
ZOT_EMPTY_PARAM_CONSTANT(ushort)
ZOT_EMPTY_PARAM_CONSTANT(long)
ZOT_EMPTY_PARAM_CONSTANT(ulong)
ZOT_EMPTY_PARAM_CONSTANT(longlong)
ZOT_EMPTY_PARAM_CONSTANT(ulonglong)
ZOT_EMPTY_PARAM_CONSTANT(float)
ZOT_EMPTY_PARAM_CONSTANT(double)
ZOT_EMPTY_PARAM_CONSTANT(longdouble)
ZOT_EMPTY_PARAM_CONSTANT(octet)
ZOT_EMPTY_PARAM_CONSTANT(any)
ZOT_EMPTY_PARAM_CONSTANT(TypeCode)
ZOT_EMPTY_PARAM_CONSTANT(Principal)
#undef ZOT_EMPTY_PARAM_CONSTANT

Constant<Static_String> tc_string(CORBA::tk_string, 0U);
// The 0 is the bound, which in CORBA means unbounded.
Constant<Static_String> tc_wstring(CORBA::tk_wstring, 0U);
// The prefix macro must expand to a string literal, since it is joined to the text after it.
Constant<Static_Objref> tc_Object(CORBA::tk_objref,
                                  ZOT_CORBA_PREFIX "Object:1.0", "Object");
Constant<Static_Objref> tc_Component(CORBA::tk_component,
                                     ZOT_OMG_PREFIX "Components/CCMObject:1.0",
                                     "CCMObject");
Constant<Static_Objref>
    tc_Home(CORBA::tk_home, ZOT_OMG_PREFIX "Components/CCMHome:1.0", "CCMHome");

// Exceptions share the struct form and differ by kind; with no members, the null field array goes
// with a count of 0.
Constant<Static_Struct>
    tc_BadKind(CORBA::tk_except, ZOT_CORBA_PREFIX "TypeCode/BadKind:1.0",
               "BadKind", static_cast<const Static_Struct_Field *>(nullptr),
               0U);
Constant<Static_Struct>
    tc_Bounds(CORBA::tk_except, ZOT_CORBA_PREFIX "TypeCode/Bounds:1.0",
              "Bounds", static_cast<const Static_Struct_Field *>(nullptr), 0U);

} // namespace
} // namespace TypeCode
} // namespace ZOT

namespace CORBA {

// A const at namespace scope would have internal linkage; the extern declarations in the header
// make these pointers visible to other files.
#define ZOT_EXPORT_CONSTANT(NAME)                                              \
  TypeCode_ptr const _tc_##NAME = &ZOT::TypeCode::tc_##NAME.object;
ZOT_EXPORT_CONSTANT(null)
ZOT_EXPORT_CONSTANT(void)
ZOT_EXPORT_CONSTANT(boolean)
ZOT_EXPORT_CONSTANT(char)
ZOT_EXPORT_CONSTANT(wchar)
ZOT_EXPORT_CONSTANT(short)
ZOT_EXPORT_CONSTANT(ushort)
ZOT_EXPORT_CONSTANT(long)
ZOT_EXPORT_CONSTANT(ulong)
ZOT_EXPORT_CONSTANT(longlong)
ZOT_EXPORT_CONSTANT(ulonglong)
ZOT_EXPORT_CONSTANT(float)
ZOT_EXPORT_CONSTANT(double)
ZOT_EXPORT_CONSTANT(longdouble)
ZOT_EXPORT_CONSTANT(octet)
ZOT_EXPORT_CONSTANT(any)
ZOT_EXPORT_CONSTANT(TypeCode)
ZOT_EXPORT_CONSTANT(Principal)
ZOT_EXPORT_CONSTANT(string)
ZOT_EXPORT_CONSTANT(wstring)
ZOT_EXPORT_CONSTANT(Object)
ZOT_EXPORT_CONSTANT(Component)
ZOT_EXPORT_CONSTANT(Home)
#undef ZOT_EXPORT_CONSTANT

TypeCode_ptr const TypeCode::_tc_BadKind = &ZOT::TypeCode::tc_BadKind.object;
// The exception pointers are static members of CORBA::TypeCode, so the namespace-scope macro
// cannot define them.
TypeCode_ptr const TypeCode::_tc_Bounds = &ZOT::TypeCode::tc_Bounds.object;

} // namespace CORBA
