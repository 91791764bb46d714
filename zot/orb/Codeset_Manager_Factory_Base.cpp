/*
 * Supplies a placeholder code-set service and registers it through the static descriptor defined
 * at the end.
 */
#include "zot/orb/Codeset_Manager_Factory_Base.h"

#include "qel/Service_Config.h"
#include "qel/Service_Gestalt.h"

ZOT_Codeset_Manager_Factory_Base::~ZOT_Codeset_Manager_Factory_Base() = default;

ZOT_Codeset_Manager *ZOT_Codeset_Manager_Factory_Base::create() {
  return nullptr;
}

bool ZOT_Codeset_Manager_Factory_Base::is_default() const {
  // Goes together with the null manager from create(): a derived factory that makes managers must
  // override both.
  return true;
}

int ZOT_Codeset_Manager_Factory_Base::initialize() {
  QEL_Service_Gestalt *const gestalt = QEL_Service_Config::current();
  // Without a current configuration there is nowhere to register, which is reported as -1.
  return gestalt == nullptr
             ? -1
             : gestalt->process_directive(
                   qel_svc_desc_ZOT_Codeset_Manager_Factory_Base, false);
}

QEL_STATIC_SVC_DEFINE(ZOT_Codeset_Manager_Factory_Base, "ZOT_Codeset",
                      SVC_OBJ_T, DELETE_OBJECT | DELETE_SELF, 0)
QEL_FACTORY_DEFINE(ZOT_Codeset_Manager_Factory_Base)
