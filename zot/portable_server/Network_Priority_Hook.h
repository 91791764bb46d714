#ifndef ZOT_PORTABLE_SERVER_NETWORK_PRIORITY_HOOK_H
#define ZOT_PORTABLE_SERVER_NETWORK_PRIORITY_HOOK_H

// The service that sets a POA's network priority fields and marks its
// replies ("ZOT_Network_Priority_Hook"). This one keeps the initial values
// and marks nothing; a configuration may register another.

#include "qel/Service_Object.h"
#include "qel/Static_Svc_Descriptor.h"

class ZOT_POA_Policy_Set;
class ZOT_Root_POA;
class ZOT_ServerRequest;

class ZOT_Network_Priority_Hook : public QEL_Service_Object {
public:
  // Registers the service in the current configuration (not replacing one
  // there); the result of the registration.
  static int initialize();

  // No network priority, request and reply code points 0: the values the
  // POA's cached policies start with. The policies are not read.
  virtual void update_network_priority(ZOT_Root_POA &poa,
                                       ZOT_POA_Policy_Set &policies);
  // Called before each remote request is dispatched; marks nothing.
  virtual void set_dscp_codepoint(ZOT_ServerRequest &request,
                                  ZOT_Root_POA &poa);
};

QEL_STATIC_SVC_DECLARE(ZOT_Network_Priority_Hook)
QEL_FACTORY_DECLARE(ZOT_Network_Priority_Hook)

#endif // ZOT_PORTABLE_SERVER_NETWORK_PRIORITY_HOOK_H
