#ifndef ZOT_CONNECTOR_REGISTRY_H
#define ZOT_CONNECTOR_REGISTRY_H

// The connectors of one thread lane, one per loaded protocol.
//
// Built so far: an empty registry as the resource factory makes it; the
// connectors arrive with the transport framework.

class ZOT_Connector_Registry {
public:
  ZOT_Connector_Registry() = default;
  ~ZOT_Connector_Registry() = default;

  ZOT_Connector_Registry(const ZOT_Connector_Registry &) = delete;
  ZOT_Connector_Registry &operator=(const ZOT_Connector_Registry &) = delete;
};

#endif // ZOT_CONNECTOR_REGISTRY_H
