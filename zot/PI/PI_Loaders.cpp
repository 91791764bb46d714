/*
 * Creates the PICurrent and the policy factory registry on demand, reporting a missing ORB core or
 * a failed allocation by null and errno. The descriptors near the end describe both loaders as
 * services. A constant initialised at load registers the policy factory loader, while the
 * PICurrent loader waits for a directive such as the one in ZOT_PI_Init.
 */
#include "zot/PI/PI_Loaders.h"

#include <cerrno>
#include <new>

#include "qel/Service_Config.h"
#include "qel/Service_Gestalt.h"
#include "zot/orb/ORB.h"
#include "zot/PI/PICurrent.h"
#include "zot/PI/PolicyFactory_Registry.h"

CORBA::Object_ptr ZOT_PICurrent_Loader::create_object(CORBA::ORB_ptr orb, int,
                                                      char *[]) {
  // A null ORB and an ORB without a core take the same path to EINVAL.
  ZOT_ORB_Core *const core = orb == nullptr ? nullptr : orb->orb_core();
  if (core == nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  ZOT::PICurrent *const current = new (std::nothrow) ZOT::PICurrent(*core);
  if (current == nullptr)
    errno = ENOMEM;
  return current;
}

ZOT::PolicyFactory_Registry_Adapter *ZOT_PolicyFactory_Loader::create() {
  ZOT::PolicyFactory_Registry_Adapter *const registry =
      new (std::nothrow) ZOT_PolicyFactory_Registry;
  if (registry == nullptr)
    errno = ENOMEM;
  return registry;
}

int ZOT_PolicyFactory_Loader::Initializer() {
  // This also runs during static initialisation, so a missing configuration is answered with -1
  // and not dereferenced.
  QEL_Service_Gestalt *const gestalt = QEL_Service_Config::current();
  return gestalt == nullptr ? -1
                            : gestalt->process_directive(
                                  qel_svc_desc_ZOT_PolicyFactory_Loader, false);
}

QEL_FACTORY_DEFINE(ZOT_PICurrent_Loader)
QEL_STATIC_SVC_DEFINE(ZOT_PICurrent_Loader, "PICurrent_Loader", SVC_OBJ_T,
                      DELETE_OBJECT | DELETE_SELF, 0)
QEL_FACTORY_DEFINE(ZOT_PolicyFactory_Loader)
QEL_STATIC_SVC_DEFINE(ZOT_PolicyFactory_Loader, "PolicyFactory_Loader",
                      SVC_OBJ_T, DELETE_OBJECT | DELETE_SELF, 0)

// Loading the library makes "PolicyFactory_Loader" (and the codec
// factory's loader) available in the configuration current then.
namespace {
// Keep this below the descriptor definitions: objects of one source file are initialised in order
// of definition, so the descriptor is ready when the call passes it on.
const int ZOT_Requires_PolicyFactory_Initializer =
    ZOT_PolicyFactory_Loader::Initializer();
} // namespace
