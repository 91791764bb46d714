/*
 * Names the strategy factory for request processing, adding nothing to the shared template.
 */
#ifndef ZOT_PORTABLE_SERVER_REQUESTPROCESSINGSTRATEGYFACTORY_H
#define ZOT_PORTABLE_SERVER_REQUESTPROCESSINGSTRATEGYFACTORY_H

#include "zot/portable_server/Policy_Values.h"
#include "zot/portable_server/RequestProcessingStrategy.h"
#include "zot/portable_server/StrategyFactory.h"

namespace ZOT {
namespace Portable_Server {

// The retention value is a parameter because these strategies take it in their two-argument
// strategy_init, besides the policy value that tells them apart.
class RequestProcessingStrategyFactory
    : public StrategyFactory_T<RequestProcessingStrategy,
                               PortableServer::RequestProcessingPolicyValue,
                               PortableServer::ServantRetentionPolicyValue> {};

} // namespace Portable_Server
} // namespace ZOT

#endif // ZOT_PORTABLE_SERVER_REQUESTPROCESSINGSTRATEGYFACTORY_H
