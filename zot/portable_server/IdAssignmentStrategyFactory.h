/*
 * Ties the generic strategy factory to the id assignment policy: all behaviour comes from the
 * template, and being a class rather than a typedef lets other headers forward-declare it.
 */
#ifndef ZOT_PORTABLE_SERVER_IDASSIGNMENTSTRATEGYFACTORY_H
#define ZOT_PORTABLE_SERVER_IDASSIGNMENTSTRATEGYFACTORY_H

#include "zot/portable_server/Policy_Values.h"
#include "zot/portable_server/IdAssignmentStrategy.h"
#include "zot/portable_server/StrategyFactory.h"

namespace ZOT {
namespace Portable_Server {

class IdAssignmentStrategyFactory
    : public StrategyFactory_T<IdAssignmentStrategy,
                               PortableServer::IdAssignmentPolicyValue> {};

} // namespace Portable_Server
} // namespace ZOT

#endif // ZOT_PORTABLE_SERVER_IDASSIGNMENTSTRATEGYFACTORY_H
