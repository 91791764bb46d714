#include "zot/portable_server/ThreadStrategySingle.h"

#include "qel/Thread_Annotations.h"

namespace ZOT {
namespace Portable_Server {

// The lock spans the upcall, from enter() to exit().
int ThreadStrategySingle::enter() QEL_NO_THREAD_SAFETY_ANALYSIS {
  return lock_.acquire() == 0 ? 0 : -1;
}

int ThreadStrategySingle::exit() QEL_NO_THREAD_SAFETY_ANALYSIS {
  return lock_.release();
}

} // namespace Portable_Server
} // namespace ZOT
