#ifndef ZOT_SERVERREQUEST_H
#define ZOT_SERVERREQUEST_H

// One incoming request on the server side, from the moment its header has
// been read until its reply has been sent.
//
// Built so far: what the GIOP request readers fill in (request id,
// response flags, target, operation name, requesting principal, request
// service contexts) and what they read from (the incoming stream, the
// transport, the ORB core). Dispatching and the reply operations arrive
// with the server side of the invocation path.

#include <memory>

#include "zot/Basic_Sequences.h"
#include "zot/GIOP.h"
#include "zot/Service_Context.h"
#include "zot/Tagged_Profile.h"

class ZOT_GIOP_Message_Base;
class ZOT_InputCDR;
class ZOT_ORB_Core;
class ZOT_OutputCDR;
class ZOT_Transport;

class ZOT_ServerRequest {
public:
  // A GIOP request read from `input`, answered into `output`. No response
  // is expected and the request id is 0 until the header is read.
  ZOT_ServerRequest(ZOT_GIOP_Message_Base *messaging, ZOT_InputCDR &input,
                    ZOT_OutputCDR &output, ZOT_Transport *transport,
                    ZOT_ORB_Core *orb_core);

  ZOT_ServerRequest(const ZOT_ServerRequest &) = delete;
  ZOT_ServerRequest &operator=(const ZOT_ServerRequest &) = delete;

  ZOT_GIOP_Message_Base *messaging_object() const { return messaging_; }
  ZOT_InputCDR *incoming() const { return incoming_; }
  ZOT_OutputCDR *outgoing() const { return outgoing_; }
  ZOT_Transport *transport() const { return transport_; }
  ZOT_ORB_Core *orb_core() const { return orb_core_; }

  CORBA::ULong request_id() const { return request_id_; }
  void request_id(CORBA::ULong id) { request_id_ = id; }
  bool response_expected() const { return response_expected_; }
  void response_expected(bool expected) { response_expected_ = expected; }
  bool sync_with_server() const { return sync_with_server_; }
  void sync_with_server(bool sync) { sync_with_server_ = sync; }

  // The operation name: for a GIOP request it points into the received
  // message (not terminated where the length ends, not owned).
  const char *operation() const { return operation_; }
  CORBA::ULong operation_length() const { return operation_len_; }
  void operation(const char *name, CORBA::ULong length) {
    operation_ = name;
    operation_len_ = length;
  }

  ZOT_Tagged_Profile &profile() { return profile_; }
  // GIOP 1.0 and 1.1 only; null when none came.
  const CORBA::OctetSeq *requesting_principal() const {
    return requesting_principal_.get();
  }
  void requesting_principal(const CORBA::OctetSeq &principal);

  ZOT_Service_Context &request_service_context() { return request_context_; }
  IOP::ServiceContextList &request_service_info() {
    return request_context_.service_info();
  }
  ZOT_Service_Context &reply_service_context() { return reply_context_; }
  GIOP::ReplyStatusType reply_status() const { return reply_status_; }
  void reply_status(GIOP::ReplyStatusType status) { reply_status_ = status; }

  // True once an object adapter has set a forward location: a request no
  // adapter claims is then not an error.
  bool is_forwarded() const { return is_forwarded_; }
  void is_forwarded(bool forwarded) { is_forwarded_ = forwarded; }

private:
  ZOT_GIOP_Message_Base *messaging_;
  const char *operation_ = nullptr;
  CORBA::ULong operation_len_ = 0;
  ZOT_InputCDR *incoming_;
  ZOT_OutputCDR *outgoing_;
  bool response_expected_ = false;
  bool sync_with_server_ = false;
  GIOP::ReplyStatusType reply_status_ = GIOP::NO_EXCEPTION;
  ZOT_ORB_Core *orb_core_;
  ZOT_Service_Context request_context_;
  ZOT_Service_Context reply_context_;
  CORBA::ULong request_id_ = 0;
  ZOT_Tagged_Profile profile_;
  std::unique_ptr<CORBA::OctetSeq> requesting_principal_;
  ZOT_Transport *transport_;
  bool is_forwarded_ = false;
};

#endif // ZOT_SERVERREQUEST_H
