#ifndef ZOT_REMOTE_INVOCATION_H
#define ZOT_REMOTE_INVOCATION_H

// What every remote request shares: naming the target, writing the GIOP
// request header and the arguments into the transport's output stream,
// and handing the stream to the transport.

#include "zot/invocation/Invocation_Base.h"
#include "zot/cdr/Message_Semantics.h"

class QEL_Time_Value;
class ZOT_OutputCDR;
class ZOT_Target_Specification;

namespace ZOT {

class Profile_Transport_Resolver;

class Remote_Invocation : public Invocation_Base {
public:
  Remote_Invocation(CORBA::Object_ptr target,
                    Profile_Transport_Resolver &resolver,
                    ZOT_Operation_Details &details, bool response_expected);

protected:
  // How the request names its target: by the profile's addressing mode,
  // or by the object key when the data for that mode cannot be had (an
  // empty target is never sent).
  void init_target_spec(ZOT_Target_Specification &spec);
  // The Request: its service contexts from the ORB's handlers, its header
  // and its arguments. Success; or, when a fragment of it could not be
  // sent on the way, what the failed send of a whole message comes to
  // (send_failed). CORBA::MARSHAL (minor 0, COMPLETED_NO) when the header
  // or an argument cannot be written.
  Invocation_Status write_request(ZOT_OutputCDR &cdr);
  // Success, or what a failed send comes to (send_failed). CORBA::TRANSIENT
  // 0x4F4D0002 when not connected.
  Invocation_Status send_message(ZOT_OutputCDR &cdr,
                                 ZOT_Message_Semantics semantics,
                                 QEL_Time_Value *max_wait_time);
  // The first request on a new connection could not be sent (its
  // connection closed, errno telling why): resent on a new connection,
  // it would fail the same way, so CORBA::COMM_FAILURE.
  virtual Invocation_Status send_lost();
  // The request's send, whole or a fragment of it, failed with `error`:
  // CORBA::TIMEOUT 0x5A4F053E (COMPLETED_MAYBE) for ETIME; otherwise the
  // connection is closed, and the call restarts (profiles reset), or ends
  // in send_lost() when this was the connection's first request.
  Invocation_Status send_failed(int error, bool first_request);

  // A bidirectional connection's two sides use ids of their own parity
  // (the accepting side odd ones): an id taken before another thread's
  // request decided the connection is renewed. `cdr` takes the final id,
  // which its fragment headers repeat. Called with the output lock held.
  void take_connections_parity(ZOT_OutputCDR &cdr);

  // Whether the resolver's transport is connected (a point-in-time look:
  // the send that follows still fails on a connection closed meanwhile).
  bool transport_connected() const;

  Profile_Transport_Resolver &resolver_;
  // How the request named its target (init_target_spec): the addressing
  // mode it went out with, the object key unless said otherwise.
  CORBA::Long addressing_mode_ = 0;

private:
  // The steps of write_request: false when a fragment could not be sent.
  bool write_header(ZOT_OutputCDR &cdr);
  bool marshal_data(ZOT_OutputCDR &cdr);
  // A step that failed: false for a fragment that could not be sent,
  // CORBA::MARSHAL for a value that could not be written.
  static bool failed_step(const ZOT_OutputCDR &cdr);
  // Asks the ORB's service-context handlers for the Request's contexts
  // (only Requests carry any). A handler may switch the connection to one
  // request-id parity and give the request a new id; then the request takes
  // the connection's parity.
  void generate_service_contexts(ZOT_Target_Specification &spec,
                                 ZOT_OutputCDR &cdr);
};

} // namespace ZOT

#endif // ZOT_REMOTE_INVOCATION_H
