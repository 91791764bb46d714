#ifndef ZOT_SYNCH_REPLY_DISPATCHER_H
#define ZOT_SYNCH_REPLY_DISPATCHER_H

// The dispatcher of a thread that waits for its reply, and at the same
// time the leader/follower event it waits on. The reading thread fills the
// reply stream and then wakes the waiter through the event; the waiter
// reads the stream only after its wait ended, ordered by the
// leader/follower lock.

#include <cstddef>
#include <new>

#include "qel/Message_Block.h"
#include "zot/standard/IOP.h"
#include "zot/cdr/InputCDR.h"
#include "zot/transport/LF_Invocation_Event.h"
#include "zot/transport/Reply_Dispatcher.h"

class ZOT_Leader_Follower;
class ZOT_ORB_Core;

class ZOT_Synch_Reply_Dispatcher : public ZOT_Reply_Dispatcher,
                                   public ZOT_LF_Invocation_Event {
public:
  // `sc` receives the reply's service contexts. The event wakes its waiter
  // in `lf`, by default the ORB core's leader/follower of the calling
  // (waiting) thread. The event starts LFS_ACTIVE.
  ZOT_Synch_Reply_Dispatcher(ZOT_ORB_Core *orb_core,
                             IOP::ServiceContextList &sc,
                             ZOT_Leader_Follower *lf = nullptr);
  ~ZOT_Synch_Reply_Dispatcher() override;

  // A call's dispatcher lives on the heap (the transport's table may hold
  // it past the call); each thread keeps the storage of its last one for
  // its next call.
  static void *operator new(size_t size);
  static void *operator new(size_t size, const std::nothrow_t &) noexcept;
  static void operator delete(void *p, size_t size) noexcept;
  static void operator delete(void *p, const std::nothrow_t &) noexcept;

  // 1, with the event LFS_SUCCESS. -1 without an input stream or when the
  // body cannot be copied; the event then fails (LFS_FAILURE) so that a
  // waiter whose binding is already gone still wakes.
  int dispatch_reply(ZOT_Pluggable_Reply_Params &params) override;
  // The waiter notices its own time-out.
  void reply_timed_out() override {}
  void connection_closed() override;

  ZOT_InputCDR &reply_cdr() { return reply_cdr_; }
  // The group whose lock orders the event's changes and wakes its waiter.
  ZOT_Leader_Follower *leader_follower() const { return lf_; }

private:
  void take_service_contexts(ZOT_Pluggable_Reply_Params &params);
  int take_body(ZOT_InputCDR &in);
  void change_state(int new_state);

  IOP::ServiceContextList &reply_service_info_;
  ZOT_ORB_Core *const orb_core_;
  ZOT_Leader_Follower *const lf_;
  char buf_[512];
  QEL_Data_Block db_;
  ZOT_InputCDR reply_cdr_;
};

#endif // ZOT_SYNCH_REPLY_DISPATCHER_H
