#include "zot/TSS_Resources.h"

#include "qel/TSS_T.h"

ZOT_TSS_Resources::ZOT_TSS_Resources()
    : default_environment_(&zot_environment_),
      policy_current_(&initial_policy_current_) {}

ZOT_TSS_Resources::~ZOT_TSS_Resources() = default;

ZOT_TSS_Resources *ZOT_TSS_Resources::instance() {
  // The thread key lives as long as the library; each thread's record is
  // deleted when the thread ends.
  static QEL_TSS<ZOT_TSS_Resources> resources;
  return resources.ts_get();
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
