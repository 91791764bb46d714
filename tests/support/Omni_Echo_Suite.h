#ifndef ZOT_TEST_SUPPORT_OMNI_ECHO_SUITE_H
#define ZOT_TEST_SUPPORT_OMNI_ECHO_SUITE_H

// A test suite whose tests call omniORB 4.2.5's Echo server: one ORB of
// ours for the whole suite, and for each test a fresh omniORB server (a
// child process on 127.0.0.1, see Echo_Peer_Process.h). Tests are skipped
// where omniORB's compiler or library is not installed (the server's path,
// QEL_OMNI_ECHO_SERVER, is then empty or undefined).

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/Echo_Peer_Process.h"
#include "zot/orb/ORB.h"

namespace zot_test {

class Omni_Echo_Suite : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    int argc = 1;
    static char name[] = "omni_echo_suite";
    static char *argv[] = {name, nullptr};
    orb_ = CORBA::ORB_init(argc, argv, "omni_echo_suite");
  }
  static void TearDownTestSuite() {
    if (orb_ != nullptr) {
      orb_->destroy();
      CORBA::release(orb_);
    }
    orb_ = nullptr;
  }
  void SetUp() override {
    if (server_path().empty())
      GTEST_SKIP() << "omniORB's compiler or library is not installed";
    peer_.reset(new Echo_Peer_Process(server_path()));
    ASSERT_FALSE(peer_->ior().empty()) << "the omniORB server did not start";
  }

  static std::string server_path() {
#ifdef QEL_OMNI_ECHO_SERVER
    return QEL_OMNI_ECHO_SERVER;
#else
    return std::string();
#endif
  }

  static inline CORBA::ORB_ptr orb_ = nullptr;
  std::unique_ptr<Echo_Peer_Process> peer_;
};

} // namespace zot_test

#endif // ZOT_TEST_SUPPORT_OMNI_ECHO_SUITE_H
