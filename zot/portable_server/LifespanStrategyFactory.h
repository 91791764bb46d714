/*
 * Provides the factory type through which lifespan strategies are obtained for a policy value.
 */
#ifndef ZOT_PORTABLE_SERVER_LIFESPANSTRATEGYFACTORY_H
#define ZOT_PORTABLE_SERVER_LIFESPANSTRATEGYFACTORY_H

#include "zot/portable_server/Policy_Values.h"
#include "zot/portable_server/LifespanStrategy.h"
#include "zot/portable_server/StrategyFactory.h"

namespace ZOT {
namespace Portable_Server {

// The template does all the work; this class only fixes the strategy interface and the policy
// type.
class LifespanStrategyFactory
    : public StrategyFactory_T<LifespanStrategy,
                               PortableServer::LifespanPolicyValue> {};

} // namespace Portable_Server
} // namespace ZOT

#endif // ZOT_PORTABLE_SERVER_LIFESPANSTRATEGYFACTORY_H
