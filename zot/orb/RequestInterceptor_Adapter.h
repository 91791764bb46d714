#ifndef ZOT_REQUESTINTERCEPTOR_ADAPTER_H
#define ZOT_REQUESTINTERCEPTOR_ADAPTER_H

// The part the client and server request interceptor adapters share.

class ZOT_ORB_Core;

namespace ZOT {

class RequestInterceptor_Adapter {
public:
  virtual ~RequestInterceptor_Adapter() = default;

  virtual void destroy_interceptors() = 0;
  // Pop and push the thread-scope slot table of the PICurrent.
  virtual void popTSC(ZOT_ORB_Core *orb_core) = 0;
  virtual void pushTSC(ZOT_ORB_Core *orb_core) = 0;
};

} // namespace ZOT

#endif // ZOT_REQUESTINTERCEPTOR_ADAPTER_H
