#ifndef ZOT_REQUEST_DISPATCHER_H
#define ZOT_REQUEST_DISPATCHER_H

// The ORB core's replaceable step between the GIOP layer and the object
// adapters: a request goes to the adapter that claims its object key.
// Stateless and shared by every thread of the ORB.

#include "zot/policies/Object.h"

class ZOT_ORB_Core;
class ZOT_ServerRequest;

class ZOT_Request_Dispatcher {
public:
  virtual ~ZOT_Request_Dispatcher() = default;

  // Dispatches by the request's object key (extracted from its target
  // first when it is a profile or a reference) through the core's adapter
  // registry. A forward reference the target answers with comes back in
  // `forward_to`. CORBA::OBJECT_NOT_EXIST when no adapter claims the key
  // and the request was not forwarded.
  virtual void dispatch(ZOT_ORB_Core *orb_core, ZOT_ServerRequest &request,
                        CORBA::Object_out forward_to);
};

#endif // ZOT_REQUEST_DISPATCHER_H
