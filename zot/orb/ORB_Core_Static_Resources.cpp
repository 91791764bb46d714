/*
 * Keeps a record of adapter names and timeout hooks as a service inside a gestalt. instance()
 * looks in the thread's current gestalt, registers the service there if nothing is found, and
 * looks again. A record newly made outside the process's gestalt is then assigned from the
 * process's own, if there is one.
 */
#include "zot/orb/ORB_Core_Static_Resources.h"

#include "qel/Dynamic_Service_T.h"
#include "qel/Service_Config.h"

namespace {
const char *const service_name = "ZOT_ORB_Core_Static_Resources";

ZOT_ORB_Core_Static_Resources *in(QEL_Service_Gestalt *gestalt) {
  return QEL_Dynamic_Service<ZOT_ORB_Core_Static_Resources>::instance(
      gestalt, service_name, true);
}
} // namespace

ZOT_ORB_Core_Static_Resources &ZOT_ORB_Core_Static_Resources::operator=(
    const ZOT_ORB_Core_Static_Resources &other) {
  if (this == &other)
    return *this;
  // The fields are copied one by one and the base class part is left alone, so a field added to
  // the class must be added here or a copied record keeps its default.
  network_priority_protocols_hooks_name_ =
      other.network_priority_protocols_hooks_name_;
  connection_timeout_hook_ = other.connection_timeout_hook_;
  resource_factory_name_ = other.resource_factory_name_;
  dynamic_adapter_name_ = other.dynamic_adapter_name_;
  ifr_client_adapter_name_ = other.ifr_client_adapter_name_;
  typecodefactory_adapter_name_ = other.typecodefactory_adapter_name_;
  iorinterceptor_adapter_factory_name_ =
      other.iorinterceptor_adapter_factory_name_;
  valuetype_adapter_factory_name_ = other.valuetype_adapter_factory_name_;
  alt_connection_timeout_hook_ = other.alt_connection_timeout_hook_;
  return *this;
}

ZOT_ORB_Core_Static_Resources *ZOT_ORB_Core_Static_Resources::instance() {
  QEL_Service_Gestalt *const gestalt = QEL_Service_Config::current();
  ZOT_ORB_Core_Static_Resources *record = in(gestalt);
  if (record != nullptr)
    return record;
  gestalt->process_directive(qel_svc_desc_ZOT_ORB_Core_Static_Resources, false);
  // This second lookup, not the directive's result, decides whether registration worked.
  record = in(gestalt);
  QEL_Service_Gestalt *const global = QEL_Service_Config::global();
  if (record != nullptr && gestalt != global) {
    // Copied only at registration, so later changes to the process's record do not reach this one.
    const ZOT_ORB_Core_Static_Resources *const process_wide = in(global);
    if (process_wide != nullptr)
      *record = *process_wide;
  }
  return record;
}

QEL_FACTORY_DEFINE(ZOT_ORB_Core_Static_Resources)
QEL_STATIC_SVC_DEFINE(ZOT_ORB_Core_Static_Resources,
                      "ZOT_ORB_Core_Static_Resources", SVC_OBJ_T,
                      DELETE_OBJECT | DELETE_SELF, 0)
