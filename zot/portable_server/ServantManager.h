#ifndef ZOT_PORTABLE_SERVER_SERVANTMANAGER_H
#define ZOT_PORTABLE_SERVER_SERVANTMANAGER_H

// The common base of the application's servant activators and locators.

#include "zot/portable_server/PortableServer_Fwd.h"

namespace PortableServer {

class ServantManager : public virtual CORBA::Object {
  ZOT_PS_LOCAL_INTERFACE(ServantManager)
};

extern CORBA::TypeCode_ptr const _tc_ServantManager;

} // namespace PortableServer

#endif // ZOT_PORTABLE_SERVER_SERVANTMANAGER_H
