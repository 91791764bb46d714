#ifndef ZOT_ACCEPTOR_REGISTRY_H
#define ZOT_ACCEPTOR_REGISTRY_H

// The acceptors of one thread lane, one per listen endpoint.
//
// Built so far: an empty registry as the resource factory makes it; the
// opening on endpoints arrives with the transport framework.

class ZOT_Acceptor_Registry {
public:
  ZOT_Acceptor_Registry() = default;
  ~ZOT_Acceptor_Registry() = default;

  ZOT_Acceptor_Registry(const ZOT_Acceptor_Registry &) = delete;
  ZOT_Acceptor_Registry &operator=(const ZOT_Acceptor_Registry &) = delete;
};

#endif // ZOT_ACCEPTOR_REGISTRY_H
