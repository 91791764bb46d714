#ifndef ZOT_GIOP_PARTS_H
#define ZOT_GIOP_PARTS_H

// What a connection's messaging object takes from its ORB, handed in by the
// side that makes the connection: the ORB core and the server side's
// processing of a received request sit above GIOP, which so never asks
// them itself. Everything may be absent: the messaging object then uses
// the defaults of a stream of its own.

#include <cstddef>
#include <functional>

#include "qel/OutputCDR.h"

class QEL_Allocator;
class ZOT_GIOP_Fragmentation_Strategy;
class ZOT_GIOP_Message_Base;
class ZOT_GIOP_Message_Generator_Parser;
class ZOT_InputCDR;
class ZOT_OutputCDR;
class ZOT_ServerRequest;
class ZOT_Transport;
class ZOT_ZIOP_Adapter;

struct ZOT_GIOP_Parts {
  // The output streams' allocators (buffers, data blocks, message blocks)
  // and memcpy trade-off.
  QEL_Allocator *buffer_allocator = nullptr;
  QEL_Allocator *dblock_allocator = nullptr;
  QEL_Allocator *msgblock_allocator = nullptr;
  size_t cdr_tradeoff = QEL_DEFAULT_CDR_MEMCPY_TRADEOFF;
  // No received message may be longer (the ORB's default: 64 MiB).
  size_t max_incoming_message_size = size_t{64} << 20;
  // The fragmentation strategy for the connection, owned by the messaging
  // object.
  std::function<ZOT_GIOP_Fragmentation_Strategy *(ZOT_Transport *)>
      make_fragmentation_strategy;
  // The compression library's adapter once loaded, else null; asked per
  // message, as the library may be loaded after the connection is made.
  std::function<ZOT_ZIOP_Adapter *()> compression;
  // The service contexts of a request whose header was just read, to the
  // ORB's service-context registry.
  std::function<void(ZOT_ServerRequest &)> process_service_contexts;
  // Takes the calling thread out of the lane's leader/follower group before
  // it serves a request.
  std::function<void()> set_upcall_thread;
  // The server side's processing of a whole received Request
  // (process_request) or LocateRequest (process_locate_request), its input
  // stream over the body and its reply stream ready: it makes the server
  // request, has `parser` read its header, dispatches it and answers. 0, or
  // -1 when the connection should close; without one, a request closes it.
  using Request_Step = std::function<int(
      ZOT_GIOP_Message_Base &messaging, ZOT_Transport *transport,
      ZOT_InputCDR &input, ZOT_OutputCDR &output,
      ZOT_GIOP_Message_Generator_Parser *parser)>;
  Request_Step process_request;
  Request_Step process_locate_request;
};

#endif // ZOT_GIOP_PARTS_H
