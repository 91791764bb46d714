#ifndef ZOT_MESSAGE_SENDER_H
#define ZOT_MESSAGE_SENDER_H

// What the GIOP layer needs of a connection to send on it: sending a
// complete message, and the connection's messaging object. The transport
// implements it; GIOP sits below the transport and knows only this.

#include "zot/cdr/Message_Semantics.h"

class QEL_Time_Value;
class ZOT_GIOP_Message_Base;
class ZOT_OutputCDR;
class ZOT_ServerRequest;
class ZOT_Stub;

class ZOT_Message_Sender {
public:
  virtual ~ZOT_Message_Sender() = default;

  // Completes the GIOP header of the message in `stream` (flags, size) and
  // sends it. 1, or -1 on failure (the connection has been closed).
  virtual int send_message(ZOT_OutputCDR &stream, ZOT_Stub *stub,
                           ZOT_ServerRequest *request,
                           ZOT_Message_Semantics message_semantics,
                           QEL_Time_Value *max_wait_time) = 0;

  // The connection's messaging object; null when it could not be made.
  virtual ZOT_GIOP_Message_Base *messaging_object() const = 0;
};

#endif // ZOT_MESSAGE_SENDER_H
