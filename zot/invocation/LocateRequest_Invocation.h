#ifndef ZOT_LOCATEREQUEST_INVOCATION_H
#define ZOT_LOCATEREQUEST_INVOCATION_H

// One attempt of a locate request: the LocateRequest written on the
// resolver's transport, its LocateReply waited for like a twoway reply and
// turned into a result, a forward (temporary, whatever the server said) or
// an exception. It passes no interception point and carries no retry
// state: a lost connection is the caller's CORBA::COMM_FAILURE.

#include "zot/invocation/Synch_Invocation.h"

class ZOT_Transport;

namespace ZOT {

class LocateRequest_Invocation : public Synch_Twoway_Invocation {
public:
  LocateRequest_Invocation(CORBA::Object_ptr target,
                           Profile_Transport_Resolver &resolver,
                           ZOT_Operation_Details &details);
  ~LocateRequest_Invocation() override;

  // Success when the object is there, restart after a forward (the
  // forwarded reference is then held here) or a new addressing mode,
  // failure when the request could not be written. CORBA::INTERNAL
  // 0x5A4F0000 (the connection closed) when the reply cannot be awaited
  // on the connection.
  Invocation_Status invoke(QEL_Time_Value *max_wait_time);

private:
  Invocation_Status check_reply(ZOT_Synch_Reply_Dispatcher &rd);
};

// A locate request never counts as a connection's first request: the
// transport's first-request flag, saved on construction, is written back
// on destruction. Used under the transport's output-stream lock.
class First_Request_Guard {
public:
  explicit First_Request_Guard(ZOT_Transport &transport);
  ~First_Request_Guard();

  First_Request_Guard(const First_Request_Guard &) = delete;
  First_Request_Guard &operator=(const First_Request_Guard &) = delete;

private:
  ZOT_Transport &transport_;
  const bool first_request_;
};

} // namespace ZOT

#endif // ZOT_LOCATEREQUEST_INVOCATION_H
