/*
 * Saves the calling thread's upcall flag, sets it, and puts the saved value back at the end of the
 * scope. Nested guards must therefore end in reverse order, on the thread that made them.
 */
#include "zot/transport/Nested_Upcall_Guard.h"

#include "zot/types/Debug.h"
#include "zot/transport/ORB_Core_Slots.h"
#include "zot/transport/Transport.h"

ZOT::Nested_Upcall_Guard::Nested_Upcall_Guard(ZOT_Transport *transport,
                                              bool enable)
    : transport_(transport) {
  if (!enable || transport_ == nullptr || transport_->orb_core() == nullptr)
    return;
  suspended_ = upcalls_suspended_flag(*transport_->orb_core());
  if (suspended_ == nullptr)
    return;
  // An inner guard finds true and later restores true, so only the guard that found false lifts
  // the suspension.
  previous_ = *suspended_;
  *suspended_ = true;
  ZOTLIB_TRACE(6, LM_DEBUG,
               "ZOT (%P|%t) - Wait_On_LF_No_Upcall[%d]::wait, disabling "
               "upcalls\n",
               static_cast<int>(transport_->id()));
}

ZOT::Nested_Upcall_Guard::~Nested_Upcall_Guard() {
  if (suspended_ == nullptr)
    return;
  *suspended_ = previous_;
  ZOTLIB_TRACE(6, LM_DEBUG,
               "ZOT (%P|%t) - Wait_On_LF_No_Upcall[%d]::wait, re-enabling "
               "upcalls\n",
               static_cast<int>(transport_->id()));
}
