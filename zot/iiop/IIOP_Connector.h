#ifndef ZOT_IIOP_CONNECTOR_H
#define ZOT_IIOP_CONNECTOR_H

// The client side of IIOP: which profile tag and URL prefixes are IIOP,
// IIOP profiles from streams and strings, and new TCP connections, one
// endpoint at a time or several of a profile raced, the first to connect
// kept. The local side of a new socket is bound in the configured port
// range when one is set.

#include "qel/Connector.h"
#include "qel/SOCK_Connector.h"
#include "zot/orb/Connect_Concurrency_Strategy.h"
#include "zot/orb/Connect_Creation_Strategy.h"
#include "zot/transport/Connector.h"
#include "zot/iiop/IIOP_Connection_Handler.h"

class ZOT_IIOP_Endpoint;

class ZOT_IIOP_Connector : public ZOT_Connector {
public:
  ZOT_IIOP_Connector();
  ~ZOT_IIOP_Connector() override;

  int open(ZOT_ORB_Core *orb_core) override;
  int close() override;
  ZOT_Profile *create_profile(ZOT_InputCDR &cdr) override;
  int check_prefix(const char *text) override;
  char object_key_delimiter() const override { return '/'; }
  bool supports_parallel_connects() const override { return true; }

  typedef QEL_Connect_Strategy<ZOT_IIOP_Connection_Handler, QEL_SOCK_Connector>
      Connect_Strategy;
  typedef QEL_Strategy_Connector<ZOT_IIOP_Connection_Handler,
                                 QEL_SOCK_Connector>
      Base_Connector;
  typedef ZOT_Connect_Creation_Strategy<ZOT_IIOP_Connection_Handler>
      Creation_Strategy;
  typedef ZOT_Connect_Concurrency_Strategy<ZOT_IIOP_Connection_Handler>
      Concurrency_Strategy;

protected:
  ZOT_Profile *make_profile() override;
  int set_validate_endpoint(ZOT_Endpoint *endpoint) override;
  ZOT_Transport *make_connection(ZOT::Profile_Transport_Resolver *r,
                                 ZOT_Transport_Descriptor_Interface &desc,
                                 QEL_Time_Value *timeout) override;
  ZOT_Transport *
  make_parallel_connection(ZOT::Profile_Transport_Resolver *r,
                           ZOT_Transport_Descriptor_Interface &desc,
                           QEL_Time_Value *timeout) override;
  int cancel_svc_handler(ZOT_Connection_Handler *handler) override;

private:
  // Starts one connect, stepping through the client port range past
  // ports in use: 0 connected, -1 with EWOULDBLOCK in progress, else
  // failed. `handler` comes back with its creation reference.
  int begin_connection(ZOT_IIOP_Connection_Handler *&handler,
                       ZOT::Profile_Transport_Resolver *r,
                       ZOT_IIOP_Endpoint *ep, QEL_Time_Value *timeout);
  // The time-out each connect of a race starts with.
  QEL_Time_Value *attempt_timeout(ZOT::Profile_Transport_Resolver *r,
                                  QEL_Time_Value *timeout);
  // Finishes the started connects: the winner cached, registered and
  // referenced for the caller, or null.
  ZOT_Transport *
  complete_connection(int result, ZOT_Transport_Descriptor_Interface &desc,
                      ZOT_IIOP_Connection_Handler **handlers,
                      ZOT_IIOP_Endpoint **endpoints, unsigned int count,
                      ZOT::Profile_Transport_Resolver *r,
                      ZOT_LF_Multi_Event *mev, QEL_Time_Value *timeout);
  ZOT_IIOP_Endpoint *remote_endpoint(ZOT_Endpoint *ep);

  Connect_Strategy connect_strategy_;
  Base_Connector base_connector_;
  Creation_Strategy *creation_ = nullptr;
  Concurrency_Strategy *concurrency_ = nullptr;
};

#endif // ZOT_IIOP_CONNECTOR_H
