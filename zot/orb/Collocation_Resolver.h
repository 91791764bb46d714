#ifndef ZOT_COLLOCATION_RESOLVER_H
#define ZOT_COLLOCATION_RESOLVER_H

// Tells whether an object reference is served in this process (found
// under the ORB parameters' collocation resolver name).

#include "qel/Service_Object.h"
#include "zot/types/CORBA_Fwd.h"

class ZOT_Collocation_Resolver : public QEL_Service_Object {
public:
  ~ZOT_Collocation_Resolver() override = default;

  virtual CORBA::Boolean is_collocated(CORBA::Object_ptr object) const = 0;
};

#endif // ZOT_COLLOCATION_RESOLVER_H
