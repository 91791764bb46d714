/*
 * Represents one request on the server side, from its arrival to its reply. The constructors cover
 * a request read from a stream, one put together from its parts, and a collocated call that works
 * on the caller's own operation details. Replies over a connection share one path: fill the reply
 * parameters, have the connection write the header or the whole exception reply into the outgoing
 * stream, then send that stream. For an ordinary result init_reply comes first, the results are
 * marshalled next, and zot_send_reply goes last. Collocated requests have no connection, so the
 * reply methods return early for them.
 */
#include "zot/requests/ServerRequest.h"

#include <cstring>
#include <new>

#include "zot/types/CORBA_String.h"
#include "zot/types/Debug.h"
#include "zot/requests/Operation_Details.h"
#include "zot/cdr/OutputCDR.h"
#include "zot/requests/Message_Sender.h"
#include "zot/requests/Pluggable_Reply_Params.h"
#include "zot/requests/ServerRequest_Slots.h"
#include "zot/requests/Transport_Selection_Guard.h"
#include "zot/policies/Policy.h"
#include "zot/types/SystemException.h"
#include "zot/types/UserException.h"

// The constructors build the guard in selection_ by placement new, so it must not outgrow two
// pointers or need stricter alignment than one.
static_assert(sizeof(ZOT::Transport_Selection_Guard) <= 2 * sizeof(void *) &&
                  alignof(ZOT::Transport_Selection_Guard) <= alignof(void *),
              "the server request keeps the selection guard in place");

namespace {

const ZOT_Message_Semantics reply_semantics(ZOT_Message_Semantics::SEND_REPLY);

bool is_forward(GIOP::ReplyStatusType status) {
  return status == GIOP::LOCATION_FORWARD ||
         status == GIOP::LOCATION_FORWARD_PERM;
}

// The request's connection, through which every reply is written and
// sent; null for a collocated request.
ZOT_Message_Sender *sender(const ZOT_ServerRequest &request) {
  return ZOT::sender_of(request.transport());
}

// `to` refers to the octets of `from` without owning them.
template <class Seq> void borrow(Seq &to, const Seq &from) {
  // The final false leaves ownership with `from`, which must therefore outlive `to` and keep its
  // buffer in place.
  to.replace(from.maximum(), from.length(),
             const_cast<typename Seq::value_type *>(from.get_buffer()), false);
}

// Response flags of an invocation: twoway, or the sync scopes that wait
// for the server or the target.
bool expects_response(CORBA::Octet flags) {
  // Flags 255, 2 and 3 give true; 0 or 1 gives false, and the request then expects no reply.
  return flags == 255 || flags == 2 || flags == 3;
}

} // namespace

ZOT_ServerRequest::ZOT_ServerRequest(ZOT_GIOP_Message_Base *messaging,
                                     ZOT_InputCDR &input, ZOT_OutputCDR &output,
                                     ZOT_Transport *transport,
                                     ZOT_ORB_Core *orb_core)
    : messaging_(messaging), incoming_(&input), outgoing_(&output),
      orb_core_(orb_core), profile_(orb_core), transport_(transport) {
  if (transport != nullptr) {
    // Construction in raw storage means no destructor runs by itself; selected_ tells
    // ~ZOT_ServerRequest that there is a guard to destroy.
    new (selection_) ZOT::Transport_Selection_Guard(transport);
    selected_ = true;
  }
}

// The operation name is copied and freed with the request, but the key's octets remain the
// caller's and must outlive it. There is no incoming stream, so the arguments cannot be read from
// this request.
ZOT_ServerRequest::ZOT_ServerRequest(
    ZOT_GIOP_Message_Base *messaging, CORBA::ULong request_id,
    bool response_expected, bool deferred_reply, ZOT::ObjectKey &object_key,
    const char *operation, ZOT_OutputCDR &output, ZOT_Transport *transport,
    ZOT_ORB_Core *orb_core, int &parse_error)
    : messaging_(messaging),
      operation_(operation != nullptr ? CORBA::string_dup(operation) : nullptr),
      operation_len_(operation != nullptr
                         ? static_cast<CORBA::ULong>(std::strlen(operation))
                         : 0),
      release_operation_(true), incoming_(nullptr), outgoing_(&output),
      response_expected_(response_expected), deferred_reply_(deferred_reply),
      orb_core_(orb_core), request_id_(request_id), profile_(orb_core),
      transport_(transport) {
  if (transport != nullptr) {
    new (selection_) ZOT::Transport_Selection_Guard(transport);
    selected_ = true;
  }
  // The key's octets are referred to, not copied.
  const ZOT::ObjectKey &key = object_key;
  // A key without a buffer leaves the profile's key as it was, though it is still marked as
  // extracted below.
  if (key.get_buffer() != nullptr)
    borrow(profile_.object_key_i(), key);
  profile_.object_key_extracted(true);
  parse_error = 0;
}

// Name, key and request contexts are borrowed from `details` and `target`, so both must outlive
// the request. Response flags of 2 set both response_expected_ and sync_with_server_, while 255
// and 3 set just the first.
ZOT_ServerRequest::ZOT_ServerRequest(ZOT_ORB_Core *orb_core,
                                     const ZOT_Operation_Details &details,
                                     CORBA::Object *target)
    : operation_(details.opname()), operation_len_(details.opname_len()),
      response_expected_(expects_response(details.response_flags())),
      sync_with_server_(details.response_flags() == 2), orb_core_(orb_core),
      profile_(orb_core),
      operation_details_(const_cast<ZOT_Operation_Details *>(&details)),
      argument_flag_(false) {
  if (const ZOT::ObjectKey *const key = ZOT::stub_object_key(target))
    borrow(profile_.object_key_i(), *key);
  profile_.object_key_extracted(true);
  // The invocation's list gets a buffer first, so that both lists see the
  // same octets.
  IOP::ServiceContextList &contexts =
      operation_details_->request_service_info();
  (void)contexts.get_buffer();
  // Elements are shared but the length is copied, so a context appended to one list later does not
  // show up in the other.
  borrow(request_context_.service_info(), contexts);
}

ZOT_ServerRequest::~ZOT_ServerRequest() {
  // The slots were allocated through the ORB core, so they go back through the same one; they are
  // null if rs_pi_current() never made them.
  if (rs_pi_current_ != nullptr && orb_core_ != nullptr)
    ZOT::deallocate_request_current(*orb_core_, rs_pi_current_);
  // Tells a name that the request copied from one that belongs to the operation details.
  if (release_operation_)
    CORBA::string_free(const_cast<char *>(operation_));
  CORBA::release(compression_enabling_policy_);
  CORBA::release(compressor_id_level_list_policy_);
  if (selected_)
    reinterpret_cast<ZOT::Transport_Selection_Guard *>(selection_)
        ->~Transport_Selection_Guard();
  CORBA::release(forward_location_);
}

CORBA::ORB *ZOT_ServerRequest::orb() {
  return orb_core_ != nullptr ? ZOT::orb_of(*orb_core_) : nullptr;
}

void ZOT_ServerRequest::requesting_principal(const CORBA::OctetSeq &principal) {
  // The request keeps its own copy, and a later call replaces it.
  requesting_principal_.reset(new CORBA::OctetSeq(principal));
}

// Takes over the caller's reference without duplicating it and releases the one held before. The
// request counts as forwarded from here on, even if `forward` is nil.
void ZOT_ServerRequest::forward_location(CORBA::Object_ptr forward) {
  CORBA::release(forward_location_);
  forward_location_ = forward;
  is_forwarded_ = true;
}

// In a collocated call the reply contexts are the caller's own list, so whatever is added reaches
// the client side without being marshalled.
ZOT_Service_Context &ZOT_ServerRequest::reply_service_context() {
  return operation_details_ != nullptr
             ? operation_details_->reply_service_context()
             : reply_context_;
}

// Without an ORB core or a reference there is nothing to ask about, and the plain forward is the
// answer.
GIOP::ReplyStatusType
ZOT_ServerRequest::forward_status(ZOT_ORB_Core *orb_core,
                                  CORBA::Object_ptr forward,
                                  ZOT_Service_Context &contexts) {
  // Only fault-tolerance callbacks can call a forward permanent.
  if (orb_core == nullptr || CORBA::is_nil(forward))
    return GIOP::LOCATION_FORWARD;
  return ZOT::is_permanent_forward(*orb_core, forward, contexts)
             ? GIOP::LOCATION_FORWARD_PERM
             : GIOP::LOCATION_FORWARD;
}

void ZOT_ServerRequest::reply_params(ZOT_Pluggable_Reply_Params_Base &params) {
  params.request_id_ = request_id_;
  // The list is lent, not copied: contexts must be in it before the header is written to go out
  // with the reply.
  params.service_context_notowned(&reply_service_info());
}

void ZOT_ServerRequest::reply_attributes() {
  outgoing_->set_send_attributes(request_id_, nullptr, reply_semantics,
                                 nullptr);
}

// Needs a connection: sender() is null for a collocated request, so callers check for that first.
// A reply goes out with neither a stub nor a time limit.
int ZOT_ServerRequest::send_outgoing() {
  // Must precede send_message, which completes the flags in the GIOP header; this marks the
  // message as its last fragment.
  outgoing_->set_more_fragments(false);
  return sender(*this)->send_message(*outgoing_, nullptr, this, reply_semantics,
                                     nullptr);
}

// Writes the reply header and, for a forward, the new reference as its body. Nothing is sent here:
// the results are still to be marshalled behind the header, and zot_send_reply sends the whole.
void ZOT_ServerRequest::init_reply() {
  if (outgoing_ == nullptr || messaging_ == nullptr || collocated())
    return;
  ZOT_Pluggable_Reply_Params_Base params;
  reply_params(params);
  params.is_dsi_ = is_dsi_;
  params.dsi_nvlist_align_ = dsi_nvlist_align_;
  params.argument_flag_ = argument_flag_;
  // A forward takes precedence over the status stored in the request.
  params.reply_status_ =
      is_forwarded_
          ? forward_status(orb_core_, forward_location_, request_context_)
          : reply_status_;
  reply_attributes();
  (void)sender(*this)->generate_reply_header(*outgoing_, params);
  if (is_forward(params.reply_status_) && !(*outgoing_ << forward_location_))
    ZOTLIB_LOG(LM_DEBUG, "ZOT (%P|%t) - ServerRequest::init_reply, "
                         "ZOT_GIOP_ServerRequest::marshal - marshal encoding "
                         "forwarded objref failed\n");
  // The results are written in the connection's code sets.
  sender(*this)->assign_codeset_translators(nullptr, outgoing_);
}

// Sends what init_reply and the marshalling of the results left in the stream, and writes nothing
// more than the cleared fragment flag.
void ZOT_ServerRequest::zot_send_reply() {
  if (collocated() || outgoing_ == nullptr)
    return;
  // A failure ends in the log and is not reported to the caller.
  if (send_outgoing() == -1)
    ZOTLIB_TRACE(0, LM_ERROR,
                 "ZOT (%P|%t) - ServerRequest::zot_send_reply, "
                 "cannot send reply\n");
}

// Writes and sends a bare header in one step, so it takes the place of init_reply and
// zot_send_reply together.
void ZOT_ServerRequest::send_no_exception_reply() {
  if (collocated() || outgoing_ == nullptr || messaging_ == nullptr)
    return;
  ZOT_Pluggable_Reply_Params_Base params;
  reply_params(params);
  params.is_dsi_ = is_dsi_;
  params.dsi_nvlist_align_ = dsi_nvlist_align_;
  // No body follows, whatever argument_flag_ the request itself holds.
  params.argument_flag_ = false;
  params.reply_status_ = GIOP::NO_EXCEPTION;
  reply_attributes();
  (void)sender(*this)->generate_reply_header(*outgoing_, params);
  if (send_outgoing() == -1)
    ZOTLIB_TRACE(0, LM_ERROR,
                 "ZOT (%P|%t) - ServerRequest::send_no_exception_reply, "
                 "cannot send NO_EXCEPTION reply\n");
}

// Answers with an exception in place of results. If `ex` cannot be marshalled and that surfaces as
// BAD_PARAM, the BAD_PARAM is sent in its stead, so the waiting client still gets an answer.
void ZOT_ServerRequest::zot_send_reply_exception(const CORBA::Exception &ex) {
  // With no client waiting or no way to reach one, the exception is logged and dropped.
  if (!response_expected_ || collocated() || outgoing_ == nullptr ||
      messaging_ == nullptr) {
    ZOTLIB_TRACE(0, LM_ERROR,
                 "ZOT (%P|%t) - ServerRequest::zot_send_reply_exception, "
                 "exception thrown but client is not waiting a response\n");
    return;
  }
  try {
    send_reply_exception_i(ex);
  } catch (const CORBA::BAD_PARAM &bad_param) {
    ZOTLIB_LOG(LM_ERROR,
               "ZOT (%P|%t) - ServerRequest::zot_send_reply_exception,"
               " could not marshal exception reply\n");
    // Writing a header starts the stream afresh. Should the BAD_PARAM
    // itself not go out, there is nothing left to answer with.
    try {
      send_reply_exception_i(bad_param);
    } catch (const CORBA::BAD_PARAM &) {
      ZOTLIB_LOG(LM_ERROR,
                 "ZOT (%P|%t) - ServerRequest::zot_send_reply_exception, "
                 "could not marshal exception reply\n");
    }
  }
}

void ZOT_ServerRequest::send_reply_exception_i(const CORBA::Exception &ex) {
  ZOT_Pluggable_Reply_Params_Base params;
  reply_params(params);
  params.argument_flag_ = true;
  // Whatever is not a system exception goes out as a user exception.
  params.reply_status_ =
      dynamic_cast<const CORBA::SystemException *>(&ex) != nullptr
          ? GIOP::SYSTEM_EXCEPTION
          : GIOP::USER_EXCEPTION;
  // A BAD_PARAM thrown here leaves before send_outgoing, which lets zot_send_reply_exception write
  // another reply into the same stream.
  if (sender(*this)->generate_exception_reply(*outgoing_, params, ex) == -1)
    ZOTLIB_LOG(LM_ERROR,
               "ZOT (%P|%t) - ServerRequest::zot_send_reply_exception,"
               " could not make exception reply\n");
  if (send_outgoing() == -1)
    ZOTLIB_LOG(LM_ERROR,
               "ZOT (%P|%t) - ServerRequest::zot_send_reply_exception,"
               " could not send exception reply\n");
}

// Puts a header with this request's own id in front of octets kept from elsewhere. They are
// written unchanged, so they must already be a marshalled reply body.
void ZOT_ServerRequest::send_cached_reply(CORBA::OctetSeq &octets) {
  if (collocated() || outgoing_ == nullptr || messaging_ == nullptr)
    return;
  ZOT_Pluggable_Reply_Params_Base params;
  reply_params(params);
  params.argument_flag_ = true;
  params.reply_status_ = GIOP::NO_EXCEPTION;
  reply_attributes();
  if (sender(*this)->generate_reply_header(*outgoing_, params) == -1)
    ZOTLIB_LOG(LM_ERROR, "ZOT (%P|%t) - ServerRequest::send_cached_reply, "
                         "could not make cached reply\n");
  const CORBA::Octet *const data = octets.get_buffer();
  // Empty octets write nothing, but the stream's state is checked all the same.
  if ((octets.length() != 0 &&
       !outgoing_->write_octet_array(data, octets.length())) ||
      !outgoing_->good_bit())
    ZOTLIB_LOG(LM_ERROR, "ZOT (%P|%t) - ServerRequest::send_cached_reply, "
                         "could not marshal reply\n");
  if (send_outgoing() == -1)
    ZOTLIB_LOG(LM_ERROR, "ZOT (%P|%t) - ServerRequest::send_cached_reply, "
                         "could not send cached reply\n");
}

// The statuses 1 and 2 are the system_exception and user_exception that Upcall_Wrapper tests for.
// Null, or an exception of neither kind, leaves the status as it was.
void ZOT_ServerRequest::caught_exception(CORBA::Exception *ex) {
  if (dynamic_cast<CORBA::SystemException *>(ex) != nullptr)
    pi_reply_status_ = 1;
  else if (dynamic_cast<CORBA::UserException *>(ex) != nullptr)
    pi_reply_status_ = 2;
  // The duplicate outlasts the catch block that `ex` may come from; null drops the one kept
  // before.
  caught_exception_.reset(ex != nullptr ? ex->_zot_duplicate() : nullptr);
}

// Allocates the slots on first use and returns the same ones afterwards, until the destructor
// gives them back. Without an ORB core the result is null.
ZOT::PICurrent_Impl *ZOT_ServerRequest::rs_pi_current() {
  if (rs_pi_current_ == nullptr && orb_core_ != nullptr)
    rs_pi_current_ = ZOT::allocate_request_current(*orb_core_);
  return rs_pi_current_;
}

// Takes over the caller's reference and releases the previous policy. The pointer returned is no
// new reference, so the caller must not release it.
CORBA::Policy *
ZOT_ServerRequest::clientCompressionEnablingPolicy(CORBA::Policy *policy) {
  CORBA::release(compression_enabling_policy_);
  compression_enabling_policy_ = policy;
  return policy;
}

// Ownership works as in clientCompressionEnablingPolicy: the request keeps `policy` until the next
// call or its own end.
CORBA::Policy *
ZOT_ServerRequest::clientCompressorIdLevelListPolicy(CORBA::Policy *policy) {
  CORBA::release(compressor_id_level_list_policy_);
  compressor_id_level_list_policy_ = policy;
  return policy;
}
