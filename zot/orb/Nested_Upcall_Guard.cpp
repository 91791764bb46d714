/*
 * Marks the calling thread, in its per-thread record, as taking no upcalls for as long as a guard
 * object lives, and puts the earlier state back at its end.
 */
#include "zot/orb/Nested_Upcall_Guard.h"

#include "zot/types/Debug.h"
#include "zot/orb/ORB_Core.h"
#include "zot/orb/ORB_Core_TSS_Resources.h"
#include "zot/transport/Transport.h"

ZOT::Nested_Upcall_Guard::Nested_Upcall_Guard(ZOT_Transport *transport,
                                              bool enable)
    : transport_(transport) {
  if (!enable || transport_ == nullptr || transport_->orb_core() == nullptr)
    return;
  tss_ = transport_->orb_core()->get_tss_resources();
  if (tss_ == nullptr)
    return;
  // The old value is kept, not assumed false: an inner guard then restores true, and only the
  // outermost one lets upcalls in again.
  previous_ = tss_->upcalls_temporarily_suspended_on_this_thread_;
  tss_->upcalls_temporarily_suspended_on_this_thread_ = true;
  ZOTLIB_TRACE(6, LM_DEBUG,
               "ZOT (%P|%t) - Wait_On_LF_No_Upcall[%d]::wait, disabling "
               "upcalls\n",
               static_cast<int>(transport_->id()));
}

ZOT::Nested_Upcall_Guard::~Nested_Upcall_Guard() {
  if (tss_ == nullptr)
    return;
  tss_->upcalls_temporarily_suspended_on_this_thread_ = previous_;
  ZOTLIB_TRACE(6, LM_DEBUG,
               "ZOT (%P|%t) - Wait_On_LF_No_Upcall[%d]::wait, re-enabling "
               "upcalls\n",
               static_cast<int>(transport_->id()));
}
