#ifndef ZOT_TEST_SUPPORT_SERVING_H
#define ZOT_TEST_SUPPORT_SERVING_H

// The ways a test server serves its connections (the thread-pool reactor,
// the epoll reactor, a thread per connection), the ORB options that choose
// each, and running a check where the choice allows. Defines the epoll
// resource factory's service: one source file of a program includes it.

#include <string>
#include <vector>

#include "support/Child_Process.h"
#include "support/Epoll_Resource_Factory.h"

namespace zot_test {

enum class Serving { thread_pool, epoll, thread_per_connection };

// The options of ORB_init that make a server serve its connections so.
inline std::vector<std::string> serving_options(Serving serving) {
  switch (serving) {
  case Serving::epoll:
    return qel_test::use_epoll_resource_factory();
  case Serving::thread_per_connection:
    return {"-ORBSvcConfDirective",
            "static Server_Strategy_Factory \"-ORBConcurrency "
            "thread-per-connection\""};
  case Serving::thread_pool:
    break;
  }
  return {};
}

// What `failures()` (empty when nothing went wrong) finds with servers
// serving so: the epoll resource factory's name is the process's, so
// those run in a child of their own.
template <class F> std::string failures_serving(Serving serving, F failures) {
  return serving == Serving::epoll ? qel_test::failures_in_child(failures)
                                   : failures();
}

} // namespace zot_test

#endif // ZOT_TEST_SUPPORT_SERVING_H
