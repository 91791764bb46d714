#ifndef ZOT_PORTABLE_SERVER_PORTABLESERVER_FWD_H
#define ZOT_PORTABLE_SERVER_PORTABLESERVER_FWD_H

// The names of the PortableServer module that its interfaces refer to one
// another by: the reference types of the fifteen local interfaces, object
// ids and servants.

#include "zot/sequences/Basic_Sequences.h"
#include "zot/sequences/Seq_VarOut_T.h"
#include "zot/portable_server/Local_Interface.h"

// The servant base lives in its own header; a servant is only pointed at
// here.
class ZOT_ServantBase;

// X(interface, base): every local interface of the module with its IDL
// base (OBJECT, POLICY, SERVANT_MANAGER or CURRENT).
#define ZOT_PS_INTERFACES(X)                                                   \
  X(AdapterActivator, OBJECT)                                                  \
  X(IdAssignmentPolicy, POLICY)                                                \
  X(IdUniquenessPolicy, POLICY)                                                \
  X(ImplicitActivationPolicy, POLICY)                                          \
  X(LifespanPolicy, POLICY)                                                    \
  X(RequestProcessingPolicy, POLICY)                                           \
  X(ServantRetentionPolicy, POLICY)                                            \
  X(ThreadPolicy, POLICY)                                                      \
  X(ServantManager, OBJECT)                                                    \
  X(ServantActivator, SERVANT_MANAGER)                                         \
  X(ServantLocator, SERVANT_MANAGER)                                           \
  X(POAManager, OBJECT)                                                        \
  X(POAManagerFactory, OBJECT)                                                 \
  X(POA, OBJECT)                                                               \
  X(Current, CURRENT)

namespace PortableServer {

#define ZOT_PS_FWD(X, BASE) ZOT_PS_INTERFACE_FWD(X)
ZOT_PS_INTERFACES(ZOT_PS_FWD)
#undef ZOT_PS_FWD

typedef CORBA::OctetSeq ObjectId;
typedef ZOT_Seq_Var_T<ObjectId> ObjectId_var;
typedef ZOT_Seq_Out_T<ObjectId> ObjectId_out;
extern CORBA::TypeCode_ptr const _tc_ObjectId;

// Null stands for no servant.
typedef ZOT_ServantBase *Servant;

} // namespace PortableServer

#define ZOT_PS_TRAITS(X, BASE) ZOT_PS_OBJREF_TRAITS(X)
ZOT_PS_INTERFACES(ZOT_PS_TRAITS)
#undef ZOT_PS_TRAITS

#endif // ZOT_PORTABLE_SERVER_PORTABLESERVER_FWD_H
