#ifndef ZOT_SERVICES_ACTIVATE_H
#define ZOT_SERVICES_ACTIVATE_H

// How the core reaches a fault-tolerance client library
// ("FT_ClientService_Activate").

#include "qel/Service_Object.h"

class ZOT_ORB_Core;
class ZOT_Service_Callbacks;

class ZOT_Services_Activate : public QEL_Service_Object {
public:
  ~ZOT_Services_Activate() override = default;

  // New callbacks for `orb_core`, owned by the caller.
  virtual ZOT_Service_Callbacks *activate_callbacks(ZOT_ORB_Core *orb_core) = 0;
};

#endif // ZOT_SERVICES_ACTIVATE_H
