/*
 * Decides activation by asking the POA, so `strategy_init` must have set `poa_` first.
 */
#include "zot/portable_server/IdUniquenessStrategies.h"
#include "zot/portable_server/Root_POA.h"

namespace ZOT {
namespace Portable_Server {

bool IdUniquenessStrategyUnique::is_servant_activation_allowed(
    PortableServer::Servant servant, bool &wait_occurred_restart_call) {
  if (poa_->is_servant_active(servant, wait_occurred_restart_call))
    return false;
  // After a wait the answer may be out of date, so even an inactive servant is refused.
  return !wait_occurred_restart_call;
}

} // namespace Portable_Server
} // namespace ZOT
