#ifndef ZOT_PORTABLE_SERVER_THREADSTRATEGY_H
#define ZOT_PORTABLE_SERVER_THREADSTRATEGY_H

// What a POA's thread policy does around each upcall.

#include "zot/portable_server/Policy_Strategy.h"
#include "zot/portable_server/Policy_Values.h"

namespace ZOT {
namespace Portable_Server {

class ThreadStrategy : public Policy_Strategy {
public:
  void strategy_init(ZOT_Root_POA *) override {}
  void strategy_cleanup() override {}

  // 0, or -1 when the upcall may not run.
  virtual int enter() = 0;
  virtual int exit() = 0;
  virtual PortableServer::ThreadPolicyValue type() const = 0;
};

} // namespace Portable_Server
} // namespace ZOT

#endif // ZOT_PORTABLE_SERVER_THREADSTRATEGY_H
