#ifndef ZOT_PORTABLE_SERVER_POLICY_STRATEGY_H
#define ZOT_PORTABLE_SERVER_POLICY_STRATEGY_H

// The base of the seven kinds of POA strategy. Strategies are service
// objects so that an application can replace one by name before its POAs
// are created.

#include "qel/Service_Object.h"

class ZOT_Root_POA;

namespace ZOT {
namespace Portable_Server {

class Policy_Strategy : public QEL_Service_Object {
public:
  // Binds the strategy to the POA it serves (shared strategies ignore it).
  virtual void strategy_init(ZOT_Root_POA *poa) = 0;
  virtual void strategy_cleanup() = 0;
};

} // namespace Portable_Server
} // namespace ZOT

#endif // ZOT_PORTABLE_SERVER_POLICY_STRATEGY_H
