// The TypeCodes of the PortableServer module. Every object is built by a
// constexpr constructor and never destroyed (see
// zot/any_typecode/Constant.h): they exist before any initialiser of any
// library runs, and one refers to another only through the address of
// that one's exported pointer, so the order of the rows does not matter.

#include "zot/any_typecode/Standard_TypeCodes.h"
#include "zot/any_typecode/Static_Variants.h"
#include "zot/portable_server/Current.h"
#include "zot/portable_server/ForwardRequest.h"
#include "zot/portable_server/POA.h"
#include "zot/portable_server/ServantActivator.h"
#include "zot/portable_server/ServantLocator.h"

// The object `_zot_tc_N` and the exported `S::_tc_N` pointing at it; every
// name of the module is unique, scopes included.
#define ZOT_PS_TC(S, N, TYPE, ...)                                             \
  namespace ZOT {                                                              \
  namespace TypeCode {                                                         \
  namespace {                                                                  \
  Constant<TYPE> _zot_tc_##N(__VA_ARGS__);                                     \
  }                                                                            \
  }                                                                            \
  }                                                                            \
  CORBA::TypeCode_ptr const S::_tc_##N = &ZOT::TypeCode::_zot_tc_##N.object;

// P is the id's path inside the module before the name ("" or "POA/").
#define ZOT_PS_TC_LOCAL(S, P, N)                                               \
  ZOT_PS_TC(S, N, Static_Objref, CORBA::tk_local_interface, ZOT_PS_ID(P #N), #N)
// An exception without members: the field table is a null pointer and the count 0. The cast gives
// the null the pointer type that a real table such as `_zot_fields_InvalidPolicy` decays to, so
// both kinds of exception hand over the same argument types. With S = PS::POA, P = "POA/" and N =
// NoServant, the row builds `_zot_tc_NoServant`, passes the path "POA/NoServant" (two adjacent
// literals joined) and the bare name "NoServant", and defines PortableServer::POA::_tc_NoServant.
// P must repeat the scope that S gives, because nothing checks the one against the other.
#define ZOT_PS_TC_EXCEPT(S, P, N)                                              \
  ZOT_PS_TC(S, N, Static_Except, CORBA::tk_except, ZOT_PS_ID(P #N), #N,        \
            static_cast<const Static_Struct_Field *>(nullptr), 0U)

// An alias of an unbounded sequence: the anonymous sequence `N_0`, reached
// through the private pointer `tc_N_0`, then the alias.
#define ZOT_PS_TC_SEQUENCE(S, P, N, ELEMENT)                                   \
  namespace ZOT {                                                              \
  namespace TypeCode {                                                         \
  namespace {                                                                  \
  Constant<Static_Sequence> N##_0(CORBA::tk_sequence, &ELEMENT, 0U);           \
  CORBA::TypeCode_ptr const tc_##N##_0 = &N##_0.object;                        \
  }                                                                            \
  }                                                                            \
  }                                                                            \
  ZOT_PS_TC(S, N, Static_Alias, CORBA::tk_alias, ZOT_PS_ID(P #N), #N,          \
            &ZOT::TypeCode::tc_##N##_0)

// The strings must stand in the order of the IDL enumerators, since IDL numbers those from 0 and a
// name is looked up by its index: for State, "HOLDING" is 0 and "INACTIVE" is 3. The count is
// taken from the array, so it follows the row by itself: four pointers of 8 bytes give 32 / 8 = 4.
// The array sits at namespace scope, which gives it static storage, and is constexpr so that it
// needs no initialiser at run time. No kind is passed here, unlike in the rows for aliases,
// interfaces and exceptions.
#define ZOT_PS_TC_ENUM(S, P, N, ...)                                           \
  namespace ZOT {                                                              \
  namespace TypeCode {                                                         \
  namespace {                                                                  \
  constexpr const char *_zot_enumerators_##N[] = {__VA_ARGS__};                \
  }                                                                            \
  }                                                                            \
  }                                                                            \
  ZOT_PS_TC(S, N, Static_Enum, ZOT_PS_ID(P #N), #N,                            \
            ZOT::TypeCode::_zot_enumerators_##N,                               \
            CORBA::ULong(sizeof ZOT::TypeCode::_zot_enumerators_##N /          \
                         sizeof ZOT::TypeCode::_zot_enumerators_##N[0]))

// An exception with one member M of the type whose constant is MTC.
#define ZOT_PS_TC_EXCEPT_1(S, P, N, M, MTC)                                    \
  namespace ZOT {                                                              \
  namespace TypeCode {                                                         \
  namespace {                                                                  \
  constexpr Static_Struct_Field _zot_fields_##N[] = {{#M, &MTC}};              \
  }                                                                            \
  }                                                                            \
  }                                                                            \
  ZOT_PS_TC(S, N, Static_Except, CORBA::tk_except, ZOT_PS_ID(P #N), #N,        \
            ZOT::TypeCode::_zot_fields_##N, 1U)

namespace ZOT {
namespace TypeCode {
// An exception is described by the same data as a struct (id, name, field table, field count), so
// one class serves both, and the tk_except passed by the exception macros tells them apart. The
// name has to be in ZOT::TypeCode because ZOT_PS_TC writes Constant<TYPE> inside that namespace.
// It may follow the macros that mention it, as a macro body is looked up where it is expanded, but
// it must precede the first exception row.
typedef Static_Struct Static_Except;
} // namespace TypeCode
} // namespace ZOT

// Short for the scope argument of the rows: S is neither pasted nor quoted in the macros, so
// PS::POA is expanded to PortableServer::POA before use. The arguments N and M are pasted and
// quoted, so a macro given there would stay unexpanded and end up in the identifiers and strings.
// It is defined after the includes so that it cannot change text in the headers.
#define PS PortableServer

// Written with ZOT_PS_TC directly because the aliased sequence already has a TypeCode of its own,
// CORBA::_tc_OctetSeq; ZOT_PS_TC_SEQUENCE would build a second, anonymous one, as it does with
// `POAList_0` for POAList. The result is an alias over the octet sequence, matching the typedef of
// ObjectId. Rows stand at global scope, since each opens namespace ZOT and then defines a
// qualified name. That definition needs an earlier declaration in a header, here the extern
// `_tc_ObjectId`, so a new row needs one too.
ZOT_PS_TC(PS, ObjectId, Static_Alias, CORBA::tk_alias, ZOT_PS_ID("ObjectId"),
          "ObjectId", &CORBA::_tc_OctetSeq)

ZOT_PS_TC_LOCAL(PS, "", POAManager)
ZOT_PS_TC_ENUM(PS::POAManager, "POAManager/", State, "HOLDING", "ACTIVE",
               "DISCARDING", "INACTIVE")
ZOT_PS_TC_EXCEPT(PS::POAManager, "POAManager/", AdapterInactive)

ZOT_PS_TC_LOCAL(PS, "", POAManagerFactory)
ZOT_PS_TC_SEQUENCE(PS::POAManagerFactory, "POAManagerFactory/", POAManagerSeq,
                   PS::_tc_POAManager)
ZOT_PS_TC_EXCEPT(PS::POAManagerFactory, "POAManagerFactory/",
                 ManagerAlreadyExists)

ZOT_PS_TC_SEQUENCE(PS, "", POAList, PS::_tc_POA)
ZOT_PS_TC_LOCAL(PS, "", POA)
ZOT_PS_TC_EXCEPT(PS::POA, "POA/", AdapterAlreadyExists)
ZOT_PS_TC_EXCEPT(PS::POA, "POA/", AdapterNonExistent)
ZOT_PS_TC_EXCEPT_1(PS::POA, "POA/", InvalidPolicy, index, CORBA::_tc_ushort)
ZOT_PS_TC_EXCEPT(PS::POA, "POA/", NoServant)
ZOT_PS_TC_EXCEPT(PS::POA, "POA/", ObjectAlreadyActive)
ZOT_PS_TC_EXCEPT(PS::POA, "POA/", ObjectNotActive)
ZOT_PS_TC_EXCEPT(PS::POA, "POA/", ServantAlreadyActive)
ZOT_PS_TC_EXCEPT(PS::POA, "POA/", ServantNotActive)
ZOT_PS_TC_EXCEPT(PS::POA, "POA/", WrongAdapter)
ZOT_PS_TC_EXCEPT(PS::POA, "POA/", WrongPolicy)

ZOT_PS_TC_LOCAL(PS, "", Current)
ZOT_PS_TC_EXCEPT(PS::Current, "Current/", NoContext)

ZOT_PS_TC_LOCAL(PS, "", AdapterActivator)
ZOT_PS_TC_EXCEPT_1(PS, "", ForwardRequest, forward_reference, CORBA::_tc_Object)

ZOT_PS_TC_ENUM(PS, "", IdAssignmentPolicyValue, "USER_ID", "SYSTEM_ID")
ZOT_PS_TC_LOCAL(PS, "", IdAssignmentPolicy)
ZOT_PS_TC_ENUM(PS, "", IdUniquenessPolicyValue, "UNIQUE_ID", "MULTIPLE_ID")
ZOT_PS_TC_LOCAL(PS, "", IdUniquenessPolicy)
ZOT_PS_TC_ENUM(PS, "", ImplicitActivationPolicyValue, "IMPLICIT_ACTIVATION",
               "NO_IMPLICIT_ACTIVATION")
ZOT_PS_TC_LOCAL(PS, "", ImplicitActivationPolicy)
ZOT_PS_TC_ENUM(PS, "", LifespanPolicyValue, "TRANSIENT", "PERSISTENT")
ZOT_PS_TC_LOCAL(PS, "", LifespanPolicy)
ZOT_PS_TC_ENUM(PS, "", RequestProcessingPolicyValue,
               "USE_ACTIVE_OBJECT_MAP_ONLY", "USE_DEFAULT_SERVANT",
               "USE_SERVANT_MANAGER")
ZOT_PS_TC_LOCAL(PS, "", RequestProcessingPolicy)
ZOT_PS_TC_LOCAL(PS, "", ServantActivator)
ZOT_PS_TC_LOCAL(PS, "", ServantLocator)
ZOT_PS_TC_LOCAL(PS, "", ServantManager)
ZOT_PS_TC_ENUM(PS, "", ServantRetentionPolicyValue, "RETAIN", "NON_RETAIN")
ZOT_PS_TC_LOCAL(PS, "", ServantRetentionPolicy)
ZOT_PS_TC_ENUM(PS, "", ThreadPolicyValue, "ORB_CTRL_MODEL",
               "SINGLE_THREAD_MODEL")
ZOT_PS_TC_LOCAL(PS, "", ThreadPolicy)
