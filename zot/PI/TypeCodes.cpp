// The TypeCode constants of the portable-interceptor types. Built before
// any code runs and never destroyed (see Constant.h): other libraries read
// them while they are loaded and at exit.

#include "zot/PI/ORBInitializer.h"
#include "zot/PI/PI_Current.h"
#include "zot/PI/PI_Exceptions.h"
#include "zot/PI/PI_Ids.h"
#include "zot/PI/RequestInfo.h"
#include "zot/any_typecode/Standard_TypeCodes.h"
#include "zot/any_typecode/Static_Variants.h"

namespace ZOT {
namespace TypeCode {
namespace {

// Each Constant holds its type code in `object`, the member whose address the public pointers
// below take.
typedef Constant<Static_Objref> Local_Constant;
typedef Constant<Static_Struct> Struct_Constant;
// A typed null for exceptions without members. It goes with a count of 0, so there is no element
// to read.
constexpr const Static_Struct_Field *no_members = nullptr;

// N supplies both the name and the argument of ZOT_PI_ID, so the two cannot drift apart:
// ORBInitInfo gives the name "ORBInitInfo" and the id ZOT_PI_ID("ORBInitInfo"). VAR only names the
// C++ object.
#define ZOT_PI_LOCAL(VAR, N)                                                   \
  Local_Constant VAR(CORBA::tk_local_interface, ZOT_PI_ID(#N), #N);
// The macro ends with its own semicolon, so these uses carry none.
ZOT_PI_LOCAL(orb_init_info, ORBInitInfo)
ZOT_PI_LOCAL(orb_init_info_3_1, ORBInitInfo_3_1)
ZOT_PI_LOCAL(orb_initializer, ORBInitializer)
ZOT_PI_LOCAL(interceptor, Interceptor)
ZOT_PI_LOCAL(client_interceptor, ClientRequestInterceptor)
ZOT_PI_LOCAL(request_info, RequestInfo)
ZOT_PI_LOCAL(client_request_info, ClientRequestInfo)
ZOT_PI_LOCAL(current, Current)
ZOT_PI_LOCAL(policy_factory, PolicyFactory)
#undef ZOT_PI_LOCAL
Local_Constant
    processing_mode_policy(CORBA::tk_local_interface,
                           "IDL:PortableInterceptor/ProcessingModePolicy:1.0",
                           "ProcessingModePolicy");

// The field stores the address of the _tc_string pointer, not the pointer's value. An address is a
// constant expression, so the array does not depend on _tc_string having been initialised first.
constexpr Static_Struct_Field name_members[] = {{"name", &CORBA::_tc_string}};
// The last argument is the member count and must match the array: name_members has one entry,
// hence 1U.
Struct_Constant duplicate_name(CORBA::tk_except,
                               ZOT_PI_ID("ORBInitInfo/DuplicateName"),
                               "DuplicateName", name_members, 1U);
Struct_Constant invalid_name(CORBA::tk_except,
                             ZOT_PI_ID("ORBInitInfo/InvalidName"),
                             "InvalidName", no_members, 0U);
Struct_Constant invalid_slot(CORBA::tk_except, ZOT_PI_ID("InvalidSlot"),
                             "InvalidSlot", no_members, 0U);
// The member is typed as a plain object reference, again through the address of the constant.
constexpr Static_Struct_Field forward_members[] = {
    {"forward", &CORBA::_tc_Object}};
Struct_Constant forward_request(CORBA::tk_except, ZOT_PI_ID("ForwardRequest"),
                                "ForwardRequest", forward_members, 1U);

// An alias names the type it stands for instead of listing members: ObjectId resolves to string.
Constant<Static_Alias> object_id(CORBA::tk_alias,
                                 ZOT_PI_ID("ORBInitInfo/ObjectId"), "ObjectId",
                                 &CORBA::_tc_string);
// The id is written out here, so a change to ZOT_PI_ID does not reach it.
Constant<Static_Alias>
    processing_mode(CORBA::tk_alias,
                    "IDL:PortableInterceptor/ProcessingMode:1.0",
                    "ProcessingMode", &CORBA::_tc_short);

} // namespace
} // namespace TypeCode
} // namespace ZOT

namespace PortableInterceptor {
namespace tc = ZOT::TypeCode;

// Each pointer is the address of a member of a static object, so it needs no code to run at load
// time. The pointers are const and own nothing.
CORBA::TypeCode_ptr const _tc_ORBInitInfo = &tc::orb_init_info.object;
CORBA::TypeCode_ptr const _tc_ORBInitInfo_3_1 = &tc::orb_init_info_3_1.object;
CORBA::TypeCode_ptr const _tc_ORBInitializer = &tc::orb_initializer.object;
CORBA::TypeCode_ptr const _tc_Interceptor = &tc::interceptor.object;
CORBA::TypeCode_ptr const _tc_ClientRequestInterceptor =
    &tc::client_interceptor.object;
CORBA::TypeCode_ptr const _tc_RequestInfo = &tc::request_info.object;
CORBA::TypeCode_ptr const _tc_ClientRequestInfo =
    &tc::client_request_info.object;
CORBA::TypeCode_ptr const _tc_Current = &tc::current.object;
CORBA::TypeCode_ptr const _tc_PolicyFactory = &tc::policy_factory.object;
CORBA::TypeCode_ptr const _tc_ProcessingModePolicy =
    &tc::processing_mode_policy.object;
// DuplicateName, InvalidName and ObjectId are scoped inside ORBInitInfo, as their ids show, so
// their constants are static members of that class.
CORBA::TypeCode_ptr const ORBInitInfo::_tc_DuplicateName =
    &tc::duplicate_name.object;
CORBA::TypeCode_ptr const ORBInitInfo::_tc_InvalidName =
    &tc::invalid_name.object;
CORBA::TypeCode_ptr const ORBInitInfo::_tc_ObjectId = &tc::object_id.object;
CORBA::TypeCode_ptr const _tc_ForwardRequest = &tc::forward_request.object;
CORBA::TypeCode_ptr const _tc_InvalidSlot = &tc::invalid_slot.object;
CORBA::TypeCode_ptr const _tc_ProcessingMode = &tc::processing_mode.object;

} // namespace PortableInterceptor
