#ifndef ZOT_THREAD_LANE_RESOURCES_H
#define ZOT_THREAD_LANE_RESOURCES_H

// The resources of one thread lane: its acceptor and connector registries,
// transport cache, leader/follower group (with the reactor) and CDR
// allocators. The cache is made with the lane; everything else on first
// use, each item once: a creating accessor tests its field, takes the lane
// lock, tests again and makes it, so that later reads take no lock.
// finalize() releases everything (the destructor finalizes a lane that was
// not).

#include <atomic>

#include "qel/Thread_Mutex.h"
#include "zot/orb/ORB_Parameters.h"
#include "zot/transport/Transport_Cache_Manager_Fwd.h"

class QEL_Allocator;
class QEL_Reactor;
class ZOT_Acceptor_Registry;
class ZOT_Connector_Registry;
class ZOT_Leader_Follower;
class ZOT_MMAP_Allocator;
class ZOT_MProfile;
class ZOT_New_Leader_Generator;
class ZOT_ORB_Core;
class ZOT_Resource_Factory;

class ZOT_Thread_Lane_Resources {
public:
  // Makes the transport cache from the resource factory's settings (none
  // without a factory or memory: ENOMEM). `generator` is null for the
  // default lane manager.
  explicit ZOT_Thread_Lane_Resources(
      ZOT_ORB_Core &orb_core, ZOT_New_Leader_Generator *generator = nullptr);
  ~ZOT_Thread_Lane_Resources();

  ZOT_Thread_Lane_Resources(const ZOT_Thread_Lane_Resources &) = delete;
  ZOT_Thread_Lane_Resources &
  operator=(const ZOT_Thread_Lane_Resources &) = delete;

  ZOT_ORB_Core &orb_core() const { return orb_core_; }
  ZOT_New_Leader_Generator *new_leader_generator() const {
    return new_leader_generator_;
  }
  ZOT_Resource_Factory *resource_factory() const;

  // Null when it could not be made.
  ZOT::Transport_Cache_Manager *transport_cache() const {
    return transport_cache_;
  }
  bool has_acceptor_registry_been_created() const {
    return acceptor_registry_.load(std::memory_order_acquire) != nullptr;
  }
  // Null when the factory makes none or the lane lock fails.
  ZOT_Acceptor_Registry *acceptor_registry();
  // Made and opened on first use. Raises CORBA::INITIALIZE (0x5A4F0980,
  // COMPLETED_NO) when the factory makes none or it does not open; the
  // lane keeps none, so the next call tries again.
  ZOT_Connector_Registry *connector_registry();
  // The lane's group, whose reactor is made on its first use.
  ZOT_Leader_Follower *leader_follower();
  // The group's reactor; null without one.
  QEL_Reactor *reactor();
  // A manager that runs the lane's event loop itself hands it its group
  // and reactor (not owned); the lane then makes neither.
  void event_loop(ZOT_Leader_Follower *leader_follower, QEL_Reactor *reactor);

  // The acceptor registry's open on the group's reactor: 0 or -1 (or the
  // registry's exceptions).
  int open_acceptor_registry(const ZOT_ORB_Parameters::Endpoint_Set &endpoints,
                             bool ignore_address);
  // Never makes the acceptor registry: false before one exists.
  bool is_collocated(const ZOT_MProfile &mprofile);
  // Closes the acceptors, if any: the lane's endpoints refuse connections
  // from then on; the acceptors stay, with what they publish, until
  // finalize(). Never makes the acceptor registry.
  int close_acceptors();
  // Ends the event loop, or, while client threads still wait for replies
  // that are not dropped at shut-down, only wakes every reactor thread.
  int shutdown_reactor();
  // Closes every cached connection, only when replies are dropped at
  // shut-down.
  int close_all_transports();
  // Closes the connectors, then the acceptors, then every cached
  // connection; deletes the cache, the group and the allocators, in that
  // order (the allocators last: what went before may hold their memory).
  int finalize();

  // Each made by the resource factory on first use; null when it makes
  // none or the lane lock fails. The transport message buffer allocator
  // is a second allocator of the input data-block kind, distinct from
  // input_cdr_dblock_allocator().
  QEL_Allocator *input_cdr_dblock_allocator();
  QEL_Allocator *input_cdr_buffer_allocator();
  QEL_Allocator *input_cdr_msgblock_allocator();
  QEL_Allocator *transport_message_buffer_allocator();
  QEL_Allocator *output_cdr_dblock_allocator();
  QEL_Allocator *output_cdr_buffer_allocator();
  QEL_Allocator *output_cdr_msgblock_allocator();
  QEL_Allocator *amh_response_handler_allocator();
  QEL_Allocator *ami_response_handler_allocator();
  // The output CDR buffer allocator when it is the memory-mapped one
  // ("-ORBOutputCDRAllocator" "mmap"), else null. Decided once.
  ZOT_MMAP_Allocator *output_cdr_mmap_allocator();

private:
  enum Allocator_Kind {
    INPUT_CDR_DBLOCK,
    INPUT_CDR_BUFFER,
    INPUT_CDR_MSGBLOCK,
    TRANSPORT_MESSAGE_BUFFER,
    OUTPUT_CDR_DBLOCK,
    OUTPUT_CDR_BUFFER,
    OUTPUT_CDR_MSGBLOCK,
    AMH_RESPONSE_HANDLER,
    AMI_RESPONSE_HANDLER,
    ALLOCATOR_KINDS
  };

  // The field, made by `make` under the lane lock when still null.
  template <class T, class MAKE> T *lazy(std::atomic<T *> &field, MAKE make);
  QEL_Allocator *allocator(Allocator_Kind kind);
  void close_cached_transports();

  ZOT_ORB_Core &orb_core_;
  std::atomic<ZOT_Acceptor_Registry *> acceptor_registry_{nullptr};
  std::atomic<ZOT_Connector_Registry *> connector_registry_{nullptr};
  ZOT::Transport_Cache_Manager *transport_cache_ = nullptr;
  std::atomic<ZOT_Leader_Follower *> leader_follower_{nullptr};
  QEL_Thread_Mutex lock_;
  ZOT_New_Leader_Generator *const new_leader_generator_;
  std::atomic<QEL_Allocator *> allocators_[ALLOCATOR_KINDS] = {};
  // output_cdr_mmap_allocator(): the answer, once `mmap_known_`.
  std::atomic<ZOT_MMAP_Allocator *> mmap_allocator_{nullptr};
  std::atomic<bool> mmap_known_{false};
  // Given by a manager that runs the event loop itself (not owned).
  ZOT_Leader_Follower *given_leader_follower_ = nullptr;
  QEL_Reactor *given_reactor_ = nullptr;
};

#endif // ZOT_THREAD_LANE_RESOURCES_H
