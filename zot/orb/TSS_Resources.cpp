#include "zot/orb/TSS_Resources.h"

#include "qel/Thread_Mutex.h"
#include "zot/orb/GUIResource_Factory.h"
#include "zot/orb/Singleton.h"

__thread ZOT::details::TSS_Resources_Cache ZOT::details::tss_resources_cache
    __attribute__((tls_model("initial-exec"))) = {nullptr, 0};

ZOT_TSS_Resources::ZOT_TSS_Resources()
    : default_environment_(&zot_environment_),
      policy_current_(&initial_policy_current_) {}

ZOT_TSS_Resources::~ZOT_TSS_Resources() {
  // Runs in the owning thread (at its exit, or at the singleton's clean-up
  // for the thread that runs it): the cache must not outlive the record.
  if (ZOT::details::tss_resources_cache.record == this)
    ZOT::details::tss_resources_cache.record = nullptr;
  delete gui_resource_factory_;
}

ZOT_TSS_Resources *ZOT_TSS_Resources::instance_i() {
  const unsigned generation =
      ZOT::details::tss_singleton_generation.load(std::memory_order_acquire);
  ZOT_TSS_Resources *const record =
      ZOT_TSS_Singleton<ZOT_TSS_Resources, QEL_Thread_Mutex>::instance();
  ZOT::details::tss_resources_cache = {record, generation};
  return record;
}

namespace ZOT {

// The slots the exceptions and the policies reach without knowing the
// record.
CORBA::Environment **thread_default_environment() {
  ZOT_TSS_Resources *const tss = ZOT_TSS_Resources::instance();
  return tss != nullptr ? &tss->default_environment_ : nullptr;
}

ZOT_Policy_Current_Impl **thread_policy_current() {
  ZOT_TSS_Resources *const tss = ZOT_TSS_Resources::instance();
  return tss != nullptr ? &tss->policy_current_ : nullptr;
}

} // namespace ZOT
