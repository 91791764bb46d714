#ifndef ZOT_PROTOCOL_FACTORY_H
#define ZOT_PROTOCOL_FACTORY_H

// A pluggable protocol: the service through which the acceptor and
// connector registries obtain the acceptors and connectors of one
// protocol; and the items of the set of them an ORB's resource factory
// holds.

#include "qel/Service_Object.h"
#include "qel/String_Base.h"
#include "qel/Unbounded_Set_Ex.h"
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

// A protocol of the resource factory's set: its service name and, once
// loaded, its factory.
class ZOT_Protocol_Item {
public:
  explicit ZOT_Protocol_Item(const QEL_String_Base<char> &name);
  // Deletes the factory when it owns it.
  ~ZOT_Protocol_Item();

  ZOT_Protocol_Item(const ZOT_Protocol_Item &) = delete;
  ZOT_Protocol_Item &operator=(const ZOT_Protocol_Item &) = delete;

  const QEL_String_Base<char> &protocol_name() const { return name_; }
  ZOT_Protocol_Factory *factory() const { return factory_; }
  // Sets the factory; with `owner` non-zero the item deletes it.
  void factory(ZOT_Protocol_Factory *factory, int owner = 0);

private:
  QEL_String_Base<char> name_;
  ZOT_Protocol_Factory *factory_ = nullptr;
  int factory_owner_ = 0;
};

// In insertion order; an item is in the set once.
typedef QEL_Unbounded_Set<ZOT_Protocol_Item *> ZOT_ProtocolFactorySet;

#endif // ZOT_PROTOCOL_FACTORY_H
