#ifndef QEL_BENCH_BARE_EPOLL_ECHO_H
#define QEL_BENCH_BARE_EPOLL_ECHO_H

// The baseline of the echo benchmarks: an echo server written straight on
// epoll, as lean as one gets. run() waits level-triggered for up to 256
// events at a time and answers each ready socket with one recv() and one
// send(); a socket that fails or closes leaves the set. stop() makes every
// thread in run() return.

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

namespace qel_bench {

class Bare_Epoll_Echo {
public:
  Bare_Epoll_Echo() = default;
  ~Bare_Epoll_Echo() {
    for (int fd : {ep_, stop_fd_})
      if (fd != -1)
        ::close(fd);
  }
  Bare_Epoll_Echo(const Bare_Epoll_Echo &) = delete;
  Bare_Epoll_Echo &operator=(const Bare_Epoll_Echo &) = delete;

  // Watches the connected sockets `conns`; false on failure.
  bool open(const std::vector<int> &conns) {
    ep_ = ::epoll_create1(EPOLL_CLOEXEC);
    stop_fd_ = ::eventfd(0, EFD_CLOEXEC);
    if (ep_ == -1 || stop_fd_ == -1)
      return false;
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = stop_fd_;
    if (::epoll_ctl(ep_, EPOLL_CTL_ADD, stop_fd_, &ev) == -1)
      return false;
    for (int fd : conns) {
      ev.data.fd = fd;
      if (::epoll_ctl(ep_, EPOLL_CTL_ADD, fd, &ev) == -1)
        return false;
    }
    return true;
  }

  void run() {
    epoll_event events[256];
    char buf[4096];
    for (;;) {
      const int n = ::epoll_wait(ep_, events, 256, -1);
      for (int i = 0; i < n; ++i) {
        const int fd = events[i].data.fd;
        if (fd == stop_fd_)
          return;
        const ssize_t r = ::recv(fd, buf, sizeof buf, 0);
        if (r > 0)
          (void)::send(fd, buf, static_cast<size_t>(r), MSG_NOSIGNAL);
        else
          ::epoll_ctl(ep_, EPOLL_CTL_DEL, fd, nullptr);
      }
    }
  }

  // Left unread, the stop event reaches every thread in run().
  void stop() {
    const uint64_t one = 1;
    (void)::write(stop_fd_, &one, sizeof one);
  }

private:
  int ep_ = -1, stop_fd_ = -1;
};

} // namespace qel_bench

#endif
