/*
 * Instantiates the strategy factory for the id uniqueness policy value. The class adds no members,
 * so a change in behaviour belongs in the template or in a specialisation of it.
 */
#ifndef ZOT_PORTABLE_SERVER_IDUNIQUENESSSTRATEGYFACTORY_H
#define ZOT_PORTABLE_SERVER_IDUNIQUENESSSTRATEGYFACTORY_H

#include "zot/portable_server/Policy_Values.h"
#include "zot/portable_server/IdUniquenessStrategy.h"
#include "zot/portable_server/StrategyFactory.h"

namespace ZOT {
namespace Portable_Server {

class IdUniquenessStrategyFactory
    : public StrategyFactory_T<IdUniquenessStrategy,
                               PortableServer::IdUniquenessPolicyValue> {};

} // namespace Portable_Server
} // namespace ZOT

#endif // ZOT_PORTABLE_SERVER_IDUNIQUENESSSTRATEGYFACTORY_H
