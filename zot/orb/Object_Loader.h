#ifndef ZOT_OBJECT_LOADER_H
#define ZOT_OBJECT_LOADER_H

// A service that makes an object reference from arguments (the "DLL:"
// parser and the core's initial-reference loaders use it).

#include "qel/Service_Object.h"
#include "zot/types/CORBA_Fwd.h"

namespace CORBA {
class ORB;
typedef ORB *ORB_ptr;
} // namespace CORBA

class ZOT_Object_Loader : public QEL_Service_Object {
public:
  ~ZOT_Object_Loader() override = default;

  // A new reference, owned by the caller.
  virtual CORBA::Object_ptr create_object(CORBA::ORB_ptr orb, int argc,
                                          char *argv[]) = 0;
};

#endif // ZOT_OBJECT_LOADER_H
