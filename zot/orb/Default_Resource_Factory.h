#ifndef ZOT_DEFAULT_RESOURCE_FACTORY_H
#define ZOT_DEFAULT_RESOURCE_FACTORY_H

// The built-in resource factory, the static service "Resource_Factory".
// Its options come from the service directive that names it:
//
//   static Resource_Factory "-ORBConnectionCacheMax 100 -ORBFlushingStrategy
//                            blocking"
//
// Option names and value words are compared without regard to case; an
// unknown value is logged and changes nothing.

#include <atomic>
#include <vector>

#include "qel/Static_Svc_Descriptor.h"
#include "qel/String_Base.h"
#include "qel/Thread_Annotations.h"
#include "qel/Thread_Mutex.h"
#include "qel/Timer_Queuefwd.h"
#include "qel/Unbounded_Queue.h"
#include "zot/orb/Resource_Factory.h"

class QEL_Reactor_Impl;
class ZOT_Codeset_Descriptor_Base;
class ZOT_Time_Policy_Manager;

// The code-set settings of one character kind: the native code set and
// the translators, by name.
class ZOT_Codeset_Parameters {
public:
  typedef QEL_Unbounded_Queue<char *> Translators;

  ZOT_Codeset_Parameters() = default;
  // Frees every name.
  ~ZOT_Codeset_Parameters();

  ZOT_Codeset_Parameters(const ZOT_Codeset_Parameters &) = delete;
  ZOT_Codeset_Parameters &operator=(const ZOT_Codeset_Parameters &) = delete;

  const char *native() const { return native_; }
  // Keeps a copy; null clears.
  void native(const char *name);
  // Appends a copy.
  void add_translator(const char *name);
  const Translators &translators() const { return translators_; }

  // Sets the descriptor's native code set (when one is named), then adds
  // the translators in order; a null descriptor is left alone.
  void apply_to(ZOT_Codeset_Descriptor_Base *descriptor) const;

private:
  char *native_ = nullptr;
  Translators translators_;
};

class ZOT_Default_Resource_Factory : public ZOT_Resource_Factory {
public:
  ZOT_Default_Resource_Factory();
  ~ZOT_Default_Resource_Factory() override;

  // Reads the options: 0, or -1 with ENOMEM.
  int init(int argc, char *argv[]) override;

  int use_locked_data_blocks() const override;
  // A thread-pool reactor on the time-policy manager's timer queue, whose
  // followers wait last in, first out; null when it cannot be opened.
  QEL_Reactor *get_reactor() override;
  // Deletes a reactor this factory made and hands its queue back.
  void reclaim_reactor(QEL_Reactor *reactor) override;
  ZOT_Acceptor_Registry *get_acceptor_registry() override;
  ZOT_Connector_Registry *get_connector_registry() override;
  void use_local_memory_pool(bool flag) override;
  QEL_Allocator *input_cdr_dblock_allocator() override;
  QEL_Allocator *input_cdr_buffer_allocator() override;
  QEL_Allocator *input_cdr_msgblock_allocator() override;
  int input_cdr_allocator_type_locked() override;
  QEL_Allocator *output_cdr_dblock_allocator() override;
  QEL_Allocator *output_cdr_buffer_allocator() override;
  QEL_Allocator *output_cdr_msgblock_allocator() override;
  QEL_Allocator *amh_response_handler_allocator() override;
  QEL_Allocator *ami_response_handler_allocator() override;
  ZOT_ProtocolFactorySet *get_protocol_factories() override;
  // An empty set gets the default protocols; otherwise every named
  // factory must be registered: 0 or -1.
  int init_protocol_factories() override;
  ZOT_Codeset_Manager *codeset_manager() override;
  int cache_maximum() const override;
  int purge_percentage() const override;
  int max_muxed_connections() const override;
  bool refresh_IORTable() const override;
  // The "-ORBIORParser" names, else the six built-in parsers.
  int get_parser_names(char **&names, int &number_of_names) override;
  QEL_Lock *create_cached_connection_lock() override;
  int locked_transport_cache() override;
  ZOT_Flushing_Strategy *create_flushing_strategy() override;
  // Only the least-recently-used strategy exists; the others log an error
  // and give null.
  ZOT_Connection_Purging_Strategy *create_purging_strategy() override;
  ZOT_LF_Strategy *create_lf_strategy() override;
  ZOT_GIOP_Fragmentation_Strategy *
  create_fragmentation_strategy(ZOT_Transport *transport,
                                CORBA::ULong max_message_size) override;
  void disable_factory() override;
  int resource_usage_strategy() const override;
  bool drop_replies_during_shutdown() const override;
  int load_default_protocols() override;

  // Stores a copy of `name` in the next parser-name slot.
  int add_to_ior_parser_names(const char *name);
  // Logs an unknown (or missing, null) value of an option.
  void report_option_value_error(const char *option_name,
                                 const char *option_value);
  // The "Time_Policy_Manager" service of the current configuration, or
  // null after an error line.
  ZOT_Time_Policy_Manager *time_policy_manager() const;
  QEL_Timer_Queue *create_timer_queue() const;
  // Hands back a queue create_timer_queue made; any other is left alone.
  void destroy_timer_queue(QEL_Timer_Queue *queue) const;

protected:
  // A new reactor implementation on a queue from create_timer_queue.
  virtual QEL_Reactor_Impl *allocate_reactor_impl() const;

private:
  enum Purging_Strategy { LRU, LFU, FIFO, NOOP };
  enum Output_CDR_Allocator { LOCAL_MEMORY_POOL, MMAP_ALLOCATOR, DEFAULT };
  enum Lock_Type { NULL_LOCK, THREAD_LOCK };
  enum Flushing_Strategy { LEADER_FOLLOWER, REACTIVE, BLOCKING };

  void parse_option(int argc, char *argv[], int &i);
  // The word after argv[i] (consumed), or null when argv[i] is the last.
  static const char *value_of(int argc, char *argv[], int &i);
  // `field` from a number, or the value error for a missing one.
  void number_option(int argc, char *argv[], int &i, int &field);
  QEL_Allocator *make_allocator() const;

  int use_locked_data_blocks_ = 1;
  int parser_names_count_ = 0;
  char **parser_names_ = nullptr;
  int parser_names_index_ = 0;
  ZOT_ProtocolFactorySet protocol_factories_;
  // ORBs started by several threads at once share this factory: the parser
  // names made on first use, the protocol items' factories and the memory
  // pool setting are written under it.
  QEL_Thread_Mutex start_up_lock_;
  int purging_strategy_type_ = LRU;
  int cache_maximum_;
  int purge_percentage_ = 20;
  int max_muxed_connections_ = 0;
  bool refresh_IORTable_ = false;
  int reactor_mask_signals_ = 1;
  // Written by every ORB that makes its reactor through this (process-wide)
  // factory, possibly at once.
  std::atomic<bool> dynamically_allocated_reactor_{false};
  int options_processed_ = 0;
  int factory_disabled_ = 0;
  int output_cdr_allocator_type_ = DEFAULT;
  bool use_local_memory_pool_ = true;
  int cached_connection_lock_type_ = THREAD_LOCK;
  int flushing_strategy_type_ = LEADER_FOLLOWER;
  ZOT_Codeset_Parameters char_codeset_parameters_;
  ZOT_Codeset_Parameters wchar_codeset_parameters_;
  int resource_usage_strategy_ = 0;
  bool drop_replies_during_shutdown_ = true;

  // The queues of the reactors made here that came from the manager: a
  // reactor that had to make its own deletes it itself, and handing that
  // one back too would free it twice once a strategy has been loaded.
  mutable QEL_Thread_Mutex queues_lock_;
  mutable std::vector<QEL_Timer_Queue *>
      managed_queues_ QEL_GUARDED_BY(queues_lock_);
};

QEL_STATIC_SVC_DECLARE(ZOT_Default_Resource_Factory)
QEL_FACTORY_DECLARE(ZOT_Default_Resource_Factory)

namespace ZOT {

// A new factory of the built-in protocol (IIOP), owned by the caller; null
// with ENOMEM. The protocol defines it, above the ORB core.
ZOT_Protocol_Factory *new_builtin_protocol_factory();

namespace details {

// Adds the protocol `name` to `set`: the registered service of that name,
// else a factory from `make` owned by the set's item. 0, or -1 (ENOMEM, or
// the set would not take the item).
int load_protocol_factory(ZOT_ProtocolFactorySet &set, const char *name,
                          ZOT_Protocol_Factory *(*make)());

} // namespace details
} // namespace ZOT

#endif // ZOT_DEFAULT_RESOURCE_FACTORY_H
