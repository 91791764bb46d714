#ifndef ZOT_PORTABLE_SERVER_THREADSTRATEGYORBCONTROL_H
#define ZOT_PORTABLE_SERVER_THREADSTRATEGYORBCONTROL_H

// ORB_CTRL_MODEL: upcalls run as the ORB's threads bring them; shared by
// every such POA.

#include "zot/portable_server/ThreadStrategy.h"

namespace ZOT {
namespace Portable_Server {

class ThreadStrategyORBControl : public ThreadStrategy {
public:
  int enter() override { return 0; }
  int exit() override { return 0; }
  PortableServer::ThreadPolicyValue type() const override {
    return PortableServer::ORB_CTRL_MODEL;
  }
};

} // namespace Portable_Server
} // namespace ZOT

#endif // ZOT_PORTABLE_SERVER_THREADSTRATEGYORBCONTROL_H
