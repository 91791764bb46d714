#ifndef ZOT_DEFAULT_CLIENT_STRATEGY_FACTORY_H
#define ZOT_DEFAULT_CLIENT_STRATEGY_FACTORY_H

// The built-in client strategy factory, the static service
// "Client_Strategy_Factory", configured by the options of the service
// directive that names it.

#include "qel/Static_Svc_Descriptor.h"
#include "zot/orb/Client_Strategy_Factory.h"
#include "zot/orb/Invocation_Retry_Params.h"

class ZOT_Default_Client_Strategy_Factory : public ZOT_Client_Strategy_Factory {
public:
  ZOT_Default_Client_Strategy_Factory() = default;
  ~ZOT_Default_Client_Strategy_Factory() override;

  // parse_args; 0.
  int init(int argc, char *argv[]) override;
  // Reads the options up to argc or a null word; always 0.
  int parse_args(int argc, char *argv[]);

  // Muxed or exclusive as configured; exclusive always with the "RW" wait
  // strategy, whose callers each read their own connection.
  ZOT_Transport_Mux_Strategy *
  create_transport_mux_strategy(ZOT_Transport *transport) override;
  QEL_Lock *create_transport_mux_strategy_lock() override;
  int reply_dispatcher_table_size() const override;
  ZOT_Wait_Strategy *create_wait_strategy(ZOT_Transport *transport) override;
  ZOT_Connect_Strategy *
  create_connect_strategy(ZOT_ORB_Core *orb_core) override;
  int connect_strategy() const override;
  bool allow_callback() override;
  bool use_cleanup_options() const override;
  const ZOT::Invocation_Retry_Params &invocation_retry_params() const override;
  CORBA::Short sync_scope() const override;

  // Logs an unknown value of an option.
  void report_option_value_error(const char *option_name,
                                 const char *option_value);

private:
  enum Mux { MUXED, EXCLUSIVE };
  enum Wait { WAIT_MT, WAIT_ST, WAIT_RW, WAIT_MT_NOUPCALL };
  enum Connect { BLOCKED, REACTIVE, LEADER_FOLLOWER };
  enum Lock_Type { NULL_LOCK, THREAD_LOCK };

  // The number of words used: 2 for an option of this factory (its value
  // may be missing, null), 1 for any other word.
  int parse_option(const char *option, char *value);

  int transport_mux_strategy_ = MUXED;
  int wait_strategy_ = WAIT_MT;
  int connect_strategy_ = LEADER_FOLLOWER;
  int reply_dispatcher_table_size_ = 16;
  int muxed_strategy_lock_type_ = THREAD_LOCK;
  bool use_cleanup_options_ = false;
  ZOT::Invocation_Retry_Params invocation_retry_params_;
  CORBA::Short sync_scope_ = 1;
};

QEL_STATIC_SVC_DECLARE(ZOT_Default_Client_Strategy_Factory)
QEL_FACTORY_DECLARE(ZOT_Default_Client_Strategy_Factory)

#endif // ZOT_DEFAULT_CLIENT_STRATEGY_FACTORY_H
