#ifndef ZOT_PORTABLE_SERVER_ACTIVE_POLICY_STRATEGIES_H
#define ZOT_PORTABLE_SERVER_ACTIVE_POLICY_STRATEGIES_H

// A POA's seven strategies and the factories that made them. The record
// deletes nothing: each strategy goes back to its factory on cleanup(), and
// the factories belong to the service repository. A strategy whose service
// is missing stays null.

#include "zot/portable_server/IdAssignmentStrategy.h"
#include "zot/portable_server/IdAssignmentStrategyFactory.h"
#include "zot/portable_server/IdUniquenessStrategy.h"
#include "zot/portable_server/IdUniquenessStrategyFactory.h"
#include "zot/portable_server/ImplicitActivationStrategy.h"
#include "zot/portable_server/ImplicitActivationStrategyFactory.h"
#include "zot/portable_server/LifespanStrategy.h"
#include "zot/portable_server/LifespanStrategyFactory.h"
#include "zot/portable_server/RequestProcessingStrategy.h"
#include "zot/portable_server/RequestProcessingStrategyFactory.h"
#include "zot/portable_server/ServantRetentionStrategy.h"
#include "zot/portable_server/ServantRetentionStrategyFactory.h"
#include "zot/portable_server/ThreadStrategy.h"
#include "zot/portable_server/ThreadStrategyFactory.h"

class QEL_Service_Gestalt;
class ZOT_Root_POA;

namespace ZOT {
namespace Portable_Server {

class Cached_Policies;

class Active_Policy_Strategies {
public:
  Active_Policy_Strategies() = default;
  Active_Policy_Strategies(const Active_Policy_Strategies &) = delete;
  Active_Policy_Strategies &
  operator=(const Active_Policy_Strategies &) = delete;

  // Makes the strategies for `policies` through the factory services found
  // in `poa`'s ORB's service configuration, and binds them to `poa` when
  // all seven were made.
  void update(Cached_Policies &policies, ZOT_Root_POA *poa);
  // Gives every strategy back to the factory registered now under its
  // name (a removed factory is deleted; its strategies are then kept).
  void cleanup();

  // True when every one of the seven strategies was made.
  bool complete() const;

  ThreadStrategy *thread_strategy() const { return thread_strategy_; }
  RequestProcessingStrategy *request_processing_strategy() const {
    return request_processing_strategy_;
  }
  IdAssignmentStrategy *id_assignment_strategy() const {
    return id_assignment_strategy_;
  }
  LifespanStrategy *lifespan_strategy() const { return lifespan_strategy_; }
  IdUniquenessStrategy *id_uniqueness_strategy() const {
    return id_uniqueness_strategy_;
  }
  ImplicitActivationStrategy *implicit_activation_strategy() const {
    return implicit_activation_strategy_;
  }
  ServantRetentionStrategy *servant_retention_strategy() const {
    return servant_retention_strategy_;
  }

private:
  void create(Cached_Policies &policies);
  void init(Cached_Policies &policies, ZOT_Root_POA *poa);

  // The configuration the services were found in.
  QEL_Service_Gestalt *gestalt_ = nullptr;
  ThreadStrategy *thread_strategy_ = nullptr;
  RequestProcessingStrategy *request_processing_strategy_ = nullptr;
  IdAssignmentStrategy *id_assignment_strategy_ = nullptr;
  LifespanStrategy *lifespan_strategy_ = nullptr;
  IdUniquenessStrategy *id_uniqueness_strategy_ = nullptr;
  ImplicitActivationStrategy *implicit_activation_strategy_ = nullptr;
  ServantRetentionStrategy *servant_retention_strategy_ = nullptr;
  ThreadStrategyFactory *thread_strategy_factory_ = nullptr;
  ServantRetentionStrategyFactory *servant_retention_strategy_factory_ =
      nullptr;
  RequestProcessingStrategyFactory *request_processing_strategy_factory_ =
      nullptr;
  LifespanStrategyFactory *lifespan_strategy_factory_ = nullptr;
  ImplicitActivationStrategyFactory *implicit_activation_strategy_factory_ =
      nullptr;
  IdUniquenessStrategyFactory *id_uniqueness_strategy_factory_ = nullptr;
  IdAssignmentStrategyFactory *id_assignment_strategy_factory_ = nullptr;
};

} // namespace Portable_Server
} // namespace ZOT

#endif // ZOT_PORTABLE_SERVER_ACTIVE_POLICY_STRATEGIES_H
