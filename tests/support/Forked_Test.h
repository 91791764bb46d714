#ifndef QEL_TEST_SUPPORT_FORKED_TEST_H
#define QEL_TEST_SUPPORT_FORKED_TEST_H

// A fixture for tests of shared memory and System V IPC: each test body runs
// in a forked child (process-wide state such as signal dispositions, the
// environment and mappings never leaks into other tests) with TMPDIR set to
// a private directory, and every IPC key handed out is cleared from the
// system in TearDown, whatever happened.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "qel/QEL.h"
#include "support/Child_Process.h"
#include "support/Temp_Dir.h"

namespace qel_test {

class Forked_Test : public ::testing::Test {
protected:
  // Runs body() in a child whose TMPDIR is the test's directory. The
  // child's assertions are reported on the shared output; the result is 0
  // when none failed (128 + signal when a signal ended the child).
  template <typename F> int in_child(F body) {
    const std::string dir = tmp_.path();
    const pid_t pid = spawn([&] {
      ::setenv("TMPDIR", dir.c_str(), 1);
      body();
      return ::testing::Test::HasFailure() ? 1 : 0;
    });
    return pid == -1 ? -1 : wait_child(pid);
  }

  // `count` consecutive keys no other process or test uses; all of them
  // are removed at the end.
  key_t keys(const char *tag, int count = 1) {
    const ::testing::TestInfo *test =
        ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string n = std::string("qel-test-") + test->test_suite_name() +
                          "-" + std::to_string(::getpid()) + "-" +
                          test->name() + "-" + tag;
    // Positive, and room for `count` after it.
    const key_t base =
        static_cast<key_t>((QEL::crc32(n.c_str()) & 0x3fffffffu) | 0x100u);
    for (int i = 0; i < count; ++i)
      keys_.push_back(base + i);
    return base;
  }

  const std::string &dir() const { return tmp_.path(); }
  std::string file(const char *name) const { return tmp_.file(name); }

  void TearDown() override {
    for (key_t k : keys_) {
      int id = ::shmget(k, 0, 0);
      if (id != -1)
        ::shmctl(id, IPC_RMID, nullptr);
      id = ::msgget(k, 0);
      if (id != -1)
        ::msgctl(id, IPC_RMID, nullptr);
      id = ::semget(k, 0, 0);
      if (id != -1)
        ::semctl(id, 0, IPC_RMID);
    }
  }

private:
  TempDir tmp_;
  std::vector<key_t> keys_;
};

} // namespace qel_test

#endif // QEL_TEST_SUPPORT_FORKED_TEST_H
