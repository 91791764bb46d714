#ifndef ZOT_PORTABLE_SERVER_IMPLICITACTIVATIONSTRATEGY_H
#define ZOT_PORTABLE_SERVER_IMPLICITACTIVATIONSTRATEGY_H

// Whether asking for a servant's id or reference may activate it.

#include "zot/portable_server/Policy_Strategy.h"

namespace ZOT {
namespace Portable_Server {

class ImplicitActivationStrategy : public Policy_Strategy {
public:
  void strategy_init(ZOT_Root_POA *) override {}
  void strategy_cleanup() override {}

  virtual bool allow_implicit_activation() const = 0;
};

} // namespace Portable_Server
} // namespace ZOT

#endif // ZOT_PORTABLE_SERVER_IMPLICITACTIVATIONSTRATEGY_H
