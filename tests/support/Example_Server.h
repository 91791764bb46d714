#ifndef QEL_TEST_SUPPORT_EXAMPLE_SERVER_H
#define QEL_TEST_SUPPORT_EXAMPLE_SERVER_H

// One of the examples' TCP servers run as a user runs it: a program in a
// child process that prints "listening on 127.0.0.1:PORT" once it
// accepts connections, and stops on SIGINT.

#include <csignal>
#include <poll.h>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#include "support/Child_Process.h"
#include "support/Cloexec_Pipe.h"

namespace qel_test {

// The program in a child process, ended with SIGKILL if the test leaves
// it running. `open_files` (0: as the test's) limits its descriptors, and
// its standard error then comes to the test (wait_for_error).
class Example_Server {
public:
  // Generous: a wait that long means the server stopped serving.
  static constexpr int patience_ms = 60000;

  Example_Server(const char *program, std::vector<std::string> args,
                 rlim_t open_files = 0) {
    args.insert(args.begin(), program);
    std::vector<char *> argv;
    for (std::string &a : args)
      argv.push_back(&a[0]);
    argv.push_back(nullptr);
    // Sanitized builds: what the framework's free lists hold at exit is not
    // leaked (see tests/support/Sanitizer_Options.cpp).
    std::string lsan = "LSAN_OPTIONS=use_poisoned=1";
    std::vector<char *> env;
    for (char **e = environ; *e != nullptr; ++e)
      env.push_back(*e);
    env.push_back(&lsan[0]);
    env.push_back(nullptr);
    pid_ = spawn([&] {
      const rlimit limit = {open_files, open_files};
      if (open_files > 0)
        ::setrlimit(RLIMIT_NOFILE, &limit);
      ::dup2(out_.write_end(), STDOUT_FILENO);
      if (open_files > 0)
        ::dup2(err_.write_end(), STDERR_FILENO);
      ::execve(argv[0], argv.data(), env.data());
      return 127;
    });
    out_.close_write();
    err_.close_write();
    const std::string line = read_line(out_.read_end());
    const std::string prefix = "listening on 127.0.0.1:";
    if (line.compare(0, prefix.size(), prefix) == 0)
      port_ =
          static_cast<unsigned short>(std::stoi(line.substr(prefix.size())));
  }
  ~Example_Server() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      wait_child(pid_);
    }
  }
  Example_Server(const Example_Server &) = delete;
  Example_Server &operator=(const Example_Server &) = delete;

  // 0 until it printed where it listens.
  unsigned short port() const { return port_; }

  // Sends SIGINT; the exit status (128 + signal when one ended it).
  int interrupt() {
    ::kill(pid_, SIGINT);
    const int status = wait_child(pid_);
    pid_ = -1;
    return status;
  }

  // Whether the server wrote a line holding `text` to its standard error.
  bool wait_for_error(const std::string &text) {
    for (std::string line; !(line = read_line(err_.read_end())).empty();)
      if (line.find(text) != std::string::npos)
        return true;
    return false;
  }

private:
  static std::string read_line(int fd) {
    std::string line;
    char c = 0;
    pollfd p = {fd, POLLIN, 0};
    while (::poll(&p, 1, patience_ms) == 1 && ::read(fd, &c, 1) == 1 &&
           c != '\n')
      line += c;
    return line;
  }

  Cloexec_Pipe out_;
  Cloexec_Pipe err_;
  pid_t pid_ = -1;
  unsigned short port_ = 0;
};

} // namespace qel_test

#endif // QEL_TEST_SUPPORT_EXAMPLE_SERVER_H
