#ifndef ZOT_CONNECTOR_H
#define ZOT_CONNECTOR_H

// The protocol-independent base of every connector: it answers which
// profiles and object-URL addresses belong to its protocol, turns URL
// forms into profiles and, on the client's road, finds in the lane's
// transport cache, waits for or opens the connection an invocation sends
// on. Every transport it hands out carries one reference for the caller.

#include <cstddef>
#include <memory>

#include "zot/types/Basic_Types.h"
#include "zot/transport/Transport_Cache_Manager_Fwd.h"

class QEL_Time_Value;
class ZOT_Connect_Strategy;
class ZOT_Connection_Handler;
class ZOT_Endpoint;
class ZOT_InputCDR;
class ZOT_LF_Multi_Event;
class ZOT_MProfile;
class ZOT_ORB_Core;
class ZOT_Profile;
class ZOT_Transport;
class ZOT_Transport_Descriptor_Interface;

namespace ZOT {
class Profile_Transport_Resolver;
}

class ZOT_Connector {
public:
  explicit ZOT_Connector(CORBA::ULong tag);
  virtual ~ZOT_Connector();

  ZOT_Connector(const ZOT_Connector &) = delete;
  ZOT_Connector &operator=(const ZOT_Connector &) = delete;

  // For the corbaloc parser: null when `address` does not start with this
  // protocol's prefix; otherwise a new empty profile for the caller to
  // fill, with `length` the number of characters of the address (up to
  // the first ',' or '/', or the whole text).
  virtual ZOT_Profile *corbaloc_scan(const char *address, size_t &length);

  virtual int open(ZOT_ORB_Core *orb_core) = 0;
  virtual int close() = 0;

  // A cached transport for the descriptor (available, or one another
  // thread is connecting), or a new connection; null when none (errno
  // ETIME when a time-out ended the attempt).
  virtual ZOT_Transport *connect(ZOT::Profile_Transport_Resolver *r,
                                 ZOT_Transport_Descriptor_Interface *desc,
                                 QEL_Time_Value *timeout);
  // The same, racing the descriptor's endpoints; ENOTSUP when the
  // protocol cannot.
  virtual ZOT_Transport *
  parallel_connect(ZOT::Profile_Transport_Resolver *r,
                   ZOT_Transport_Descriptor_Interface *desc,
                   QEL_Time_Value *timeout);

  // One profile body (the registry opened its encapsulation), or null.
  virtual ZOT_Profile *create_profile(ZOT_InputCDR &cdr) = 0;
  // 0 when `text` names this protocol.
  virtual int check_prefix(const char *text) = 0;
  // The character between address and object key in a URL form.
  virtual char object_key_delimiter() const = 0;
  virtual bool supports_parallel_connects() const { return false; }

  // One profile per address of a URL form ("prot://addr,addr/key"): 0,
  // 1 when the text is not this protocol's; CORBA::INV_OBJREF when it is
  // malformed.
  int make_mprofile(const char *string, ZOT_MProfile &mprofile);

  CORBA::ULong tag() const { return tag_; }
  ZOT_ORB_Core *orb_core() const { return orb_core_; }

protected:
  // A new empty profile of the protocol; raises on allocation failure.
  virtual ZOT_Profile *make_profile() = 0;
  // The connecting half, which a protocol that only reads references
  // leaves out: such a connector accepts no endpoint (-1), makes no
  // connection (null) and cancels nothing (-1).
  // 0 when the endpoint can be connected to.
  virtual int set_validate_endpoint(ZOT_Endpoint *endpoint);
  virtual ZOT_Transport *
  make_connection(ZOT::Profile_Transport_Resolver *r,
                  ZOT_Transport_Descriptor_Interface &desc,
                  QEL_Time_Value *timeout);
  virtual ZOT_Transport *
  make_parallel_connection(ZOT::Profile_Transport_Resolver *r,
                           ZOT_Transport_Descriptor_Interface &desc,
                           QEL_Time_Value *timeout);
  // Withdraws a pending connect of the handler: 0 or -1.
  virtual int cancel_svc_handler(ZOT_Connection_Handler *handler);
  // 0 when the handler's connection is open; otherwise it is cancelled
  // or closed, and -1.
  virtual int check_connection_closure(ZOT_Connection_Handler *handler);
  // One pending connection: caches it and, for a blocked connect, waits.
  // On false `transport` is null (no reference dropped here).
  virtual bool
  wait_for_connection_completion(ZOT::Profile_Transport_Resolver *r,
                                 ZOT_Transport_Descriptor_Interface &desc,
                                 ZOT_Transport *&transport,
                                 QEL_Time_Value *timeout);
  // Several pending connections: the first that completes wins, the
  // others are cancelled.
  virtual bool wait_for_connection_completion(
      ZOT::Profile_Transport_Resolver *r, ZOT_Transport *&winner,
      ZOT_Transport **transports, unsigned int count, ZOT_LF_Multi_Event *mev,
      QEL_Time_Value *timeout);

  // Waits on a cached transport's connection, up to `timeout` (null: until
  // it completes or fails); forced: even for a non-blocked connect.
  bool wait_for_transport(ZOT::Profile_Transport_Resolver *r,
                          ZOT_Transport *transport, QEL_Time_Value *timeout,
                          bool force_wait);
  void cleanup_pending(ZOT_Transport *&winner, ZOT_Transport **transports,
                       unsigned int count);
  // Makes the active connect strategy: 0, or -1 when none can be had.
  int create_connect_strategy();
  // The most connections to one endpoint that may be busy or being opened
  // at once, "-ORBMuxedConnectionMax"; 0: no limit.
  size_t muxed_connection_limit() const;

  // The lane's transport cache, or null.
  ZOT::Transport_Cache_Manager *lane_cache() const;

  void orb_core(ZOT_ORB_Core *core) { orb_core_ = core; }
  ZOT_Connect_Strategy *active_connect_strategy() const {
    return active_connect_strategy_.get();
  }

private:
  // connect() with nothing to use in the cache: opens a connection when
  // the limit allows, else waits for the endpoint's connections to change.
  // `queueing`: a caller that must not block, which waits for a
  // connection another caller is opening rather than open one (see
  // reserve()).
  // True: look up again; false: give up (errno says why).
  bool open_or_wait(ZOT::Profile_Transport_Resolver *r,
                    ZOT_Transport_Descriptor_Interface &desc,
                    ZOT::Transport_Cache_Manager &cache,
                    QEL_Time_Value *timeout, bool queueing);

  std::unique_ptr<ZOT_Connect_Strategy> active_connect_strategy_;
  const CORBA::ULong tag_;
  ZOT_ORB_Core *orb_core_ = nullptr;
};

#endif // ZOT_CONNECTOR_H
