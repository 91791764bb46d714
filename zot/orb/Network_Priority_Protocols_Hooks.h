#ifndef ZOT_NETWORK_PRIORITY_PROTOCOLS_HOOKS_H
#define ZOT_NETWORK_PRIORITY_PROTOCOLS_HOOKS_H

// The service through which an optional component marks the network
// priority of requests and replies ("Network_Priority_Protocols_Hooks").

#include "qel/Service_Object.h"
#include "zot/types/Basic_Types.h"

class ZOT_ORB_Core;

class ZOT_Network_Priority_Protocols_Hooks : public QEL_Service_Object {
public:
  ~ZOT_Network_Priority_Protocols_Hooks() override = default;

  // Called once, when the ORB core finds the service.
  virtual void init_hooks(ZOT_ORB_Core *orb_core) = 0;
  virtual CORBA::Long get_dscp_codepoint(void *stub, const char *operation) = 0;
  virtual CORBA::Long get_dscp_codepoint(void *service_context) = 0;
};

#endif // ZOT_NETWORK_PRIORITY_PROTOCOLS_HOOKS_H
