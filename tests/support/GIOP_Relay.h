#ifndef ZOT_TEST_SUPPORT_GIOP_RELAY_H
#define ZOT_TEST_SUPPORT_GIOP_RELAY_H

// A relay on 127.0.0.1 in front of a server port, for tests that look at
// the GIOP messages two peers really exchange: each connection accepted is
// joined to a new connection to the server, the octets pass on unchanged
// both ways, and the length of every message (its 12-octet header
// included) is kept per direction. One thread serves all connections and
// writes each read on at once: meant for calls, where one side waits for
// the other's whole message before it answers.
//
// A gated relay starts with its listen backlog full: a connection of its
// own waits there unaccepted, and Linux drops the SYNs beyond it, so
// clients' connects stay pending (SYN_SENT) until open_gate(); they then
// complete as the kernel sends their SYNs again (1 s, 3 s, ... after the
// first).

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <fcntl.h>
#include <future>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "support/GIOP_Client.h"
#include "support/Loopback_Listener.h"

namespace zot_test {

class GIOP_Relay {
public:
  enum class Start { open, gated };

  explicit GIOP_Relay(uint16_t server_port, Start start = Start::open)
      : server_port_(server_port), listener_(0, start == Start::gated ? 0 : 4),
        gate_open_(start == Start::open) {
    if (listener_.port() == 0 || ::pipe2(wake_, O_CLOEXEC) != 0)
      return;
    if (start == Start::gated && !fill_backlog())
      return;
    port_ = static_cast<uint16_t>(listener_.port());
    // Running before the test goes on: a thread still starting holds
    // locks that a child forked right after would inherit held.
    std::future<void> running = started_.get_future();
    thread_ = std::thread([this] {
      started_.set_value();
      run();
    });
    running.wait();
  }
  ~GIOP_Relay() {
    if (thread_.joinable()) {
      const char c = stop_byte_;
      (void)!::write(wake_[1], &c, 1);
      thread_.join();
    }
    if (filler_ != -1)
      ::close(filler_);
    for (const Link &link : links_)
      for (int fd : link.fd)
        ::close(fd);
    for (int fd : wake_)
      if (fd != -1)
        ::close(fd);
  }
  GIOP_Relay(const GIOP_Relay &) = delete;
  GIOP_Relay &operator=(const GIOP_Relay &) = delete;

  // 0 when the relay could not listen.
  uint16_t port() const { return port_; }
  // A gated relay takes the connections waiting and to come from now on.
  void open_gate() {
    gate_open_ = true;
    const char c = open_byte_;
    (void)!::write(wake_[1], &c, 1);
  }
  // The connections taken, a gated relay's own first.
  int accepted() const { return accepted_.load(); }
  // The lengths of the messages passed on, in order.
  std::vector<size_t> to_server() const { return lengths(0); }
  std::vector<size_t> to_client() const { return lengths(1); }

private:
  // Cuts a byte stream into GIOP messages, keeping their lengths.
  struct Framer {
    unsigned char header[12] = {};
    size_t have = 0;        // header octets so far
    uint64_t body_left = 0; // body octets still to come
    void feed(const unsigned char *p, size_t n, std::vector<size_t> &out) {
      while (n > 0) {
        if (body_left > 0) {
          const size_t k = n < body_left ? n : static_cast<size_t>(body_left);
          body_left -= k;
          p += k;
          n -= k;
          continue;
        }
        header[have++] = *p++;
        --n;
        if (have < 12)
          continue;
        const bool little = (header[6] & 1) != 0;
        uint32_t size = 0;
        for (int i = 0; i < 4; ++i)
          size |= uint32_t{header[8 + (little ? i : 3 - i)]} << (8 * i);
        out.push_back(12 + size_t{size});
        body_left = size;
        have = 0;
      }
    }
  };
  // fd[0] the client's connection, fd[1] the server's; framer[d] reads
  // what leaves fd[d].
  struct Link {
    int fd[2];
    Framer framer[2];
  };

  std::vector<size_t> lengths(int direction) const {
    std::lock_guard<std::mutex> guard(lock_);
    return lengths_[direction];
  }

  // Queues a connection of the relay's own, unaccepted, on a listener of
  // backlog 0: the kernel completes that one and drops further SYNs.
  bool fill_backlog() {
    filler_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(listener_.port()));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (filler_ == -1 ||
        (::connect(filler_, reinterpret_cast<const sockaddr *>(&a), sizeof a) !=
             0 &&
         errno != EINPROGRESS))
      return false;
    pollfd connected = {filler_, POLLOUT, 0};
    int error = 0;
    socklen_t length = sizeof error;
    return ::poll(&connected, 1, 30000) == 1 &&
           ::getsockopt(filler_, SOL_SOCKET, SO_ERROR, &error, &length) == 0 &&
           error == 0;
  }

  void join(int client) {
    const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(server_port_);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (server == -1 ||
        ::connect(server, reinterpret_cast<const sockaddr *>(&a), sizeof a) !=
            0) {
      if (server != -1)
        ::close(server);
      ::close(client);
      return;
    }
    links_.push_back(Link{{client, server}, {}});
  }

  // Passes on what fd[from] has; false when the link is to go.
  bool pass(Link &link, int from) {
    unsigned char buf[64 * 1024];
    const ssize_t n = ::recv(link.fd[from], buf, sizeof buf, 0);
    if (n <= 0)
      return n == -1 && errno == EINTR;
    {
      std::lock_guard<std::mutex> guard(lock_);
      link.framer[from].feed(buf, static_cast<size_t>(n), lengths_[from]);
    }
    return qel_bench::send_all(link.fd[1 - from], buf, static_cast<size_t>(n));
  }

  void run() {
    for (;;) {
      const short take = gate_open_ ? POLLIN : 0;
      std::vector<pollfd> fds = {{wake_[0], POLLIN, 0},
                                 {listener_.listening_handle(), take, 0}};
      for (const Link &link : links_)
        for (int fd : link.fd)
          fds.push_back({fd, POLLIN, 0});
      const int ready = ::poll(fds.data(), fds.size(), -1);
      if (ready == -1 && errno == EINTR)
        continue;
      if (ready <= 0)
        return;
      if (fds[0].revents != 0) {
        char c = stop_byte_;
        if (::read(wake_[0], &c, 1) != 1 || c == stop_byte_)
          return;
        continue;
      }
      std::vector<Link> kept;
      for (size_t i = 0; i < links_.size(); ++i) {
        Link &link = links_[i];
        bool open = true;
        for (int d = 0; d < 2 && open; ++d)
          if (fds[2 + 2 * i + d].revents != 0)
            open = pass(link, d);
        if (open) {
          kept.push_back(link);
        } else {
          ::close(link.fd[0]);
          ::close(link.fd[1]);
        }
      }
      links_.swap(kept);
      if (fds[1].revents & POLLIN) {
        const int client = ::accept4(listener_.listening_handle(), nullptr,
                                     nullptr, SOCK_CLOEXEC);
        if (client != -1) {
          ++accepted_;
          join(client);
        }
      }
    }
  }

  static constexpr char stop_byte_ = 0;
  static constexpr char open_byte_ = 1;

  const uint16_t server_port_;
  qel_test::Loopback_Listener listener_;
  std::atomic<bool> gate_open_;
  std::atomic<int> accepted_{0};
  int filler_ = -1;
  int wake_[2] = {-1, -1};
  uint16_t port_ = 0;
  std::vector<Link> links_; // the relay thread's
  mutable std::mutex lock_;
  std::vector<size_t> lengths_[2];
  std::promise<void> started_;
  std::thread thread_;
};

} // namespace zot_test

#endif // ZOT_TEST_SUPPORT_GIOP_RELAY_H
