#ifndef ZOT_ANY_TYPECODE_STANDARD_TYPECODE_TABLE_H
#define ZOT_ANY_TYPECODE_STANDARD_TYPECODE_TABLE_H

// The TypeCodes of the standard modules' types, one row each, in the order
// of their units. Standard_TypeCodes.h expands the rows into declarations
// of the exported `_tc_` pointers, Standard_TypeCodes.cpp into the objects;
// nothing else is written by hand per type.
//
// Row forms (M module, N type name):
//   ALIAS(M, N, CM, CN)        typedef of the named type CM::CN
//   SEQUENCE(M, N, EM, EN, ID) typedef of an unbounded sequence of EM::EN
//   STRUCT(M, N, ID, F...)     struct; F(member, FM, FN) one per member
//   EXCEPT(M, N, F...)         exception (no F: without members)
//   ENUM(M, N, E...)           enum with the enumerator names E
//   OBJREF(M, N)               interface
//   LOCAL(M, N)                local interface
// ID is OMG for the standard repository id "IDL:omg.org/M/N:1.0", PLAIN for
// "IDL:M/N:1.0" (Dynamic::Parameter and the broker's own types).
// GIOP::TargetAddress, the one union, is written out in
// Standard_TypeCodes.cpp.

#define ZOT_STANDARD_TYPECODES(ALIAS, SEQUENCE, STRUCT, EXCEPT, ENUM, OBJREF,  \
                               LOCAL, F)                                       \
  ALIAS(CORBA, ServiceType, CORBA, ushort)                                     \
  ALIAS(CORBA, ServiceOption, CORBA, ulong)                                    \
  ALIAS(CORBA, ServiceDetailType, CORBA, ulong)                                \
  ALIAS(CORBA, ServiceDetailData, CORBA, OctetSeq)                             \
  SEQUENCE(CORBA, ServiceOptionSeq, CORBA, ServiceOption, OMG)                 \
  STRUCT(CORBA, ServiceDetail, OMG,                                            \
         F(service_detail_type, CORBA, ServiceDetailType),                     \
         F(service_detail, CORBA, ServiceDetailData))                          \
  SEQUENCE(CORBA, ServiceDetailSeq, CORBA, ServiceDetail, OMG)                 \
  STRUCT(CORBA, ServiceInformation, OMG,                                       \
         F(service_options, CORBA, ServiceOptionSeq),                          \
         F(service_details, CORBA, ServiceDetailSeq))                          \
  SEQUENCE(CORBA, AnySeq, CORBA, any, OMG)                                     \
  SEQUENCE(CORBA, BooleanSeq, CORBA, boolean, OMG)                             \
  EXCEPT(CORBA, Bounds)                                                        \
  SEQUENCE(CORBA, CharSeq, CORBA, char, OMG)                                   \
  ALIAS(CONV_FRAME, CodeSetId, CORBA, ulong)                                   \
  SEQUENCE(CONV_FRAME, CodeSetIdSeq, CONV_FRAME, CodeSetId, OMG)               \
  STRUCT(CONV_FRAME, CodeSetComponent, OMG,                                    \
         F(native_code_set, CONV_FRAME, CodeSetId),                            \
         F(conversion_code_sets, CONV_FRAME, CodeSetIdSeq))                    \
  STRUCT(CONV_FRAME, CodeSetComponentInfo, OMG,                                \
         F(ForCharData, CONV_FRAME, CodeSetComponent),                         \
         F(ForWcharData, CONV_FRAME, CodeSetComponent))                        \
  LOCAL(CORBA, Current)                                                        \
  SEQUENCE(CORBA, DoubleSeq, CORBA, double, OMG)                               \
  SEQUENCE(Dynamic, ParameterList, Dynamic, Parameter, OMG)                    \
  ALIAS(Dynamic, ContextList, CORBA, StringSeq)                                \
  SEQUENCE(Dynamic, ExceptionList, CORBA, TypeCode, OMG)                       \
  ALIAS(Dynamic, RequestContext, CORBA, StringSeq)                             \
  STRUCT(Dynamic, Parameter, PLAIN, F(argument, CORBA, any),                   \
         F(mode, CORBA, ParameterMode))                                        \
  SEQUENCE(CORBA, FloatSeq, CORBA, float, OMG)                                 \
  ALIAS(GIOP, AddressingDisposition, CORBA, short)                             \
  STRUCT(GIOP, Version, OMG, F(major, CORBA, octet), F(minor, CORBA, octet))   \
  STRUCT(GIOP, IORAddressingInfo, OMG,                                         \
         F(selected_profile_index, CORBA, ulong), F(ior, IOP, IOR))            \
  ENUM(GIOP, MsgType, "Request", "Reply", "CancelRequest", "LocateRequest",    \
       "LocateReply", "CloseConnection", "MessageError", "Fragment")           \
  ENUM(GIOP, ReplyStatusType, "NO_EXCEPTION", "USER_EXCEPTION",                \
       "SYSTEM_EXCEPTION", "LOCATION_FORWARD", "LOCATION_FORWARD_PERM",        \
       "NEEDS_ADDRESSING_MODE")                                                \
  ENUM(GIOP, LocateStatusType, "UNKNOWN_OBJECT", "OBJECT_HERE",                \
       "OBJECT_FORWARD", "OBJECT_FORWARD_PERM", "LOC_SYSTEM_EXCEPTION",        \
       "LOC_NEEDS_ADDRESSING_MODE")                                            \
  STRUCT(IIOP, ListenPoint, OMG, F(host, CORBA, string),                       \
         F(port, CORBA, ushort))                                               \
  SEQUENCE(IIOP, ListenPointList, IIOP, ListenPoint, OMG)                      \
  STRUCT(IIOP, BiDirIIOPServiceContext, OMG,                                   \
         F(listen_points, IIOP, ListenPointList))                              \
  ALIAS(IOP, ProfileId, CORBA, ulong)                                          \
  STRUCT(IOP, TaggedProfile, OMG, F(tag, IOP, ProfileId),                      \
         F(profile_data, CORBA, OctetSeq))                                     \
  SEQUENCE(IOP, TaggedProfileSeq, IOP, TaggedProfile, OMG)                     \
  STRUCT(IOP, IOR, OMG, F(type_id, CORBA, string),                             \
         F(profiles, IOP, TaggedProfileSeq))                                   \
  ALIAS(IOP, ComponentId, CORBA, ulong)                                        \
  STRUCT(IOP, TaggedComponent, OMG, F(tag, IOP, ComponentId),                  \
         F(component_data, CORBA, OctetSeq))                                   \
  SEQUENCE(IOP, MultipleComponentProfile, IOP, TaggedComponent, OMG)           \
  SEQUENCE(IOP, TaggedComponentSeq, IOP, TaggedComponent, OMG)                 \
  ALIAS(IOP, ServiceId, CORBA, ulong)                                          \
  STRUCT(IOP, ServiceContext, OMG, F(context_id, IOP, ServiceId),              \
         F(context_data, CORBA, OctetSeq))                                     \
  SEQUENCE(IOP, ServiceContextList, IOP, ServiceContext, OMG)                  \
  STRUCT(ZOT, IIOP_Endpoint_Info, PLAIN, F(host, CORBA, string),               \
         F(port, CORBA, short), F(priority, CORBA, short))                     \
  SEQUENCE(ZOT, IIOPEndpointSequence, ZOT, IIOP_Endpoint_Info, PLAIN)          \
  SEQUENCE(CORBA, LongDoubleSeq, CORBA, longdouble, OMG)                       \
  SEQUENCE(CORBA, LongLongSeq, CORBA, longlong, OMG)                           \
  SEQUENCE(CORBA, LongSeq, CORBA, long, OMG)                                   \
  STRUCT(Messaging, PolicyValue, OMG, F(ptype, CORBA, PolicyType),             \
         F(pvalue, CORBA, OctetSeq))                                           \
  SEQUENCE(Messaging, PolicyValueSeq, Messaging, PolicyValue, OMG)             \
  ALIAS(CORBA, ORB_ObjectId, CORBA, string)                                    \
  SEQUENCE(CORBA, ORB_ObjectIdList, CORBA, ORB_ObjectId, OMG)                  \
  SEQUENCE(CORBA, OctetSeq, CORBA, octet, OMG)                                 \
  ALIAS(CORBA, ORBid, CORBA, string)                                           \
  ALIAS(CORBA, Flags, CORBA, ulong)                                            \
  ALIAS(CORBA, Identifier, CORBA, string)                                      \
  ALIAS(CORBA, RepositoryId, CORBA, string)                                    \
  ENUM(CORBA, ParameterMode, "PARAM_IN", "PARAM_OUT", "PARAM_INOUT")           \
  ALIAS(PortableInterceptor, ServerId, CORBA, string)                          \
  ALIAS(PortableInterceptor, ORBId, CORBA, string)                             \
  ALIAS(PortableInterceptor, AdapterName, CORBA, StringSeq)                    \
  ALIAS(PortableInterceptor, ObjectId, CORBA, OctetSeq)                        \
  ALIAS(PortableInterceptor, AdapterManagerId, CORBA, string)                  \
  ALIAS(PortableInterceptor, AdapterState, CORBA, short)                       \
  ALIAS(PortableInterceptor, SlotId, CORBA, ulong)                             \
  ALIAS(PortableInterceptor, ReplyStatus, CORBA, short)                        \
  ALIAS(CORBA, PolicyErrorCode, CORBA, short)                                  \
  EXCEPT(CORBA, PolicyError, F(reason, CORBA, PolicyErrorCode))                \
  EXCEPT(CORBA, InvalidPolicies, F(indices, CORBA, UShortSeq))                 \
  OBJREF(CORBA, Policy)                                                        \
  LOCAL(CORBA, PolicyCurrent)                                                  \
  ALIAS(CORBA, PolicyType, CORBA, ulong)                                       \
  SEQUENCE(CORBA, PolicyList, CORBA, Policy, OMG)                              \
  SEQUENCE(CORBA, PolicyTypeSeq, CORBA, PolicyType, OMG)                       \
  ENUM(CORBA, SetOverrideType, "SET_OVERRIDE", "ADD_OVERRIDE")                 \
  LOCAL(CORBA, PolicyManager)                                                  \
  SEQUENCE(CORBA, ShortSeq, CORBA, short, OMG)                                 \
  SEQUENCE(CORBA, StringSeq, CORBA, string, OMG)                               \
  ALIAS(TimeBase, TimeT, CORBA, ulonglong)                                     \
  ALIAS(TimeBase, InaccuracyT, TimeBase, TimeT)                                \
  ALIAS(TimeBase, TdfT, CORBA, short)                                          \
  STRUCT(TimeBase, UtcT, OMG, F(time, TimeBase, TimeT),                        \
         F(inacclo, CORBA, ulong), F(inacchi, CORBA, ushort),                  \
         F(tdf, TimeBase, TdfT))                                               \
  STRUCT(TimeBase, IntervalT, OMG, F(lower_bound, TimeBase, TimeT),            \
         F(upper_bound, TimeBase, TimeT))                                      \
  SEQUENCE(CORBA, ULongLongSeq, CORBA, ulonglong, OMG)                         \
  SEQUENCE(CORBA, ULongSeq, CORBA, ulong, OMG)                                 \
  SEQUENCE(CORBA, UShortSeq, CORBA, ushort, OMG)                               \
  ALIAS(CORBA, ValueModifier, CORBA, short)                                    \
  ALIAS(CORBA, Visibility, CORBA, short)                                       \
  SEQUENCE(CORBA, WCharSeq, CORBA, wchar, OMG)                                 \
  EXCEPT(CORBA, WrongTransaction)                                              \
  SEQUENCE(CORBA, WStringSeq, CORBA, wstring, OMG)

#endif // ZOT_ANY_TYPECODE_STANDARD_TYPECODE_TABLE_H
