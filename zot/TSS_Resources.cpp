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
