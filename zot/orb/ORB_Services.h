#ifndef ZOT_ORB_SERVICES_H
#define ZOT_ORB_SERVICES_H

// The service configuration of the process and of each ORB: the
// process-wide services the first ORB sets up (the default factories and
// parsers, "./svc.conf", "-ORBSvcConf" files and directives), what each
// ORB opens when it is made, and what it closes when its core goes.

#include "qel/Intrusive_Auto_Ptr.h"
#include "qel/Service_Gestalt.h"

namespace ZOT {
namespace ORB {

// Sets up the process-wide services on the first call; every later call
// waits until that set-up ended. Works on a copy of the arguments (the
// vector is left alone). 0, -1 when the set-up failed (then on every
// call), or, for the first call, the number of its directives (from
// "./svc.conf", "-ORBSvcConf" files and "-ORBSvcConfDirective") and of its
// service options (a file that does not open, a missing value) that
// failed: the set-up is complete all the same, and later calls get 0.
int open_global_services(int argc, char **argv);

// Opens the services of one new ORB in `gestalt`, taking the service
// options out of the vector; waits for the process-wide set-up first. 0
// (a missing default "./svc.conf" included), -1 on failure (a service
// option refused among them), or the number of directives of the ORB's
// own gestalt that failed.
int open_services(QEL_Intrusive_Auto_Ptr<QEL_Service_Gestalt> gestalt,
                  int &argc, char **argv);

// One ORB fewer uses its services: closes `gestalt` unless it is the
// process's (0 then).
int close_services(QEL_Intrusive_Auto_Ptr<QEL_Service_Gestalt> gestalt);

// Directives for the three default factories, applied once the
// process-wide services are open; effective only before the first ORB.
// The strings are kept, not copied.
void default_svc_conf_entries(const char *rf_args, const char *ssf_args,
                              const char *csf_args);

} // namespace ORB
} // namespace ZOT

#endif // ZOT_ORB_SERVICES_H
