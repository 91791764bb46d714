#ifndef ZOT_CODESET_MANAGER_FACTORY_BASE_H
#define ZOT_CODESET_MANAGER_FACTORY_BASE_H

// The "ZOT_Codeset" service as libZOT registers it: a stand-in that makes
// no code-set manager and says it is the default, so that the process-wide
// start-up loads the real code-set library.

#include "qel/Service_Object.h"
#include "qel/Static_Svc_Descriptor.h"

class ZOT_Codeset_Manager;

class ZOT_Codeset_Manager_Factory_Base : public QEL_Service_Object {
public:
  ~ZOT_Codeset_Manager_Factory_Base() override;

  // A new manager owned by the caller; the base makes none.
  virtual ZOT_Codeset_Manager *create();
  // True for the base, false for a real factory.
  virtual bool is_default() const;

  // Registers the base's static service in the current configuration,
  // without replacing one already there; the result of that.
  static int initialize();
};

QEL_STATIC_SVC_DECLARE(ZOT_Codeset_Manager_Factory_Base)
QEL_FACTORY_DECLARE(ZOT_Codeset_Manager_Factory_Base)

#endif // ZOT_CODESET_MANAGER_FACTORY_BASE_H
