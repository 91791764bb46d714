/*
 * Push and pop make the same null test before touching the calling thread's stack, so a core
 * without slots skips both.
 */
#include "zot/PI/RequestInterceptor_Adapter_Impl.h"

#include "zot/PI/PICurrent.h"

void ZOT_RequestInterceptor_Adapter_Impl::popTSC(ZOT_ORB_Core *orb_core) {
  if (ZOT::PICurrent *const current = ZOT::PICurrent::with_slots(orb_core))
    current->tsc()->pop();
}

void ZOT_RequestInterceptor_Adapter_Impl::pushTSC(ZOT_ORB_Core *orb_core) {
  if (ZOT::PICurrent *const current = ZOT::PICurrent::with_slots(orb_core))
    current->tsc()->push();
}
