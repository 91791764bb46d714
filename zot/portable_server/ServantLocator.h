#ifndef ZOT_PORTABLE_SERVER_SERVANTLOCATOR_H
#define ZOT_PORTABLE_SERVER_SERVANTLOCATOR_H

// The application's servant manager of a non-retaining POA: finds a
// servant before each request and is told after it.

#include "zot/portable_server/ServantManager.h"

namespace PortableServer {

class ServantLocator : public virtual ServantManager {
  ZOT_PS_LOCAL_INTERFACE(ServantLocator)
  // Opaque to the adapter: handed out by preinvoke, given back unchanged.
  typedef void *Cookie;
  typedef Cookie &Cookie_out;

  virtual Servant preinvoke(const ObjectId &oid, POA_ptr adapter,
                            const char *operation, Cookie_out the_cookie) = 0;
  virtual void postinvoke(const ObjectId &oid, POA_ptr adapter,
                          const char *operation, Cookie the_cookie,
                          Servant the_servant) = 0;
};

extern CORBA::TypeCode_ptr const _tc_ServantLocator;

} // namespace PortableServer

#endif // ZOT_PORTABLE_SERVER_SERVANTLOCATOR_H
