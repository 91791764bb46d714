#ifndef ZOT_MESSAGE_SENDER_H
#define ZOT_MESSAGE_SENDER_H

// What the GIOP layer and a server request need of a connection: sending a
// complete message or bare octets, writing a reply with the connection's
// messaging object, its code-set translators, handing a received reply to
// whoever waits for it, closing it. The transport implements it; GIOP and
// the server request sit below the transport and know only this.

#include <cstddef>

#include "zot/cdr/Message_Semantics.h"

class QEL_Allocator;
class QEL_Message_Block;
class QEL_Time_Value;
class ZOT_GIOP_Message_Base;
class ZOT_InputCDR;
class ZOT_OutputCDR;
class ZOT_Pluggable_Reply_Params;
class ZOT_Pluggable_Reply_Params_Base;
class ZOT_ServerRequest;
class ZOT_Stub;
class ZOT_Transport;

namespace CORBA {
class Exception;
}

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

  // The number log lines and message dumps give the connection.
  virtual size_t connection_id() const = 0;

  // Sends a chain of blocks as it is, without formatting: 1 all written, 0
  // part (`bytes_transferred` tells how much), -1 failure.
  virtual int send_octets(const QEL_Message_Block *chain,
                          size_t &bytes_transferred) = 0;

  // A reply header, or a whole exception reply, written into `cdr` by the
  // connection's messaging object: 0, or -1 (also without one).
  virtual int
  generate_reply_header(ZOT_OutputCDR &cdr,
                        ZOT_Pluggable_Reply_Params_Base &params) = 0;
  virtual int generate_exception_reply(ZOT_OutputCDR &cdr,
                                       ZOT_Pluggable_Reply_Params_Base &params,
                                       const CORBA::Exception &ex) = 0;

  // Where a reply written for this connection takes the blocks it grows
  // into: the connection's own, which keeps its large one for the next
  // large reply. Null: the process allocator.
  virtual QEL_Allocator *reply_buffer_allocator() { return nullptr; }

  // Gives the connection's code-set translators to whichever streams are
  // not null.
  virtual void assign_codeset_translators(ZOT_InputCDR *input,
                                          ZOT_OutputCDR *output) = 0;

  // A received reply whose header is read, to the one waiting for it (the
  // connection's multiplexing strategy): its result, -1 without one.
  virtual int dispatch_reply(ZOT_Pluggable_Reply_Params &params) = 0;

  // Closes the connection: the result of its handler's close.
  virtual int close_connection() = 0;
};

namespace ZOT {

// The sender a transport is, for code that sees the transport's class
// declared only; null for null. The transport defines it.
ZOT_Message_Sender *sender_of(ZOT_Transport *transport);
const ZOT_Message_Sender *sender_of(const ZOT_Transport *transport);

} // namespace ZOT

#endif // ZOT_MESSAGE_SENDER_H
