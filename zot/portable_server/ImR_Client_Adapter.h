#ifndef ZOT_PORTABLE_SERVER_IMR_CLIENT_ADAPTER_H
#define ZOT_PORTABLE_SERVER_IMR_CLIENT_ADAPTER_H

// What a persistent POA asks of an implementation repository client, a
// service loaded on demand from its own library.

#include "qel/Service_Object.h"
#include "zot/types/CORBA_Fwd.h"

class ZOT_Root_POA;

namespace ZOT {
class ObjectKey;
namespace Portable_Server {

class ImR_Client_Adapter : public QEL_Service_Object {
public:
  virtual void notify_startup(ZOT_Root_POA *poa) = 0;
  virtual void notify_shutdown(ZOT_Root_POA *poa) = 0;
  // A reference through the repository, or nil.
  virtual CORBA::Object_ptr imr_key_to_object(ZOT_Root_POA *poa,
                                              const ZOT::ObjectKey &key,
                                              const char *type_id) = 0;
};

} // namespace Portable_Server
} // namespace ZOT

#endif // ZOT_PORTABLE_SERVER_IMR_CLIENT_ADAPTER_H
