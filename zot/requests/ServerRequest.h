#ifndef ZOT_SERVERREQUEST_H
#define ZOT_SERVERREQUEST_H

// One incoming request on the server side, from the moment its header has
// been read until its reply has been sent. The GIOP layer makes one for
// every Request and LocateRequest; the request dispatcher hands it to an
// object adapter by object key, whose skeletons read the operation and
// arguments from it and answer through its reply operations.
//
// While it lives, its transport is the calling thread's current transport
// (nested calls made during the upcall see it). Every send failure is
// logged and otherwise ignored: the request is over either way, and the
// transport closes a connection whose send failed.
//
// A collocated request (an invocation in the same process going through
// the object adapter) has no messaging object, streams or transport: the
// caller reads results and exceptions directly, so the reply writers do
// nothing for it.

#include <cstddef>
#include <memory>

#include "zot/sequences/Basic_Sequences.h"
#include "zot/standard/GIOP.h"
#include "zot/policies/Object.h"
#include "zot/standard/Service_Context.h"
#include "zot/requests/Tagged_Profile.h"

class ZOT_GIOP_Message_Base;
class ZOT_InputCDR;
class ZOT_ORB_Core;
class ZOT_Operation_Details;
class ZOT_OutputCDR;
class ZOT_Pluggable_Reply_Params_Base;
class ZOT_Transport;

namespace ZOT {
class PICurrent_Impl;
}

namespace CORBA {
class Exception;
class Policy;
class ORB;
} // namespace CORBA

class ZOT_ServerRequest {
public:
  // A GIOP request read from `input`, answered into `output`. No response
  // is expected and the request id is 0 until the header is read.
  ZOT_ServerRequest(ZOT_GIOP_Message_Base *messaging, ZOT_InputCDR &input,
                    ZOT_OutputCDR &output, ZOT_Transport *transport,
                    ZOT_ORB_Core *orb_core);
  // A LocateRequest: no input stream; the name is copied and owned, the
  // key's octets are referred to, not copied (the key must outlive the
  // request). `parse_error` is set to 0.
  ZOT_ServerRequest(ZOT_GIOP_Message_Base *messaging, CORBA::ULong request_id,
                    bool response_expected, bool deferred_reply,
                    ZOT::ObjectKey &object_key, const char *operation,
                    ZOT_OutputCDR &output, ZOT_Transport *transport,
                    ZOT_ORB_Core *orb_core, int &parse_error);
  // A collocated call on `target`: name and key are borrowed from the
  // invocation and the target's stub (both must outlive the request), the
  // request contexts share the invocation's buffer, and reply contexts
  // added here are the invocation's own. A response is expected for
  // twoways and for the sync scopes with-server (2) and with-target (3).
  ZOT_ServerRequest(ZOT_ORB_Core *orb_core,
                    const ZOT_Operation_Details &details,
                    CORBA::Object *target);
  // Hands the request-scope current back, frees what it owns and ends the
  // transport selection.
  ~ZOT_ServerRequest();

  ZOT_ServerRequest(const ZOT_ServerRequest &) = delete;
  ZOT_ServerRequest &operator=(const ZOT_ServerRequest &) = delete;

  ZOT_GIOP_Message_Base *messaging_object() const { return messaging_; }
  ZOT_InputCDR *incoming() const { return incoming_; }
  ZOT_OutputCDR *outgoing() const { return outgoing_; }
  ZOT_Transport *transport() const { return transport_; }
  ZOT_ORB_Core *orb_core() const { return orb_core_; }
  // The ORB of the core (not duplicated).
  CORBA::ORB *orb();
  // Without a transport there is nobody to send a reply to.
  bool collocated() const { return transport_ == nullptr; }

  CORBA::ULong request_id() const { return request_id_; }
  void request_id(CORBA::ULong id) { request_id_ = id; }
  bool response_expected() const { return response_expected_; }
  void response_expected(bool expected) { response_expected_ = expected; }
  bool deferred_reply() const { return deferred_reply_; }
  void deferred_reply(bool deferred) { deferred_reply_ = deferred; }
  bool sync_with_server() const { return sync_with_server_; }
  void sync_with_server(bool sync) { sync_with_server_ = sync; }
  // When set, the object adapter sends no early reply for a
  // sync-with-server request.
  bool is_queued() const { return is_queued_; }
  void is_queued(bool queued) { is_queued_ = queued; }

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
  // The invocation's reply contexts for a collocated request.
  ZOT_Service_Context &reply_service_context();
  IOP::ServiceContextList &reply_service_info() {
    return reply_service_context().service_info();
  }
  // The invocation's details (collocated requests only, else null).
  const ZOT_Operation_Details *operation_details() const {
    return operation_details_;
  }
  GIOP::ReplyStatusType reply_status() const { return reply_status_; }
  void reply_status(GIOP::ReplyStatusType status) { reply_status_ = status; }

  // The forward location an object adapter answered with (held by the
  // request); setting it marks the request forwarded. A request no adapter
  // claims is then not an error.
  CORBA::Object_ptr forward_location() const { return forward_location_; }
  void forward_location(CORBA::Object_ptr forward);
  bool is_forwarded() const { return is_forwarded_; }
  void is_forwarded(bool forwarded) { is_forwarded_ = forwarded; }
  // LOCATION_FORWARD_PERM only when the forward is not nil and the ORB's
  // fault-tolerance callbacks call the condition permanent; otherwise
  // LOCATION_FORWARD.
  static GIOP::ReplyStatusType forward_status(ZOT_ORB_Core *orb_core,
                                              CORBA::Object_ptr forward,
                                              ZOT_Service_Context &contexts);

  // Dynamic skeleton dispatch, and the alignment of its arguments.
  bool is_dsi() const { return is_dsi_; }
  void is_dsi(bool dsi) { is_dsi_ = dsi; }
  std::ptrdiff_t dsi_nvlist_align() const { return dsi_nvlist_align_; }
  void dsi_nvlist_align(std::ptrdiff_t align) { dsi_nvlist_align_ = align; }
  // The reply carries data after its header.
  bool argument_flag() const { return argument_flag_; }
  void argument_flag(bool flag) { argument_flag_ = flag; }

  // --- replies (nothing is written or sent for a collocated request) ---

  // The reply header (and a forward reference) into the outgoing stream,
  // before the skeleton marshals the results.
  void init_reply();
  // Sends the outgoing stream as the reply.
  void zot_send_reply();
  // A reply without results: the early answer to a sync-with-server
  // oneway, before its upcall runs. Not for collocated requests.
  void send_no_exception_reply();
  // An exception reply; for a oneway only logged. A CORBA::BAD_PARAM
  // while writing or sending it is answered with that BAD_PARAM.
  void zot_send_reply_exception(const CORBA::Exception &ex);
  // A reply header followed by octets kept from an earlier identical
  // request. Not for collocated requests.
  void send_cached_reply(CORBA::OctetSeq &octets);

  // --- interception bookkeeping ---

  // Records the exception the upcall raised: the interceptor reply status
  // becomes 1 for a system exception, 2 for a user exception, and stays for
  // anything else. The request keeps its own copy, as the caught one dies
  // with the handler while interceptors may still ask for it (null when the
  // copy cannot be made).
  void caught_exception(CORBA::Exception *ex);
  CORBA::Exception *caught_exception() const { return caught_exception_.get(); }
  CORBA::Short pi_reply_status() const { return pi_reply_status_; }
  void pi_reply_status(CORBA::Short status) { pi_reply_status_ = status; }
  size_t &interceptor_count() { return interceptor_count_; }
  // The request-scope current, made by the server interceptor adapter on
  // first use; null without one.
  ZOT::PICurrent_Impl *rs_pi_current();

  // Held compression policies (nil at first); setting releases the old.
  CORBA::Policy *clientCompressionEnablingPolicy() const {
    return compression_enabling_policy_;
  }
  CORBA::Policy *clientCompressionEnablingPolicy(CORBA::Policy *policy);
  CORBA::Policy *clientCompressorIdLevelListPolicy() const {
    return compressor_id_level_list_policy_;
  }
  CORBA::Policy *clientCompressorIdLevelListPolicy(CORBA::Policy *policy);

private:
  // The parameters every reply starts from: request id, own empty list,
  // the reply contexts to send.
  void reply_params(ZOT_Pluggable_Reply_Params_Base &params);
  // Reply semantics on the outgoing stream, before a header is written.
  void reply_attributes();
  // Clears the more-fragments flag and sends the outgoing stream.
  int send_outgoing();
  void send_reply_exception_i(const CORBA::Exception &ex);

  ZOT_GIOP_Message_Base *messaging_ = nullptr;
  const char *operation_ = nullptr;
  CORBA::ULong operation_len_ = 0;
  bool release_operation_ = false;
  CORBA::Object_ptr forward_location_ = nullptr;
  bool is_forwarded_ = false;
  ZOT_InputCDR *incoming_ = nullptr;
  ZOT_OutputCDR *outgoing_ = nullptr;
  bool response_expected_ = false;
  bool deferred_reply_ = false;
  bool sync_with_server_ = false;
  bool is_queued_ = false;
  bool is_dsi_ = false;
  GIOP::ReplyStatusType reply_status_ = GIOP::NO_EXCEPTION;
  ZOT_ORB_Core *orb_core_;
  ZOT_Service_Context request_context_;
  ZOT_Service_Context reply_context_;
  CORBA::ULong request_id_ = 0;
  ZOT_Tagged_Profile profile_;
  std::unique_ptr<CORBA::OctetSeq> requesting_principal_;
  std::ptrdiff_t dsi_nvlist_align_ = 0;
  ZOT_Operation_Details *operation_details_ = nullptr;
  bool argument_flag_ = true;
  size_t interceptor_count_ = 0;
  ZOT::PICurrent_Impl *rs_pi_current_ = nullptr;
  std::unique_ptr<CORBA::Exception> caught_exception_;
  CORBA::Short pi_reply_status_ = -1;
  ZOT_Transport *transport_ = nullptr;
  // The transport selection of this thread while the request lives: a
  // guard placed here (two pointers) so that no request allocates.
  alignas(void *) unsigned char selection_[2 * sizeof(void *)];
  bool selected_ = false;
  CORBA::Policy *compression_enabling_policy_ = nullptr;
  CORBA::Policy *compressor_id_level_list_policy_ = nullptr;
};

#endif // ZOT_SERVERREQUEST_H
