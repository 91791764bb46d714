#ifndef ZOT_ORB_CORE_H
#define ZOT_ORB_CORE_H

// The object behind every ORB: it owns the ORB's per-ORB resources and
// finds its collaborators by service name in its own service gestalt.
//
// Only what the basic types rely on exists so far: the ORB id, the gestalt
// and the resource factory slot.

#include "qel/Intrusive_Auto_Ptr.h"
#include "qel/Service_Gestalt.h"

class ZOT_Resource_Factory;

class ZOT_ORB_Core {
public:
  // Keeps a copy of `orbid` ("" for null) and one counted reference to
  // `gestalt`, in which every service lookup of the core is made.
  ZOT_ORB_Core(const char *orbid,
               QEL_Intrusive_Auto_Ptr<QEL_Service_Gestalt> gestalt);
  ~ZOT_ORB_Core();

  ZOT_ORB_Core(const ZOT_ORB_Core &) = delete;
  ZOT_ORB_Core &operator=(const ZOT_ORB_Core &) = delete;

  const char *orbid() const { return orbid_; }
  QEL_Service_Gestalt *configuration() const { return config_.get(); }

  // The resource factory service, looked up once and cached; null while
  // none is registered. The lookup by name arrives with the service
  // configurator's typed lookup: until then no factory is found.
  ZOT_Resource_Factory *resource_factory() { return resource_factory_; }

private:
  char *orbid_;
  ZOT_Resource_Factory *resource_factory_ = nullptr;
  QEL_Intrusive_Auto_Ptr<QEL_Service_Gestalt> config_;
};

#endif // ZOT_ORB_CORE_H
