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
  thread_strategy_factory_ =
      find<ThreadStrategyFactory>("ThreadStrategyFactory");
  if (thread_strategy_factory_ != nullptr)
    thread_strategy_ = thread_strategy_factory_->create(policies.thread());

  id_assignment_strategy_factory_ =
      find<IdAssignmentStrategyFactory>("IdAssignmentStrategyFactory");
  if (id_assignment_strategy_factory_ != nullptr)
    id_assignment_strategy_ =
        id_assignment_strategy_factory_->create(policies.id_assignment());

  id_uniqueness_strategy_factory_ =
      find<IdUniquenessStrategyFactory>("IdUniquenessStrategyFactory");
  if (id_uniqueness_strategy_factory_ != nullptr)
    id_uniqueness_strategy_ =
        id_uniqueness_strategy_factory_->create(policies.id_uniqueness());

  servant_retention_strategy_factory_ =
      find<ServantRetentionStrategyFactory>("ServantRetentionStrategyFactory");
  if (servant_retention_strategy_factory_ != nullptr)
    servant_retention_strategy_ = servant_retention_strategy_factory_->create(
        policies.servant_retention());

  request_processing_strategy_factory_ = find<RequestProcessingStrategyFactory>(
      "RequestProcessingStrategyFactory");
  if (request_processing_strategy_factory_ != nullptr)
    request_processing_strategy_ = request_processing_strategy_factory_->create(
        policies.request_processing(), policies.servant_retention());

  lifespan_strategy_factory_ =
      find<LifespanStrategyFactory>("LifespanStrategyFactory");
  if (lifespan_strategy_factory_ != nullptr)
    lifespan_strategy_ =
        lifespan_strategy_factory_->create(policies.lifespan());

  implicit_activation_strategy_factory_ =
      find<ImplicitActivationStrategyFactory>(
          "ImplicitActivationStrategyFactory");
  if (implicit_activation_strategy_factory_ != nullptr)
    implicit_activation_strategy_ =
        implicit_activation_strategy_factory_->create(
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
