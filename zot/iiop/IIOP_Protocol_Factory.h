#ifndef ZOT_IIOP_PROTOCOL_FACTORY_H
#define ZOT_IIOP_PROTOCOL_FACTORY_H

// The factory of the broker's one protocol, IIOP ("IIOP_Factory"): what
// the resource factory needs to load it (its tag, prefix and options), and
// the IIOP acceptors and connectors of each lane.

#include "qel/Static_Svc_Descriptor.h"
#include "zot/transport/Protocol_Factory.h"

class ZOT_IIOP_Protocol_Factory : public ZOT_Protocol_Factory {
public:
  ZOT_IIOP_Protocol_Factory();
  ~ZOT_IIOP_Protocol_Factory() override;

  int init(int argc, char *argv[]) override;
  // "iiop", in any case.
  int match_prefix(const QEL_String_Base<char> &prefix) override;
  const char *prefix() const override;
  char options_delimiter() const override;
  ZOT_Acceptor *make_acceptor() override;
  ZOT_Connector *make_connector() override;
  int requires_explicit_endpoint() const override;
};

// Registered as "IIOP_Factory" by the first ORB of the process.
QEL_STATIC_SVC_DECLARE(ZOT_IIOP_Protocol_Factory)
QEL_FACTORY_DECLARE(ZOT_IIOP_Protocol_Factory)

#endif // ZOT_IIOP_PROTOCOL_FACTORY_H
