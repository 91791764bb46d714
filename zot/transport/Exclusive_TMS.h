#ifndef ZOT_EXCLUSIVE_TMS_H
#define ZOT_EXCLUSIVE_TMS_H

// One outstanding request per connection. Its transport serves one
// invocation at a time, but goes back to the cache as soon as the reply is
// dispatched: the next user may bind while the previous one still unbinds,
// so the binding sits under a small lock (the dispatcher is called outside
// it).

#include <atomic>

#include "qel/Thread_Annotations.h"
#include "qel/Thread_Mutex.h"
#include "zot/transport/Transport_Mux_Strategy.h"

class ZOT_Exclusive_TMS : public ZOT_Transport_Mux_Strategy {
public:
  explicit ZOT_Exclusive_TMS(ZOT_Transport *transport);
  ~ZOT_Exclusive_TMS() override;

  CORBA::ULong request_id() override;
  // Replaces any earlier dispatcher; always 0.
  int bind_dispatcher(CORBA::ULong request_id, Dispatcher_Ptr rd) override;
  int unbind_dispatcher(CORBA::ULong request_id) override;
  int reply_timed_out(CORBA::ULong request_id) override;
  // A reply for another id is ignored (0) and the dispatcher stays bound.
  int dispatch_reply(ZOT_Pluggable_Reply_Params &params) override;
  bool idle_after_send() override;
  bool idle_after_reply() override;
  // The dispatcher, if any, is told and stays held.
  void connection_closed() override;
  bool has_request() override;

protected:
  // The last id handed out.
  CORBA::ULong request_id_generator_ = 0;

private:
  // The bound dispatcher if `request_id` is its id (taken out when `take`),
  // else null.
  Dispatcher_Ptr bound(CORBA::ULong request_id, bool take);

  QEL_Thread_Mutex lock_;
  CORBA::ULong request_id_ QEL_GUARDED_BY(lock_) = 0;
  Dispatcher_Ptr rd_ QEL_GUARDED_BY(lock_);
  // Whether rd_ holds a dispatcher: written with it under the lock, read
  // without (has_request, asked after every send).
  std::atomic<bool> bound_{false};
};

#endif // ZOT_EXCLUSIVE_TMS_H
