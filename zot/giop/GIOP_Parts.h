#ifndef ZOT_GIOP_PARTS_H
#define ZOT_GIOP_PARTS_H

// What a connection's messaging object takes from its ORB, handed in by the
// side that makes the connection: the ORB core and the request dispatcher
// sit above GIOP, which so never asks them itself. Everything may be
// absent: the messaging object then uses the defaults of a stream of its
// own, and a received request finds no object (OBJECT_NOT_EXIST).

#include <cstddef>
#include <functional>

#include "qel/OutputCDR.h"
#include "zot/types/CORBA_Fwd.h"

class QEL_Allocator;
class ZOT_GIOP_Fragmentation_Strategy;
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
  // Reads a request's code-set context into the connection's translators.
  std::function<void(ZOT_ServerRequest &)> negotiate_codesets;
  // Hands a whole request to the ORB's request dispatcher; a forward the
  // dispatcher gives goes to `forward_to` (the caller's reference).
  std::function<void(ZOT_ServerRequest &, CORBA::Object_ptr &forward_to)>
      dispatch;
};

#endif // ZOT_GIOP_PARTS_H
