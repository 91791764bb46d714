#ifndef ZOT_RESOURCE_FACTORY_H
#define ZOT_RESOURCE_FACTORY_H

// The service through which an ORB core obtains its resources. Only what
// the basic types and the GIOP layer need is here so far; the other factory
// operations arrive with the default resource factory.

#include "qel/Service_Object.h"
#include "zot/Basic_Types.h"

class ZOT_GIOP_Fragmentation_Strategy;
class ZOT_Transport;

class ZOT_Resource_Factory : public QEL_Service_Object {
public:
  ZOT_Resource_Factory() = default;
  ~ZOT_Resource_Factory() override;

  // 1 when the allocators of input CDR streams are locked, so that a block
  // they made may be shared between threads (and a received octet sequence
  // may keep the stream's block); -1 when the factory does not say.
  virtual int input_cdr_allocator_type_locked();

  // A new fragmentation strategy for the connection of `transport` with
  // the given maximum message size, owned by the caller (see
  // ZOT_GIOP_Fragmentation_Strategy::make for the built-in choice).
  virtual ZOT_GIOP_Fragmentation_Strategy *
  create_fragmentation_strategy(ZOT_Transport *transport,
                                CORBA::ULong max_message_size) = 0;
};

#endif // ZOT_RESOURCE_FACTORY_H
