#ifndef ZOT_RESOURCE_FACTORY_H
#define ZOT_RESOURCE_FACTORY_H

// The service from which an ORB core obtains everything that depends on
// deployment choices: its reactor, the allocators of its CDR streams, its
// registries and protocol factories, the object-URL parser names, the
// code-set manager, the transport-cache limits and the transport
// strategies. The base answers what a factory that offers nothing would;
// every creating operation hands its result to the caller.

#include "qel/Service_Object.h"
#include "qel/String_Base.h"
#include "zot/types/Basic_Types.h"
#include "zot/transport/Protocol_Factory.h"

class QEL_Allocator;
class QEL_Lock;
class QEL_Reactor;
class ZOT_Acceptor_Registry;
class ZOT_Codeset_Manager;
class ZOT_Connection_Purging_Strategy;
class ZOT_Connector_Registry;
class ZOT_Flushing_Strategy;
class ZOT_GIOP_Fragmentation_Strategy;
class ZOT_LF_Strategy;
class ZOT_Transport;

class ZOT_Resource_Factory : public QEL_Service_Object {
public:
  ZOT_Resource_Factory() = default;
  ~ZOT_Resource_Factory() override;

  // Non-zero when the data blocks the ORB makes carry a lock. Base: 0.
  virtual int use_locked_data_blocks() const;
  // A new reactor, handed back through reclaim_reactor. Base: null.
  virtual QEL_Reactor *get_reactor();
  virtual void reclaim_reactor(QEL_Reactor *reactor);
  virtual ZOT_Acceptor_Registry *get_acceptor_registry();
  virtual ZOT_Connector_Registry *get_connector_registry();
  // The ORB core's "-ORBUseLocalMemoryPool" setting.
  virtual void use_local_memory_pool(bool flag);

  // New allocators, one per call. Base: null (the framework's defaults).
  virtual QEL_Allocator *input_cdr_dblock_allocator();
  virtual QEL_Allocator *input_cdr_buffer_allocator();
  virtual QEL_Allocator *input_cdr_msgblock_allocator();
  // 1 when the allocators of input CDR streams are locked, so that a block
  // they made may be shared between threads (and a received octet sequence
  // may keep the stream's block); -1 when the factory does not say.
  virtual int input_cdr_allocator_type_locked();
  virtual QEL_Allocator *output_cdr_dblock_allocator();
  virtual QEL_Allocator *output_cdr_buffer_allocator();
  virtual QEL_Allocator *output_cdr_msgblock_allocator();
  virtual QEL_Allocator *amh_response_handler_allocator();
  virtual QEL_Allocator *ami_response_handler_allocator();

  // The protocol factories, kept by the factory. Base: null.
  virtual ZOT_ProtocolFactorySet *get_protocol_factories();
  // Loads the factories of the set: 0 or -1. Base: -1.
  virtual int init_protocol_factories();
  // A new code-set manager, owned by the caller. Base: null.
  virtual ZOT_Codeset_Manager *codeset_manager();

  // The most transports a lane caches. Base: half the handle limit.
  virtual int cache_maximum() const;
  // The percentage of a full cache purged at once. Base: 0.
  virtual int purge_percentage() const;
  // The most connections a multiplexing client keeps to one endpoint, 0
  // for no limit. Base: 0.
  virtual int max_muxed_connections() const;
  virtual bool refresh_IORTable() const;
  // The service names of the object-URL parsers, kept by the factory: 0,
  // or -1 with ENOMEM. Base: 0 and nothing changed.
  virtual int get_parser_names(char **&names, int &number_of_names);
  // A new lock for a transport cache. Base: null.
  virtual QEL_Lock *create_cached_connection_lock();
  // Non-zero when the transport cache must lock. Base: 0.
  virtual int locked_transport_cache();

  virtual ZOT_Flushing_Strategy *create_flushing_strategy() = 0;
  virtual ZOT_Connection_Purging_Strategy *create_purging_strategy() = 0;
  virtual ZOT_LF_Strategy *create_lf_strategy() = 0;
  // A new fragmentation strategy for the connection of `transport` with
  // the given maximum message size, owned by the caller (see
  // ZOT_GIOP_Fragmentation_Strategy::make for the built-in choice).
  virtual ZOT_GIOP_Fragmentation_Strategy *
  create_fragmentation_strategy(ZOT_Transport *transport,
                                CORBA::ULong max_message_size) = 0;
  // Another factory replaces this one: its options are ignored from now.
  virtual void disable_factory() = 0;
  // 0: references read from CDR are decoded at once; 1: on first use.
  virtual int resource_usage_strategy() const = 0;
  // Whether a lane's shutdown ends its event loop while clients still wait
  // for replies.
  virtual bool drop_replies_during_shutdown() const = 0;

  // Adds the built-in protocols to the set: 0 or -1. Base: 0.
  virtual int load_default_protocols();
};

#endif // ZOT_RESOURCE_FACTORY_H
