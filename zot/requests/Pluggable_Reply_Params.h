#ifndef ZOT_PLUGGABLE_REPLY_PARAMS_H
#define ZOT_PLUGGABLE_REPLY_PARAMS_H

// What a reply (or locate reply) header carries, between the GIOP layer
// and whoever writes or waits for the reply: the contexts read from a
// received reply, the request id, the statuses, and the contexts to send.

#include "zot/standard/GIOP.h"

class ZOT_InputCDR;
class ZOT_Transport;

class ZOT_Pluggable_Reply_Params_Base {
public:
  // The contexts a reply reader fills in.
  IOP::ServiceContextList &svc_ctx() { return svc_ctx_; }
  // The contexts a reply writer sends (not owned; null: none).
  IOP::ServiceContextList *service_context_notowned() const {
    return service_context_;
  }
  void service_context_notowned(IOP::ServiceContextList *list) {
    service_context_ = list;
  }

  CORBA::ULong request_id_ = 0;
  // A reply to a dynamically dispatched request, and the alignment its
  // arguments need.
  bool is_dsi_ = false;
  intptr_t dsi_nvlist_align_ = 0;
  // The reply carries data after its header.
  bool argument_flag_ = false;
  GIOP::ReplyStatusType reply_status_ = GIOP::NO_EXCEPTION;
  GIOP::LocateStatusType locate_reply_status_ = GIOP::UNKNOWN_OBJECT;

private:
  IOP::ServiceContextList svc_ctx_;
  IOP::ServiceContextList *service_context_ = nullptr;
};

class ZOT_Pluggable_Reply_Params : public ZOT_Pluggable_Reply_Params_Base {
public:
  explicit ZOT_Pluggable_Reply_Params(ZOT_Transport *transport = nullptr)
      : transport_(transport) {}

  // The stream the reply body is read from, for as long as it is handled.
  ZOT_InputCDR *input_cdr_ = nullptr;
  ZOT_Transport *transport_;
  // A LocateReply, else a Reply.
  bool locate_reply_ = false;
};

#endif // ZOT_PLUGGABLE_REPLY_PARAMS_H
