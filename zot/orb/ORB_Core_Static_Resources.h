#ifndef ZOT_ORB_CORE_STATIC_RESOURCES_H
#define ZOT_ORB_CORE_STATIC_RESOURCES_H

// The names and hooks shared by the ORBs of one service gestalt: which
// services stand for the replaceable adapters, and the connection-timeout
// hooks. A gestalt other than the process's starts from the process's
// record. No lock: the setters are for start-up.

#include "qel/Service_Object.h"
#include "qel/Static_Svc_Descriptor.h"
#include "qel/String_Base.h"

class QEL_Time_Value;
class ZOT_ORB_Core;
class ZOT_Stub;

class ZOT_ORB_Core_Static_Resources : public QEL_Service_Object {
public:
  // A connection-timeout hook: sets has_timeout and timeout for a call.
  typedef void (*Timeout_Hook)(ZOT_ORB_Core *, ZOT_Stub *, bool &has_timeout,
                               QEL_Time_Value &timeout);

  ZOT_ORB_Core_Static_Resources() = default;
  ZOT_ORB_Core_Static_Resources &
  operator=(const ZOT_ORB_Core_Static_Resources &other);
  ~ZOT_ORB_Core_Static_Resources() override = default;

  // The record of the calling thread's current gestalt, registered there
  // on first use (copied from the process's when that gestalt is not the
  // process's); null when it cannot be registered.
  static ZOT_ORB_Core_Static_Resources *instance();

  QEL_String_Base<char> network_priority_protocols_hooks_name_{
      "Network_Priority_Protocols_Hooks"};
  Timeout_Hook connection_timeout_hook_ = nullptr;
  QEL_String_Base<char> resource_factory_name_{"Resource_Factory"};
  QEL_String_Base<char> dynamic_adapter_name_{"Dynamic_Adapter"};
  QEL_String_Base<char> ifr_client_adapter_name_{"IFR_Client_Adapter"};
  QEL_String_Base<char> typecodefactory_adapter_name_{
      "TypeCodeFactory_Adapter"};
  QEL_String_Base<char> iorinterceptor_adapter_factory_name_{
      "IORInterceptor_Adapter_Factory"};
  QEL_String_Base<char> valuetype_adapter_factory_name_{
      "Valuetype_Adapter_Factory"};
  Timeout_Hook alt_connection_timeout_hook_ = nullptr;
};

QEL_STATIC_SVC_DECLARE(ZOT_ORB_Core_Static_Resources)
QEL_FACTORY_DECLARE(ZOT_ORB_Core_Static_Resources)

#endif // ZOT_ORB_CORE_STATIC_RESOURCES_H
