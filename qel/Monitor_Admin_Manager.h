#ifndef QEL_MONITOR_ADMIN_MANAGER_H
#define QEL_MONITOR_ADMIN_MANAGER_H

// The monitor admin offered to the process as the service object
// "MC_ADMINMANAGER" of the service configurator; points register through
// it (Monitor_Base::add_to_registry).

#include "qel/Monitor_Admin.h"
#include "qel/Service_Object.h"
#include "qel/Static_Svc_Descriptor.h"

namespace QEL {
namespace Monitor_Control {

class Monitor_Admin_Manager : public QEL_Service_Object {
public:
  Monitor_Admin &admin() { return admin_; }

  // Processes the service's static descriptor in the calling thread's
  // current service configuration: 0, or -1.
  static int Initializer();

private:
  Monitor_Admin admin_;
};

} // namespace Monitor_Control
} // namespace QEL

// Makes a Monitor_Admin_Manager; _gobble_MC_ADMINMANAGER deletes one.
extern "C" void _gobble_MC_ADMINMANAGER(void *object);
extern "C" void *_make_MC_ADMINMANAGER(gobbler *out);
// "MC_ADMINMANAGER", a service object, deleted with its record, inactive.
QEL_STATIC_SVC_DECLARE(MC_ADMINMANAGER)

#endif
