/*
 * Binds StrategyFactory_T to ThreadStrategy and the thread policy value under a class name of its
 * own; it adds no members, so its behaviour is the template's.
 */
#ifndef ZOT_PORTABLE_SERVER_THREADSTRATEGYFACTORY_H
#define ZOT_PORTABLE_SERVER_THREADSTRATEGYFACTORY_H

#include "zot/portable_server/Policy_Values.h"
#include "zot/portable_server/ThreadStrategy.h"
#include "zot/portable_server/StrategyFactory.h"

namespace ZOT {
namespace Portable_Server {

class ThreadStrategyFactory
    : public StrategyFactory_T<ThreadStrategy,
                               PortableServer::ThreadPolicyValue> {};

} // namespace Portable_Server
} // namespace ZOT

#endif // ZOT_PORTABLE_SERVER_THREADSTRATEGYFACTORY_H
