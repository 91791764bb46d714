#ifndef ZOT_DEFAULT_SERVER_STRATEGY_FACTORY_H
#define ZOT_DEFAULT_SERVER_STRATEGY_FACTORY_H

// The built-in server strategy factory, the static service
// "Server_Strategy_Factory", configured by the options of the service
// directive that names it.

#include "qel/Static_Svc_Descriptor.h"
#include "qel/Time_Value.h"
#include "zot/orb/Server_Strategy_Factory.h"

class ZOT_Default_Server_Strategy_Factory : public ZOT_Server_Strategy_Factory {
public:
  ZOT_Default_Server_Strategy_Factory() = default;
  ~ZOT_Default_Server_Strategy_Factory() override;

  // parse_args; 0.
  int init(int argc, char *argv[]) override;
  // Reads the options up to argc or a null word; always 0.
  int parse_args(int argc, char *argv[]);

  int open(ZOT_ORB_Core *orb_core) override;
  int activate_server_connections() override;
  int thread_per_connection_timeout(QEL_Time_Value &timeout) override;
  int server_connection_thread_flags() override;
  // Always 1.
  int server_connection_thread_count() override;

  // Logs an unknown value of an option.
  void report_option_value_error(const char *option_name,
                                 const char *option_value);

private:
  // Or-s the bits of the '|'-separated flag words of `flags` into
  // thread_flags_ (the words compared exactly; unknown ones skipped).
  void tokenize(char *flags);
  // As in the client factory: the number of words used.
  int parse_option(const char *option, char *value);

  int activate_server_connections_ = 0;
  int thread_flags_ = 0x41; // THR_BOUND | THR_DETACHED
  int thread_per_connection_timeout_kind_ = -1;
  QEL_Time_Value thread_per_connection_timeout_;
};

QEL_STATIC_SVC_DECLARE(ZOT_Default_Server_Strategy_Factory)
QEL_FACTORY_DECLARE(ZOT_Default_Server_Strategy_Factory)

#endif // ZOT_DEFAULT_SERVER_STRATEGY_FACTORY_H
