#ifndef ZOT_DEFAULT_STUB_FACTORY_H
#define ZOT_DEFAULT_STUB_FACTORY_H

// The built-in stub factory ("Default_Stub_Factory").

#include "qel/Static_Svc_Descriptor.h"
#include "zot/orb/Stub_Factory.h"

class ZOT_Default_Stub_Factory : public ZOT_Stub_Factory {
public:
  // A new ZOT_Stub; CORBA::NO_MEMORY (COMPLETED_MAYBE) when memory runs
  // out.
  ZOT_Stub *create_stub(const char *repository_id, const ZOT_MProfile &profiles,
                        ZOT_ORB_Core *orb_core) override;
};

QEL_STATIC_SVC_DECLARE(ZOT_Default_Stub_Factory)
QEL_FACTORY_DECLARE(ZOT_Default_Stub_Factory)

#endif // ZOT_DEFAULT_STUB_FACTORY_H
