#ifndef ZOT_PROTOCOL_FACTORY_H
#define ZOT_PROTOCOL_FACTORY_H

// A pluggable protocol: the service through which the acceptor and
// connector registries obtain the acceptors and connectors of one
// protocol.

#include "qel/Service_Object.h"
#include "qel/String_Base.h"
#include "zot/types/Basic_Types.h"

class ZOT_Acceptor;
class ZOT_Connector;

class ZOT_Protocol_Factory : public QEL_Service_Object {
public:
  // `tag` is the protocol's profile tag.
  explicit ZOT_Protocol_Factory(CORBA::ULong tag) : tag_(tag) {}
  ~ZOT_Protocol_Factory() override;

  CORBA::ULong tag() const { return tag_; }

  // The factory's service options.
  int init(int argc, char *argv[]) override = 0;
  // Non-zero when an endpoint prefix (such as "iiop") names this protocol.
  virtual int match_prefix(const QEL_String_Base<char> &prefix) = 0;
  virtual const char *prefix() const = 0;
  // What separates the options of an endpoint.
  virtual char options_delimiter() const = 0;
  virtual ZOT_Acceptor *make_acceptor() = 0;
  virtual ZOT_Connector *make_connector() = 0;
  // Non-zero when the protocol opens no default endpoint.
  virtual int requires_explicit_endpoint() const = 0;

private:
  CORBA::ULong tag_;
};

#endif // ZOT_PROTOCOL_FACTORY_H
