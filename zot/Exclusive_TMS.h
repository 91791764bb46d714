#ifndef ZOT_EXCLUSIVE_TMS_H
#define ZOT_EXCLUSIVE_TMS_H

// One outstanding request per connection. Takes no lock: its transport
// serves one invocation at a time.

#include "zot/Transport_Mux_Strategy.h"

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
  CORBA::ULong request_id_ = 0;
  Dispatcher_Ptr rd_;
};

#endif // ZOT_EXCLUSIVE_TMS_H
