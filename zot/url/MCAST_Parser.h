#ifndef ZOT_MCAST_PARSER_H
#define ZOT_MCAST_PARSER_H

// "mcast://<group>:<port>:<interface>:<ttl>/<service>": finds a service's
// reference by multicast discovery. One UDP datagram names the service and
// a TCP port this process listens on; the first responder to connect back
// sends the reference text, which is parsed like any other (except the
// forms that would send further requests or read local files).
//
// A port or TTL that a string leaves out is the one of the string parsed
// before (10013 and 1 at first); each parse works on its own copy, so
// concurrent parses never mix their values.

#include <cstdint>
#include <string>

#include "qel/Static_Svc_Descriptor.h"
#include "qel/Thread_Annotations.h"
#include "qel/Thread_Mutex.h"
#include "zot/orb/IOR_Parser.h"

class QEL_Time_Value;

class ZOT_MCAST_Parser : public ZOT_IOR_Parser {
public:
  // What one string names.
  struct Target {
    std::string address;
    uint16_t port = 0;
    std::string interface_name;
    int32_t ttl = 0;
    std::string service;
  };

  bool match_prefix(const char *ior_string) const override;
  // The discovered reference; nil when nobody answers in time (the ORB's
  // discovery time-out, 10 s per wait without one) or the exchange fails.
  CORBA::Object_ptr parse_string(const char *ior, CORBA::ORB_ptr orb) override;

  // Reads the text after "mcast://" into `target`: an empty group is
  // 224.9.9.2; a port outside 0..65535 or a TTL outside 1..255 keeps the
  // carried value; an empty port is found from the service names the rest
  // mentions. Carries the port and TTL over to later strings.
  void assign_to_variables(const char *text, Target &target);

  // The exchange: 0 with the reference text in `reply`, or -1 (logged).
  static int multicast_query(const Target &target, CORBA::ORB_ptr orb,
                             const QEL_Time_Value &wait, std::string &reply);

private:
  QEL_Thread_Mutex lock_;
  uint16_t group_port_ QEL_GUARDED_BY(lock_) = 10013;
  int32_t ttl_ QEL_GUARDED_BY(lock_) = 1;
};

QEL_STATIC_SVC_DECLARE(ZOT_MCAST_Parser)
QEL_FACTORY_DECLARE(ZOT_MCAST_Parser)

#endif // ZOT_MCAST_PARSER_H
