/*
 * Feeds the service descriptors of the strategies, the POA current factory and the object adapter
 * factory to the service configuration that is current at the call.
 */
#include "zot/portable_server/POA_Initializer.h"

#include "qel/Service_Config.h"
#include "qel/Service_Gestalt.h"
#include "zot/portable_server/Object_Adapter_Factory.h"
#include "zot/portable_server/POA_Current_Factory.h"
#include "zot/portable_server/Strategy_Services.h"

int ZOT_POA_Initializer::init() {
  QEL_Service_Gestalt *const config = QEL_Service_Config::current();
  int result = 0;
// Expands to one registration for each entry of ZOT_POA_STRATEGY_SERVICES, overwriting `result`
// each time.
#define ZOT_POA_REGISTER(CLS, NAME)                                            \
  result = config->process_directive(qel_svc_desc_##CLS);
  ZOT_POA_STRATEGY_SERVICES(ZOT_POA_REGISTER)
#undef ZOT_POA_REGISTER
  result = config->process_directive(qel_svc_desc_ZOT_POA_Current_Factory);
  result = config->process_directive(qel_svc_desc_ZOT_Object_Adapter_Factory);
  return result;
}
