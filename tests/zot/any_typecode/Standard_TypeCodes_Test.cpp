// Every exported TypeCode constant of the standard types and the system
// exceptions, walked against a table written out by hand from the IDL (not
// from the library's own row list), plus the shapes that are easy to get
// wrong: sequence typedefs, the one union, local versus plain interfaces.
#include <gtest/gtest.h>

#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include "zot/any_typecode/Any.h"
#include "zot/any_typecode/Standard_TypeCodes.h"

namespace {

using CORBA::TypeCode_ptr;

// A row's member: its name, and the exact TypeCode object expected as its type, which is later
// compared by address.
struct Member {
  const char *name;
  TypeCode_ptr type;
};

// One row of the table. Which of the later fields count depends on the kind, and their defaults
// let a row stop as soon as it has said enough.
struct Expected {
  TypeCode_ptr tc;
  CORBA::TCKind kind;
  // Holds the complete repository id as a string of its own, because most rows build it from a
  // shorter form.
  std::string id;
  const char *name;
  // Alias: the TypeCode aliased, or the element of the anonymous sequence.
  TypeCode_ptr content = nullptr;
  // Set for a typedef of a sequence, where content is the element type and not what the alias
  // names directly.
  bool sequence = false;
  // Used for structs, exceptions and the union, in declaration order.
  std::vector<Member> members = {};
  // Used for enums, whose members have names but no types.
  std::vector<const char *> enumerators = {};
};

// Turns "CORBA/Flags" into "IDL:omg.org/CORBA/Flags:1.0". Types without the omg.org prefix, such
// as those of ZOT and the Dynamic Parameter struct, spell their id out in the table instead.
std::string omg(const char *module_and_name) {
  return std::string("IDL:omg.org/") + module_and_name + ":1.0";
}

// A plain typedef: content is the TypeCode named on its right-hand side, even if that one is an
// alias too.
Expected alias(TypeCode_ptr tc, const char *id, const char *name,
               TypeCode_ptr content) {
  return {tc, CORBA::tk_alias, omg(id), name, content};
}
// An IDL sequence typedef is an alias around a sequence that has no name, so the kind is still
// tk_alias. The flag tells check to look one level deeper, and the row gives the element directly.
Expected seq(TypeCode_ptr tc, const char *id, const char *name,
             TypeCode_ptr element) {
  return {tc, CORBA::tk_alias, omg(id), name, element, true};
}
// Serves structs and exceptions alike, as both are an id, a name and a list of typed members. The
// kind is passed in to tell them apart, and an exception may have an empty list.
Expected record(TypeCode_ptr tc, CORBA::TCKind kind, const char *id,
                const char *name, std::vector<Member> members) {
  return {tc, kind, omg(id), name, nullptr, false, std::move(members)};
}
// Enumerators are given in order, since their position is their value.
Expected enumeration(TypeCode_ptr tc, const char *id, const char *name,
                     std::vector<const char *> names) {
  return {tc, CORBA::tk_enum, omg(id), name, nullptr, false, {}, names};
}
// Interfaces have no members to list, so the kind is what matters most: tk_objref for a plain
// interface and tk_local_interface for one that cannot leave its process.
Expected iface(TypeCode_ptr tc, CORBA::TCKind kind, const char *id,
               const char *name) {
  return {tc, kind, omg(id), name};
}

std::vector<Expected> standard_types() {
  using namespace CORBA;
  // Short names keep the struct and exception rows readable.
  const TCKind S = tk_struct, X = tk_except;
  // Each row names the nearest TypeCode and not the fully resolved one: ServiceDetailData refers
  // to OctetSeq, an alias itself, and InaccuracyT refers to TimeT, not to unsigned long long. The
  // order of the rows does not matter, as the comparison with the library uses sets. A new
  // constant needs a row here and a new count in the test below.
  std::vector<Expected> t = {
      alias(_tc_ServiceType, "CORBA/ServiceType", "ServiceType", _tc_ushort),
      alias(_tc_ServiceOption, "CORBA/ServiceOption", "ServiceOption",
            _tc_ulong),
      alias(_tc_ServiceDetailType, "CORBA/ServiceDetailType",
            "ServiceDetailType", _tc_ulong),
      alias(_tc_ServiceDetailData, "CORBA/ServiceDetailData",
            "ServiceDetailData", _tc_OctetSeq),
      seq(_tc_ServiceOptionSeq, "CORBA/ServiceOptionSeq", "ServiceOptionSeq",
          _tc_ServiceOption),
      record(_tc_ServiceDetail, S, "CORBA/ServiceDetail", "ServiceDetail",
             {{"service_detail_type", _tc_ServiceDetailType},
              {"service_detail", _tc_ServiceDetailData}}),
      seq(_tc_ServiceDetailSeq, "CORBA/ServiceDetailSeq", "ServiceDetailSeq",
          _tc_ServiceDetail),
      record(_tc_ServiceInformation, S, "CORBA/ServiceInformation",
             "ServiceInformation",
             {{"service_options", _tc_ServiceOptionSeq},
              {"service_details", _tc_ServiceDetailSeq}}),
      seq(_tc_AnySeq, "CORBA/AnySeq", "AnySeq", _tc_any),
      seq(_tc_BooleanSeq, "CORBA/BooleanSeq", "BooleanSeq", _tc_boolean),
      record(_tc_Bounds, X, "CORBA/Bounds", "Bounds", {}),
      seq(_tc_CharSeq, "CORBA/CharSeq", "CharSeq", _tc_char),
      alias(CONV_FRAME::_tc_CodeSetId, "CONV_FRAME/CodeSetId", "CodeSetId",
            _tc_ulong),
      seq(CONV_FRAME::_tc_CodeSetIdSeq, "CONV_FRAME/CodeSetIdSeq",
          "CodeSetIdSeq", CONV_FRAME::_tc_CodeSetId),
      record(CONV_FRAME::_tc_CodeSetComponent, S, "CONV_FRAME/CodeSetComponent",
             "CodeSetComponent",
             {{"native_code_set", CONV_FRAME::_tc_CodeSetId},
              {"conversion_code_sets", CONV_FRAME::_tc_CodeSetIdSeq}}),
      record(CONV_FRAME::_tc_CodeSetComponentInfo, S,
             "CONV_FRAME/CodeSetComponentInfo", "CodeSetComponentInfo",
             {{"ForCharData", CONV_FRAME::_tc_CodeSetComponent},
              {"ForWcharData", CONV_FRAME::_tc_CodeSetComponent}}),
      iface(_tc_Current, tk_local_interface, "CORBA/Current", "Current"),
      seq(_tc_DoubleSeq, "CORBA/DoubleSeq", "DoubleSeq", _tc_double),
      seq(Dynamic::_tc_ParameterList, "Dynamic/ParameterList", "ParameterList",
          Dynamic::_tc_Parameter),
      alias(Dynamic::_tc_ContextList, "Dynamic/ContextList", "ContextList",
            _tc_StringSeq),
      seq(Dynamic::_tc_ExceptionList, "Dynamic/ExceptionList", "ExceptionList",
          _tc_TypeCode),
      alias(Dynamic::_tc_RequestContext, "Dynamic/RequestContext",
            "RequestContext", _tc_StringSeq),
      {Dynamic::_tc_Parameter,
       S,
       "IDL:Dynamic/Parameter:1.0",
       "Parameter",
       nullptr,
       false,
       {{"argument", _tc_any}, {"mode", _tc_ParameterMode}}},
      seq(_tc_FloatSeq, "CORBA/FloatSeq", "FloatSeq", _tc_float),
      alias(GIOP::_tc_AddressingDisposition, "GIOP/AddressingDisposition",
            "AddressingDisposition", _tc_short),
      record(GIOP::_tc_Version, S, "GIOP/Version", "Version",
             {{"major", _tc_octet}, {"minor", _tc_octet}}),
      record(GIOP::_tc_IORAddressingInfo, S, "GIOP/IORAddressingInfo",
             "IORAddressingInfo",
             {{"selected_profile_index", _tc_ulong}, {"ior", IOP::_tc_IOR}}),
      {GIOP::_tc_TargetAddress,
       tk_union,
       omg("GIOP/TargetAddress"),
       "TargetAddress",
       nullptr,
       false,
       {{"object_key", _tc_OctetSeq},
        {"profile", IOP::_tc_TaggedProfile},
        {"ior", GIOP::_tc_IORAddressingInfo}}},
      enumeration(GIOP::_tc_MsgType, "GIOP/MsgType", "MsgType",
                  {"Request", "Reply", "CancelRequest", "LocateRequest",
                   "LocateReply", "CloseConnection", "MessageError",
                   "Fragment"}),
      enumeration(GIOP::_tc_ReplyStatusType, "GIOP/ReplyStatusType",
                  "ReplyStatusType",
                  {"NO_EXCEPTION", "USER_EXCEPTION", "SYSTEM_EXCEPTION",
                   "LOCATION_FORWARD", "LOCATION_FORWARD_PERM",
                   "NEEDS_ADDRESSING_MODE"}),
      enumeration(GIOP::_tc_LocateStatusType, "GIOP/LocateStatusType",
                  "LocateStatusType",
                  {"UNKNOWN_OBJECT", "OBJECT_HERE", "OBJECT_FORWARD",
                   "OBJECT_FORWARD_PERM", "LOC_SYSTEM_EXCEPTION",
                   "LOC_NEEDS_ADDRESSING_MODE"}),
      record(IIOP::_tc_ListenPoint, S, "IIOP/ListenPoint", "ListenPoint",
             {{"host", _tc_string}, {"port", _tc_ushort}}),
      seq(IIOP::_tc_ListenPointList, "IIOP/ListenPointList", "ListenPointList",
          IIOP::_tc_ListenPoint),
      record(IIOP::_tc_BiDirIIOPServiceContext, S,
             "IIOP/BiDirIIOPServiceContext", "BiDirIIOPServiceContext",
             {{"listen_points", IIOP::_tc_ListenPointList}}),
      alias(IOP::_tc_ProfileId, "IOP/ProfileId", "ProfileId", _tc_ulong),
      record(IOP::_tc_TaggedProfile, S, "IOP/TaggedProfile", "TaggedProfile",
             {{"tag", IOP::_tc_ProfileId}, {"profile_data", _tc_OctetSeq}}),
      seq(IOP::_tc_TaggedProfileSeq, "IOP/TaggedProfileSeq", "TaggedProfileSeq",
          IOP::_tc_TaggedProfile),
      record(
          IOP::_tc_IOR, S, "IOP/IOR", "IOR",
          {{"type_id", _tc_string}, {"profiles", IOP::_tc_TaggedProfileSeq}}),
      alias(IOP::_tc_ComponentId, "IOP/ComponentId", "ComponentId", _tc_ulong),
      record(IOP::_tc_TaggedComponent, S, "IOP/TaggedComponent",
             "TaggedComponent",
             {{"tag", IOP::_tc_ComponentId}, {"component_data", _tc_OctetSeq}}),
      seq(IOP::_tc_MultipleComponentProfile, "IOP/MultipleComponentProfile",
          "MultipleComponentProfile", IOP::_tc_TaggedComponent),
      seq(IOP::_tc_TaggedComponentSeq, "IOP/TaggedComponentSeq",
          "TaggedComponentSeq", IOP::_tc_TaggedComponent),
      alias(IOP::_tc_ServiceId, "IOP/ServiceId", "ServiceId", _tc_ulong),
      record(
          IOP::_tc_ServiceContext, S, "IOP/ServiceContext", "ServiceContext",
          {{"context_id", IOP::_tc_ServiceId}, {"context_data", _tc_OctetSeq}}),
      seq(IOP::_tc_ServiceContextList, "IOP/ServiceContextList",
          "ServiceContextList", IOP::_tc_ServiceContext),
      {ZOT::_tc_IIOP_Endpoint_Info,
       S,
       "IDL:ZOT/IIOP_Endpoint_Info:1.0",
       "IIOP_Endpoint_Info",
       nullptr,
       false,
       {{"host", _tc_string}, {"port", _tc_short}, {"priority", _tc_short}}},
      {ZOT::_tc_IIOPEndpointSequence, tk_alias,
       "IDL:ZOT/IIOPEndpointSequence:1.0", "IIOPEndpointSequence",
       ZOT::_tc_IIOP_Endpoint_Info, true},
      seq(_tc_LongDoubleSeq, "CORBA/LongDoubleSeq", "LongDoubleSeq",
          _tc_longdouble),
      seq(_tc_LongLongSeq, "CORBA/LongLongSeq", "LongLongSeq", _tc_longlong),
      seq(_tc_LongSeq, "CORBA/LongSeq", "LongSeq", _tc_long),
      record(Messaging::_tc_PolicyValue, S, "Messaging/PolicyValue",
             "PolicyValue",
             {{"ptype", _tc_PolicyType}, {"pvalue", _tc_OctetSeq}}),
      seq(Messaging::_tc_PolicyValueSeq, "Messaging/PolicyValueSeq",
          "PolicyValueSeq", Messaging::_tc_PolicyValue),
      alias(_tc_ORB_ObjectId, "CORBA/ORB_ObjectId", "ORB_ObjectId", _tc_string),
      seq(_tc_ORB_ObjectIdList, "CORBA/ORB_ObjectIdList", "ORB_ObjectIdList",
          _tc_ORB_ObjectId),
      seq(_tc_OctetSeq, "CORBA/OctetSeq", "OctetSeq", _tc_octet),
      alias(_tc_ORBid, "CORBA/ORBid", "ORBid", _tc_string),
      alias(_tc_Flags, "CORBA/Flags", "Flags", _tc_ulong),
      alias(_tc_Identifier, "CORBA/Identifier", "Identifier", _tc_string),
      alias(_tc_RepositoryId, "CORBA/RepositoryId", "RepositoryId", _tc_string),
      enumeration(_tc_ParameterMode, "CORBA/ParameterMode", "ParameterMode",
                  {"PARAM_IN", "PARAM_OUT", "PARAM_INOUT"}),
      alias(PortableInterceptor::_tc_ServerId, "PortableInterceptor/ServerId",
            "ServerId", _tc_string),
      alias(PortableInterceptor::_tc_ORBId, "PortableInterceptor/ORBId",
            "ORBId", _tc_string),
      alias(PortableInterceptor::_tc_AdapterName,
            "PortableInterceptor/AdapterName", "AdapterName", _tc_StringSeq),
      alias(PortableInterceptor::_tc_ObjectId, "PortableInterceptor/ObjectId",
            "ObjectId", _tc_OctetSeq),
      alias(PortableInterceptor::_tc_AdapterManagerId,
            "PortableInterceptor/AdapterManagerId", "AdapterManagerId",
            _tc_string),
      alias(PortableInterceptor::_tc_AdapterState,
            "PortableInterceptor/AdapterState", "AdapterState", _tc_short),
      alias(PortableInterceptor::_tc_SlotId, "PortableInterceptor/SlotId",
            "SlotId", _tc_ulong),
      alias(PortableInterceptor::_tc_ReplyStatus,
            "PortableInterceptor/ReplyStatus", "ReplyStatus", _tc_short),
      alias(_tc_PolicyErrorCode, "CORBA/PolicyErrorCode", "PolicyErrorCode",
            _tc_short),
      record(_tc_PolicyError, X, "CORBA/PolicyError", "PolicyError",
             {{"reason", _tc_PolicyErrorCode}}),
      record(_tc_InvalidPolicies, X, "CORBA/InvalidPolicies", "InvalidPolicies",
             {{"indices", _tc_UShortSeq}}),
      iface(_tc_Policy, tk_objref, "CORBA/Policy", "Policy"),
      iface(_tc_PolicyCurrent, tk_local_interface, "CORBA/PolicyCurrent",
            "PolicyCurrent"),
      alias(_tc_PolicyType, "CORBA/PolicyType", "PolicyType", _tc_ulong),
      seq(_tc_PolicyList, "CORBA/PolicyList", "PolicyList", _tc_Policy),
      seq(_tc_PolicyTypeSeq, "CORBA/PolicyTypeSeq", "PolicyTypeSeq",
          _tc_PolicyType),
      enumeration(_tc_SetOverrideType, "CORBA/SetOverrideType",
                  "SetOverrideType", {"SET_OVERRIDE", "ADD_OVERRIDE"}),
      iface(_tc_PolicyManager, tk_local_interface, "CORBA/PolicyManager",
            "PolicyManager"),
      seq(_tc_ShortSeq, "CORBA/ShortSeq", "ShortSeq", _tc_short),
      seq(_tc_StringSeq, "CORBA/StringSeq", "StringSeq", _tc_string),
      alias(TimeBase::_tc_TimeT, "TimeBase/TimeT", "TimeT", _tc_ulonglong),
      alias(TimeBase::_tc_InaccuracyT, "TimeBase/InaccuracyT", "InaccuracyT",
            TimeBase::_tc_TimeT),
      alias(TimeBase::_tc_TdfT, "TimeBase/TdfT", "TdfT", _tc_short),
      record(TimeBase::_tc_UtcT, S, "TimeBase/UtcT", "UtcT",
             {{"time", TimeBase::_tc_TimeT},
              {"inacclo", _tc_ulong},
              {"inacchi", _tc_ushort},
              {"tdf", TimeBase::_tc_TdfT}}),
      record(TimeBase::_tc_IntervalT, S, "TimeBase/IntervalT", "IntervalT",
             {{"lower_bound", TimeBase::_tc_TimeT},
              {"upper_bound", TimeBase::_tc_TimeT}}),
      seq(_tc_ULongLongSeq, "CORBA/ULongLongSeq", "ULongLongSeq",
          _tc_ulonglong),
      seq(_tc_ULongSeq, "CORBA/ULongSeq", "ULongSeq", _tc_ulong),
      seq(_tc_UShortSeq, "CORBA/UShortSeq", "UShortSeq", _tc_ushort),
      alias(_tc_ValueModifier, "CORBA/ValueModifier", "ValueModifier",
            _tc_short),
      alias(_tc_Visibility, "CORBA/Visibility", "Visibility", _tc_short),
      seq(_tc_WCharSeq, "CORBA/WCharSeq", "WCharSeq", _tc_wchar),
      record(_tc_WrongTransaction, X, "CORBA/WrongTransaction",
             "WrongTransaction", {}),
      seq(_tc_WStringSeq, "CORBA/WStringSeq", "WStringSeq", _tc_wstring),
  };
  return t;
}

// Compares one row with its TypeCode. The ASSERT macros return from this function alone, so a bad
// row ends its own check and the caller still goes on to the next one.
void check(const Expected &e) {
  SCOPED_TRACE(e.id);
  ASSERT_NE(nullptr, e.tc);
  // Has to hold before anything else is asked, because TypeCode operations such as content_type
  // raise an exception when called on the wrong kind.
  ASSERT_EQ(e.kind, e.tc->kind());
  EXPECT_EQ(e.id, e.tc->id());
  EXPECT_STREQ(e.name, e.tc->name());
  if (e.kind == CORBA::tk_alias) {
    // content_type returns a reference that the caller must release, which the _var does on each
    // way out.
    CORBA::TypeCode_var const content(e.tc->content_type());
    if (e.sequence) {
      // Asserted first, as the length and the element type below make sense for a sequence and not
      // for another kind.
      ASSERT_EQ(CORBA::tk_sequence, content->kind());
      // A length of 0 in a sequence TypeCode means that it has no bound.
      EXPECT_EQ(0U, content->length());
      CORBA::TypeCode_var const element(content->content_type());
      // Compares addresses, so an element type that merely looks the same as the exported constant
      // does not pass.
      EXPECT_EQ(e.content, element.in());
    } else {
      // For a plain typedef the content must be the exported constant itself. A resolved or
      // rebuilt TypeCode fails here even if it is equivalent.
      EXPECT_EQ(e.content, content.in());
    }
    return;
  }
  if (e.kind == CORBA::tk_enum) {
    // The counts must agree before the loop, or an index could run past the TypeCode's members.
    ASSERT_EQ(e.enumerators.size(), e.tc->member_count());
    for (CORBA::ULong i = 0; i < e.enumerators.size(); ++i)
      EXPECT_STREQ(e.enumerators[i], e.tc->member_name(i));
    // Enums stop here because member_type is not defined for them.
    return;
  }
  // Kind, id and name are already compared, and an interface TypeCode has nothing more to offer.
  if (e.kind == CORBA::tk_objref || e.kind == CORBA::tk_local_interface)
    return;
  // Reached by structs, exceptions and the union. An exception without members passes with a count
  // of 0 and skips the loop.
  ASSERT_EQ(e.members.size(), e.tc->member_count());
  for (CORBA::ULong i = 0; i < e.members.size(); ++i) {
    EXPECT_STREQ(e.members[i].name, e.tc->member_name(i));
    // member_type also returns a reference to be released. The comparison is by address again, so
    // a member declared through a typedef must name that typedef: tag in TaggedProfile is
    // ProfileId and not unsigned long.
    CORBA::TypeCode_var const type(e.tc->member_type(i));
    EXPECT_EQ(e.members[i].type, type.in()) << e.members[i].name;
  }
}

// Works in two directions: each row is checked against its constant, and the set of constants in
// the table is compared with the set the library exports, so that neither side can have an entry
// the other lacks.
TEST(Standard_TypeCodes, EveryConstantMatchesTheTranscribedTable) {
  const std::vector<Expected> table = standard_types();
  std::set<TypeCode_ptr> expected;
  for (const Expected &e : table) {
    check(e);
    // The insertion reports false for a pointer already in the set. That catches a row entered
    // twice as well as two constants that share one TypeCode object.
    EXPECT_TRUE(expected.insert(e.tc).second) << e.id << " listed twice";
  }
  // Every constant the library exports is in the table, and no more.
  std::set<TypeCode_ptr> exported;
// Collects a constant from its module and name and ignores whatever else the library's row
// carries, so one macro fits rows of different shapes.
#define ZOT_TEST_EXPORTED(M, N, ...) exported.insert(M::_tc_##N);
  // The list takes one macro for each of eight categories. The category is of no interest here, so
  // the same collector is passed for each, and the union, which is not in the list, is added by
  // hand below.
  ZOT_STANDARD_TYPECODES(ZOT_TEST_EXPORTED, ZOT_TEST_EXPORTED,
                         ZOT_TEST_EXPORTED, ZOT_TEST_EXPORTED,
                         ZOT_TEST_EXPORTED, ZOT_TEST_EXPORTED,
                         ZOT_TEST_EXPORTED, ZOT_TEST_EXPORTED)
#undef ZOT_TEST_EXPORTED
  exported.insert(GIOP::_tc_TargetAddress);
  // The set comparison alone would still pass if a constant vanished from the library's list and
  // from the table together. The fixed count catches that.
  EXPECT_EQ(93U, table.size());
  EXPECT_EQ(expected, exported);
}

// The names stand in the order in which ZOT_SYSTEM_EXCEPTIONS lists them, because the test below
// pairs the two by index. An exception added or moved there needs the same change here.
const char *const system_exceptions[] = {
    "UNKNOWN",
    "BAD_PARAM",
    "NO_MEMORY",
    "IMP_LIMIT",
    "COMM_FAILURE",
    "INV_OBJREF",
    "OBJECT_NOT_EXIST",
    "NO_PERMISSION",
    "INTERNAL",
    "MARSHAL",
    "INITIALIZE",
    "NO_IMPLEMENT",
    "BAD_TYPECODE",
    "BAD_OPERATION",
    "NO_RESOURCES",
    "NO_RESPONSE",
    "PERSIST_STORE",
    "BAD_INV_ORDER",
    "TRANSIENT",
    "FREE_MEM",
    "INV_IDENT",
    "INV_FLAG",
    "INTF_REPOS",
    "BAD_CONTEXT",
    "OBJ_ADAPTER",
    "DATA_CONVERSION",
    "INV_POLICY",
    "REBIND",
    "TIMEOUT",
    "TRANSACTION_UNAVAILABLE",
    "TRANSACTION_MODE",
    "TRANSACTION_REQUIRED",
    "TRANSACTION_ROLLEDBACK",
    "INVALID_TRANSACTION",
    "CODESET_INCOMPATIBLE",
    "BAD_QOS",
    "INVALID_ACTIVITY",
    "ACTIVITY_COMPLETED",
    "ACTIVITY_REQUIRED",
    "THREAD_CANCELLED",
};

// Apart from id and name, system exceptions are the same: a minor code and a completion status.
// The loop therefore checks one fixed shape and takes from the array just the name that varies.
TEST(Standard_TypeCodes, SystemExceptionsShareOneShape) {
  // A vector and not a set as in the test above, because the position is what links a TypeCode to
  // its name.
  std::vector<TypeCode_ptr> exported;
#define ZOT_TEST_EXPORTED(NAME) exported.push_back(CORBA::_tc_##NAME);
  ZOT_SYSTEM_EXCEPTIONS(ZOT_TEST_EXPORTED)
#undef ZOT_TEST_EXPORTED
  ASSERT_EQ(40U, exported.size());
  for (size_t i = 0; i < exported.size(); ++i) {
    const std::string name = system_exceptions[i];
    SCOPED_TRACE(name);
    TypeCode_ptr const tc = exported[i];
    ASSERT_EQ(CORBA::tk_except, tc->kind());
    // The id follows from the name: "BAD_PARAM" gives "IDL:omg.org/CORBA/BAD_PARAM:1.0".
    EXPECT_EQ("IDL:omg.org/CORBA/" + name + ":1.0", tc->id());
    EXPECT_EQ(name, tc->name());
    ASSERT_EQ(2U, tc->member_count());
    EXPECT_STREQ("minor", tc->member_name(0));
    EXPECT_STREQ("completed", tc->member_name(1));
    CORBA::TypeCode_var const minor(tc->member_type(0));
    // The minor code is the basic unsigned long constant itself, with no typedef in between.
    EXPECT_EQ(CORBA::_tc_ulong, minor.in());
    CORBA::TypeCode_var const completed(tc->member_type(1));
    // The status enum is checked by its content, from id to enumerators, as the table above has no
    // constant for it to be compared with by address.
    ASSERT_EQ(CORBA::tk_enum, completed->kind());
    EXPECT_STREQ("IDL:omg.org/CORBA/CompletionStatus:1.0", completed->id());
    EXPECT_STREQ("CompletionStatus", completed->name());
    ASSERT_EQ(3U, completed->member_count());
    EXPECT_STREQ("COMPLETED_YES", completed->member_name(0));
    EXPECT_STREQ("COMPLETED_NO", completed->member_name(1));
    EXPECT_STREQ("COMPLETED_MAYBE", completed->member_name(2));
    // Neighbours have the same kind and members, so equivalent must take the repository id into
    // account to tell them apart. The first entry has no predecessor and is skipped.
    if (i > 0) {
      EXPECT_FALSE(tc->equivalent(exported[i - 1]));
    }
  }
}

TEST(Standard_TypeCodes, TargetAddressIsDiscriminatedByShortItself) {
  TypeCode_ptr const tc = GIOP::_tc_TargetAddress;
  CORBA::TypeCode_var const discriminator(tc->discriminator_type());
  // The discriminator is the basic short and not AddressingDisposition, although that alias of
  // short exists in the same module. The comparison by address would notice the alias.
  EXPECT_EQ(CORBA::_tc_short, discriminator.in());
  // An index of -1 means that the union has no default branch, so a discriminator other than 0, 1
  // and 2 selects no member.
  EXPECT_EQ(-1, tc->default_index());
  for (CORBA::ULong i = 0; i < 3; ++i) {
    // member_label returns a new Any owned by the caller, hence the _var.
    CORBA::Any_var const label(tc->member_label(i));
    // Starts at a value that none of the three labels has, so a label that was not read cannot
    // pass for a match.
    CORBA::Short value = -1;
    ASSERT_TRUE(label.in() >>= value);
    // The labels run with the member index: 0 for object_key, 1 for profile and 2 for ior.
    EXPECT_EQ(CORBA::Short(i), value);
  }
}

TEST(Standard_TypeCodes, CountingAConstantChangesNothing) {
  for (int i = 0; i < 1000; ++i) {
    // A balanced pair: the reference that _duplicate returns is released at once.
    CORBA::release(CORBA::TypeCode::_duplicate(CORBA::_tc_INTERNAL));
    // Here there is no matching _duplicate, so a thousand more releases than references are made.
    // A constant that really counted would drop to zero and be destroyed during the loop.
    CORBA::release(IOP::_tc_IOR);
  }
  // Reading the names afterwards shows that both constants are still alive and intact.
  EXPECT_STREQ("INTERNAL", CORBA::_tc_INTERNAL->name());
  EXPECT_STREQ("IOR", IOP::_tc_IOR->name());
  EXPECT_FALSE(CORBA::_tc_BAD_PARAM->equivalent(CORBA::_tc_NO_MEMORY));
}

} // namespace
