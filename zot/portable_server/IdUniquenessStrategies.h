#ifndef ZOT_PORTABLE_SERVER_IDUNIQUENESSSTRATEGIES_H
#define ZOT_PORTABLE_SERVER_IDUNIQUENESSSTRATEGIES_H

// UNIQUE_ID (one per POA, it asks its POA's map) and MULTIPLE_ID (shared).

#include "zot/portable_server/IdUniquenessStrategy.h"

namespace ZOT {
namespace Portable_Server {

class IdUniquenessStrategyUnique : public IdUniquenessStrategy {
public:
  void strategy_init(ZOT_Root_POA *poa) override { poa_ = poa; }
  void strategy_cleanup() override { poa_ = nullptr; }

  // False while the servant is active, and false with the flag set when it
  // had to wait for the servant's deactivation.
  bool is_servant_activation_allowed(PortableServer::Servant servant,
                                     bool &wait_occurred_restart_call) override;
  bool allow_multiple_activations() const override { return false; }
  PortableServer::IdUniquenessPolicyValue type() const override {
    return PortableServer::UNIQUE_ID;
  }

private:
  ZOT_Root_POA *poa_ = nullptr;
};

class IdUniquenessStrategyMultiple : public IdUniquenessStrategy {
public:
  void strategy_init(ZOT_Root_POA *) override {}
  void strategy_cleanup() override {}

  bool is_servant_activation_allowed(PortableServer::Servant, bool &) override {
    return true;
  }
  bool allow_multiple_activations() const override { return true; }
  PortableServer::IdUniquenessPolicyValue type() const override {
    return PortableServer::MULTIPLE_ID;
  }
};

} // namespace Portable_Server
} // namespace ZOT

#endif // ZOT_PORTABLE_SERVER_IDUNIQUENESSSTRATEGIES_H
