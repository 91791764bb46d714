#ifndef ZOT_TEST_SUPPORT_ORB_RUNNERS_H
#define ZOT_TEST_SUPPORT_ORB_RUNNERS_H

// Threads of a test's server ORB in its run(), and their end.
//
// stop() shuts the ORB down and waits for them. A thread scheduled late
// may reach run() only after that shutdown; run() then raises
// BAD_INV_ORDER 4 (the ORB has shut down). The test asked for the end, so
// that is no failure. Any other exception from run() is one.

#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "zot/orb/ORB.h"
#include "zot/types/ORB_Constants.h"
#include "zot/types/SystemException.h"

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
    try {
      orb->run();
    } catch (const CORBA::BAD_INV_ORDER &ex) {
      if (ex.minor() != (CORBA::OMGVMCID | 4))
        ADD_FAILURE() << "run() raised BAD_INV_ORDER minor " << ex.minor();
    } catch (const CORBA::Exception &ex) {
      ADD_FAILURE() << "run() raised " << ex._name();
    }
  }

  CORBA::ORB_ptr orb_;
  std::vector<std::thread> threads_;
};

} // namespace zot_test

#endif // ZOT_TEST_SUPPORT_ORB_RUNNERS_H
