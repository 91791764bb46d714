#ifndef ZOT_PI_REQUESTINTERCEPTOR_ADAPTER_IMPL_H
#define ZOT_PI_REQUESTINTERCEPTOR_ADAPTER_IMPL_H

// What the library's request interceptor adapters share: moving the
// calling thread's PICurrent frame around a request.

#include "zot/orb/RequestInterceptor_Adapter.h"

class ZOT_RequestInterceptor_Adapter_Impl
    : public ZOT::RequestInterceptor_Adapter {
public:
  // Pop or push the thread's PICurrent frame; nothing when the core's
  // PICurrent has no slots (no thread table is made then).
  void popTSC(ZOT_ORB_Core *orb_core) override;
  void pushTSC(ZOT_ORB_Core *orb_core) override;
};

#endif // ZOT_PI_REQUESTINTERCEPTOR_ADAPTER_IMPL_H
