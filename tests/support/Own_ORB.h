#ifndef ZOT_TEST_SUPPORT_OWN_ORB_H
#define ZOT_TEST_SUPPORT_OWN_ORB_H

// An ORB of a test's own: started with the test's options under an id no
// other ORB of the process has, so that nothing an earlier test left in
// its ORB (cached connections, loaded factories) reaches it.

#include <atomic>
#include <string>
#include <utility>
#include <vector>

#include "support/Arg_Vector.h"
#include "zot/orb/ORB.h"

namespace zot_test {

// The caller's to destroy and release.
inline CORBA::ORB_ptr own_orb(const std::string &name,
                              const std::vector<std::string> &options = {}) {
  static std::atomic<int> count{0};
  std::vector<std::string> args = {name, "-ORBid",
                                   name + std::to_string(++count)};
  args.insert(args.end(), options.begin(), options.end());
  qel_test::Arg_Vector argv(std::move(args));
  int argc = argv.argc();
  return CORBA::ORB_init(argc, argv.argv());
}

} // namespace zot_test

#endif // ZOT_TEST_SUPPORT_OWN_ORB_H
