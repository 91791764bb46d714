/*
 * Connects a persistent POA to the implementation repository client, looked up by name at each use
 * rather than cached. strategy_init must run first, as it sets the POA and the use-IMR flag that
 * the other methods read.
 */
#include "zot/portable_server/LifespanStrategyPersistent.h"

#include "qel/Dynamic_Service_T.h"
#include "qel/Service_Config.h"
#include "qel/Service_Gestalt.h"
#include "zot/orb/ORB_Core.h"
#include "zot/portable_server/ImR_Client_Adapter.h"
#include "zot/portable_server/POA_Manager.h"
#include "zot/portable_server/Root_POA.h"
#include "zot/types/Debug.h"
#include "zot/types/SystemException.h"

namespace ZOT {
namespace Portable_Server {

void LifespanStrategyPersistent::strategy_init(ZOT_Root_POA *poa) {
  LifespanStrategy::strategy_init(poa);
  use_imr_ = poa->orb_core().use_implrepo() != 0;
}

ImR_Client_Adapter *LifespanStrategyPersistent::adapter() const {
  return QEL_Dynamic_Service<ImR_Client_Adapter>::instance(
      ZOT_Root_POA::imr_client_adapter_name());
}

void LifespanStrategyPersistent::notify_startup() {
  if (!use_imr_)
    return;
  ImR_Client_Adapter *imr = adapter();
  if (imr == nullptr) {
    // The directive's own result is not looked at: the second lookup decides whether loading
    // worked, and a null there ends in INTERNAL.
    QEL_Service_Config::current()->process_directive(
        "dynamic ImR_Client_Adapter Service_Object * "
        "ZOT_ImR_Client:_make_ImR_Client_Adapter_Impl() \"\"");
    imr = adapter();
  }
  if (imr == nullptr) {
    ZOTLIB_LOG(LM_ERROR, "(%P|%t) ERROR: No ImR_Client library available but "
                         "use IMR has been specified.\n");
    throw CORBA::INTERNAL();
  }
  imr->notify_startup(poa_);
}

// The presence of the adapter decides here, not use_imr_; when none is loaded, nothing is told.
void LifespanStrategyPersistent::notify_shutdown() {
  if (ImR_Client_Adapter *imr = adapter())
    imr->notify_shutdown(poa_);
}

void LifespanStrategyPersistent::check_state() {
  poa_->zot_poa_manager().check_state();
}

CORBA::Object_ptr
LifespanStrategyPersistent::imr_key_to_object(const ZOT::ObjectKey &key,
                                              const char *type_id) const {
  // Nil stands both for use-IMR being off and for an adapter that is not loaded; this path does
  // not try to load one.
  if (!use_imr_)
    return nullptr;
  ImR_Client_Adapter *imr = adapter();
  return imr == nullptr ? nullptr : imr->imr_key_to_object(poa_, key, type_id);
}

} // namespace Portable_Server
} // namespace ZOT
