#ifndef ZOT_PORTABLE_SERVER_THREADSTRATEGYSINGLE_H
#define ZOT_PORTABLE_SERVER_THREADSTRATEGYSINGLE_H

// SINGLE_THREAD_MODEL: one upcall of the POA at a time. The lock is
// recursive so that a servant may call another object of its own POA from
// within its upcall.

#include "qel/Recursive_Thread_Mutex.h"
#include "zot/portable_server/ThreadStrategy.h"

namespace ZOT {
namespace Portable_Server {

class ThreadStrategySingle : public ThreadStrategy {
public:
  // 0, or -1 when the lock cannot be taken.
  int enter() override;
  int exit() override;
  PortableServer::ThreadPolicyValue type() const override {
    return PortableServer::SINGLE_THREAD_MODEL;
  }

private:
  QEL_Recursive_Thread_Mutex lock_;
};

} // namespace Portable_Server
} // namespace ZOT

#endif // ZOT_PORTABLE_SERVER_THREADSTRATEGYSINGLE_H
