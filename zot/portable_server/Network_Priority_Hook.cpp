/*
 * Gives the POA library its default network priority service and registers it as the library
 * loads. A static initializer calls initialize, which hands the service descriptor to the current
 * configuration, and then starts the POA's own services. The update method resets a POA's cached
 * priority fields, and the marking method does nothing.
 */
#include "zot/portable_server/Network_Priority_Hook.h"

#include "qel/Service_Config.h"
#include "qel/Service_Gestalt.h"
#include "zot/portable_server/POA_Initializer.h"
#include "zot/portable_server/Root_POA.h"

int ZOT_Network_Priority_Hook::initialize() {
  QEL_Service_Gestalt *const config = QEL_Service_Config::current();
  if (config == nullptr)
    return -1;
  return config->process_directive(qel_svc_desc_ZOT_Network_Priority_Hook);
}

void ZOT_Network_Priority_Hook::update_network_priority(ZOT_Root_POA &poa,
                                                        ZOT_POA_Policy_Set &) {
  ZOT::Portable_Server::Cached_Policies &cached = poa.cached_policies();
  cached.network_priority_model(
      ZOT::Portable_Server::Cached_Policies::NO_NETWORK_PRIORITY);
  cached.request_dscp(0);
  cached.reply_dscp(0);
}

void ZOT_Network_Priority_Hook::set_dscp_codepoint(ZOT_ServerRequest &,
                                                   ZOT_Root_POA &) {}

QEL_STATIC_SVC_DEFINE(ZOT_Network_Priority_Hook, "ZOT_Network_Priority_Hook",
                      SVC_OBJ_T, DELETE_OBJECT | DELETE_SELF, 0)
QEL_FACTORY_DEFINE(ZOT_Network_Priority_Hook)

namespace {
// Loading the library registers the hook and the POA's services.
const int ZOT_Requires_Network_Priority_Hook = [] {
  (void)ZOT_Network_Priority_Hook::initialize();
  // Runs whatever initialize returned: a hook that failed to register does not keep the POA
  // services from starting.
  return ZOT_POA_Initializer::init();
}();
} // namespace
