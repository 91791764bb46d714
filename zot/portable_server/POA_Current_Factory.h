#ifndef ZOT_PORTABLE_SERVER_POA_CURRENT_FACTORY_H
#define ZOT_PORTABLE_SERVER_POA_CURRENT_FACTORY_H

// The service through which the ORB core, which never links this library,
// obtains the "POACurrent" object ("ZOT_POA_Current_Factory").

#include "qel/Service_Object.h"
#include "qel/Static_Svc_Descriptor.h"
#include "zot/orb/Object_Loader.h"

class ZOT_POA_Current_Factory : public ZOT_Object_Loader {
public:
  // A new POA current (the arguments are not used); null with errno
  // ENOMEM when it cannot be allocated.
  CORBA::Object_ptr create_object(CORBA::ORB_ptr orb, int argc,
                                  char *argv[]) override;
};

QEL_STATIC_SVC_DECLARE(ZOT_POA_Current_Factory)
QEL_FACTORY_DECLARE(ZOT_POA_Current_Factory)

#endif // ZOT_PORTABLE_SERVER_POA_CURRENT_FACTORY_H
