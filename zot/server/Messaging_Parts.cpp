#include "zot/server/Messaging_Parts.h"

#include "zot/giop/ZIOP_Adapter.h"
#include "zot/orb/Codeset_Manager.h"
#include "zot/orb/ORB_Core.h"
#include "zot/orb/Service_Context_Registry.h"
#include "zot/requests/ServerRequest.h"
#include "zot/server/Request_Dispatcher.h"
#include "zot/transport/LF_Strategy.h"
#include "zot/transport/Transport.h"
#include "zot/types/SystemException.h"

namespace {

// Leaving the leader/follower group lets another thread lead while this
// one runs the servant.
void set_upcall_thread(ZOT_ORB_Core *core) {
  ZOT_LF_Strategy *const lf_strategy = core->lf_strategy();
  ZOT_Leader_Follower *const lf = core->leader_follower();
  if (lf_strategy != nullptr && lf != nullptr)
    lf_strategy->set_upcall_thread(*lf);
}

// The request's code-set context to the ORB's code-set manager;
// negotiation is switched off when the ORB has none.
void negotiate_codesets(ZOT_ORB_Core *core, ZOT_ServerRequest &request) {
  if (!core->orb_params()->negotiate_codesets())
    return;
  ZOT_Codeset_Manager *const manager = core->codeset_manager();
  if (manager == nullptr) {
    core->orb_params()->negotiate_codesets(false); // nothing to ask
    return;
  }
  manager->read_codeset_context(request);
  // The context may have chosen the connection's code sets just now.
  if (request.transport() != nullptr)
    request.transport()->assign_translators(request.incoming(),
                                            request.outgoing());
}

// A whole received request, up to the ORB's request dispatcher (looked up
// per request: it may be replaced while the ORB runs).
void dispatch(ZOT_ORB_Core *core, ZOT_ServerRequest &request,
              CORBA::Object_ptr &forward_to) {
  ZOT_Request_Dispatcher *const dispatcher = core->request_dispatcher();
  if (dispatcher == nullptr)
    throw CORBA::OBJECT_NOT_EXIST(0, CORBA::COMPLETED_NO);
  dispatcher->dispatch(core, request, forward_to);
}

} // namespace

namespace ZOT {

ZOT_GIOP_Parts messaging_parts_of(ZOT_ORB_Core *core) {
  ZOT_GIOP_Parts parts;
  if (core == nullptr)
    return parts;
  parts.buffer_allocator = core->output_cdr_buffer_allocator();
  parts.dblock_allocator = core->output_cdr_dblock_allocator();
  parts.msgblock_allocator = core->output_cdr_msgblock_allocator();
  parts.cdr_tradeoff = static_cast<size_t>(core->orb_params()->cdr_tradeoff());
  parts.max_incoming_message_size =
      core->orb_params()->max_incoming_message_size();
  parts.make_fragmentation_strategy = [core](ZOT_Transport *transport) {
    return core->fragmentation_strategy(transport);
  };
  parts.compression = [core] { return core->ziop_adapter_i(); };
  parts.process_service_contexts = [core](ZOT_ServerRequest &request) {
    core->service_context_registry().process_service_contexts(
        request.request_service_info(), *request.transport(), &request);
  };
  parts.set_upcall_thread = [core] { set_upcall_thread(core); };
  parts.negotiate_codesets = [core](ZOT_ServerRequest &request) {
    negotiate_codesets(core, request);
  };
  parts.dispatch = [core](ZOT_ServerRequest &request,
                          CORBA::Object_ptr &forward_to) {
    dispatch(core, request, forward_to);
  };
  return parts;
}

} // namespace ZOT
