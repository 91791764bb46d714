#ifndef ZOT_PORTABLE_SERVER_IDUNIQUENESSSTRATEGY_H
#define ZOT_PORTABLE_SERVER_IDUNIQUENESSSTRATEGY_H

// Whether one servant may incarnate several objects of a POA.

#include "zot/portable_server/Policy_Strategy.h"
#include "zot/portable_server/Policy_Values.h"
#include "zot/portable_server/PortableServer_Fwd.h"

namespace ZOT {
namespace Portable_Server {

class IdUniquenessStrategy : public Policy_Strategy {
public:
  // False when the servant may not be activated (again); with
  // `wait_occurred_restart_call` set the caller starts over instead.
  virtual bool
  is_servant_activation_allowed(PortableServer::Servant servant,
                                bool &wait_occurred_restart_call) = 0;
  virtual bool allow_multiple_activations() const = 0;
  virtual PortableServer::IdUniquenessPolicyValue type() const = 0;
};

} // namespace Portable_Server
} // namespace ZOT

#endif // ZOT_PORTABLE_SERVER_IDUNIQUENESSSTRATEGY_H
