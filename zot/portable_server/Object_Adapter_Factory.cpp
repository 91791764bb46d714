#include "zot/portable_server/Object_Adapter_Factory.h"

#include <cerrno>
#include <memory>
#include <new>

#include "qel/Service_Config.h"
#include "qel/Static_Svc_Descriptor.h"
#include "zot/orb/ORB_Core.h"
#include "zot/orb/Server_Strategy_Factory.h"
#include "zot/portable_server/Object_Adapter.h"
#include "zot/portable_server/POA_Initializer.h"

ZOT_Adapter *ZOT_Object_Adapter_Factory::create(ZOT_ORB_Core *orb_core) {
  {
    // The POA's services belong in the ORB's own configuration, which its
    // POAs search; it may not be the one current when the library loaded.
    QEL_Service_Config_Guard use_orb_services(orb_core->configuration());
    ZOT_POA_Initializer::init();
  }
  // The maps' sizes and kinds come from the server strategies: a core made
  // without them gets no adapter (and so no root POA), never a crash.
  ZOT_Server_Strategy_Factory *const server = orb_core->server_factory();
  if (server == nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  const ZOT_Server_Strategy_Factory::Active_Object_Map_Creation_Parameters
      &params = server->active_object_map_creation_parameters();
  std::unique_ptr<ZOT_Object_Adapter> adapter(
      new (std::nothrow) ZOT_Object_Adapter(params, *orb_core));
  // An adapter without maps could serve no POA.
  if (adapter == nullptr || !adapter->has_maps()) {
    errno = ENOMEM;
    return nullptr;
  }
  return adapter.release();
}

QEL_STATIC_SVC_DEFINE(ZOT_Object_Adapter_Factory, "ZOT_Object_Adapter_Factory",
                      SVC_OBJ_T, DELETE_OBJECT | DELETE_SELF, 0)
QEL_FACTORY_DEFINE(ZOT_Object_Adapter_Factory)
