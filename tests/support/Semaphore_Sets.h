#ifndef QEL_TEST_SUPPORT_SEMAPHORE_SETS_H
#define QEL_TEST_SUPPORT_SEMAPHORE_SETS_H

// A fixture for tests that make System V semaphore sets: names no other
// process or test uses, and no set left in the system afterwards.

#include <string>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "qel/QEL.h"

namespace qel_test {

// Every set behind a name or key handed out (or tracked) is removed when the
// test ends, whatever happened.
class Semaphore_Set_Test : public ::testing::Test {
protected:
  // A name for this process, test and tag; its key (the name's CRC-32) is
  // the last in keys_.
  std::string name(const char *tag) {
    const ::testing::TestInfo *test =
        ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string n = std::string("qel-test-") + test->test_suite_name() +
                          "-" + std::to_string(::getpid()) + "-" +
                          test->name() + "-" + tag;
    track(static_cast<key_t>(QEL::crc32(n.c_str())));
    return n;
  }
  key_t key(const char *tag) {
    name(tag);
    return keys_.back();
  }
  void track(key_t key) { keys_.push_back(key); }

  void TearDown() override {
    for (key_t k : keys_) {
      const int id = ::semget(k, 0, 0);
      if (id != -1)
        ::semctl(id, 0, IPC_RMID);
    }
  }

  std::vector<key_t> keys_;
};

} // namespace qel_test

#endif // QEL_TEST_SUPPORT_SEMAPHORE_SETS_H
