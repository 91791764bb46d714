// The transport as the sender the GIOP layer and the server request see
// (ZOT_Message_Sender): each operation is the transport's own, or its
// messaging object's or multiplexing strategy's.

#include "zot/giop/GIOP_Message_Base.h"
#include "zot/transport/Transport.h"
#include "zot/transport/Transport_Mux_Strategy.h"

ZOT_Message_Sender *ZOT::sender_of(ZOT_Transport *transport) {
  return transport;
}

const ZOT_Message_Sender *ZOT::sender_of(const ZOT_Transport *transport) {
  return transport;
}

int ZOT_Transport::send_octets(const QEL_Message_Block *chain,
                               size_t &bytes_transferred) {
  return send_message_block_chain(chain, bytes_transferred);
}

int ZOT_Transport::generate_reply_header(
    ZOT_OutputCDR &cdr, ZOT_Pluggable_Reply_Params_Base &params) {
  ZOT_GIOP_Message_Base *const messaging = messaging_object();
  return messaging != nullptr ? messaging->generate_reply_header(cdr, params)
                              : -1;
}

int ZOT_Transport::generate_exception_reply(
    ZOT_OutputCDR &cdr, ZOT_Pluggable_Reply_Params_Base &params,
    const CORBA::Exception &ex) {
  ZOT_GIOP_Message_Base *const messaging = messaging_object();
  return messaging != nullptr
             ? messaging->generate_exception_reply(cdr, params, ex)
             : -1;
}

int ZOT_Transport::dispatch_reply(ZOT_Pluggable_Reply_Params &params) {
  ZOT_Transport_Mux_Strategy *const mux = tms();
  return mux != nullptr ? mux->dispatch_reply(params) : -1;
}
