#ifndef ZOT_ASYNCH_REPLY_DISPATCHER_BASE_H
#define ZOT_ASYNCH_REPLY_DISPATCHER_BASE_H

// The base of dispatchers whose reply nobody waits for in place: a reply,
// a time-out and a closure may race for it, and try_dispatch_reply lets
// exactly one of them through.

#include <atomic>

#include "qel/Message_Block.h"
#include "zot/standard/IOP.h"
#include "zot/cdr/InputCDR.h"
#include "zot/transport/Reply_Dispatcher.h"

class QEL_Lock;
class ZOT_ORB_Core;
class ZOT_Transport;

class ZOT_Asynch_Reply_Dispatcher_Base : public ZOT_Reply_Dispatcher {
public:
  ZOT_Asynch_Reply_Dispatcher_Base(ZOT_ORB_Core *orb_core,
                                   QEL_Allocator *allocator = nullptr);
  ~ZOT_Asynch_Reply_Dispatcher_Base() override;

  // The reply's outcome when the caller has given up on it.
  virtual void reply_abandoned() = 0;

  // Holds `t` (not null) with a reference, dropping the one held before.
  void transport(ZOT_Transport *t);
  // True for exactly one caller; a lock that cannot be taken gives false.
  bool try_dispatch_reply();

protected:
  IOP::ServiceContextList reply_service_info_;
  char buf_[512];
  QEL_Data_Block db_;
  ZOT_InputCDR reply_cdr_;
  ZOT_Transport *transport_ = nullptr;

private:
  QEL_Lock *const lock_;
  std::atomic<bool> is_reply_dispatched_{false};
};

#endif // ZOT_ASYNCH_REPLY_DISPATCHER_BASE_H
