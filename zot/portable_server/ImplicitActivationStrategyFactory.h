/*
 * Provides the factory type through which implicit activation strategies are obtained for a policy
 * value.
 */
#ifndef ZOT_PORTABLE_SERVER_IMPLICITACTIVATIONSTRATEGYFACTORY_H
#define ZOT_PORTABLE_SERVER_IMPLICITACTIVATIONSTRATEGYFACTORY_H

#include "zot/portable_server/Policy_Values.h"
#include "zot/portable_server/ImplicitActivationStrategy.h"
#include "zot/portable_server/StrategyFactory.h"

namespace ZOT {
namespace Portable_Server {

// Adds nothing to the template but its two arguments; being a class and not an alias, it can be
// forward declared.
class ImplicitActivationStrategyFactory
    : public StrategyFactory_T<ImplicitActivationStrategy,
                               PortableServer::ImplicitActivationPolicyValue> {
};

} // namespace Portable_Server
} // namespace ZOT

#endif // ZOT_PORTABLE_SERVER_IMPLICITACTIVATIONSTRATEGYFACTORY_H
