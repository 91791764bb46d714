/*
 * Holds the state that one ORB's threads share and drives its life from construction through the
 * event loop to teardown. Services are looked up by name in the ORB's own configuration when first
 * needed, and many results are kept in atomics so that calls can read them without a lock. lock_
 * guards core state and the one-time making of adapters, open_lock_ the making of the root POA,
 * run_lock_ the count of run() calls in progress. In teardown, shutdown() stops the lanes,
 * destroy() waits for the event loops before it tells the interceptors, and the last reference
 * leads through fini() to the destructor.
 */
#include "zot/orb/ORB_Core.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include "qel/Dynamic_Service_T.h"
#include "qel/Guard_T.h"
#include "qel/Recursive_Thread_Mutex.h"
#include "qel/OS_Errno.h"
#include "qel/OS_NS_Thread.h"
#include "qel/Object_Manager.h"
#include "qel/Reactor.h"
#include "qel/Reactor_Impl.h"
#include "qel/Service_Config.h"
#include "zot/orb/Adapter_Factory.h"
#include "zot/orb/BiDir_Adapter.h"
#include "zot/orb/Client_Strategy_Factory.h"
#include "zot/orb/ClientRequestInterceptor_Adapter_Factory.h"
#include "zot/orb/ClientRequestInterceptor_Adapter.h"
#include "zot/transport/MMAP_Allocator.h"
#include "zot/orb/Request_Dispatcher.h"
#include "zot/orb/ServerRequestInterceptor_Adapter.h"
#include "zot/orb/ServerRequestInterceptor_Adapter_Factory.h"
#include "zot/orb/Codeset_Manager.h"
#include "zot/orb/Collocation_Resolver.h"
#include "zot/transport/Connector_Registry.h"
#include "zot/types/Debug.h"
#include "zot/orb/Endpoint_Selector_Factory.h"
#include "zot/transport/Flushing_Strategy.h"
#include "zot/orb/GUIResource_Factory.h"
#include "zot/orb/IORInterceptor_Adapter.h"
#include "zot/orb/IORInterceptor_Adapter_Factory.h"
#include "zot/orb/Object_Loader.h"
#include "zot/policies/PolicyFactory_Registry_Adapter.h"
#include "zot/orb/TSS_Resources.h"
#include "zot/orb/Valuetype_Adapter_Factory.h"
#include "zot/transport/LF_Strategy.h"
#include "zot/transport/Leader_Follower.h"
#include "zot/orb/ORB_Core_Auto_Ptr.h"
#include "zot/orb/ORB.h"
#include "zot/orb/ORBInitializer_Registry_Adapter.h"
#include "zot/types/ORB_Constants.h"
#include "zot/orb/ORB_Core_Static_Resources.h"
#include "zot/orb/ORB_Services.h"
#include "zot/orb/ORB_Table.h"
#include "zot/policies/Policy_Current.h"
#include "zot/policies/Policy_Manager.h"
#include "zot/policies/Policy_Set.h"
#include "zot/orb/Resource_Factory.h"
#include "zot/orb/Server_Strategy_Factory.h"
#include "zot/orb/Service_Callbacks.h"
#include "zot/orb/Service_Loading.h"
#include "zot/policies/Stub_Slots.h"
#include "zot/orb/Stub_Factory.h"
#include "zot/types/SystemException.h"
#include "zot/orb/Thread_Lane_Resources.h"
#include "zot/orb/Thread_Lane_Resources_Manager.h"
#include "zot/orb/Valuetype_Adapter.h"
#include "zot/transport/Transport_Queueing_Strategy.h"
#include "zot/giop/ZIOP_Adapter.h"

namespace {

// The parts the core cannot run without: raising here leaves no core.
template <class T> T *made(T *part) {
  // Thrown from the constructor's initialiser list, this makes the language destroy the members
  // already built, so nothing has to be undone by hand.
  if (part == nullptr)
    throw CORBA::NO_MEMORY(CORBA::SystemException::_zot_minor_code(0, ENOMEM),
                           CORBA::COMPLETED_NO);
  return part;
}

// A null id is stored as an empty string. The copy comes from strdup(), which is why its owner
// needs Free_String and not a plain delete.
char *copy_id(const char *orbid) {
  return made(::strdup(orbid != nullptr ? orbid : ""));
}

} // namespace

// Matches the strdup() in copy_id(): that memory comes from malloc, and handing it to delete would
// be undefined behaviour.
void ZOT_ORB_Core::Free_String::operator()(char *s) const {
  std::free(s);
}

// Each allocation here passes through made(), so construction either completes with these parts
// present or throws NO_MEMORY. That is why get_policy() and its relatives use policy_manager_,
// default_policies_ and policy_current_ without a null test. adapter_registry_ receives `this`
// while the core is still being built, so its constructor must not call back into the core.
ZOT_ORB_Core::ZOT_ORB_Core(const char *orbid,
                           QEL_Intrusive_Auto_Ptr<QEL_Service_Gestalt> gestalt)
    : orbid_(copy_id(orbid)),
      policy_manager_(made(QEL_OS::new_or_enomem<ZOT_Policy_Manager>())),
      default_policies_(
          made(QEL_OS::new_or_enomem<ZOT_Policy_Set>(ZOT_POLICY_ORB_SCOPE))),
      policy_current_(made(QEL_OS::new_or_enomem<ZOT_Policy_Current>())),
      adapter_registry_(this),
      request_dispatcher_(
          made(QEL_OS::new_or_enomem<ZOT_Request_Dispatcher>())),
      thr_mgr_(0, 1, 1, 25000),
      flush_transport_queueing_strategy_(made(
          QEL_OS::new_or_enomem<ZOT::Flush_Transport_Queueing_Strategy>())),
      config_(gestalt) {}

// Reached from fini() through `delete this`, after the threads have been waited for. The order of
// the steps matters: objects made by services go first, then the services are closed, and the
// reference to the configuration is dropped last of the two, because close_services() still needs
// it.
ZOT_ORB_Core::~ZOT_ORB_Core() {
  delete thread_lane_resources_manager_.load(std::memory_order_acquire);
  flushing_strategy_.reset();
  policy_manager_.reset();
  default_policies_.reset();
  policy_current_.reset();
  CORBA::release(orb_);
  orb_ = nullptr;
  codeset_manager_.reset();
  // The adapters came from factories found in this core's configuration, so they have to be
  // deleted before close_services() below. The IOR interceptor adapter is absent here because its
  // factory owns it.
  delete client_request_interceptor_adapter_.load(std::memory_order_acquire);
  delete server_request_interceptor_adapter_.load(std::memory_order_acquire);
  delete valuetype_adapter_.load(std::memory_order_acquire);
  CORBA::release(root_poa_.load(std::memory_order_acquire));
  // Made by a loaded library's service: gone before closing the services
  // may unload its code. The PI current lives as long as the core: calls
  // still in flight after a shut-down ask it for their thread's slots.
  policy_factory_registry_.reset();
  CORBA::release(pi_current_.load(std::memory_order_acquire));
  ZOT::ORB::close_services(config_);
  config_ = nullptr;
  // fini() has already called destroy() on this table, so on that path the table sees the call
  // twice and must tolerate it.
  object_key_table_.destroy();
}

// fetch_sub() returns the value before the subtraction, hence the extra - 1: a previous count of 1
// gives 0 and starts fini(), which deletes this object. The result is returned from the local
// variable because no member may be touched after that. The release half of the ordering publishes
// this thread's writes, the acquire half lets the last thread see those of the others before it
// tears down.
CORBA::ULong ZOT_ORB_Core::_decr_refcnt() {
  const CORBA::ULong count =
      refcount_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (count == 0)
    fini();
  return count;
}

int ZOT_ORB_Core::run(QEL_Time_Value *tv, int perform_work) {
  // The thread counts as in run() for the whole call, so that destroy()
  // knows whom to wait for and whether it is called from inside.
  struct Counted {
    ZOT_ORB_Core &core;
    ZOT_ORB_Core_TSS_Resources *tss;
    ~Counted() {
      // A thread leaving its outermost run() of a shut-down ORB gives its
      // record back now: destroy() may free the record's key as soon as
      // the count drops, before the thread ends, and the record would leak.
      if (tss != nullptr && tss->run_depth_ == 1 && core.has_shutdown() &&
          core.tss_resources_.ts_value(nullptr) == 0) {
        // The record was taken off the thread's key in the condition above, so that the end of the
        // thread does not free it again. Clearing tss afterwards makes count_run_thread() lower
        // the total without touching the deleted record. The depth is tested before it is lowered:
        // with a run() nested in another, the inner exit sees 2 and keeps the record, the outer
        // exit sees 1 and deletes it.
        delete tss;
        tss = nullptr;
      }
      core.count_run_thread(tss, -1);
    }
  } counted{*this, get_tss_resources()};
  // The matching -1 is in the destructor of `counted`, so the count is also restored when an
  // upcall throws out of run_i().
  count_run_thread(counted.tss, 1);
  return run_i(tv, perform_work);
}

// run_threads_ counts run() calls in progress, not distinct threads: a thread that runs a nested
// loop adds 2. Its own share is kept in run_depth_, which wait_for_run_threads() subtracts.
// Without a thread record just the total changes. Waiters need waking on a decrease alone, since
// they wait for the total to fall.
void ZOT_ORB_Core::count_run_thread(ZOT_ORB_Core_TSS_Resources *tss, int step) {
  QEL_Guard<QEL_Thread_Mutex> guard(run_lock_);
  run_threads_ += step;
  if (tss != nullptr)
    tss->run_depth_ += step;
  if (step < 0)
    run_left_.broadcast();
}

// Waits until the run() calls still in progress are those of the calling thread, which could never
// finish while it waits here. For example, with run_threads_ at 3 and a caller whose depth is 2,
// it returns when the one foreign call has ended. destroy() refuses a caller with a depth other
// than 0, so from there it waits for the total to reach 0. The loop tests again after each wake-up
// because one departure need not be the last.
void ZOT_ORB_Core::wait_for_run_threads() {
  ZOT_ORB_Core_TSS_Resources *const tss = get_tss_resources();
  const int own = tss != nullptr ? tss->run_depth_ : 0;
  QEL_Guard<QEL_Thread_Mutex> guard(run_lock_);
  while (run_threads_ > own)
    run_left_.wait();
}

// Repeats passes of the event loop: join the leader/follower group, take the reactor, handle
// events, then decide whether to go on. It returns -1 on an error, 0 when the time ran out, and
// after a single pass when perform_work is set. An ORB that was already shut down skips the loop
// and returns the initial 1, after waiting for the connection threads.
int ZOT_ORB_Core::run_i(QEL_Time_Value *tv, int perform_work) {
  // Makes the ORB's own configuration the current one for this thread while it is in the loop, so
  // that services looked up during upcalls come from there. The guard restores the earlier one on
  // every way out.
  QEL_Service_Config_Guard use_orb_services(configuration());
  ZOTLIB_TRACE(10, LM_DEBUG, "ZOT (%P|%t) - ORB_Core::run, start [%s]\n",
               perform_work != 0 ? "perform_work" : "run");
  QEL_Reactor *const r = reactor();
  // Every pass and every upcall asks for the thread's depths in the lane's
  // group: looked up once (the thread's record lives until run() ends).
  std::optional<ZOT_Leader_Follower::Depths_Scope> depths;
  if (ZOT_Leader_Follower *const lf = leader_follower())
    depths.emplace(*lf);
  // A pass leaves the group when the next one joins it again (both in one
  // step) or when the loop ends.
  struct Joined {
    ZOT_Leader_Follower *lf = nullptr;
    ZOT_LF_Strategy *strategy = nullptr;
    ~Joined() { leave(); }
    void leave() {
      if (lf != nullptr)
        strategy->reset_event_loop_thread(1, *lf);
      lf = nullptr;
    }
  } joined;
  int result = 1;
  while (!has_shutdown()) {
    ZOT_Leader_Follower *const lf = leader_follower();
    ZOT_LF_Strategy *const strategy = lf_strategy();
    if (r == nullptr || r->implementation() == nullptr || lf == nullptr ||
        strategy == nullptr) {
      joined.leave();
      errno = ENOTSUP; // no lane to run: a core that was never started
      return -1;
    }
    int entered = 0;
    if (joined.lf == lf && joined.strategy == strategy) {
      // Cleared before the renewal, which leaves and joins in one call. If joined.lf stayed set, a
      // failure or exception in the renewal would let the destructor of `joined` leave the group a
      // second time.
      joined.lf = nullptr;
      entered = strategy->renew_event_loop_thread(tv, *lf);
    } else {
      joined.leave();
      entered = strategy->set_event_loop_thread(tv, *lf);
    }
    if (entered != 0) {
      // errno is saved first because the reset may overwrite it, and it is what tells a timeout
      // from an error: ETIME means the caller's time ran out while waiting to join, which counts
      // as a normal end with 0. The reset gets 0 here, unlike the 1 in leave(), since this thread
      // did not get into the group.
      const int why = errno;
      strategy->reset_event_loop_thread(0, *lf);
      return why == ETIME ? 0 : entered;
    }
    joined.lf = lf;
    joined.strategy = strategy;
    // Several threads may run the same reactor in turn, so ownership is claimed on each pass; the
    // thread that owned it during the previous pass may have been another one.
    r->implementation()->owner(QEL_OS::thr_self());
    ZOTLIB_TRACE(10, LM_DEBUG,
                 "ZOT (%P|%t) - ORB_Core::run, calling handle_events()\n");
    result = r->implementation()->handle_events(tv);
    ZOTLIB_TRACE(10, LM_DEBUG,
                 "ZOT (%P|%t) - ORB_Core::run, handle_events() returns %d\n",
                 result);
    // No events and no time left. With tv at 0 s and 0 us and a result of 0 the loop ends; with
    // 200000 us left it goes round again with the remainder. A null tv means no limit, so it
    // cannot expire.
    const bool expired =
        result == 0 && tv != nullptr && tv->sec() == 0 && tv->usec() == 0;
    // An error, an expired time or a perform_work pass returns straight away if the ORB is still
    // running. If it was shut down during the pass, the break leads to the wait for connection
    // threads below, as it does for a loop ended by its own condition.
    if (result == -1 || expired || perform_work != 0) {
      joined.leave();
      if (!has_shutdown())
        return ended(result);
      break;
    }
  }
  // Leaves the group before the wait below, so that this thread does not count as an event loop
  // thread while it is blocked on others. Calling it again after the break does no harm, since
  // leave() clears joined.lf.
  joined.leave();
  wait_for_connection_threads();
  return ended(result);
}

int ZOT_ORB_Core::ended(int result) {
  ZOTLIB_TRACE(10, LM_DEBUG,
               "ZOT (%P|%t) - ORB_Core::run, ends with result = %d\n", result);
  return result;
}

// Waits when the server factory runs a thread for each connection, or when the thread manager
// holds threads without a task. Threads that belong to a task, under a factory that is not
// per-connection, are not waited for here; shutdown(true) and fini() wait for those.
void ZOT_ORB_Core::wait_for_connection_threads() {
  ZOT_Server_Strategy_Factory *const factory = server_factory();
  const bool per_connection =
      factory != nullptr && factory->activate_server_connections() != 0;
  if (per_connection ||
      (thr_mgr_.task() == nullptr && thr_mgr_.count_threads() > 0))
    thr_mgr_.wait();
}

// Minor code 4 of BAD_INV_ORDER is the standard's answer to using an ORB that has been shut down.
// The flag is read without the lock, so a shutdown can still begin right after this returns;
// callers have to cope with that.
void ZOT_ORB_Core::check_shutdown() {
  if (has_shutdown())
    throw CORBA::BAD_INV_ORDER(CORBA::OMGVMCID | 4, CORBA::COMPLETED_NO);
}

// The first call does the work, and a later one returns at once even if the first is still under
// way. A caller that needs the threads gone therefore has to wait separately, as destroy() and
// fini() do. The lock is held just for the decision and for the final swap, not while adapters
// close and threads are joined, because those may need the core.
void ZOT_ORB_Core::shutdown(bool wait_for_completion) {
  {
    QEL_Guard<QEL_Thread_Mutex> guard(lock_);
    if (!guard.locked() || has_shutdown())
      return;
    // Asked before the flag is set: if the adapters refuse by throwing, the guard lets go of the
    // lock, has_shutdown() stays false and the ORB keeps running.
    adapter_registry_.check_close(wait_for_completion);
    has_shutdown_.store(true, std::memory_order_release);
  }
  ZOT_Thread_Lane_Resources_Manager *const lanes =
      thread_lane_resources_manager();
  // No new connection from now on, whoever still holds the core: a peer
  // is refused at once instead of waiting for a reply nobody reads.
  if (lanes != nullptr)
    lanes->close_acceptors();
  adapter_registry_.close(wait_for_completion);
  // The reactor is stopped before the transports are closed, and both follow the closing of the
  // adapters, which may still have requests to finish when wait_for_completion is set.
  if (lanes != nullptr) {
    lanes->shutdown_reactor();
    lanes->close_all_transports();
  }
  // Cancelling merely asks the threads to stop. With wait_for_completion false they may still be
  // running when this method returns.
  thr_mgr_.cancel_all(0);
  if (wait_for_completion)
    thr_mgr_.wait();
  CORBA::Object_ptr implrepo = nullptr;
  {
    QEL_Guard<QEL_Thread_Mutex> guard(lock_);
    if (!guard.locked())
      return;
    // Deleted while the lock is held because lookup_value_factory() and unregister_value_factory()
    // load and use the pointer under the same lock: they either finish before the deletion or find
    // null.
    delete valuetype_adapter_.exchange(nullptr, std::memory_order_acq_rel);
    // implrepo_service() writes it under the lock.
    std::swap(implrepo, implrepo_service_);
  }
  object_ref_table_.destroy();
  // Released after the lock has been given up, so that whatever runs when the last reference goes
  // can take the core lock itself.
  CORBA::release(implrepo);
}

void ZOT_ORB_Core::destroy_interceptors() {
  // The request interceptor adapters stay until the core's last reference
  // goes: a call in flight took its adapter when it started and uses it to
  // its end, and holds the core through its stub. Told without the core
  // lock: the client adapter waits for the interception points other
  // threads are in, whose interceptors may call the ORB.
  try {
    if (ZOT::ClientRequestInterceptor_Adapter *const client =
            client_request_interceptor_adapter_.load(std::memory_order_acquire))
      client->destroy_interceptors();
    if (ZOT::ServerRequestInterceptor_Adapter *const server =
            server_request_interceptor_adapter_.load(std::memory_order_acquire))
      server->destroy_interceptors();
    // The factory's, not ours.
    if (ZOT_IORInterceptor_Adapter *const ior =
            ior_interceptor_adapter_.exchange(nullptr,
                                              std::memory_order_acq_rel))
      ior->destroy_interceptors();
  } catch (...) {
    // Nothing is passed on to the caller, so destroy() still cleans up the thread's record and
    // unbinds the ORB when an interceptor throws.
    ZOTLIB_TRACE(3, LM_DEBUG,
                 "ZOT (%P|%t) - Exception in "
                 "ZOT_ORB_Core::destroy_interceptors ()\n");
  }
}

// The thread's array grows when a slot is first set, so a slot past its end just means that this
// thread has stored nothing there. The caller gets the same null as for a slot that was cleared.
void *ZOT_ORB_Core::get_tss_resource(size_t slot_id) {
  ZOT_ORB_Core_TSS_Resources *const resources = get_tss_resources();
  if (resources == nullptr || slot_id >= resources->ts_objects_.size())
    return nullptr;
  return resources->ts_objects_[slot_id];
}

// A slot is valid once it has an entry in tss_cleanup_funcs_, which the whole core shares; the
// array of values belongs to the calling thread and grows to fit. With 2 slots in use and slot_id
// 5, the array becomes 6 long, slots 2 to 4 are set to null and slot 5 gets the object. Failure
// returns -1: EINVAL for an unknown slot, ENOMEM without a thread record.
int ZOT_ORB_Core::set_tss_resource(size_t slot_id, void *object) {
  if (slot_id >= tss_cleanup_funcs_.size()) {
    errno = EINVAL;
    return -1;
  }
  ZOT_ORB_Core_TSS_Resources *const resources = get_tss_resources();
  if (resources == nullptr) {
    errno = ENOMEM;
    return -1;
  }
  QEL_Array_Base<void *> &objects = resources->ts_objects_;
  const size_t used = objects.size();
  if (slot_id >= used) {
    if (objects.size(slot_id + 1) == -1)
      return -1;
    // Grown pointer slots are not initialised.
    for (size_t i = used; i < slot_id; ++i)
      objects[i] = nullptr;
  }
  objects[slot_id] = object;
  resources->orb_core_ = this;
  return 0;
}

// Ends the ORB while others may still hold references; the memory goes later, in fini(). From
// inside run() it is refused with BAD_INV_ORDER minor code 3, the standard's code for a call that
// would deadlock. This check comes before anything is changed, so a refused call leaves the ORB
// working.
void ZOT_ORB_Core::destroy() {
  ZOT_ORB_Core_TSS_Resources *const tss = get_tss_resources();
  if (tss != nullptr && tss->run_depth_ != 0)
    throw CORBA::BAD_INV_ORDER(CORBA::OMGVMCID | 3, CORBA::COMPLETED_NO);
  shutdown(true);
  // The event loops end with the shut-down; what they use goes only once
  // they have.
  wait_for_run_threads();
  destroy_interceptors();
  if (tss != nullptr)
    tss->fini();
  // The table entry goes last: a reference given up with it could be the final one and delete the
  // core, so no member is used after the unbind.
  ZOT::ORB_Table *const table = ZOT::ORB_Table::instance();
  if (table != nullptr)
    table->unbind(orbid());
}

// Runs once, when the reference count reaches 0, and ends with the object deleted. An exception
// from shutdown() is printed and dropped here, since the teardown has to go on whatever the
// adapters report.
int ZOT_ORB_Core::fini() {
  try {
    shutdown(true);
  } catch (const CORBA::Exception &ex) {
    const std::string info =
        std::string("Exception caught in trying to shutdown ") + orbid() + "\n";
    ex._zot_print_exception(info.c_str());
  }
  // Needed although shutdown(true) waits as well: if the ORB had been shut down earlier with
  // wait_for_completion false, the call above returned at once and threads may still be using the
  // core.
  thr_mgr_.wait();
  for (CORBA::Object_ptr object : optional_objects_)
    CORBA::release(object);
  ZOTLIB_TRACE(2, LM_DEBUG, "ZOT (%P|%t) - Destroying ORB <%C>\n", orbid());
  // Reads the pointer directly instead of through thread_lane_resources_manager(), so that a core
  // that never had a lane does not get one just to finalise it.
  ZOT_Thread_Lane_Resources_Manager *const lanes =
      thread_lane_resources_manager_.load(std::memory_order_acquire);
  if (lanes != nullptr)
    lanes->finalize();
  object_key_table_.destroy();
  delete this;
  return 0;
}

// Returns the default ORB's core, making that ORB on first use. The table is looked at once
// without the lock for the common case and again under it, so that of two threads that find
// nothing one makes the ORB and the other picks it up. Null means no table, no lock or a failed
// ORB_init().
ZOT_ORB_Core *ZOT_ORB_Core_instance() {
  ZOT::ORB_Table *const table = ZOT::ORB_Table::instance();
  if (table == nullptr)
    return nullptr;
  ZOT_ORB_Core *const core = table->default_core();
  if (core != nullptr)
    return core;
  {
    // One default ORB is made at a time. Not the static object lock: the
    // first ORB's service set-up takes that lock, and this thread may have
    // to wait for that set-up inside ORB_init. Recursive: a service started
    // by ORB_init may ask for the default ORB. Never destroyed: asked for
    // at any time until the process ends.
    static QEL_Recursive_Thread_Mutex *const default_orb_lock =
        new QEL_Recursive_Thread_Mutex;
    QEL_Guard<QEL_Recursive_Thread_Mutex> guard(*default_orb_lock);
    if (!guard.locked())
      return nullptr;
    if (table->default_core() == nullptr) {
      try {
        int argc = 0;
        // The ORB is wanted for its entry in the table, from which the core is read again below,
        // so the reference that ORB_init() returns is given back at once.
        CORBA::release(CORBA::ORB_init(argc, nullptr, nullptr));
      } catch (const CORBA::Exception &) {
        // No default ORB: the caller is told by the null result.
      }
    }
  }
  return table->default_core();
}

// Remembers the outcome of a look-up, found or not. `looked` is separate from `ptr` because null
// is a valid outcome: after a miss, a service added to the configuration later is not noticed. ptr
// is stored before looked, so a thread that sees looked set also sees the pointer. First callers
// are not kept apart by a lock; each may do the look-up and store what it found.
template <class T>
T *ZOT_ORB_Core::cached_service(Cached<T> &slot, const char *name) {
  if (slot.looked.load(std::memory_order_acquire))
    return slot.ptr.load(std::memory_order_acquire);
  T *const found = QEL_Dynamic_Service<T>::instance(configuration(), name);
  slot.ptr.store(found, std::memory_order_release);
  slot.looked.store(true, std::memory_order_release);
  return found;
}

// Tests the cache before cached_service() does so that later calls skip fetching the names record.
// The name comes from the record of the calling thread's configuration and matters on the first
// look-up alone.
ZOT_Resource_Factory *ZOT_ORB_Core::resource_factory() {
  if (resource_factory_.looked.load(std::memory_order_acquire))
    return resource_factory_.ptr.load(std::memory_order_acquire);
  ZOT_ORB_Core_Static_Resources *const names =
      ZOT_ORB_Core_Static_Resources::instance();
  return cached_service(resource_factory_,
                        names != nullptr ? names->resource_factory_name_.c_str()
                                         : "Resource_Factory");
}

ZOT_Client_Strategy_Factory *ZOT_ORB_Core::client_factory() {
  return cached_service(client_factory_, "Client_Strategy_Factory");
}

ZOT_Server_Strategy_Factory *ZOT_ORB_Core::server_factory() {
  return cached_service(server_factory_, "Server_Strategy_Factory");
}

ZOT_Stub_Factory *ZOT_ORB_Core::stub_factory() {
  return cached_service(stub_factory_, orb_params_.stub_factory_name());
}

ZOT_Endpoint_Selector_Factory *ZOT_ORB_Core::endpoint_selector_factory() {
  return cached_service(endpoint_selector_factory_,
                        orb_params_.endpoint_selector_factory_name());
}

ZOT_Collocation_Resolver *ZOT_ORB_Core::collocation_resolver() {
  return cached_service(collocation_resolver_,
                        orb_params_.collocation_resolver_name());
}

ZOT_ZIOP_Adapter *ZOT_ORB_Core::ziop_adapter_i() {
  return cached_service(ziop_adapter_, "ZIOP_Loader");
}

// Makes the manager without a lock: threads may build one each, and the first to store its pointer
// wins. Returns null if the factory is missing or makes nothing, and nothing is stored then, so a
// later call can try again.
ZOT_Thread_Lane_Resources_Manager *
ZOT_ORB_Core::make_thread_lane_resources_manager() {
  ZOT_Thread_Lane_Resources_Manager_Factory *const factory =
      QEL_Dynamic_Service<ZOT_Thread_Lane_Resources_Manager_Factory>::instance(
          configuration(),
          orb_params_.thread_lane_resources_manager_factory_name());
  if (factory == nullptr)
    return nullptr;
  std::unique_ptr<ZOT_Thread_Lane_Resources_Manager> made(
      factory->create_thread_lane_resources_manager(*this));
  if (made == nullptr)
    return nullptr;
  ZOT_Thread_Lane_Resources_Manager *none = nullptr;
  // On failure compare_exchange_strong() writes the winner's pointer into `none`, which is why
  // that variable is the one returned. The losing manager is still held by the unique_ptr and is
  // deleted on return.
  if (!thread_lane_resources_manager_.compare_exchange_strong(
          none, made.get(), std::memory_order_acq_rel))
    return none; // another thread's first call won; ours goes
  // Ownership passes to thread_lane_resources_manager_, a bare atomic pointer that the destructor
  // deletes.
  return made.release();
}

// Null when no manager could be made. leader_follower(), reactor() and connector_registry() pass
// that null on, and run_i() turns it into ENOTSUP.
ZOT_Thread_Lane_Resources *ZOT_ORB_Core::lane_resources() {
  ZOT_Thread_Lane_Resources_Manager *const manager =
      thread_lane_resources_manager();
  return manager != nullptr ? &manager->lane_resources() : nullptr;
}

ZOT_MMAP_Allocator *ZOT_ORB_Core::output_cdr_mmap_allocator() {
  // Never makes the lane: a core without one has nothing to send.
  ZOT_Thread_Lane_Resources_Manager *const manager =
      thread_lane_resources_manager_.load(std::memory_order_acquire);
  return manager != nullptr
             ? manager->lane_resources().output_cdr_mmap_allocator()
             : nullptr;
}

QEL_Allocator *ZOT_ORB_Core::output_cdr_buffer_allocator() {
  return output_cdr_mmap_allocator();
}

ZOT_Leader_Follower *ZOT_ORB_Core::leader_follower() {
  ZOT_Thread_Lane_Resources *const lane = lane_resources();
  return lane != nullptr ? lane->leader_follower() : nullptr;
}

QEL_Reactor *ZOT_ORB_Core::reactor() {
  ZOT_Thread_Lane_Resources *const lane = lane_resources();
  return lane != nullptr ? lane->reactor() : nullptr;
}

ZOT_LF_Strategy *ZOT_ORB_Core::lf_strategy() {
  ZOT_Thread_Lane_Resources_Manager *const manager =
      thread_lane_resources_manager();
  return manager != nullptr ? manager->lf_strategy() : nullptr;
}

ZOT_Connector_Registry *ZOT_ORB_Core::connector_registry() {
  ZOT_Thread_Lane_Resources *const lane = lane_resources();
  return lane != nullptr ? lane->connector_registry() : nullptr;
}

// The first source that has the policy decides: the ORB's policy manager, then the defaults.
// get_policy_including_current() puts policy_current_ in front of both. The cached variants follow
// the same order, so the four have to be changed together, or a cached and an uncached look-up
// would disagree.
CORBA::Policy_ptr ZOT_ORB_Core::get_policy(CORBA::PolicyType type) {
  CORBA::Policy_ptr policy = policy_manager_->get_policy(type);
  return policy != nullptr ? policy : default_policies_->get_policy(type);
}

CORBA::Policy_ptr
ZOT_ORB_Core::get_policy_including_current(CORBA::PolicyType type) {
  CORBA::Policy_ptr policy = policy_current_->get_policy(type);
  return policy != nullptr ? policy : get_policy(type);
}

CORBA::Policy_ptr ZOT_ORB_Core::get_cached_policy(ZOT_Cached_Policy_Type type) {
  CORBA::Policy_ptr policy = policy_manager_->get_cached_policy(type);
  return policy != nullptr ? policy
                           : default_policies_->get_cached_policy(type);
}

CORBA::Policy_ptr
ZOT_ORB_Core::get_cached_policy_including_current(ZOT_Cached_Policy_Type type) {
  CORBA::Policy_ptr policy = policy_current_->get_cached_policy(type);
  return policy != nullptr ? policy : get_cached_policy(type);
}

ZOT_GIOP_Fragmentation_Strategy *
ZOT_ORB_Core::fragmentation_strategy(ZOT_Transport *transport) {
  ZOT_Resource_Factory *const factory = resource_factory();
  if (factory == nullptr)
    return nullptr;
  return factory->create_fragmentation_strategy(transport,
                                                orb_params_.max_message_size());
}

template <class T>
T *ZOT_ORB_Core::load_service(const char *name, const char *directive) {
  return ZOT::load_service<T>(configuration(), name, directive);
}

// False means that the loader could not be found; a loader that returns a nil object still gives
// true, with nil stored in the slot. The new object is made before the old one is released, so an
// exception in create_object() leaves the slot as it was. orb_ is passed on, so it has to be set
// by then.
bool ZOT_ORB_Core::resolve_loaded(Optional_Object which, const char *loader,
                                  const char *directive) {
  ZOT_Object_Loader *const found =
      load_service<ZOT_Object_Loader>(loader, directive);
  if (found == nullptr)
    return false;
  CORBA::Object_ptr const made = found->create_object(orb_, 0, nullptr);
  CORBA::release(optional_objects_[which]);
  optional_objects_[which] = made;
  return true;
}

// Unlike its siblings below, which leave their slot unchanged when the loader is missing, this one
// logs the failure and throws InvalidName.
void ZOT_ORB_Core::resolve_typecodefactory_i() {
  if (resolve_loaded(TYPECODE_FACTORY, "TypeCodeFactory_Loader",
                     "dynamic TypeCodeFactory Service_Object * "
                     "ZOT_TypeCodeFactory:_make_ZOT_TypeCodeFactory_Loader() "
                     "\"\""))
    return;
  ZOTLIB_LOG(LM_ERROR,
             "ZOT (%P|%t) Unable to instantiate a TypeCodeFactory_Loader\n");
  throw CORBA::ORB::InvalidName();
}

void ZOT_ORB_Core::resolve_codecfactory_i() {
  resolve_loaded(CODEC_FACTORY, "CodecFactory_Loader",
                 "dynamic CodecFactory Service_Object * "
                 "ZOT_CodecFactory:_make_ZOT_CodecFactory_Loader() \"\"");
}

void ZOT_ORB_Core::resolve_compression_manager_i() {
  resolve_loaded(COMPRESSION_MANAGER, "Compression_Loader",
                 "dynamic Compression Service_Object * "
                 "ZOT_Compression:_make_ZOT_Compression_Loader() \"\"");
}

void ZOT_ORB_Core::resolve_dynanyfactory_i() {
  resolve_loaded(DYNANY_FACTORY, "DynamicAny_Loader",
                 "dynamic DynamicAny_Loader Service_Object * "
                 "ZOT_DynamicAny:_make_ZOT_DynamicAny_Loader() \"\"");
}

void ZOT_ORB_Core::resolve_iormanipulation_i() {
  resolve_loaded(IOR_MANIPULATION, "IORManip_Loader",
                 "dynamic IORManip_Loader Service_Object * "
                 "ZOT_IORManip:_make_ZOT_IORManip_Loader() \"\"");
}

void ZOT_ORB_Core::resolve_monitor_i() {
  resolve_loaded(MONITOR, "Monitor_Init",
                 "dynamic Monitor_Init Service_Object * "
                 "ZOT_Monitor:_make_ZOT_Monitor_Init() \"\"");
}

// A missing factory or adapter leaves everything as it was, without an error. Otherwise the
// adapter is opened before its root is asked for, and it joins the registry before the root is
// stored in the slot, so an object that can be found there has an adapter to serve it.
void ZOT_ORB_Core::resolve_table_adapter(Optional_Object which,
                                         const char *name,
                                         const char *directive) {
  ZOT_Adapter_Factory *const factory =
      load_service<ZOT_Adapter_Factory>(name, directive);
  if (factory == nullptr)
    return;
  std::unique_ptr<ZOT_Adapter> adapter(factory->create(this));
  if (adapter == nullptr)
    return;
  adapter->open();
  CORBA::Object_var root = adapter->root();
  // The unique_ptr keeps ownership until insert() has returned: if the insertion throws, the
  // adapter is deleted here and the root reference is released by its _var.
  adapter_registry_.insert(adapter.get());
  adapter.release(); // the registry's now
  CORBA::release(optional_objects_[which]);
  optional_objects_[which] = root._retn();
}

void ZOT_ORB_Core::resolve_ior_table_i() {
  resolve_table_adapter(IOR_TABLE, "ZOT_IORTable",
                        "dynamic ZOT_IORTable Service_Object * "
                        "ZOT_IORTable:_make_ZOT_Table_Adapter_Factory() \"\"");
}

void ZOT_ORB_Core::resolve_async_ior_table_i() {
  resolve_table_adapter(
      ASYNC_IOR_TABLE, "ZOT_Async_IORTable",
      "dynamic ZOT_Async_IORTable Service_Object * "
      "ZOT_Async_IORTable:_make_ZOT_Async_Table_Adapter_Factory() \"\"");
}

void ZOT_ORB_Core::resolve_poa_current_i() {
  ZOT_Object_Loader *const found = load_service<ZOT_Object_Loader>(
      "ZOT_POA_Current_Factory",
      "dynamic ZOT_POA_Current_Factory Service_Object * "
      "ZOT_PortableServer:_make_ZOT_POA_Current_Factory() \"\"");
  if (found != nullptr)
    poa_current_ = found->create_object(orb_, 0, nullptr);
}

void ZOT_ORB_Core::resolve_picurrent_i() {
  // Never replaced: a call may hold the one it found.
  if (pi_current_.load(std::memory_order_acquire) != nullptr)
    return;
  ZOT_Object_Loader *const found = load_service<ZOT_Object_Loader>(
      "PICurrent_Loader", "dynamic PICurrent_Loader Service_Object * "
                          "ZOT_PI:_make_ZOT_PICurrent_Loader() \"\"");
  if (found == nullptr)
    return;
  // Published whole: calls look for it without the lock.
  pi_current_.store(found->create_object(orb_, 0, nullptr),
                    std::memory_order_release);
}

ZOT::PolicyFactory_Registry_Adapter *ZOT_ORB_Core::policy_factory_registry_i() {
  ZOT_PolicyFactory_Registry_Factory *const factory =
      load_service<ZOT_PolicyFactory_Registry_Factory>(
          "PolicyFactory_Loader",
          "dynamic PolicyFactory_Loader Service_Object * "
          "ZOT_PI:_make_ZOT_PolicyFactory_Loader() \"\"");
  // Without a factory the registry held so far, if there is one, is kept and returned. A miss is
  // not remembered, so the next call tries to load the service again.
  if (factory != nullptr)
    policy_factory_registry_.reset(factory->create());
  return policy_factory_registry_.get();
}

// Holds the core lock over both the test and the loading, so that two threads cannot each make a
// registry and delete the other's. The caller must not already hold lock_.
ZOT::PolicyFactory_Registry_Adapter *
ZOT_ORB_Core::policy_factory_registry_locked() {
  QEL_Guard<QEL_Thread_Mutex> guard(lock_);
  if (!guard.locked())
    return nullptr;
  ZOT::PolicyFactory_Registry_Adapter *const cached =
      policy_factory_registry_.get();
  return cached != nullptr ? cached : policy_factory_registry_i();
}

// This is the service object itself, not something a factory made for the core, so the pointer is
// kept bare and the destructor does not delete it. A failed load stores null.
ZOT::ORBInitializer_Registry_Adapter *
ZOT_ORB_Core::orbinitializer_registry_i() {
  orbinitializer_registry_ = load_service<ZOT::ORBInitializer_Registry_Adapter>(
      "ORBInitializer_Registry",
      "dynamic ORBInitializer_Registry Service_Object * "
      "ZOT_PI:_make_ORBInitializer_Registry() \"\"");
  return orbinitializer_registry_;
}

// The caller gets its own reference and has to release it. The pointer is read again after
// make_root_poa() because that method reports failure just by leaving it null, in which case the
// result is nil.
CORBA::Object_ptr ZOT_ORB_Core::root_poa() {
  if (root_poa_.load(std::memory_order_acquire) == nullptr)
    make_root_poa();
  return CORBA::Object::_duplicate(root_poa_.load(std::memory_order_acquire));
}

void ZOT_ORB_Core::make_root_poa() {
  QEL_Service_Config_Guard use_orb_services(configuration());
  // The open lock, not the core lock: making the adapter may take that. It
  // covers the factory's loading too: two threads processing the same
  // dynamic directive at once would replace the factory one of them holds.
  QEL_Guard<QEL_Thread_Mutex> guard(open_lock_);
  // The second test belongs under the lock: a thread that waited here while another made the root
  // POA must not insert a second adapter into the registry.
  if (!guard.locked() || root_poa_.load(std::memory_order_acquire) != nullptr)
    return;
  ZOT_Adapter_Factory *const factory = load_service<ZOT_Adapter_Factory>(
      orb_params_.poa_factory_name(), orb_params_.poa_factory_directive());
  if (factory == nullptr)
    return;
  std::unique_ptr<ZOT_Adapter> adapter(factory->create(this));
  if (adapter == nullptr)
    return;
  adapter->open();
  CORBA::Object_var root = adapter->root();
  adapter_registry_.insert(adapter.get());
  adapter.release(); // the registry's now
  // Stored last and with release ordering: root_poa() reads the pointer without a lock, and
  // whoever sees it must find the adapter opened and registered.
  root_poa_.store(root._retn(), std::memory_order_release);
}

// Reads the slot without the lock first and tests it again under the lock, so `make` runs in one
// thread at a time and not after a success. It runs with lock_ held and must not call anything
// that takes that lock. A null result is not remembered: the next call locks and tries again,
// which is the cost made_or_missed() spares each request.
template <class T, class Make>
T *ZOT_ORB_Core::made_once(std::atomic<T *> &slot, Make make) {
  T *made = slot.load(std::memory_order_acquire);
  if (made != nullptr)
    return made;
  QEL_Guard<QEL_Thread_Mutex> guard(lock_);
  if (!guard.locked())
    return nullptr;
  made = slot.load(std::memory_order_acquire);
  if (made == nullptr) {
    made = make();
    slot.store(made, std::memory_order_release);
  }
  return made;
}

// Null until the adapter named RootPOA has been inserted, which make_root_poa() may do later.
// Since made_once() does not remember the null, a call after that finds it. The adapter remains
// the registry's.
ZOT_Adapter *ZOT_ORB_Core::poa_adapter() {
  return made_once(poa_adapter_, [this] {
    return adapter_registry_.find_adapter("RootPOA");
  });
}

ZOT::ClientRequestInterceptor_Adapter *
ZOT_ORB_Core::clientrequestinterceptor_adapter_i() {
  return made_once(client_request_interceptor_adapter_, [this] {
    ZOT_ClientRequestInterceptor_Adapter_Factory *const factory =
        QEL_Dynamic_Service<ZOT_ClientRequestInterceptor_Adapter_Factory>::
            instance(configuration(),
                     "ClientRequestInterceptor_Adapter_Factory");
    return factory != nullptr ? factory->create() : nullptr;
  });
}

// Makes a miss final for the paths that run on each request, so that they do not lock and search
// every time. The slot is tested before the flag: if the first request finds no factory and
// add_interceptor() later succeeds in making the adapter, the next request sees it although
// `missed` is still set. Relaxed ordering is enough for the flag because no other data is read on
// the strength of it.
template <class T, class Make_I>
T *ZOT_ORB_Core::made_or_missed(const std::atomic<T *> &slot,
                                std::atomic<bool> &missed, Make_I make_i) {
  if (T *const made = slot.load(std::memory_order_acquire))
    return made;
  if (missed.load(std::memory_order_relaxed))
    return nullptr;
  T *const made = make_i();
  if (made == nullptr)
    missed.store(true, std::memory_order_relaxed);
  return made;
}

ZOT::ClientRequestInterceptor_Adapter *
ZOT_ORB_Core::clientrequestinterceptor_adapter_for_call() {
  return made_or_missed(client_request_interceptor_adapter_,
                        client_request_interceptor_adapter_missed_, [this] {
                          return clientrequestinterceptor_adapter_i();
                        });
}

ZOT::ServerRequestInterceptor_Adapter *
ZOT_ORB_Core::serverrequestinterceptor_adapter_i() {
  return made_once(server_request_interceptor_adapter_, [this] {
    ZOT_ServerRequestInterceptor_Adapter_Factory *const factory =
        QEL_Dynamic_Service<ZOT_ServerRequestInterceptor_Adapter_Factory>::
            instance(configuration(),
                     "ServerRequestInterceptor_Adapter_Factory");
    return factory != nullptr ? factory->create() : nullptr;
  });
}

ZOT::ServerRequestInterceptor_Adapter *
ZOT_ORB_Core::serverrequestinterceptor_adapter_for_call() {
  return made_or_missed(server_request_interceptor_adapter_,
                        server_request_interceptor_adapter_missed_, [this] {
                          return serverrequestinterceptor_adapter_i();
                        });
}

// Takes over the dispatcher and deletes the previous one immediately, so no request may still be
// using that one.
void ZOT_ORB_Core::request_dispatcher(ZOT_Request_Dispatcher *dispatcher) {
  request_dispatcher_.reset(dispatcher);
}

// An exception from the factory is printed and becomes null, and made_once() does not remember
// that, so the next call tries again. The factory keeps ownership of the adapter, which is why
// destroy_interceptors() clears the pointer without deleting it.
ZOT_IORInterceptor_Adapter *ZOT_ORB_Core::ior_interceptor_adapter() {
  return made_once(
      ior_interceptor_adapter_, [this]() -> ZOT_IORInterceptor_Adapter * {
        try {
          ZOT_IORInterceptor_Adapter_Factory *const factory =
              QEL_Dynamic_Service<ZOT_IORInterceptor_Adapter_Factory>::instance(
                  configuration(), iorinterceptor_adapter_factory_name());
          return factory != nullptr ? factory->create() : nullptr;
        } catch (const CORBA::Exception &ex) {
          ex._zot_print_exception(
              "Cannot initialize the ior_interceptor_adapter\n");
          return nullptr;
        }
      });
}

// Does not return: it throws INTERNAL in every case, so the add_interceptor() methods can use the
// adapter right after their null test.
void ZOT_ORB_Core::no_interceptor_adapter(const char *kind) {
  const std::string text =
      std::string("ERROR: ORB Core unable to find the ") + kind + " instance";
  ZOTLIB_LOG(LM_ERROR, "ZOT (%P|%t) - %p\n", text.c_str());
  throw CORBA::INTERNAL(0, CORBA::COMPLETED_NO);
}

void ZOT_ORB_Core::add_interceptor(
    PortableInterceptor::ClientRequestInterceptor *i) {
  ZOT::ClientRequestInterceptor_Adapter *const adapter =
      clientrequestinterceptor_adapter_i();
  if (adapter == nullptr)
    no_interceptor_adapter("Client Request Interceptor Adapter Factory");
  adapter->add_interceptor(i);
}

void ZOT_ORB_Core::add_interceptor(
    PortableInterceptor::ClientRequestInterceptor *i,
    const CORBA::PolicyList &policies) {
  ZOT::ClientRequestInterceptor_Adapter *const adapter =
      clientrequestinterceptor_adapter_i();
  if (adapter == nullptr)
    no_interceptor_adapter("Client Request Interceptor Adapter Factory");
  adapter->add_interceptor(i, policies);
}

void ZOT_ORB_Core::add_interceptor(PortableInterceptor::IORInterceptor *i) {
  ZOT_IORInterceptor_Adapter *const adapter = ior_interceptor_adapter();
  if (adapter == nullptr)
    no_interceptor_adapter("IORInterceptor Adapter Factory");
  adapter->add_interceptor(i);
}

// Failures inside the factory are printed and turned into null within the lambda, then reported to
// the caller as INTERNAL, so the caller gets either an adapter or an exception. After shutdown()
// has cleared the slot, a further call makes a new adapter.
ZOT_Valuetype_Adapter *ZOT_ORB_Core::valuetype_adapter() {
  ZOT_Valuetype_Adapter *const adapter =
      made_once(valuetype_adapter_, []() -> ZOT_Valuetype_Adapter * {
        try {
          // The calling thread's gestalt, not the core's.
          ZOT_Valuetype_Adapter_Factory *const factory =
              QEL_Dynamic_Service<ZOT_Valuetype_Adapter_Factory>::instance(
                  valuetype_adapter_factory_name());
          return factory != nullptr ? factory->create() : nullptr;
        } catch (const CORBA::Exception &ex) {
          ex._zot_print_exception("Cannot initialize the valuetype_adapter\n");
          return nullptr;
        }
      });
  if (adapter == nullptr)
    throw CORBA::INTERNAL(0, CORBA::COMPLETED_NO);
  return adapter;
}

CORBA::ValueFactory
ZOT_ORB_Core::register_value_factory(const char *repository_id,
                                     CORBA::ValueFactory factory) {
  // Fetched before the guard below, because made_once() takes the same lock_ to make the adapter.
  ZOT_Valuetype_Adapter *const adapter = valuetype_adapter();
  if (adapter == nullptr)
    return factory;
  QEL_Guard<QEL_Thread_Mutex> guard(lock_);
  if (!guard.locked())
    return nullptr;
  // The adapter reports 0 when the id was new, so there is no previous factory and null is
  // returned; -1 is a failure and becomes MARSHAL. Any other value means a replacement, with
  // `factory` now naming the one replaced.
  const int result = adapter->value_factory_rebind(repository_id, factory);
  if (result == 0)
    return nullptr;
  if (result == -1)
    throw CORBA::MARSHAL(0, CORBA::COMPLETED_NO);
  return factory; // the adapter put the previous factory there
}

// Reads the slot directly instead of calling valuetype_adapter(): without an adapter nothing can
// have been registered, so making one just to remove an entry would be pointless.
// lookup_value_factory() does the same.
void ZOT_ORB_Core::unregister_value_factory(const char *repository_id) {
  QEL_Guard<QEL_Thread_Mutex> guard(lock_);
  ZOT_Valuetype_Adapter *const adapter =
      valuetype_adapter_.load(std::memory_order_acquire);
  if (guard.locked() && adapter != nullptr)
    adapter->value_factory_unbind(repository_id);
}

CORBA::ValueFactory
ZOT_ORB_Core::lookup_value_factory(const char *repository_id) {
  QEL_Guard<QEL_Thread_Mutex> guard(lock_);
  ZOT_Valuetype_Adapter *const adapter =
      valuetype_adapter_.load(std::memory_order_acquire);
  if (!guard.locked() || adapter == nullptr)
    return nullptr;
  return adapter->value_factory_find(repository_id);
}

// Takes over the factory and deletes the one held before, so a pointer obtained earlier from
// gui_resource_factory() is no longer valid after this. If there is no resources record, nothing
// is stored and the factory stays with the caller.
void ZOT_ORB_Core::set_gui_resource_factory(ZOT::GUIResource_Factory *factory) {
  ZOT_TSS_Resources *const resources = ZOT_TSS_Resources::instance();
  if (resources == nullptr)
    return;
  if (resources->gui_resource_factory_ != nullptr) {
    ZOTLIB_TRACE(2, LM_DEBUG,
                 "ZOT (%P|%t) - Deleting old gui_resource_factory.\n");
    delete resources->gui_resource_factory_;
  }
  resources->gui_resource_factory_ = factory;
}

ZOT::GUIResource_Factory *ZOT_ORB_Core::gui_resource_factory() {
  ZOT_TSS_Resources *const resources = ZOT_TSS_Resources::instance();
  return resources != nullptr ? resources->gui_resource_factory_ : nullptr;
}

namespace {

// One name of the calling thread's gestalt's record: set unless null.
void set_name(QEL_String_Base<char> ZOT_ORB_Core_Static_Resources::*field,
              const char *name) {
  ZOT_ORB_Core_Static_Resources *const names =
      ZOT_ORB_Core_Static_Resources::instance();
  if (names != nullptr && name != nullptr)
    names->*field = name;
}

// The pointer leads into the record's own string and is good until that name is set again. Without
// a record the result is an empty string, not null.
const char *
get_name(QEL_String_Base<char> ZOT_ORB_Core_Static_Resources::*field) {
  ZOT_ORB_Core_Static_Resources *const names =
      ZOT_ORB_Core_Static_Resources::instance();
  return names != nullptr ? (names->*field).c_str() : "";
}

typedef ZOT_ORB_Core_Static_Resources Names;

} // namespace

// Has an effect only before the first resource_factory() call on a core, since that call caches
// what it found under the name. The name applies to cores that look it up from the same
// configuration.
void ZOT_ORB_Core::set_resource_factory(const char *name) {
  set_name(&Names::resource_factory_name_, name);
}
void ZOT_ORB_Core::set_network_priority_protocols_hooks(const char *name) {
  set_name(&Names::network_priority_protocols_hooks_name_, name);
}
void ZOT_ORB_Core::dynamic_adapter_name(const char *name) {
  set_name(&Names::dynamic_adapter_name_, name);
}
const char *ZOT_ORB_Core::dynamic_adapter_name() {
  return get_name(&Names::dynamic_adapter_name_);
}
void ZOT_ORB_Core::ifr_client_adapter_name(const char *name) {
  set_name(&Names::ifr_client_adapter_name_, name);
}
const char *ZOT_ORB_Core::ifr_client_adapter_name() {
  return get_name(&Names::ifr_client_adapter_name_);
}
void ZOT_ORB_Core::typecodefactory_adapter_name(const char *name) {
  set_name(&Names::typecodefactory_adapter_name_, name);
}
const char *ZOT_ORB_Core::typecodefactory_adapter_name() {
  return get_name(&Names::typecodefactory_adapter_name_);
}
void ZOT_ORB_Core::iorinterceptor_adapter_factory_name(const char *name) {
  set_name(&Names::iorinterceptor_adapter_factory_name_, name);
}
const char *ZOT_ORB_Core::iorinterceptor_adapter_factory_name() {
  return get_name(&Names::iorinterceptor_adapter_factory_name_);
}
void ZOT_ORB_Core::valuetype_adapter_factory_name(const char *name) {
  set_name(&Names::valuetype_adapter_factory_name_, name);
}
const char *ZOT_ORB_Core::valuetype_adapter_factory_name() {
  return get_name(&Names::valuetype_adapter_factory_name_);
}

// The character between a URL and an object key: '/' for the corbaloc
// and mcast forms, else that of the protocol the URL names (none when no
// connector reads it, also when the lane's connectors cannot be opened:
// the URL then goes to the parsers as it is).
char ZOT_ORB_Core::url_key_delimiter(const char *url) {
  // The lengths 9 and 6 are those of the two prefixes, so this tests how the URL begins and not
  // whether it equals them.
  if (std::strncmp(url, "corbaloc:", 9) == 0 ||
      std::strncmp(url, "mcast:", 6) == 0)
    return '/';
  try {
    ZOT_Connector_Registry *const connectors = connector_registry();
    return connectors != nullptr ? connectors->object_key_delimiter(url) : 0;
  } catch (const CORBA::INITIALIZE &) {
    return 0;
  }
}

// Builds a URL from the default initial reference and the name and lets the ORB resolve it. The
// reference is copied under the lock and used after it has been given up, because finding the
// connector may have to make the lane. Nil means that there is no default reference, no lock or no
// ORB yet.
CORBA::Object_ptr ZOT_ORB_Core::resolve_rir(const char *name) {
  std::string url;
  {
    // resolve_initial_references may point it at a multicast port meanwhile.
    QEL_Guard<QEL_Thread_Mutex> guard(lock_);
    if (!guard.locked())
      return CORBA::Object::_nil();
    url = orb_params_.default_init_ref();
  }
  if (url.empty())
    return CORBA::Object::_nil();
  const char delimiter = url_key_delimiter(url.c_str());

  // Adds the delimiter only if it is not already there: "corbaloc::somehost" and
  // "corbaloc::somehost/" both end up as "corbaloc::somehost/NameService". With a delimiter of 0
  // the name is appended as it is.
  if (delimiter != 0 && url.back() != delimiter)
    url += delimiter;
  url += name;
  CORBA::ORB_ptr const orb = orb_;
  if (orb == nullptr)
    return CORBA::Object::_nil();
  return orb->string_to_object(url.c_str());
}

// Returns a reference that the caller must release, or nil if the service is switched off or
// cannot be resolved. A found object is kept in implrepo_service_; a nil result leads to a new
// attempt on the next call.
CORBA::Object_ptr ZOT_ORB_Core::implrepo_service() {
  if (use_implrepo_ == 0)
    return CORBA::Object::_nil();
  CORBA::Object_ptr cached = nullptr;
  {
    QEL_Guard<QEL_Thread_Mutex> guard(lock_);
    if (!guard.locked())
      return CORBA::Object::_nil();
    cached = CORBA::Object::_duplicate(implrepo_service_);
  }
  if (!CORBA::is_nil(cached) || orb_ == nullptr)
    return cached;
  CORBA::Object_ptr found = CORBA::Object::_nil();
  try {
    // Done without the lock, because resolving goes through the ORB and core methods such as
    // resolve_rir() take the same lock.
    found = orb_->resolve_initial_references("ImplRepoService");
  } catch (const CORBA::Exception &) {
    found = CORBA::Object::_nil();
  }
  QEL_Guard<QEL_Thread_Mutex> guard(lock_);
  if (!guard.locked()) {
    CORBA::release(found);
    return CORBA::Object::_nil();
  }
  // Two first callers may both resolve: the last one's result is kept.
  CORBA::release(implrepo_service_);
  // The reference from the look-up moves into the member, and the caller gets a duplicate, so each
  // side has one to release.
  implrepo_service_ = found;
  return CORBA::Object::_duplicate(implrepo_service_);
}

// Lists the 14 fixed names, then the registered objects, then the names given as initial
// references. Repeats are not removed: a name that is both fixed and registered appears twice. A
// fixed name is listed even if its service cannot be loaded. The caller owns the list.
CORBA::ORB_ObjectIdList *ZOT_ORB_Core::list_initial_references() {
  static const char *const fixed[] = {
      "NameService",        "TradingService",
      "ImplRepoService",    "RootPOA",
      "POACurrent",         "InterfaceRepository",
      "ORBPolicyManager",   "PolicyCurrent",
      "IORManipulation",    "IORTable",
      "DynAnyFactory",      "TypeCodeFactory",
      "CompressionManager", "Monitor"};
  // Taken once as a copy, so that the length computed from it matches the loop below even if
  // another thread registers an object in between. With 2 registered names and 1 initial reference
  // the length is 14 + 2 + 1 = 17.
  const std::vector<std::string> registered = object_ref_table_.names();
  const CORBA::ULong count = static_cast<CORBA::ULong>(
      std::size(fixed) + registered.size() + init_ref_map_.size());
  std::unique_ptr<CORBA::ORB_ObjectIdList> list(new (std::nothrow)
                                                    CORBA::ORB_ObjectIdList);
  if (list == nullptr)
    throw CORBA::NO_MEMORY(0, CORBA::COMPLETED_NO);
  list->length(count);
  CORBA::ULong i = 0;
  // Assigning a const char * to an element of the sequence copies the text, so the list does not
  // depend on `registered` or the map once this returns.
  for (const char *name : fixed)
    (*list)[i++] = name;
  for (const std::string &name : registered)
    (*list)[i++] = name.c_str();
  for (const InitRefMap::value_type &entry : init_ref_map_)
    (*list)[i++] = entry.first.c_str();
  return list.release();
}

ZOT_Stub *ZOT_ORB_Core::create_stub(const char *type_id,
                                    const ZOT_MProfile &profiles) {
  ZOT_Stub_Factory *const factory = stub_factory();
  if (factory == nullptr)
    throw CORBA::INTERNAL(0, CORBA::COMPLETED_NO);
  return factory->create_stub(type_id, profiles, this);
}

// `policies` must not be null; an empty list is the way to say there are none. The policies go
// into the profiles before the stub is made, since the factory builds the stub from those
// profiles.
ZOT_Stub *ZOT_ORB_Core::create_stub_object(ZOT_MProfile &profiles,
                                           const char *type_id,
                                           CORBA::PolicyList *policies) {
  if (policies->length() != 0)
    ZOT::set_profile_policies(profiles, policies);
  ZOT_Stub *const stub = create_stub(type_id, profiles);
  if (stub != nullptr)
    ZOT::set_stub_policy_list(*stub, policies);
  return stub;
}

// Finds the first core in the table that serves these profiles in this process. Null has two
// meanings, and `locked` tells them apart: true means that the table was searched without a match,
// false that it could not be searched. A core that is returned carries an extra reference, which
// the callers hand to a ZOT_ORB_Core_Auto_Ptr.
ZOT_ORB_Core *ZOT_ORB_Core::collocated_core(const ZOT_MProfile &profiles,
                                            bool &locked) {
  ZOT::ORB_Table *const table = ZOT::ORB_Table::instance();
  locked = false;
  if (table == nullptr)
    return nullptr;
  // The table's lock only while searching; the reference keeps the core.
  QEL_Guard<QEL_Thread_Mutex> guard(table->lock());
  if (!guard.locked())
    return nullptr;
  locked = true;
  for (ZOT::ORB_Table::iterator i = table->begin(); i != table->end(); ++i) {
    ZOT_ORB_Core *const core = i->second.core();
    if (is_collocation_enabled(core, profiles)) {
      // Taken while the table is still locked, so the core's entry cannot be removed between the
      // match and the new reference.
      core->_incr_refcnt();
      return core;
    }
  }
  return nullptr;
}

// Tries a collocated object first and falls back to a plain remote one, also when a serving core
// was found but its adapters declined. If the table could not be searched it returns null instead
// of guessing that the object is remote.
CORBA::Object_ptr ZOT_ORB_Core::create_object(ZOT_Stub *stub) {
  bool locked = false;
  const ZOT_MProfile &profiles = ZOT::base_profiles_of(*stub);
  ZOT_ORB_Core_Auto_Ptr serving(collocated_core(profiles, locked));
  if (!locked)
    return nullptr;
  if (serving.get() != nullptr) {
    CORBA::Object_ptr const collocated =
        serving->adapter_registry().create_collocated_object(stub, profiles);
    if (collocated != nullptr)
      return collocated;
  }
  CORBA::Object_ptr const remote = new (std::nothrow) CORBA::Object(stub);
  if (remote == nullptr)
    errno = ENOMEM;
  return remote;
}

CORBA::Long ZOT_ORB_Core::initialize_object(ZOT_Stub *stub, CORBA::Object_ptr) {
  return initialize_object_i(stub, ZOT::base_profiles_of(*stub));
}

// After a location forward the object may live elsewhere, so collocation is judged by the
// forwarded profiles when there are some and by the original ones otherwise.
CORBA::Long ZOT_ORB_Core::reinitialize_object(ZOT_Stub *stub) {
  const ZOT_MProfile *const forwarded = ZOT::forward_profiles_of(*stub);
  if (forwarded != nullptr)
    return initialize_object_i(stub, *forwarded);
  return initialize_object_i(stub, ZOT::base_profiles_of(*stub));
}

CORBA::Long ZOT_ORB_Core::initialize_object_i(ZOT_Stub *stub,
                                              const ZOT_MProfile &profiles) {
  bool locked = false;
  ZOT_ORB_Core_Auto_Ptr serving(collocated_core(profiles, locked));
  if (serving.get() != nullptr)
    return serving->adapter_registry().initialize_collocated_object(stub);
  // The stub is marked remote only after a real search. If the table could not be locked it keeps
  // the setting it had.
  if (locked)
    ZOT::set_stub_collocated(*stub, false);
  return 0;
}

int ZOT_ORB_Core::is_collocated(const ZOT_MProfile &profiles) {
  ZOT_Thread_Lane_Resources_Manager *const lanes =
      thread_lane_resources_manager();
  return lanes != nullptr ? lanes->is_collocated(profiles) : 0;
}

// `this` is the core that wants to call, `other` the candidate that may serve the object. The
// switches of the candidate decide: with global collocation off it serves only calls from itself,
// so a second ORB in the same process goes the remote way. The callbacks are asked first, even
// when a switch then ends the matter.
bool ZOT_ORB_Core::is_collocation_enabled(ZOT_ORB_Core *other,
                                          const ZOT_MProfile &profiles) {
  ZOT_Service_Callbacks *const callbacks = ft_service_.service_callback();
  ZOT_Profile *chosen = nullptr;
  const bool chose = callbacks != nullptr &&
                     callbacks->select_profile(profiles, chosen) &&
                     chosen != nullptr;
  if (!other->optimize_collocation_objects())
    return false;
  if (!other->use_global_collocation() && other != this)
    return false;
  // The profile the callbacks chose, alone, else all of them.
  if (chose)
    return ZOT::is_collocated_profile(*other, chosen);
  return other->is_collocated(profiles) != 0;
}

void ZOT_ORB_Core::default_sync_scope_hook(ZOT_ORB_Core *core, ZOT_Stub *,
                                           bool &has_scope,
                                           CORBA::Short &scope) {
  has_scope = true;
  // Without a core the scope is 1, which get_transport_queueing_strategy() maps to the flushing
  // strategy.
  scope = core != nullptr ? core->default_sync_scope_ : 1;
}

void ZOT_ORB_Core::call_sync_scope_hook(ZOT_Stub *stub, bool &has_scope,
                                        CORBA::Short &scope) {
  // With no hook the flag is cleared and `scope` keeps the caller's value, so callers have to test
  // has_scope before reading it. call_timeout_hook() follows the same rule.
  if (sync_scope_hook_ == nullptr) {
    has_scope = false;
    return;
  }
  sync_scope_hook_(this, stub, has_scope, scope);
}

void ZOT_ORB_Core::call_timeout_hook(ZOT_Stub *stub, bool &has_timeout,
                                     QEL_Time_Value &timeout) {
  if (timeout_hook_ == nullptr) {
    has_timeout = false;
    return;
  }
  timeout_hook_(this, stub, has_timeout, timeout);
}

namespace {
// Whether any gestalt's static resources ever got a connection-timeout
// hook: until one does, every call's look-up of its gestalt's resources
// could only find none.
std::atomic<bool> connection_timeout_hooked{false};
} // namespace

// There are two places, filled in order and not overwritten. Installing A, B, A and C in turn
// makes A the primary and B the alternate; the second A and C are only logged. The hooks belong to
// the record of the calling thread's configuration and so apply to the cores that use that record.
void ZOT_ORB_Core::connection_timeout_hook(Timeout_Hook hook) {
  ZOT_ORB_Core_Static_Resources *const hooks =
      ZOT_ORB_Core_Static_Resources::instance();
  if (hooks == nullptr)
    return;
  // Raised before the hook lands: a call that still misses it raced the
  // installation as it always could.
  connection_timeout_hooked.store(true, std::memory_order_release);
  if (hooks->connection_timeout_hook_ == nullptr) {
    ZOTLIB_TRACE(2, LM_DEBUG,
                 "ZOT (%P|%t) - Setting primary connection timeout hook\n");
    hooks->connection_timeout_hook_ = hook;
  } else if (hook == hooks->connection_timeout_hook_ ||
             hooks->alt_connection_timeout_hook_ != nullptr) {
    ZOTLIB_TRACE(2, LM_DEBUG,
                 "ZOT (%P|%t) - Not overwriting alternate connection "
                 "timeout hook. It is %@\n",
                 reinterpret_cast<void *>(hooks->alt_connection_timeout_hook_));
  } else {
    ZOTLIB_TRACE(2, LM_DEBUG,
                 "ZOT (%P|%t) - Setting alternate connection timeout hook\n");
    hooks->alt_connection_timeout_hook_ = hook;
  }
}

// The cached record is right only while the thread's current configuration is the core's own;
// under another one it has to be looked up each time. Threads that fill the cache together are
// looking up the same configuration, and a null is looked up again on the next call.
ZOT_ORB_Core_Static_Resources *ZOT_ORB_Core::current_static_resources() {
  if (QEL_Service_Config::current() != configuration())
    return ZOT_ORB_Core_Static_Resources::instance();
  ZOT_ORB_Core_Static_Resources *own =
      own_static_resources_.load(std::memory_order_acquire);
  if (own == nullptr) {
    own = ZOT_ORB_Core_Static_Resources::instance();
    own_static_resources_.store(own, std::memory_order_release);
  }
  return own;
}

// Asks the primary hook and then the alternate, and keeps the shorter of two usable timeouts.
// Without hooks it clears has_timeout and leaves `timeout` untouched.
void ZOT_ORB_Core::connection_timeout(ZOT_Stub *stub, bool &has_timeout,
                                      QEL_Time_Value &timeout) {
  if (!connection_timeout_hooked.load(std::memory_order_acquire)) {
    has_timeout = false;
    return;
  }
  ZOT_ORB_Core_Static_Resources *const hooks = current_static_resources();
  if (hooks == nullptr || hooks->connection_timeout_hook_ == nullptr) {
    has_timeout = false;
    return;
  }
  hooks->connection_timeout_hook_(this, stub, has_timeout, timeout);
  Timeout_Hook const alternate = hooks->alt_connection_timeout_hook_;
  if (alternate == nullptr)
    return;
  // The primary gave no usable time, so the alternate writes straight into the caller's variables
  // and its answer stands, even if it is that there is no timeout.
  if (!has_timeout || timeout == QEL_Time_Value::zero) {
    alternate(this, stub, has_timeout, timeout);
    return;
  }
  bool alt_has_timeout = false;
  QEL_Time_Value alt_timeout = QEL_Time_Value::zero;
  alternate(this, stub, alt_has_timeout, alt_timeout);
  // Zero counts as no limit here, not as the shortest one. With a primary of 5 s, an alternate of
  // 3 s gives 3 s, while one of 0 s or 8 s leaves 5 s.
  if (alt_has_timeout && alt_timeout > QEL_Time_Value::zero &&
      alt_timeout < timeout)
    timeout = alt_timeout;
}

// Scopes 1, 2 and 3 share the flushing strategy; 0 selects the eager and -2 the delayed one.
// Another value gives null, which callers must expect. The strategies stay the core's and must not
// be deleted.
ZOT::Transport_Queueing_Strategy *
ZOT_ORB_Core::get_transport_queueing_strategy(ZOT_Stub *, CORBA::Short &scope) {
  switch (scope) {
  case 0:
    return eager_transport_queueing_strategy_.get();
  case 1:
  case 2:
  case 3:
    return flush_transport_queueing_strategy_.get();
  case -2:
    return delayed_transport_queueing_strategy_.get();
  default:
    return nullptr;
  }
}

QEL_Data_Block *ZOT_ORB_Core::create_input_cdr_data_block(size_t size) {
  // The lane's input allocators are the framework's until the lanes have
  // their own.
  ZOT_Resource_Factory *const factory = resource_factory();
  // Blocks get a lock only if the resource factory asks for it; without a factory they are
  // unlocked. It is one lock shared by the core's blocks and a member of the core, so a block that
  // uses it must not outlive the core.
  QEL_Lock *const lock =
      factory != nullptr && factory->use_locked_data_blocks() != 0
          ? &data_block_lock_
          : nullptr;
  return create_data_block_i(size, nullptr, nullptr, lock);
}

QEL_Data_Block *
ZOT_ORB_Core::create_data_block_i(size_t size, QEL_Allocator *buffer_allocator,
                                  QEL_Allocator *dblock_allocator,
                                  QEL_Lock *lock) {
  return QEL_Data_Block::make(size, QEL_Message_Block::MSG_DATA, nullptr,
                              buffer_allocator, lock, 0, dblock_allocator);
}

// Callbacks, when present, decide what happens and their result is returned. Otherwise
// COMM_FAILURE is thrown, with COMPLETED_MAYBE because the request may have reached the server
// before the connection broke. The minor code is built from errno, so the caller must not disturb
// errno between the failed operation and this call.
int ZOT_ORB_Core::service_raise_comm_failure(IOP::ServiceContextList &contexts,
                                             ZOT_Profile *profile) {
  ZOT_Service_Callbacks *const callbacks = ft_service_.service_callback();
  if (callbacks != nullptr)
    return callbacks->raise_comm_failure(contexts, profile);
  throw CORBA::COMM_FAILURE(
      CORBA::SystemException::_zot_minor_code(0x300, errno),
      CORBA::COMPLETED_MAYBE);
}

// Unlike the communication failure above, this does not throw by itself when there are no
// callbacks; the caller has to act on the returned value.
int ZOT_ORB_Core::service_raise_transient_failure(
    IOP::ServiceContextList &contexts, ZOT_Profile *profile) {
  ZOT_Service_Callbacks *const callbacks = ft_service_.service_callback();
  if (callbacks != nullptr)
    return callbacks->raise_transient_failure(contexts, profile);
  return 5; // the invocation failed
}

void ZOT_ORB_Core::load_policy_validators(ZOT_Policy_Validator &validator) {
  ZOT_BiDir_Adapter *const bidir =
      cached_service(bidir_adapter_, "BiDirGIOP_Loader");
  if (bidir != nullptr)
    bidir->load_policy_validators(validator);
  // Reads the cached pointer without starting a look-up, so this adapter takes part only if
  // ziop_adapter_i() has found it before. The bidirectional adapter above is looked up here if
  // need be.
  ZOT_ZIOP_Adapter *const ziop =
      ziop_adapter_.ptr.load(std::memory_order_acquire);
  if (ziop != nullptr)
    ziop->load_policy_validators(validator);
}
