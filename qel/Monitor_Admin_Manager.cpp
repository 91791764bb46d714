/*
 * Offers the admin manager as a static service: a factory that hands out its matching deleter, a
 * descriptor, and an initializer that passes the descriptor to the current configuration, or
 * returns -1 without one.
 */
#include "qel/Monitor_Admin_Manager.h"

#include "qel/Service_Config.h"
#include "qel/Service_Gestalt.h"

using QEL::Monitor_Control::Monitor_Admin_Manager;

extern "C" void _gobble_MC_ADMINMANAGER(void *object) {
  delete static_cast<QEL_Service_Object *>(object);
}

extern "C" void *_make_MC_ADMINMANAGER(gobbler *out) {
  if (out != nullptr)
    *out = _gobble_MC_ADMINMANAGER;
  // Converted to the base before it becomes void *, because the deleter casts back to that type.
  QEL_Service_Object *object = new Monitor_Admin_Manager;
  return object;
}

QEL_STATIC_SVC_DEFINE(MC_ADMINMANAGER, "MC_ADMINMANAGER", SVC_OBJ_T,
                      DELETE_OBJECT | DELETE_SELF, 0)

namespace QEL {
namespace Monitor_Control {

int Monitor_Admin_Manager::Initializer() {
  QEL_Service_Gestalt *gestalt = QEL_Service_Config::current();
  return gestalt == nullptr
             ? -1
             : gestalt->process_directive(qel_svc_desc_MC_ADMINMANAGER);
}

} // namespace Monitor_Control
} // namespace QEL
