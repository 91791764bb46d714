#ifndef ZOT_ANY_TYPECODE_STANDARD_ANY_H
#define ZOT_ANY_TYPECODE_STANDARD_ANY_H

// The Any operators of the standard modules' types, one list per category;
// each operator is one call into its holder with the type's value
// destructor and TypeCode constant.
//
// Struct, union, sequence and user exception T (value set):
//   any <<= t (a copy), any <<= new T (taken over),
//   any >>= const T* / T* (lent: the Any keeps the value).
// Enum E: any <<= e, any >>= e (copied out; unchanged on false).
// Interface I: any <<= I_ptr (duplicated), any <<= &ptr (taken over),
//   any >>= I_ptr (lent, not duplicated). A local interface has no CDR
//   form: an Any holding one cannot be written, and extraction from bytes
//   fails.
// A typedef of a basic type or string has no operators of its own.

#include "zot/standard/CONV_FRAME.h"
#include "zot/policies/Current.h"
#include "zot/standard/GIOP.h"
#include "zot/standard/IIOP.h"
#include "zot/iiop/IIOP_Endpoints.h"
#include "zot/standard/IOP.h"
#include "zot/standard/Messaging.h"
#include "zot/policies/Policy.h"
#include "zot/policies/PolicyCurrent.h"
#include "zot/policies/PolicyError.h"
#include "zot/policies/PolicyManager.h"
#include "zot/standard/Service_Information.h"
#include "zot/standard/TCKind.h"
#include "zot/standard/TimeBase.h"
#include "zot/standard/WrongTransaction.h"
#include "zot/any_typecode/Any.h"
#include "zot/any_typecode/AnySeq.h"
#include "zot/any_typecode/Any_Value_Operators.h"
#include "zot/any_typecode/Bounds.h"
#include "zot/any_typecode/Dynamic.h"
#include "zot/any_typecode/Standard_TypeCodes.h"

// X(M, N): the type M::N with TypeCode M::_tc_N.
#define ZOT_STANDARD_VALUE_TYPES(X)                                            \
  X(CORBA, ServiceOptionSeq)                                                   \
  X(CORBA, ServiceDetail)                                                      \
  X(CORBA, ServiceDetailSeq)                                                   \
  X(CORBA, ServiceInformation)                                                 \
  X(CORBA, AnySeq)                                                             \
  X(CORBA, Bounds)                                                             \
  X(CORBA, BooleanSeq)                                                         \
  X(CORBA, CharSeq)                                                            \
  X(CORBA, DoubleSeq)                                                          \
  X(Dynamic, ParameterList)                                                    \
  X(Dynamic, ExceptionList)                                                    \
  X(Dynamic, Parameter)                                                        \
  X(CONV_FRAME, CodeSetIdSeq)                                                  \
  X(CONV_FRAME, CodeSetComponent)                                              \
  X(CONV_FRAME, CodeSetComponentInfo)                                          \
  X(CORBA, FloatSeq)                                                           \
  X(GIOP, Version)                                                             \
  X(GIOP, IORAddressingInfo)                                                   \
  X(GIOP, TargetAddress)                                                       \
  X(IIOP, ListenPoint)                                                         \
  X(IIOP, ListenPointList)                                                     \
  X(IIOP, BiDirIIOPServiceContext)                                             \
  X(IOP, TaggedProfile)                                                        \
  X(IOP, TaggedProfileSeq)                                                     \
  X(IOP, IOR)                                                                  \
  X(IOP, TaggedComponent)                                                      \
  X(IOP, MultipleComponentProfile)                                             \
  X(IOP, TaggedComponentSeq)                                                   \
  X(IOP, ServiceContext)                                                       \
  X(IOP, ServiceContextList)                                                   \
  X(ZOT, IIOP_Endpoint_Info)                                                   \
  X(ZOT, IIOPEndpointSequence)                                                 \
  X(CORBA, LongDoubleSeq)                                                      \
  X(CORBA, LongLongSeq)                                                        \
  X(CORBA, LongSeq)                                                            \
  X(CORBA, OctetSeq)                                                           \
  X(CORBA, ShortSeq)                                                           \
  X(CORBA, UShortSeq)                                                          \
  X(CORBA, ULongSeq)                                                           \
  X(CORBA, ULongLongSeq)                                                       \
  X(CORBA, WCharSeq)                                                           \
  X(CORBA, StringSeq)                                                          \
  X(CORBA, WStringSeq)                                                         \
  X(CORBA, ORB_ObjectIdList)                                                   \
  X(Messaging, PolicyValue)                                                    \
  X(Messaging, PolicyValueSeq)                                                 \
  X(TimeBase, UtcT)                                                            \
  X(TimeBase, IntervalT)                                                       \
  X(CORBA, PolicyError)                                                        \
  X(CORBA, InvalidPolicies)                                                    \
  X(CORBA, WrongTransaction)

#define ZOT_STANDARD_ENUMS(X)                                                  \
  X(GIOP, MsgType)                                                             \
  X(GIOP, ReplyStatusType)                                                     \
  X(GIOP, LocateStatusType)                                                    \
  X(CORBA, ParameterMode)

#define ZOT_STANDARD_INTERFACES(X) X(CORBA, Policy)

#define ZOT_STANDARD_LOCAL_INTERFACES(X)                                       \
  X(CORBA, Current)                                                            \
  X(CORBA, PolicyCurrent)                                                      \
  X(CORBA, PolicyManager)

#define ZOT_ANY_ENUM_OPERATORS(M, N)                                           \
  void operator<<=(CORBA::Any &any, M::N value);                               \
  CORBA::Boolean operator>>=(const CORBA::Any &any, M::N &value);
#define ZOT_ANY_INTERFACE_OPERATORS(M, N)                                      \
  void operator<<=(CORBA::Any &any, M::N##_ptr value);                         \
  void operator<<=(CORBA::Any &any, M::N##_ptr *value);                        \
  CORBA::Boolean operator>>=(const CORBA::Any &any, M::N##_ptr &value);

ZOT_STANDARD_VALUE_TYPES(ZOT_DECLARE_ANY_VALUE_OPERATORS)
ZOT_STANDARD_ENUMS(ZOT_ANY_ENUM_OPERATORS)
ZOT_STANDARD_INTERFACES(ZOT_ANY_INTERFACE_OPERATORS)
ZOT_STANDARD_LOCAL_INTERFACES(ZOT_ANY_INTERFACE_OPERATORS)

#undef ZOT_ANY_ENUM_OPERATORS
#undef ZOT_ANY_INTERFACE_OPERATORS

// Any exception by its base class, under its own _zot_type(): a copy
// (_zot_duplicate) or the object taken over. There is no extraction. An
// exception without a TypeCode (or a null pointer) leaves the Any
// unchanged, errno EINVAL; the object handed over stays the caller's.
void operator<<=(CORBA::Any &any, const CORBA::Exception &value);
void operator<<=(CORBA::Any &any, CORBA::Exception *value);

#endif // ZOT_ANY_TYPECODE_STANDARD_ANY_H
