/*
 * Fills a parts record with the callables and values that tie a connection's messaging to an ORB
 * core. The two request handlers are set first because they work without a core; everything else
 * is taken from it. Allocators and size settings are fetched once, while the callables go back to
 * the core on each call.
 */
#include "zot/server/Messaging_Parts.h"

#include "zot/giop/ZIOP_Adapter.h"
#include "zot/orb/ORB_Core.h"
#include "zot/orb/Service_Context_Registry.h"
#include "zot/requests/ServerRequest.h"
#include "zot/server/Request_Processor.h"
#include "zot/transport/LF_Strategy.h"
#include "zot/transport/Transport.h"

namespace {

// Leaving the leader/follower group lets another thread lead while this
// one runs the servant.
void set_upcall_thread(ZOT_ORB_Core *core) {
  ZOT_LF_Strategy *const lf_strategy = core->lf_strategy();
  ZOT_Leader_Follower *const lf = core->leader_follower();
  // With either one missing, the call does nothing.
  if (lf_strategy != nullptr && lf != nullptr)
    lf_strategy->set_upcall_thread(*lf);
}

} // namespace

namespace ZOT {

ZOT_GIOP_Parts messaging_parts_of(ZOT_ORB_Core *core) {
  ZOT_GIOP_Parts parts;
  // Also without a core: a request then finds no object.
  const ZOT_Request_Processor processor(core);
  // The closure keeps its own copy of the processor, so it outlives this function's local.
  // Arguments are passed on as lvalues, which can bind to the processor's reference parameters.
  parts.process_request = [processor](auto &&...args) {
    return processor.process_request(args...);
  };
  parts.process_locate_request = [processor](auto &&...args) {
    return processor.process_locate_request(args...);
  };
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
  // Needs a request with a transport, which is dereferenced here.
  parts.process_service_contexts = [core](ZOT_ServerRequest &request) {
    core->service_context_registry().process_service_contexts(
        request.request_service_info(), *request.transport(), &request);
  };
  parts.set_upcall_thread = [core] { set_upcall_thread(core); };
  return parts;
}

} // namespace ZOT
