/*
 * Starts a thread's slot array empty and has the recorded core clean it up once, since fini() then
 * forgets the core.
 */
#include "zot/orb/ORB_Core_TSS_Resources.h"

#include "qel/Allocator.h"
#include "zot/orb/ORB_Core.h"

ZOT_ORB_Core_TSS_Resources::ZOT_ORB_Core_TSS_Resources()
    : ts_objects_(0, QEL_Allocator::instance()) {}

ZOT_ORB_Core_TSS_Resources::~ZOT_ORB_Core_TSS_Resources() {
  fini();
}

void ZOT_ORB_Core_TSS_Resources::fini() {
  if (orb_core_ != nullptr)
    orb_core_->tss_cleanup(ts_objects_);
  orb_core_ = nullptr;
}
