#include "zot/types/ORB_Constants.h"
#include "zot/any_typecode/Standard_TypeCodes.h"
#include "zot/any_typecode/Static_Variants.h"

// The forty system exceptions share one shape: `minor` (unsigned long) and
// `completed` (CompletionStatus, whose TypeCode has no exported constant).
// Built constant and never destroyed, as every static TypeCode.

namespace ZOT {
namespace TypeCode {
namespace {

constexpr const char *enumerators_CORBA_CompletionStatus[] = {
    "COMPLETED_YES", "COMPLETED_NO", "COMPLETED_MAYBE"};
Constant<Static_Enum> tc_CompletionStatus(ZOT_CORBA_PREFIX
                                          "CompletionStatus:1.0",
                                          "CompletionStatus",
                                          enumerators_CORBA_CompletionStatus,
                                          3U);
CORBA::TypeCode_ptr const tc_CompletionStatus_ptr = &tc_CompletionStatus.object;

constexpr Static_Struct_Field fields_CORBA_SystemException[] = {
    {"minor", &CORBA::_tc_ulong}, {"completed", &tc_CompletionStatus_ptr}};

#define ZOT_SYSTEM_EXCEPTION_TYPECODE(NAME)                                    \
  Constant<Static_Struct> tc_CORBA_##NAME(                                     \
      CORBA::tk_except, ZOT_CORBA_PREFIX #NAME ":1.0", #NAME,                  \
      fields_CORBA_SystemException, 2U);
ZOT_SYSTEM_EXCEPTIONS(ZOT_SYSTEM_EXCEPTION_TYPECODE)
#undef ZOT_SYSTEM_EXCEPTION_TYPECODE

} // namespace
} // namespace TypeCode
} // namespace ZOT

namespace CORBA {
#define ZOT_SYSTEM_EXCEPTION_EXPORT(NAME)                                      \
  TypeCode_ptr const _tc_##NAME = &ZOT::TypeCode::tc_CORBA_##NAME.object;
ZOT_SYSTEM_EXCEPTIONS(ZOT_SYSTEM_EXCEPTION_EXPORT)
#undef ZOT_SYSTEM_EXCEPTION_EXPORT
} // namespace CORBA
