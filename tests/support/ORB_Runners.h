#ifndef ZOT_TEST_SUPPORT_ORB_RUNNERS_H
#define ZOT_TEST_SUPPORT_ORB_RUNNERS_H

// Threads of a test's server ORB in its run(), and their end: stop() shuts
// the ORB down and waits for them. Anything run() raises but the late
// start that shutdown explains fails the test.

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/Run_Until_Shutdown.h"
#include "zot/orb/ORB.h"

namespace zot_test {

class ORB_Runners {
public:
  // `orb` must outlive stop().
  explicit ORB_Runners(CORBA::ORB_ptr orb, int count = 1) : orb_(orb) {
    for (int i = 0; i < count; ++i)
      threads_.emplace_back([orb] { run(orb); });
  }
  ~ORB_Runners() { stop(); }
  ORB_Runners(const ORB_Runners &) = delete;
  ORB_Runners &operator=(const ORB_Runners &) = delete;

  // Shuts the ORB down, waiting for its requests, and joins the threads;
  // a second call does nothing.
  void stop() {
    if (threads_.empty())
      return;
    orb_->shutdown(true);
    for (std::thread &thread : threads_)
      thread.join();
    threads_.clear();
  }

private:
  static void run(CORBA::ORB_ptr orb) {
    const std::string raised = run_until_shutdown(orb);
    if (!raised.empty())
      ADD_FAILURE() << "run() raised " << raised;
  }

  CORBA::ORB_ptr orb_;
  std::vector<std::thread> threads_;
};

} // namespace zot_test

#endif // ZOT_TEST_SUPPORT_ORB_RUNNERS_H
