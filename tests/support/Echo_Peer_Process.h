#ifndef ZOT_TEST_SUPPORT_ECHO_PEER_PROCESS_H
#define ZOT_TEST_SUPPORT_ECHO_PEER_PROCESS_H

// An Echo server of another ORB (tests/interop/omniorb) run as a child
// process for the interoperability tests: it listens on 127.0.0.1 on a
// port picked free here, and its first line of output is its IOR. The
// child is ended when the holder goes (after the test's own shutdown()
// call it has normally exited already).

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace zot_test {

class Echo_Peer_Process {
public:
  // `program` with the port as its first argument, then `args`.
  Echo_Peer_Process(const std::string &program,
                    const std::vector<std::string> &args = {}) {
    // A port taken by someone else meanwhile makes the peer exit with 2:
    // another one is tried.
    for (int attempt = 0; attempt < 10 && ior_.empty(); ++attempt) {
      stop();
      port_ = free_port();
      if (port_ == 0)
        return;
      if (!start(program, args))
        return;
      ior_ = read_line();
    }
  }
  ~Echo_Peer_Process() { stop(); }
  Echo_Peer_Process(const Echo_Peer_Process &) = delete;
  Echo_Peer_Process &operator=(const Echo_Peer_Process &) = delete;

  // Empty when the peer did not come up.
  const std::string &ior() const { return ior_; }
  unsigned short port() const { return port_; }
  // The peer's process id; -1 once it ended.
  pid_t pid() const { return pid_; }
  std::string corbaloc(const std::string &version) const {
    return "corbaloc:iiop:" + version + "@127.0.0.1:" + std::to_string(port_) +
           "/Echo";
  }
  // The peer's exit status once it ended by itself (its output closes),
  // or -1 when it did not within a generous time.
  int wait_exit() {
    if (pid_ <= 0)
      return -1;
    char c;
    for (;;) {
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, 60000) != 1)
        return -1;
      if (::read(out_, &c, 1) <= 0)
        break;
    }
    int status = 0;
    if (::waitpid(pid_, &status, 0) != pid_)
      return -1;
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

private:
  static unsigned short free_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    unsigned short port = 0;
    if (fd != -1 &&
        ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) == 0)
      port = ntohs(a.sin_port);
    if (fd != -1)
      ::close(fd);
    return port;
  }

  bool start(const std::string &program, const std::vector<std::string> &args) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
      return false;
    std::vector<std::string> all = {program, std::to_string(port_)};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &a : all)
      argv.push_back(&a[0]);
    argv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], STDOUT_FILENO);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(out[1]);
    out_ = out[0];
    return pid_ > 0;
  }

  std::string read_line() {
    std::string line;
    char c;
    for (;;) {
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, 60000) != 1 || ::read(out_, &c, 1) != 1)
        return std::string();
      if (c == '\n')
        return line;
      line += c;
    }
  }

  void stop() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status;
      ::waitpid(pid_, &status, 0);
    }
    pid_ = -1;
    if (out_ != -1)
      ::close(out_);
    out_ = -1;
  }

  pid_t pid_ = -1;
  int out_ = -1;
  unsigned short port_ = 0;
  std::string ior_;
};

} // namespace zot_test

#endif // ZOT_TEST_SUPPORT_ECHO_PEER_PROCESS_H
