/*
 * Makes a lane's resources on demand, shares them among its threads and tears them down. The
 * creating accessors go through lazy(), which publishes each item in an atomic field under the
 * lane lock, with the resource factory doing the making, except for the leader/follower group,
 * built here from callbacks. The shut-down steps read the fields directly, so that stopping a lane
 * makes no registry or group. At shut-down the reactor is woken or deactivated and cached
 * connections may be closed; finalize() then empties the fields and deletes what they held. A
 * group and reactor given through event_loop() take precedence and are not deleted here.
 */
#include "zot/orb/Thread_Lane_Resources.h"

#include <cerrno>
#include <new>

#include "qel/Allocator.h"
#include "qel/Guard_T.h"
#include "qel/Reactor.h"
#include "zot/transport/Acceptor.h"
#include "zot/transport/Acceptor_Registry.h"
#include "zot/transport/Connection_Purging_Strategy.h"
#include "zot/transport/Connector_Registry.h"
#include "zot/types/Debug.h"
#include "zot/transport/Leader_Follower.h"
#include "zot/transport/MMAP_Allocator.h"
#include "zot/types/ORB_Constants.h"
#include "zot/orb/ORB_Core.h"
#include "zot/orb/ORB_Core_TSS_Resources.h"
#include "zot/orb/Resource_Factory.h"
#include "zot/requests/Tagged_Profile.h"
#include "zot/types/SystemException.h"
#include "zot/transport/Transport.h"
#include "zot/transport/Transport_Cache_Manager_T.h"

namespace {

ZOT::Transport_Cache_Manager *make_cache(ZOT_Resource_Factory *factory) {
  // Returns null, and the lane runs without a cache, when the factory, its purging strategy or the
  // memory is lacking.
  if (factory == nullptr)
    return nullptr;
  ZOT_Connection_Purging_Strategy *const purging =
      factory->create_purging_strategy();
  if (purging == nullptr)
    return nullptr; // no usable strategy: the lane goes without a cache
  // A zero or negative maximum is passed on as 0, so the cast never wraps: -1 becomes 0, 512 stays
  // 512.
  const int maximum = factory->cache_maximum();
  ZOT::Transport_Cache_Manager *const cache =
      new (std::nothrow) ZOT::Transport_Cache_Manager(
          factory->purge_percentage(), purging,
          maximum > 0 ? static_cast<CORBA::ULong>(maximum) : 0,
          factory->locked_transport_cache() != 0);
  // No cache took the purging strategy over, so it is deleted here.
  if (cache == nullptr) {
    delete purging;
    errno = ENOMEM;
  }
  return cache;
}

// The depths of a thread whose per-ORB record cannot be had.
thread_local int spare_event_loop_depth = 0;
thread_local int spare_client_leader_depth = 0;

// The callbacks capture the core and its factory as raw pointers, so both must outlive the group.
// The drop-replies setting is read once here and stays fixed for the group, while
// shutdown_reactor() asks the factory again.
ZOT_Leader_Follower::Parts leader_follower_parts(ZOT_ORB_Core &core) {
  ZOT_Leader_Follower::Parts parts;
  if (ZOT_Resource_Factory *const factory = core.resource_factory()) {
    parts.get_reactor = [factory] { return factory->get_reactor(); };
    parts.reclaim_reactor = [factory](QEL_Reactor *reactor) {
      factory->reclaim_reactor(reactor);
    };
    parts.drop_replies_during_shutdown =
        factory->drop_replies_during_shutdown();
  }
  ZOT_ORB_Core *const orb = &core;
  // Looks the record up on each call, since the depths belong to whichever thread is asking.
  parts.thread_depths = [orb] {
    ZOT_ORB_Core_TSS_Resources *const tss = orb->get_tss_resources();
    if (tss == nullptr)
      return ZOT_Leader_Follower::Thread_Depths{&spare_event_loop_depth,
                                                &spare_client_leader_depth};
    return ZOT_Leader_Follower::Thread_Depths{&tss->event_loop_thread_,
                                              &tss->client_leader_thread_};
  };
  parts.has_shutdown = [orb] { return orb->has_shutdown(); };
  return parts;
}

} // namespace

// The cache initializer calls resource_factory(), which needs orb_core_; that works because
// orb_core_ is declared first in the class and so is set first.
ZOT_Thread_Lane_Resources::ZOT_Thread_Lane_Resources(
    ZOT_ORB_Core &orb_core, ZOT_New_Leader_Generator *generator)
    : orb_core_(orb_core), transport_cache_(make_cache(resource_factory())),
      new_leader_generator_(generator) {}

// After an explicit finalize() this second run finds only null fields and deletes nothing.
ZOT_Thread_Lane_Resources::~ZOT_Thread_Lane_Resources() {
  finalize();
}

ZOT_Resource_Factory *ZOT_Thread_Lane_Resources::resource_factory() const {
  return orb_core_.resource_factory();
}

// `make` runs with the lane lock held. If it throws, the guard unlocks and the field stays null;
// if it returns null, null is stored. Either way the next call tries again.
template <class T, class MAKE>
T *ZOT_Thread_Lane_Resources::lazy(std::atomic<T *> &field, MAKE make) {
  T *item = field.load(std::memory_order_acquire);
  if (item != nullptr)
    return item;
  QEL_Guard<QEL_Thread_Mutex> guard(lock_);
  if (!guard.locked())
    return nullptr;
  // Tested again because another thread may have made the item while this one waited: if A and B
  // both read null and A gets the lock first, B finds A's item here and makes no second one.
  item = field.load(std::memory_order_acquire);
  if (item == nullptr) {
    item = make();
    // Release pairs with the acquire load above, so a thread that sees the pointer without locking
    // also sees the finished object.
    field.store(item, std::memory_order_release);
  }
  return item;
}

ZOT_Acceptor_Registry *ZOT_Thread_Lane_Resources::acceptor_registry() {
  return lazy(acceptor_registry_, [this]() -> ZOT_Acceptor_Registry * {
    ZOT_Resource_Factory *const factory = resource_factory();
    return factory != nullptr ? factory->get_acceptor_registry() : nullptr;
  });
}

ZOT_Connector_Registry *ZOT_Thread_Lane_Resources::connector_registry() {
  return lazy(connector_registry_, [this] {
    ZOT_Resource_Factory *const factory = resource_factory();
    ZOT_Connector_Registry *const registry =
        factory != nullptr ? factory->get_connector_registry() : nullptr;
    // The registry is opened before lazy() stores it, so no other thread can get an unopened one.
    // The throw leaves lazy() before the store, and the delete accepts null when the factory made
    // none.
    if (registry == nullptr || registry->open(&orb_core_) != 0) {
      delete registry;
      throw CORBA::INITIALIZE(ZOT::VMCID |
                                  ZOT::CONNECTOR_REGISTRY_INIT_LOCATION_CODE,
                              CORBA::COMPLETED_NO);
    }
    return registry;
  });
}

ZOT_Leader_Follower *ZOT_Thread_Lane_Resources::leader_follower() {
  // Tested before the lane's own field, so a given group is returned without taking the lock.
  if (given_leader_follower_ != nullptr)
    return given_leader_follower_;
  return lazy(leader_follower_, [this] {
    ZOT_Leader_Follower *const group = new (std::nothrow) ZOT_Leader_Follower(
        &orb_core_, new_leader_generator_, leader_follower_parts(orb_core_));
    if (group == nullptr)
      errno = ENOMEM;
    return group;
  });
}

QEL_Reactor *ZOT_Thread_Lane_Resources::reactor() {
  // Either given pointer is enough to stop the lane from making a group: with a group given but no
  // reactor, the result is null.
  if (given_leader_follower_ != nullptr || given_reactor_ != nullptr)
    return given_reactor_;
  ZOT_Leader_Follower *const group = leader_follower();
  return group != nullptr ? group->reactor() : nullptr;
}

void ZOT_Thread_Lane_Resources::event_loop(ZOT_Leader_Follower *leader_follower,
                                           QEL_Reactor *reactor) {
  // Plain pointers, read elsewhere without the lane lock, so they must be set before other threads
  // use the lane.
  given_leader_follower_ = leader_follower;
  given_reactor_ = reactor;
}

int ZOT_Thread_Lane_Resources::open_acceptor_registry(
    const ZOT_ORB_Parameters::Endpoint_Set &endpoints, bool ignore_address) {
  ZOT_Acceptor_Registry *const registry = acceptor_registry();
  if (registry == nullptr)
    return -1;
  // The reactor() call may make the group, which takes the lane lock; acceptor_registry() has
  // released it by then. A null reactor is handed on to the registry.
  return registry->open(&orb_core_, reactor(), endpoints, ignore_address);
}

bool ZOT_Thread_Lane_Resources::is_collocated(const ZOT_MProfile &mprofile) {
  ZOT_Acceptor_Registry *const registry =
      acceptor_registry_.load(std::memory_order_acquire);
  return registry != nullptr && registry->is_collocated(mprofile);
}

int ZOT_Thread_Lane_Resources::close_acceptors() {
  if (ZOT_Acceptor_Registry *const registry =
          acceptor_registry_.load(std::memory_order_acquire))
    registry->close_acceptors();
  return 0;
}

int ZOT_Thread_Lane_Resources::shutdown_reactor() {
  // A given group counts as none here: its loop is left to the manager that runs it.
  ZOT_Leader_Follower *const group =
      given_leader_follower_ != nullptr
          ? nullptr
          : leader_follower_.load(std::memory_order_acquire);
  if (group == nullptr)
    return 0; // no group, no reactor of this lane's making
  // Asked before the group's lock, which reactor() takes itself.
  QEL_Reactor *const reactor = group->reactor();
  if (reactor == nullptr)
    return 0;
  // The client count is stable under the group's lock.
  QEL_Guard<QEL_Thread_Mutex> guard(group->lock());
  if (!guard.locked())
    return 0;
  // Without a factory, replies count as dropped. With replies kept and 2 clients waiting, the
  // threads are only woken; with 0 clients, or with replies dropped, the loop is ended at once.
  ZOT_Resource_Factory *const factory = resource_factory();
  const bool drop =
      factory == nullptr || factory->drop_replies_during_shutdown();
  // The last client thread to leave ends the loop itself.
  if (!drop && group->clients() != 0)
    reactor->wakeup_all_threads();
  else
    reactor->deactivate(1);
  return 0;
}

int ZOT_Thread_Lane_Resources::close_all_transports() {
  // Without a factory nothing is closed here; finalize() closes the cached connections whatever
  // the setting.
  ZOT_Resource_Factory *const factory = resource_factory();
  if (factory != nullptr && factory->drop_replies_during_shutdown())
    close_cached_transports();
  return 0;
}

void ZOT_Thread_Lane_Resources::close_cached_transports() {
  if (transport_cache_ == nullptr)
    return;
  ZOT::Transport_Cache_Manager::Transport_Set transports;
  // Collects the transports into a local set, so that the loops below do not walk the cache while
  // closing changes it.
  transport_cache_->close_all_entries(transports);
  // First the sockets of the connections this side opened are shut down:
  // a calling thread blocked on one (a blocking send, read or flush,
  // whatever the strategies) returns with its call failing, and lets go
  // of the handler lock, which closing takes. Not an accepted one: the
  // reply to the request that asked for the shut-down still goes out on
  // it.
  for (ZOT_Transport *transport : transports)
    if (transport->opened_as() == ZOT_CLIENT_ROLE)
      (void)transport->shut_down_socket();
  // Closed after the cache lock went: closing re-enters the cache.
  for (ZOT_Transport *transport : transports) {
    transport->close_connection();
    // Comes last for each transport, which may be gone once this reference is given back.
    transport->remove_reference();
  }
}

// Each atomic pointer is exchanged for null before its object is deleted, so a repeated call does
// not delete it twice.
int ZOT_Thread_Lane_Resources::finalize() {
  if (ZOT_Connector_Registry *const connectors =
          connector_registry_.exchange(nullptr, std::memory_order_acq_rel)) {
    connectors->close_all();
    delete connectors;
  }
  if (ZOT_Acceptor_Registry *const acceptors =
          acceptor_registry_.exchange(nullptr, std::memory_order_acq_rel)) {
    acceptors->close_all();
    delete acceptors;
  }
  // A lane whose cache could not be made skips the cache steps.
  close_cached_transports();
  // Deleted only after the connections are closed, because closing them re-enters the cache.
  delete transport_cache_;
  transport_cache_ = nullptr;
  delete leader_follower_.exchange(nullptr, std::memory_order_acq_rel);
  // The remembered pointer is only another name for the allocator in the OUTPUT_CDR_BUFFER slot.
  // It is forgotten here, not deleted, before the loop below deletes that allocator.
  mmap_known_.store(false, std::memory_order_release);
  mmap_allocator_.store(nullptr, std::memory_order_relaxed);
  for (std::atomic<QEL_Allocator *> &slot : allocators_) {
    if (QEL_Allocator *const allocator =
            slot.exchange(nullptr, std::memory_order_acq_rel)) {
      allocator->remove();
      delete allocator;
    }
  }
  return 0;
}

QEL_Allocator *ZOT_Thread_Lane_Resources::allocator(Allocator_Kind kind) {
  // The kind is both the slot index and the choice of factory call: OUTPUT_CDR_BUFFER is 5 and
  // uses allocators_[5]. ALLOCATOR_KINDS is 9, the number of slots, so it must not be passed in.
  return lazy(allocators_[kind], [this, kind]() -> QEL_Allocator * {
    ZOT_Resource_Factory *const f = resource_factory();
    if (f == nullptr)
      return nullptr;
    switch (kind) {
    case INPUT_CDR_DBLOCK:
    case TRANSPORT_MESSAGE_BUFFER: // a second one of the same kind
      return f->input_cdr_dblock_allocator();
    case INPUT_CDR_BUFFER:
      return f->input_cdr_buffer_allocator();
    case INPUT_CDR_MSGBLOCK:
      return f->input_cdr_msgblock_allocator();
    case OUTPUT_CDR_DBLOCK:
      return f->output_cdr_dblock_allocator();
    case OUTPUT_CDR_BUFFER:
      return f->output_cdr_buffer_allocator();
    case OUTPUT_CDR_MSGBLOCK:
      return f->output_cdr_msgblock_allocator();
    case AMH_RESPONSE_HANDLER:
      return f->amh_response_handler_allocator();
    case AMI_RESPONSE_HANDLER:
      return f->ami_response_handler_allocator();
    case ALLOCATOR_KINDS:
      break;
    }
    return nullptr;
  });
}

QEL_Allocator *ZOT_Thread_Lane_Resources::input_cdr_dblock_allocator() {
  return allocator(INPUT_CDR_DBLOCK);
}
QEL_Allocator *ZOT_Thread_Lane_Resources::input_cdr_buffer_allocator() {
  return allocator(INPUT_CDR_BUFFER);
}
QEL_Allocator *ZOT_Thread_Lane_Resources::input_cdr_msgblock_allocator() {
  return allocator(INPUT_CDR_MSGBLOCK);
}
QEL_Allocator *ZOT_Thread_Lane_Resources::transport_message_buffer_allocator() {
  return allocator(TRANSPORT_MESSAGE_BUFFER);
}
QEL_Allocator *ZOT_Thread_Lane_Resources::output_cdr_dblock_allocator() {
  return allocator(OUTPUT_CDR_DBLOCK);
}
QEL_Allocator *ZOT_Thread_Lane_Resources::output_cdr_buffer_allocator() {
  return allocator(OUTPUT_CDR_BUFFER);
}
QEL_Allocator *ZOT_Thread_Lane_Resources::output_cdr_msgblock_allocator() {
  return allocator(OUTPUT_CDR_MSGBLOCK);
}
ZOT_MMAP_Allocator *ZOT_Thread_Lane_Resources::output_cdr_mmap_allocator() {
  // Once this flag reads true the answer is final until finalize(), even when it is null; the flag
  // is what tells "not mapped" from "not decided yet".
  if (mmap_known_.load(std::memory_order_acquire))
    return mmap_allocator_.load(std::memory_order_relaxed);
  // The cast gives null for another allocator type and for a null allocator.
  ZOT_MMAP_Allocator *const mapped =
      dynamic_cast<ZOT_MMAP_Allocator *>(output_cdr_buffer_allocator());
  // Stored before the flag: the release store of the flag publishes it, which is why the pointer
  // itself can use relaxed order. Two threads that get here together store the same pointer if
  // both got the same allocator.
  mmap_allocator_.store(mapped, std::memory_order_relaxed);
  mmap_known_.store(true, std::memory_order_release);
  return mapped;
}
QEL_Allocator *ZOT_Thread_Lane_Resources::amh_response_handler_allocator() {
  return allocator(AMH_RESPONSE_HANDLER);
}
QEL_Allocator *ZOT_Thread_Lane_Resources::ami_response_handler_allocator() {
  return allocator(AMI_RESPONSE_HANDLER);
}

bool ZOT::lane_object_key(ZOT_ORB_Core &core, IOP::TaggedProfile &profile,
                          ObjectKey &key) {
  // May make the acceptor registry, unlike is_collocated(). A missing lane, registry or acceptor
  // for the profile's tag gives false, as does -1 from the acceptor.
  ZOT_Thread_Lane_Resources *const lane = core.lane_resources();
  ZOT_Acceptor_Registry *const registry =
      lane != nullptr ? lane->acceptor_registry() : nullptr;
  ZOT_Acceptor *const acceptor =
      registry != nullptr ? registry->get_acceptor(profile.tag) : nullptr;
  return acceptor != nullptr && acceptor->object_key(profile, key) != -1;
}
