#ifndef ZOT_STUB_FACTORY_H
#define ZOT_STUB_FACTORY_H

// Makes the client-side stub of an object reference (found under the
// ORB parameters' stub factory name).

#include "qel/Service_Object.h"
#include "zot/types/CORBA_Fwd.h"

class ZOT_MProfile;

class ZOT_Stub_Factory : public QEL_Service_Object {
public:
  ~ZOT_Stub_Factory() override = default;

  // A new stub, owned by the caller.
  virtual ZOT_Stub *create_stub(const char *repository_id,
                                const ZOT_MProfile &profiles,
                                ZOT_ORB_Core *orb_core) = 0;
};

#endif // ZOT_STUB_FACTORY_H
