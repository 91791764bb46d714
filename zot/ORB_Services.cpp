#include "zot/ORB_Services.h"

#include "qel/Object_Manager.h"
#include "qel/Service_Config.h"

namespace {
// The ORBs that opened their services and have not closed them; guarded
// by the static object lock.
int open_count = 0;
} // namespace

namespace ZOT {
namespace ORB {

int close_services(QEL_Intrusive_Auto_Ptr<QEL_Service_Gestalt> gestalt) {
  QEL_Static_Object_Guard guard;
  if (!guard.locked())
    return -1;
  --open_count;
  if (gestalt.get() == nullptr || gestalt.get() == QEL_Service_Config::global())
    return 0;
  return gestalt->close();
}

} // namespace ORB
} // namespace ZOT
