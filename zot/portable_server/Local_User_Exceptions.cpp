// The module's thirteen exceptions of local interfaces, one row each:
// X(interface, exception).

#include "zot/portable_server/Current.h"
#include "zot/portable_server/POA.h"
#include "zot/portable_server/POAManager.h"
#include "zot/portable_server/POAManagerFactory.h"

// A new row also needs its class and _tc_ constant declared inside the interface, normally by
// ZOT_PS_LOCAL_EXCEPTION. The names are used as scopes and as id text, so they must match the IDL
// spelling exactly.
#define ZOT_PS_LOCAL_EXCEPTIONS(X)                                             \
  X(POAManager, AdapterInactive)                                               \
  X(POAManagerFactory, ManagerAlreadyExists)                                   \
  X(POA, AdapterAlreadyExists)                                                 \
  X(POA, AdapterNonExistent)                                                   \
  X(POA, InvalidPolicy)                                                        \
  X(POA, NoServant)                                                            \
  X(POA, ObjectAlreadyActive)                                                  \
  X(POA, ObjectNotActive)                                                      \
  X(POA, ServantAlreadyActive)                                                 \
  X(POA, ServantNotActive)                                                     \
  X(POA, WrongAdapter)                                                         \
  X(POA, WrongPolicy)                                                          \
  X(Current, NoContext)

// The row (POA, NoServant) gives an id ending in "PortableServer/POA/NoServant:2.3" and the local
// name "NoServant".
#define ZOT_PS_DEFINE_EXCEPTION(I, E)                                          \
  PortableServer::I::E::E()                                                    \
      : ZOT_Local_User_Exception_T(ZOT_PS_ID(#I "/" #E), #E) {}                \
  PortableServer::I::E::~E() = default;                                        \
  CORBA::TypeCode_ptr PortableServer::I::E::_zot_type() const {                \
    return PortableServer::I::_tc_##E;                                         \
  }
// InvalidPolicy fits the table too, as a row defines only the default constructor, the destructor
// and _zot_type.
ZOT_PS_LOCAL_EXCEPTIONS(ZOT_PS_DEFINE_EXCEPTION)

PortableServer::POA::InvalidPolicy::InvalidPolicy(CORBA::UShort i)
    : InvalidPolicy() {
  // The default constructor has already set the repository id and name. A delegating constructor
  // cannot initialize members as well, so the index is assigned in the body.
  index = i;
}
