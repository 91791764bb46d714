/*
 * Gives the servant retention strategies their factory type: an empty class that takes its
 * behaviour from StrategyFactory_T, instantiated with the strategy interface and the policy value
 * type.
 */
#ifndef ZOT_PORTABLE_SERVER_SERVANTRETENTIONSTRATEGYFACTORY_H
#define ZOT_PORTABLE_SERVER_SERVANTRETENTIONSTRATEGYFACTORY_H

#include "zot/portable_server/Policy_Values.h"
#include "zot/portable_server/ServantRetentionStrategy.h"
#include "zot/portable_server/StrategyFactory.h"

namespace ZOT {
namespace Portable_Server {

class ServantRetentionStrategyFactory
    : public StrategyFactory_T<ServantRetentionStrategy,
                               PortableServer::ServantRetentionPolicyValue> {};

} // namespace Portable_Server
} // namespace ZOT

#endif // ZOT_PORTABLE_SERVER_SERVANTRETENTIONSTRATEGYFACTORY_H
