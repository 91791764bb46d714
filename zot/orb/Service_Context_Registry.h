#ifndef ZOT_SERVICE_CONTEXT_REGISTRY_H
#define ZOT_SERVICE_CONTEXT_REGISTRY_H

// The handlers of service contexts of one ORB, by context id, in the order
// they were bound. Filled while the ORB initialises, before requests flow,
// and only read afterwards: it takes no lock.

#include <utility>
#include <vector>

#include "zot/standard/IOP.h"

class ZOT_Operation_Details;
class ZOT_OutputCDR;
class ZOT_ServerRequest;
class ZOT_Service_Context_Handler;
class ZOT_Stub;
class ZOT_Target_Specification;
class ZOT_Transport;

class ZOT_Service_Context_Registry {
public:
  ZOT_Service_Context_Registry() = default;
  // Destroys every bound handler.
  ~ZOT_Service_Context_Registry();

  ZOT_Service_Context_Registry(const ZOT_Service_Context_Registry &) = delete;
  ZOT_Service_Context_Registry &
  operator=(const ZOT_Service_Context_Registry &) = delete;

  // 0: bound, the registry owns `handler`. 1: the id is bound already;
  // nothing changed and the handler stays with the caller.
  int bind(IOP::ServiceId id, ZOT_Service_Context_Handler *handler);

  // The handler of `id`; an id not bound gets an entry without a handler
  // (and a later bind of it is refused), and the result is null.
  ZOT_Service_Context_Handler *operator[](IOP::ServiceId id);

  // Hands the first received context that has a handler to it and
  // returns its result; later contexts are not looked at. 0 when none has
  // one (or the list is empty).
  int process_service_contexts(IOP::ServiceContextList &contexts,
                               ZOT_Transport &transport,
                               ZOT_ServerRequest *request);

  // Asks every handler, in the order of binding, to add its context; -1
  // when any failed (all are asked), else 0.
  int generate_service_context(ZOT_Stub *stub, ZOT_Transport &transport,
                               ZOT_Operation_Details &details,
                               ZOT_Target_Specification &spec,
                               ZOT_OutputCDR &cdr);

  size_t size() const { return table_.size(); }

private:
  std::vector<std::pair<IOP::ServiceId, ZOT_Service_Context_Handler *>> table_;
};

#endif // ZOT_SERVICE_CONTEXT_REGISTRY_H
