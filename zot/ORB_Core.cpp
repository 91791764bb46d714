/*
 * Carries one ORB core from construction to self-deletion: its event loop, its shutdown, and the
 * lookup of its services and policies. Services and lane resources are found on first use through
 * the core's own configuration and kept in atomics, so later calls take no lock. run makes passes
 * through the lane's strategy and reactor until has_shutdown_ is set; shutdown sets that flag,
 * then shuts the reactors down and cancels the threads. The last _decr_refcnt calls fini, which
 * shuts down if needed, waits for the threads, releases what is left and deletes the core.
 */
#include "zot/ORB_Core.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "qel/Dynamic_Service_T.h"
#include "qel/Guard_T.h"
#include "qel/OS_Errno.h"
#include "qel/OS_NS_Thread.h"
#include "qel/Object_Manager.h"
#include "qel/Reactor.h"
#include "qel/Reactor_Impl.h"
#include "qel/Service_Config.h"
#include "zot/Client_Strategy_Factory.h"
#include "zot/ClientRequestInterceptor_Adapter.h"
#include "zot/Codeset_Manager.h"
#include "zot/Collocation_Resolver.h"
#include "zot/Debug.h"
#include "zot/Endpoint_Selector_Factory.h"
#include "zot/Flushing_Strategy.h"
#include "zot/IORInterceptor_Adapter.h"
#include "zot/LF_Strategy.h"
#include "zot/ORB.h"
#include "zot/ORB_Constants.h"
#include "zot/ORB_Services.h"
#include "zot/ORB_Table.h"
#include "zot/Policy_Current.h"
#include "zot/Policy_Manager.h"
#include "zot/Policy_Set.h"
#include "zot/Resource_Factory.h"
#include "zot/Server_Strategy_Factory.h"
#include "zot/Stub_Factory.h"
#include "zot/SystemException.h"
#include "zot/Thread_Lane_Resources.h"
#include "zot/Thread_Lane_Resources_Manager.h"
#include "zot/Valuetype_Adapter.h"
#include "zot/ZIOP_Adapter.h"

namespace {

// The parts the core cannot run without: raising here leaves no core.
template <class T> T *made(T *part) {
  if (part == nullptr)
    throw CORBA::NO_MEMORY(CORBA::SystemException::_zot_minor_code(0, ENOMEM),
                           CORBA::COMPLETED_NO);
  return part;
}

char *copy_id(const char *orbid) {
  return made(::strdup(orbid != nullptr ? orbid : ""));
}

} // namespace

void ZOT_ORB_Core::Free_String::operator()(char *s) const {
  std::free(s);
}

ZOT_ORB_Core::ZOT_ORB_Core(const char *orbid,
                           QEL_Intrusive_Auto_Ptr<QEL_Service_Gestalt> gestalt)
    : orbid_(copy_id(orbid)),
      policy_manager_(made(QEL_OS::new_or_enomem<ZOT_Policy_Manager>())),
      default_policies_(
          made(QEL_OS::new_or_enomem<ZOT_Policy_Set>(ZOT_POLICY_ORB_SCOPE))),
      policy_current_(made(QEL_OS::new_or_enomem<ZOT_Policy_Current>())),
      adapter_registry_(this), thr_mgr_(0, 1, 1, 25000), config_(gestalt) {}

ZOT_ORB_Core::~ZOT_ORB_Core() {
  // Null if no lane was ever asked for, which delete accepts.
  delete thread_lane_resources_manager_.load(std::memory_order_acquire);
  flushing_strategy_.reset();
  policy_manager_.reset();
  default_policies_.reset();
  policy_current_.reset();
  CORBA::release(orb_);
  orb_ = nullptr;
  codeset_manager_.reset();
  ZOT::ORB::close_services(config_);
  config_ = nullptr;
  object_key_table_.destroy();
}

CORBA::ULong ZOT_ORB_Core::_decr_refcnt() {
  // Kept in a local because fini deletes this object; reading refcount_ for the return value would
  // touch freed memory.
  const CORBA::ULong count =
      refcount_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (count == 0)
    fini();
  return count;
}

int ZOT_ORB_Core::run(QEL_Time_Value *tv, int perform_work) {
  QEL_Service_Config_Guard use_orb_services(configuration());
  if (ZOT_debug_level > 10)
    ZOTLIB_LOG(LM_DEBUG, "ZOT (%P|%t) - ORB_Core::run, start [%s]\n",
               perform_work != 0 ? "perform_work" : "run");
  QEL_Reactor *const r = reactor();
  // Stands when the core was shut down before the first pass: the loop is skipped and run gives 1.
  int result = 1;
  while (!has_shutdown()) {
    ZOT_Leader_Follower *const lf = leader_follower();
    ZOT_LF_Strategy *const strategy = lf_strategy();
    if (r == nullptr || r->implementation() == nullptr || lf == nullptr ||
        strategy == nullptr) {
      errno = ENOTSUP; // no lane to run: a core that was never started
      return -1;
    }
    const int joined = strategy->set_event_loop_thread(tv, *lf);
    if (joined != 0) {
      // Saved before reset_event_loop_thread, which may overwrite errno. A timeout while joining
      // counts as 0, not as a failure.
      const int why = errno;
      strategy->reset_event_loop_thread(0, *lf);
      return why == ETIME ? 0 : joined;
    }
    r->implementation()->owner(QEL_OS::thr_self());
    if (ZOT_debug_level > 10)
      ZOTLIB_LOG(LM_DEBUG,
                 "ZOT (%P|%t) - ORB_Core::run, calling handle_events()\n");
    result = r->implementation()->handle_events(tv);
    if (ZOT_debug_level > 10)
      ZOTLIB_LOG(LM_DEBUG,
                 "ZOT (%P|%t) - ORB_Core::run, handle_events() returns %d\n",
                 result);
    strategy->reset_event_loop_thread(1, *lf);
    // Only a zero result with nothing left of the time ends the run: 0 with 0 s and 5 us left goes
    // round again, and a null tv never expires.
    const bool expired =
        result == 0 && tv != nullptr && tv->sec() == 0 && tv->usec() == 0;
    if (result == -1 || expired || perform_work != 0) {
      // Without a shutdown, an error, an expiry or a single pass returns at once; with one, the
      // break leads to the wait for connection threads.
      if (!has_shutdown())
        return ended(result);
      break;
    }
  }
  wait_for_connection_threads();
  return ended(result);
}

int ZOT_ORB_Core::ended(int result) {
  if (ZOT_debug_level > 10)
    ZOTLIB_LOG(LM_DEBUG, "ZOT (%P|%t) - ORB_Core::run, ends with result = %d\n",
               result);
  return result;
}

void ZOT_ORB_Core::wait_for_connection_threads() {
  ZOT_Server_Strategy_Factory *const factory = server_factory();
  // Waits when the factory gives connections threads of their own, or when the manager counts
  // threads although it has no task. Without a factory only the second test decides.
  const bool per_connection =
      factory != nullptr && factory->activate_server_connections() != 0;
  if (per_connection ||
      (thr_mgr_.task() == nullptr && thr_mgr_.count_threads() > 0))
    thr_mgr_.wait();
}

void ZOT_ORB_Core::check_shutdown() {
  if (has_shutdown())
    throw CORBA::BAD_INV_ORDER(CORBA::OMGVMCID | 4, CORBA::COMPLETED_NO);
}

void ZOT_ORB_Core::shutdown(bool wait_for_completion) {
  {
    QEL_Guard<QEL_Thread_Mutex> guard(lock_);
    // Tested under the lock, so one of several callers does the closing; the others return at
    // once, perhaps before it is done.
    if (!guard.locked() || has_shutdown())
      return;
    // Runs before the flag is set: if it raises, the guard frees the lock and the core still
    // counts as running, so shutdown can be called again.
    adapter_registry_.check_close(wait_for_completion);
    has_shutdown_.store(true, std::memory_order_release);
  }
  // lock_ is free from here on, so the closing and the wait below do not block threads that need
  // it to finish.
  adapter_registry_.close(wait_for_completion);
  ZOT_Thread_Lane_Resources_Manager *const lanes =
      thread_lane_resources_manager();
  if (lanes != nullptr) {
    lanes->shutdown_reactor();
    lanes->close_all_transports();
  }
  thr_mgr_.cancel_all(0);
  if (wait_for_completion)
    thr_mgr_.wait();
  // Filled by a swap under the lock, but destroyed at the end of the method, after the lock is
  // released.
  std::unique_ptr<ZOT_Valuetype_Adapter> valuetype_adapter;
  {
    QEL_Guard<QEL_Thread_Mutex> guard(lock_);
    if (!guard.locked())
      return;
    valuetype_adapter.swap(valuetype_adapter_);
  }
  CORBA::release(implrepo_service_);
  implrepo_service_ = nullptr;
  CORBA::release(pi_current_);
  pi_current_ = nullptr;
}

void ZOT_ORB_Core::destroy_interceptors() {
  QEL_Guard<QEL_Thread_Mutex> guard(lock_);
  if (!guard.locked())
    return;
  // No exception leaves this block, so destroy can go on to unbind the core.
  try {
    if (client_request_interceptor_adapter_ != nullptr) {
      client_request_interceptor_adapter_->destroy_interceptors();
      client_request_interceptor_adapter_.reset();
    }
    if (ior_interceptor_adapter_ != nullptr) {
      ior_interceptor_adapter_->destroy_interceptors();
      ior_interceptor_adapter_ = nullptr;
    }
  } catch (...) {
    if (ZOT_debug_level > 3)
      ZOTLIB_LOG(LM_DEBUG, "ZOT (%P|%t) - Exception in "
                           "ZOT_ORB_Core::destroy_interceptors ()\n");
  }
}

void ZOT_ORB_Core::destroy() {
  shutdown(true);
  destroy_interceptors();
  ZOT_ORB_Core_TSS_Resources *const resources = get_tss_resources();
  if (resources != nullptr)
    resources->fini();
  ZOT::ORB_Table *const table = ZOT::ORB_Table::instance();
  if (table != nullptr)
    table->unbind(orbid());
}

int ZOT_ORB_Core::fini() {
  // A CORBA exception is printed and not passed on, since the teardown must still reach the delete
  // at the end.
  try {
    shutdown(true);
  } catch (const CORBA::Exception &ex) {
    const std::string info =
        std::string("Exception caught in trying to shutdown ") + orbid() + "\n";
    ex._zot_print_exception(info.c_str());
  }
  // Needed even after a shutdown that was told not to wait: the threads must be done before the
  // members go.
  thr_mgr_.wait();
  for (CORBA::Object_ptr &object : cached_objects_)
    CORBA::release(object);
  if (ZOT_debug_level > 2)
    ZOTLIB_LOG(LM_DEBUG, "ZOT (%P|%t) - Destroying ORB <%C>\n", orbid());
  // Read from the member, as the accessor would make a manager where none exists just to finalize
  // it.
  ZOT_Thread_Lane_Resources_Manager *const lanes =
      thread_lane_resources_manager_.load(std::memory_order_acquire);
  if (lanes != nullptr)
    lanes->finalize();
  object_key_table_.destroy();
  // Requires a core made with new; no member may be touched after this.
  delete this;
  return 0;
}

ZOT_ORB_Core *ZOT_ORB_Core_instance() {
  ZOT::ORB_Table *const table = ZOT::ORB_Table::instance();
  if (table == nullptr)
    return nullptr;
  ZOT_ORB_Core *const core = table->default_core();
  if (core != nullptr)
    return core;
  {
    QEL_Static_Object_Guard guard;
    if (!guard.locked())
      return nullptr;
    // A second look under the guard: of several threads that found no default core, a later one
    // finds what the first has bound.
    if (table->default_core() == nullptr) {
      try {
        int argc = 0;
        // Called for the binding alone, so the returned reference is dropped at once; release
        // ignores nil.
        CORBA::release(CORBA::ORB_init(argc, nullptr, nullptr));
      } catch (const CORBA::Exception &) {
        // No default ORB: the caller is told by the null result.
      }
    }
  }
  return table->default_core();
}

// Looks a service up once and remembers the answer, even a null one: a service registered later is
// not seen, and a changed name has no effect. Threads racing on the first call may each do the
// lookup.
template <class T>
T *ZOT_ORB_Core::cached_service(Cached<T> &slot, const char *name) {
  if (slot.looked.load(std::memory_order_acquire))
    return slot.ptr.load(std::memory_order_acquire);
  T *const found = QEL_Dynamic_Service<T>::instance(configuration(), name);
  // ptr goes before looked, so a thread that reads looked as true also sees the pointer. The other
  // way round it could take a null for the answer.
  slot.ptr.store(found, std::memory_order_release);
  slot.looked.store(true, std::memory_order_release);
  return found;
}

ZOT_Resource_Factory *ZOT_ORB_Core::resource_factory() {
  return cached_service(resource_factory_, "Resource_Factory");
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

// Threads racing on the first call may each make a manager, but only one is kept. A missing
// factory or a failed creation is not remembered, so the next call tries again.
ZOT_Thread_Lane_Resources_Manager *
ZOT_ORB_Core::thread_lane_resources_manager() {
  ZOT_Thread_Lane_Resources_Manager *manager =
      thread_lane_resources_manager_.load(std::memory_order_acquire);
  if (manager != nullptr)
    return manager;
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
  // On failure the exchange writes the winner into `none`, which is why that is returned, while
  // the unique_ptr deletes the loser.
  if (!thread_lane_resources_manager_.compare_exchange_strong(
          none, made.get(), std::memory_order_acq_rel))
    return none; // another thread's first call won; ours goes
  return made.release();
}

ZOT_Thread_Lane_Resources *ZOT_ORB_Core::lane_resources() {
  ZOT_Thread_Lane_Resources_Manager *const manager =
      thread_lane_resources_manager();
  // A null manager comes through as a null reactor and leader/follower group, which run turns into
  // ENOTSUP.
  return manager != nullptr ? &manager->lane_resources() : nullptr;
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

// The policy manager overrides the defaults, which are asked only when it has nothing of this
// type; null means neither has.
CORBA::Policy_ptr ZOT_ORB_Core::get_policy(CORBA::PolicyType type) {
  CORBA::Policy_ptr policy = policy_manager_->get_policy(type);
  return policy != nullptr ? policy : default_policies_->get_policy(type);
}

// Asks the current first, then the manager, then the defaults. If only the last two hold the type,
// the manager's policy is returned.
CORBA::Policy_ptr
ZOT_ORB_Core::get_policy_including_current(CORBA::PolicyType type) {
  CORBA::Policy_ptr policy = policy_current_->get_policy(type);
  return policy != nullptr ? policy : get_policy(type);
}

// Keeps the precedence of get_policy, so both ways of asking let the same level win.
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
  // Callers must allow for null, which is also the answer when there is no resource factory.
  if (factory == nullptr)
    return nullptr;
  return factory->create_fragmentation_strategy(transport,
                                                orb_params_.max_message_size());
}
