#ifndef ZOT_CLIENT_STRATEGY_FACTORY_H
#define ZOT_CLIENT_STRATEGY_FACTORY_H

// How the client side of a connection behaves: whether requests share a
// connection, how a thread waits for its reply, how connections are made,
// the default synchronisation scope of oneways and the retry limits.

#include "qel/Service_Object.h"
#include "zot/types/Basic_Types.h"

class QEL_Lock;
class ZOT_Connect_Strategy;
class ZOT_ORB_Core;
class ZOT_Transport;
class ZOT_Transport_Mux_Strategy;
class ZOT_Wait_Strategy;

namespace ZOT {
struct Invocation_Retry_Params;
}

class ZOT_Client_Strategy_Factory : public QEL_Service_Object {
public:
  ~ZOT_Client_Strategy_Factory() override;

  // New strategies and locks, owned by the caller; null with ENOMEM.
  virtual ZOT_Transport_Mux_Strategy *
  create_transport_mux_strategy(ZOT_Transport *transport) = 0;
  virtual QEL_Lock *create_transport_mux_strategy_lock() = 0;
  virtual int reply_dispatcher_table_size() const = 0;
  virtual ZOT_Wait_Strategy *create_wait_strategy(ZOT_Transport *transport) = 0;
  virtual ZOT_Connect_Strategy *
  create_connect_strategy(ZOT_ORB_Core *orb_core) = 0;
  virtual int connect_strategy() const = 0;
  // Whether the client may also serve requests on its connections.
  virtual bool allow_callback() = 0;
  virtual bool use_cleanup_options() const = 0;
  virtual const ZOT::Invocation_Retry_Params &
  invocation_retry_params() const = 0;
  // 0 none, 1 with transport, 2 with server, 3 with target.
  virtual CORBA::Short sync_scope() const = 0;
};

#endif // ZOT_CLIENT_STRATEGY_FACTORY_H
