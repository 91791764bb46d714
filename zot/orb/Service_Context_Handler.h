#ifndef ZOT_SERVICE_CONTEXT_HANDLER_H
#define ZOT_SERVICE_CONTEXT_HANDLER_H

// What an ORB service plugs into the service-context registry: it handles
// the contexts of its id that arrive, and adds its own context to
// requests that go out. Made on the heap, bound once, then owned by the
// registry.

#include "zot/standard/IOP.h"

class ZOT_OutputCDR;
class ZOT_Operation_Details;
class ZOT_ServerRequest;
class ZOT_Stub;
class ZOT_Target_Specification;
class ZOT_Transport;

class ZOT_Service_Context_Handler {
public:
  // One received context; `request` is null when it came with a reply.
  // The result becomes the registry's.
  virtual int process_service_context(ZOT_Transport &transport,
                                      const IOP::ServiceContext &context,
                                      ZOT_ServerRequest *request) = 0;
  // Adds this handler's context to an outgoing request (it may write into
  // `cdr`, the request being built). 0, or -1 on failure.
  virtual int generate_service_context(ZOT_Stub *stub, ZOT_Transport &transport,
                                       ZOT_Operation_Details &details,
                                       ZOT_Target_Specification &spec,
                                       ZOT_OutputCDR &cdr) = 0;
  virtual ~ZOT_Service_Context_Handler() = default;
};

#endif // ZOT_SERVICE_CONTEXT_HANDLER_H
