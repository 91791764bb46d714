#ifndef ZOT_TSS_RESOURCES_H
#define ZOT_TSS_RESOURCES_H

// The broker's per-thread record, one per thread and shared by every ORB:
// what a thread carries from one broker call to the next (its default
// environment, its policy overrides, the upcall and transport state).

#include <atomic>

#include "zot/types/Environment.h"
#include "zot/policies/Policy_Current_Impl.h"

namespace ZOT {
class GUIResource_Factory;
class Transport_Selection_Guard;
} // namespace ZOT

class ZOT_TSS_Resources;

namespace ZOT {
namespace details {
// The calling thread's record, kept at hand with the generation of the
// per-thread singleton it came from.
struct TSS_Resources_Cache {
  ZOT_TSS_Resources *record;
  unsigned generation;
};
// libZOT is linked, not loaded later: its few bytes of static TLS are
// reached without a call.
extern __thread TSS_Resources_Cache tss_resources_cache
    __attribute__((tls_model("initial-exec")));
extern std::atomic<unsigned> tss_singleton_generation;
} // namespace details
} // namespace ZOT

class ZOT_TSS_Resources {
public:
  ZOT_TSS_Resources();
  // Deletes the GUI resource factory.
  ~ZOT_TSS_Resources();

  ZOT_TSS_Resources(const ZOT_TSS_Resources &) = delete;
  ZOT_TSS_Resources &operator=(const ZOT_TSS_Resources &) = delete;

  // The calling thread's record, made on its first use and deleted when
  // the thread ends; null with ENOMEM (or when the thread key cannot be
  // made).
  static ZOT_TSS_Resources *instance() {
    const ZOT::details::TSS_Resources_Cache &cache =
        ZOT::details::tss_resources_cache;
    if (cache.record != nullptr &&
        cache.generation == ZOT::details::tss_singleton_generation.load(
                                std::memory_order_acquire))
      return cache.record;
    return instance_i();
  }
  // The same without the thread's cache.
  static ZOT_TSS_Resources *instance_i();

  // The object adapter's current-upcall record, set during upcalls.
  void *poa_current_impl_ = nullptr;
  // The thread's default environment; starts as the record's own.
  CORBA::Environment *default_environment_;
  CORBA::Environment zot_environment_;
  // The thread's own policy overrides.
  ZOT_Policy_Current_Impl initial_policy_current_;
  // The overrides in use; start as the record's own.
  ZOT_Policy_Current_Impl *policy_current_;
  // The factory of the thread's GUI reactor, owned; null for none.
  ZOT::GUIResource_Factory *gui_resource_factory_ = nullptr;
  // The thread's current transport selection guard.
  ZOT::Transport_Selection_Guard *tsg_ = nullptr;
};

#endif // ZOT_TSS_RESOURCES_H
