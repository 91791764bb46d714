#ifndef ZOT_TEST_SUPPORT_DEFAULT_LANES_H
#define ZOT_TEST_SUPPORT_DEFAULT_LANES_H

// The built-in lane resources do not make a reactor yet, so a core started
// through CORBA::ORB_init would find none. A test program that makes real
// ORBs first puts the test lane manager (over a recording reactor) into
// the process's gestalt under the built-in manager's name; ORB_init's
// default registration never replaces a service already there.

#include "qel/Reactor.h"
#include "qel/Service_Config.h"
#include "qel/Static_Svc_Descriptor.h"
#include "support/ORB_Core_Doubles.h"
#include "support/Recording_Reactor_Impl.h"

namespace zot_test {

inline void use_test_lanes_by_default() {
  // Never destroyed: cores may outlive any scope of the test.
  static QEL_Reactor *const reactor =
      new QEL_Reactor(new qel_test::Recording_Reactor_Impl, true);
  next_lane_reactor() = reactor;
  static QEL_Static_Svc_Descriptor descriptor = {
      "Default_Thread_Lane_Resources_Manager_Factory", SVC_OBJ_T,
      _make_Test_Lane_Manager_Factory, DELETE_OBJECT | DELETE_SELF, 1};
  QEL_Service_Config::global()->process_directive(descriptor, true);
}

} // namespace zot_test

#endif // ZOT_TEST_SUPPORT_DEFAULT_LANES_H
