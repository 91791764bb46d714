#ifndef ZOT_PORTABLE_SERVER_ACCEPTOR_FILTER_FACTORY_H
#define ZOT_PORTABLE_SERVER_ACCEPTOR_FILTER_FACTORY_H

// The service a POA asks for the filter of each new reference
// ("ZOT_Acceptor_Filter_Factory"); a configuration may register another
// under that name.

#include "qel/Service_Object.h"
#include "qel/Static_Svc_Descriptor.h"

class ZOT_Acceptor_Filter;
class ZOT_POA_Manager;

class ZOT_Acceptor_Filter_Factory : public QEL_Service_Object {
public:
  // Registers the service in the current configuration (not replacing one
  // there); the result of the registration.
  static int initialize();

  // A new default filter for the caller to delete (the manager is not
  // used); null with errno ENOMEM.
  virtual ZOT_Acceptor_Filter *create_object(ZOT_POA_Manager &manager);
};

QEL_STATIC_SVC_DECLARE(ZOT_Acceptor_Filter_Factory)
QEL_FACTORY_DECLARE(ZOT_Acceptor_Filter_Factory)

#endif // ZOT_PORTABLE_SERVER_ACCEPTOR_FILTER_FACTORY_H
