#ifndef ZOT_PORTABLE_SERVER_STRATEGYFACTORY_H
#define ZOT_PORTABLE_SERVER_STRATEGYFACTORY_H

// The base of the strategy factories, service objects found by name, and
// the shape of a factory of one policy's strategies.

#include "qel/Service_Object.h"

namespace ZOT {
namespace Portable_Server {

class StrategyFactory : public QEL_Service_Object {};

// Makes strategies of class STRATEGY for a policy value and takes them
// back. `create` gives null when it makes nothing for `value`.
template <class STRATEGY, typename... VALUES>
class StrategyFactory_T : public StrategyFactory {
public:
  typedef STRATEGY strategy_type;

  virtual STRATEGY *create(VALUES... values) = 0;
  virtual void destroy(STRATEGY *strategy) = 0;
};

} // namespace Portable_Server
} // namespace ZOT

#endif // ZOT_PORTABLE_SERVER_STRATEGYFACTORY_H
