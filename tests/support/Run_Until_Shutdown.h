#ifndef ZOT_TEST_SUPPORT_RUN_UNTIL_SHUTDOWN_H
#define ZOT_TEST_SUPPORT_RUN_UNTIL_SHUTDOWN_H

// One thread's run() of a server ORB that tests and benchmarks start in
// threads of their own and end by shutting the ORB down.

#include <string>

#include "zot/orb/ORB.h"
#include "zot/types/ORB_Constants.h"
#include "zot/types/SystemException.h"

namespace zot_test {

// Runs `orb` until it shuts down. A thread scheduled late may reach run()
// only after the shutdown; run() then raises BAD_INV_ORDER 4 (the ORB has
// shut down), which ends the thread as asked. Returns "" then and when the
// loop ended; otherwise what run() raised.
inline std::string run_until_shutdown(CORBA::ORB_ptr orb) {
  try {
    orb->run();
  } catch (const CORBA::BAD_INV_ORDER &ex) {
    if (ex.minor() != (CORBA::OMGVMCID | 4))
      return "BAD_INV_ORDER minor " + std::to_string(ex.minor());
  } catch (const CORBA::Exception &ex) {
    return ex._name();
  }
  return "";
}

} // namespace zot_test

#endif // ZOT_TEST_SUPPORT_RUN_UNTIL_SHUTDOWN_H
