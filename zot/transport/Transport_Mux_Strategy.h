#ifndef ZOT_TRANSPORT_MUX_STRATEGY_H
#define ZOT_TRANSPORT_MUX_STRATEGY_H

// How replies on one connection find their invocations: the base of the
// two kinds the client strategy factory chooses from. It hands out the
// request ids of the connection, keeps the reply dispatcher of every
// outstanding request under its id, routes each reply to it, tells the
// dispatchers when the connection closes, and says when the transport may
// go back to the cache as idle.

#include <cstdint>

#include "qel/Intrusive_Auto_Ptr.h"
#include "zot/types/Basic_Types.h"

class ZOT_Pluggable_Reply_Params;
class ZOT_Reply_Dispatcher;
class ZOT_Transport;

class ZOT_Transport_Mux_Strategy {
public:
  using Dispatcher_Ptr = QEL_Intrusive_Auto_Ptr<ZOT_Reply_Dispatcher>;

  explicit ZOT_Transport_Mux_Strategy(ZOT_Transport *transport = nullptr)
      : transport_(transport) {}
  virtual ~ZOT_Transport_Mux_Strategy() = default;

  ZOT_Transport_Mux_Strategy(const ZOT_Transport_Mux_Strategy &) = delete;
  ZOT_Transport_Mux_Strategy &
  operator=(const ZOT_Transport_Mux_Strategy &) = delete;

  // The next request id; the two ends of a bidirectional connection use
  // even (flag 1) and odd (flag 0) ids so that they never meet.
  virtual CORBA::ULong request_id() = 0;
  // 0 bound, -1 refused.
  virtual int bind_dispatcher(CORBA::ULong request_id, Dispatcher_Ptr rd) = 0;
  // 0 when the dispatcher was still bound (no reply will reach it now), -1
  // when it was not.
  virtual int unbind_dispatcher(CORBA::ULong request_id) = 0;
  virtual int reply_timed_out(CORBA::ULong request_id) = 0;
  // The dispatcher's result, or 0 for a reply nobody waits for.
  virtual int dispatch_reply(ZOT_Pluggable_Reply_Params &params) = 0;
  // Whether the transport became idle after a send (after a reply).
  virtual bool idle_after_send() = 0;
  virtual bool idle_after_reply() = 0;
  // Every outstanding request learns that the connection closed.
  virtual void connection_closed() = 0;
  virtual bool has_request() = 0;
  // Whether requests share the connection: a user holds the transport
  // only until its request is out, never while it waits for the reply.
  virtual bool shared() const { return false; }

  ZOT_Transport *transport() const { return transport_; }

protected:
  // The id after `generator`, skipping the other end's parity on a
  // bidirectional connection (flag 1: even ids, 0: odd, -1: any).
  static CORBA::ULong next_request_id(CORBA::ULong &generator, int bidir_flag);
  int bidirectional_flag() const;

  ZOT_Transport *const transport_;
};

#endif // ZOT_TRANSPORT_MUX_STRATEGY_H
