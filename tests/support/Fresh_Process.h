#ifndef QEL_TEST_SUPPORT_FRESH_PROCESS_H
#define QEL_TEST_SUPPORT_FRESH_PROCESS_H

// A test that needs a process no other test has touched: one whose
// libraries have made no singleton yet, read nothing once from the
// environment, started no ORB and fixed no first POA's sizes. A forked
// child inherits all of that from the tests that ran before in the same
// program; this runs the test program again, with only the current test
// selected, from a clean descriptor table.
//
//   TEST(Suite, Case) {
//     if (!qel_test::fresh_run())
//       return qel_test::expect_fresh_run_passes();
//     ... the test, in its fresh process ...
//   }

#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "support/Child_Process.h"

extern char **environ;

namespace qel_test {

// The running test as --gtest_filter names it: "Suite.Case".
inline std::string current_test_name() {
  const ::testing::TestInfo *const test =
      ::testing::UnitTest::GetInstance()->current_test_info();
  return test == nullptr
             ? std::string()
             : std::string(test->test_suite_name()) + "." + test->name();
}

constexpr const char fresh_run_variable[] = "QEL_TEST_FRESH_RUN";

// Whether this process is the fresh run of the current test.
inline bool fresh_run() {
  const char *const running = std::getenv(fresh_run_variable);
  return running != nullptr && current_test_name() == running;
}

// Runs the current test alone in a new process of this program, with the
// environment changed by `changes` ("NAME=value" sets, "NAME" unsets).
// Gives its exit status (0 when it passed) and its output in `output`.
inline int run_fresh(const std::vector<std::string> &changes,
                     std::string &output) {
  const std::string name = current_test_name();
  // Everything the child needs is made before the fork: a child of a
  // threaded parent may only make async-signal-safe calls until it execs.
  std::vector<std::string> environment;
  const auto replaced = [&changes](const char *entry) {
    // The parent's test-run variables would select, split or report this
    // run as if it were the whole program's.
    for (const char *own : {"GTEST_", fresh_run_variable})
      if (std::strncmp(entry, own, std::strlen(own)) == 0)
        return true;
    for (const std::string &change : changes) {
      const std::string key = change.substr(0, change.find('='));
      if (std::strncmp(entry, key.c_str(), key.size()) == 0 &&
          entry[key.size()] == '=')
        return true;
    }
    return false;
  };
  for (char **e = environ; *e != nullptr; ++e)
    if (!replaced(*e))
      environment.push_back(*e);
  for (const std::string &change : changes)
    if (change.find('=') != std::string::npos)
      environment.push_back(change);
  environment.push_back(std::string(fresh_run_variable) + "=" + name);
  std::vector<char *> envp;
  for (std::string &entry : environment)
    envp.push_back(&entry[0]);
  envp.push_back(nullptr);
  std::string program = "/proc/self/exe";
  std::string filter = "--gtest_filter=" + name;
  char *argv[] = {&program[0], &filter[0], nullptr};
  rlimit files{};
  const int highest = ::getrlimit(RLIMIT_NOFILE, &files) == 0 &&
                              files.rlim_cur != RLIM_INFINITY &&
                              files.rlim_cur < static_cast<rlim_t>(INT_MAX)
                          ? static_cast<int>(files.rlim_cur)
                          : 65536;

  int out[2];
  if (::pipe(out) != 0)
    return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::dup2(out[1], 2);
    // Descriptors earlier tests left open (and this run's pipe) stay here.
#ifdef SYS_close_range
    if (::syscall(SYS_close_range, 3U, ~0U, 0U) != 0)
#endif
      for (int fd = 3; fd < highest; ++fd)
        ::close(fd);
    // Only a hang takes this long, even sanitized; the alarm survives exec.
    ::alarm(600);
    ::execve(argv[0], argv, envp.data());
    ::_exit(127);
  }
  ::close(out[1]);
  output = read_all(out[0]);
  ::close(out[0]);
  return pid == -1 ? -1 : wait_child(pid);
}

// Runs the current test fresh (see run_fresh) and reports its outcome as
// this test's: its failures with its output, or its skip.
inline void
expect_fresh_run_passes(const std::vector<std::string> &changes = {}) {
  std::string output;
  const int status = run_fresh(changes, output);
  const std::string name = current_test_name();
  if (status == 0 && output.find("[  SKIPPED ] " + name) != std::string::npos)
    GTEST_SKIP() << output;
  // A run that selected nothing passes too: the test must have passed.
  EXPECT_TRUE(status == 0 &&
              output.find("[       OK ] " + name) != std::string::npos)
      << "the fresh run of " << name << " ended with " << status << ":\n"
      << output;
}

} // namespace qel_test

#endif // QEL_TEST_SUPPORT_FRESH_PROCESS_H
