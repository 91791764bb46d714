#ifndef ZOT_ORB_SERVICE_LOADING_H
#define ZOT_ORB_SERVICE_LOADING_H

// Finding an optional service of a configuration, loading it through its
// directive when it is missing. Callers asking at once for the same
// service of one configuration load it once: the first processes the
// directive and the others wait for it, since a second processing would
// replace, and delete, the service the first has just found. No lock is
// held while the directive runs: a service's start-up may itself start
// ORBs, register ORB initializers or load services. Asked for again on
// the thread that is loading it (by its own start-up), the service is
// not there yet: null.

#include "qel/Service_Object.h"

class QEL_Service_Gestalt;

namespace ZOT {

// The service `name` of `gestalt` (or, unless `no_global`, of the
// process's configuration), else the one `directive` loads into
// `gestalt`; null when there is none.
QEL_Service_Object *load_service(QEL_Service_Gestalt *gestalt, const char *name,
                                 const char *directive, bool no_global = false);

// The same, as a T (null when the service is not one).
template <class T>
T *load_service(QEL_Service_Gestalt *gestalt, const char *name,
                const char *directive, bool no_global = false) {
  return dynamic_cast<T *>(load_service(gestalt, name, directive, no_global));
}

} // namespace ZOT

#endif // ZOT_ORB_SERVICE_LOADING_H
