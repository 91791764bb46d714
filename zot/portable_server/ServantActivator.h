#ifndef ZOT_PORTABLE_SERVER_SERVANTACTIVATOR_H
#define ZOT_PORTABLE_SERVER_SERVANTACTIVATOR_H

// The application's servant manager of a retaining POA: makes a servant
// for an object on its first request and is told when the object ends.

#include "zot/portable_server/ServantManager.h"

namespace PortableServer {

class ServantActivator : public virtual ServantManager {
  ZOT_PS_LOCAL_INTERFACE(ServantActivator)
  virtual Servant incarnate(const ObjectId &oid, POA_ptr adapter) = 0;
  virtual void etherealize(const ObjectId &oid, POA_ptr adapter, Servant serv,
                           CORBA::Boolean cleanup_in_progress,
                           CORBA::Boolean remaining_activations) = 0;
};

extern CORBA::TypeCode_ptr const _tc_ServantActivator;

} // namespace PortableServer

#endif // ZOT_PORTABLE_SERVER_SERVANTACTIVATOR_H
