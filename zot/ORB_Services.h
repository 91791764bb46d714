#ifndef ZOT_ORB_SERVICES_H
#define ZOT_ORB_SERVICES_H

// The service configuration of the process and of each ORB: what an ORB
// opens when it is made and closes when its core goes.
//
// Built so far: closing an ORB's services (the opening arrives with ORB
// initialisation).

#include "qel/Intrusive_Auto_Ptr.h"
#include "qel/Service_Gestalt.h"

namespace ZOT {
namespace ORB {

// One ORB fewer uses its services: closes `gestalt` unless it is the
// process's (0 then). -1 when the static object lock cannot be taken.
int close_services(QEL_Intrusive_Auto_Ptr<QEL_Service_Gestalt> gestalt);

} // namespace ORB
} // namespace ZOT

#endif // ZOT_ORB_SERVICES_H
