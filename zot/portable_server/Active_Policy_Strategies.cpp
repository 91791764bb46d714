#include "zot/portable_server/Active_Policy_Strategies.h"

#include "qel/Dynamic_Service_T.h"
#include "qel/Service_Config.h"
#include "zot/orb/ORB_Core.h"
#include "zot/portable_server/Cached_Policies.h"
#include "zot/portable_server/Root_POA.h"

namespace ZOT {
namespace Portable_Server {

namespace {
template <class FACTORY> FACTORY *find(const char *name) {
  return QEL_Dynamic_Service<FACTORY>::instance(name);
}

// A missing top-level factory leaves the strategy null without a word.
template <class FACTORY, class STRATEGY, typename... VALUES>
void make(const char *factory_name, FACTORY *&factory, STRATEGY *&strategy,
          VALUES... values) {
  factory = find<FACTORY>(factory_name);
  if (factory != nullptr)
    strategy = factory->create(values...);
}

// The factory is looked up again: a service removed from the configuration
// since is deleted with it, and a strategy whose factory is gone is left
// alone.
template <class FACTORY, class STRATEGY>
void give_back(const char *factory_name, STRATEGY *&strategy) {
  if (strategy == nullptr)
    return;
  if (FACTORY *factory = find<FACTORY>(factory_name))
    factory->destroy(strategy);
  strategy = nullptr;
}
} // namespace

void Active_Policy_Strategies::update(Cached_Policies &policies,
                                      ZOT_Root_POA *poa) {
  // The services are registered in the ORB's configuration, which need not
  // be the calling thread's.
  gestalt_ = poa->orb_core().configuration();
  QEL_Service_Config_Guard guard(gestalt_);
  create(policies);
  // Strategies call one another through the POA while they start: with
  // one missing the POA is refused, and none of them is started.
  if (complete())
    init(policies, poa);
}

void Active_Policy_Strategies::create(Cached_Policies &policies) {
  make("ThreadStrategyFactory", thread_strategy_factory_, thread_strategy_,
       policies.thread());
  make("IdAssignmentStrategyFactory", id_assignment_strategy_factory_,
       id_assignment_strategy_, policies.id_assignment());
  make("IdUniquenessStrategyFactory", id_uniqueness_strategy_factory_,
       id_uniqueness_strategy_, policies.id_uniqueness());
  make("ServantRetentionStrategyFactory", servant_retention_strategy_factory_,
       servant_retention_strategy_, policies.servant_retention());
  make("RequestProcessingStrategyFactory", request_processing_strategy_factory_,
       request_processing_strategy_, policies.request_processing(),
       policies.servant_retention());
  make("LifespanStrategyFactory", lifespan_strategy_factory_,
       lifespan_strategy_, policies.lifespan());
  make("ImplicitActivationStrategyFactory",
       implicit_activation_strategy_factory_, implicit_activation_strategy_,
       policies.implicit_activation());
}

void Active_Policy_Strategies::init(Cached_Policies &policies,
                                    ZOT_Root_POA *poa) {
  if (lifespan_strategy_ != nullptr)
    lifespan_strategy_->strategy_init(poa);
  if (request_processing_strategy_ != nullptr)
    request_processing_strategy_->strategy_init(poa,
                                                policies.servant_retention());
  if (id_uniqueness_strategy_ != nullptr)
    id_uniqueness_strategy_->strategy_init(poa);
  if (implicit_activation_strategy_ != nullptr)
    implicit_activation_strategy_->strategy_init(poa);
  if (thread_strategy_ != nullptr)
    thread_strategy_->strategy_init(poa);
  if (servant_retention_strategy_ != nullptr)
    servant_retention_strategy_->strategy_init(poa);
  if (id_assignment_strategy_ != nullptr)
    id_assignment_strategy_->strategy_init(poa);
}

void Active_Policy_Strategies::cleanup() {
  if (gestalt_ == nullptr)
    return; // never updated: nothing to give back
  // The factories look their per-value factories up again.
  QEL_Service_Config_Guard guard(gestalt_);
  give_back<LifespanStrategyFactory>("LifespanStrategyFactory",
                                     lifespan_strategy_);
  give_back<RequestProcessingStrategyFactory>(
      "RequestProcessingStrategyFactory", request_processing_strategy_);
  give_back<IdUniquenessStrategyFactory>("IdUniquenessStrategyFactory",
                                         id_uniqueness_strategy_);
  give_back<ImplicitActivationStrategyFactory>(
      "ImplicitActivationStrategyFactory", implicit_activation_strategy_);
  give_back<ThreadStrategyFactory>("ThreadStrategyFactory", thread_strategy_);
  give_back<ServantRetentionStrategyFactory>("ServantRetentionStrategyFactory",
                                             servant_retention_strategy_);
  give_back<IdAssignmentStrategyFactory>("IdAssignmentStrategyFactory",
                                         id_assignment_strategy_);
}

bool Active_Policy_Strategies::complete() const {
  return thread_strategy_ != nullptr &&
         request_processing_strategy_ != nullptr &&
         id_assignment_strategy_ != nullptr && lifespan_strategy_ != nullptr &&
         id_uniqueness_strategy_ != nullptr &&
         implicit_activation_strategy_ != nullptr &&
         servant_retention_strategy_ != nullptr;
}

} // namespace Portable_Server
} // namespace ZOT
