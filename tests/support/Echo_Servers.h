/*
 * Runs echo traffic through a server under test and checks it from the client side. echo_with
 * makes four connected pairs, hands the server end of each to serve() and runs run_script on the
 * client ends in threads of their own. A finished script half-closes its socket, and that end of
 * stream is what drained() waits for, so drained() comes after the scripts. Both servers run their
 * event loop on two threads and keep the connection objects until the server goes. The proactor
 * connection queues bytes between separate read and write completions; the reactor connection
 * sends everything back inside one callback.
 */
#ifndef QEL_TEST_SUPPORT_ECHO_SERVERS_H
#define QEL_TEST_SUPPORT_ECHO_SERVERS_H

// Echo servers that answer one scripted client byte for byte: a proactor
// server on any implementation (a stream read on the connection, stream
// writes on a dup()ed descriptor, so that a waiting read does not hold the
// writes back) and an epoll reactor server, over TCP loopback and over a
// socket pair, with messages of 1 byte to 1 MiB on several connections at
// once.

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "qel/Asynch_IO.h"
#include "qel/Dev_Poll_Reactor.h"
#include "qel/Event_Handler.h"
#include "qel/Message_Block.h"
#include "qel/Proactor.h"

namespace qel_test {

const size_t CHUNK = 65536;

// ------------------------------------------------------------ servers

class Echo_Server {
public:
  virtual ~Echo_Server() = default;
  // Serves the connection `fd` (which it then owns).
  virtual bool serve(int fd) = 0;
  // Waits until every connection has seen its client's end.
  virtual bool drained() = 0;
};

// One connection of the proactor server. Reads go on while a write runs;
// writes go one at a time, in order, each resent until wholly written.
class Proactor_Connection : public QEL_Handler {
public:
  explicit Proactor_Connection(int fd) : fd_(fd), write_fd_(::dup(fd)) {}
  ~Proactor_Connection() override {
    ::close(fd_);
    ::close(write_fd_);
  }
  // The writer is opened before the first read is issued, because that read can complete on a loop
  // thread at once and its handler already writes.
  bool start(QEL_Proactor &proactor) {
    return reader_.open(*this, fd_, nullptr, &proactor) == 0 &&
           writer_.open(*this, write_fd_, nullptr, &proactor) == 0 &&
           reader_.read(in_, in_.space()) == 0;
  }
  bool ended() const { return ended_.load(); }
  bool failed() const { return failed_.load(); }

  void handle_read_stream(const QEL_Asynch_Read_Stream::Result &r) override {
    if (r.success() == 0 || r.bytes_transferred() == 0) {
      // An orderly end is success with 0 bytes and leaves failed_ as it was, so an earlier write
      // failure is kept. failed_ is set before ended_, since drained() looks at failed() once it
      // has seen ended().
      failed_ = failed_.load() || r.success() == 0;
      ended_ = true;
      return;
    }
    {
      // The bytes are copied out under the lock because a write completion may be emptying
      // pending_ on the other loop thread. in_ itself needs no lock: the next read is issued only
      // after this handler has finished with it.
      std::lock_guard<std::mutex> lock(mutex_);
      pending_.append(in_.rd_ptr(), in_.length());
      write_more();
    }
    // Without the reset the space left in the block would shrink with each read.
    in_.reset();
    if (reader_.read(in_, in_.space()) != 0)
      failed_ = true;
  }
  void handle_write_stream(const QEL_Asynch_Write_Stream::Result &r) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (r.success() == 0) {
      failed_ = true;
      return;
    }
    if (out_.length() > 0) { // short write: the rest first
      if (writer_.write(out_, out_.length()) != 0)
        failed_ = true;
      return;
    }
    writing_ = false;
    write_more();
  }

private:
  // Called with mutex_ held. Does nothing while a write is running, as that write's completion
  // calls it again. With 100000 bytes pending, the first write takes 65536 and the completion
  // sends the other 34464.
  void write_more() {
    if (writing_ || pending_.empty())
      return;
    out_.reset();
    const size_t n = std::min(pending_.size(), out_.space());
    out_.copy(pending_.data(), n);
    pending_.erase(0, n);
    writing_ = true;
    if (writer_.write(out_, n) != 0)
      failed_ = true;
  }

  const int fd_;
  const int write_fd_;
  QEL_Asynch_Read_Stream reader_;
  QEL_Asynch_Write_Stream writer_;
  QEL_Message_Block in_{CHUNK};
  QEL_Message_Block out_{CHUNK};
  // Guards pending_, writing_ and out_, which the read and write completions share.
  std::mutex mutex_;
  std::string pending_;
  bool writing_ = false;
  std::atomic<bool> ended_{false};
  std::atomic<bool> failed_{false};
};

class Proactor_Echo_Server : public Echo_Server {
public:
  // Serves with `implementation`, which it owns.
  explicit Proactor_Echo_Server(QEL_Proactor_Impl *implementation)
      : proactor_(implementation, true) {
    for (int i = 0; i < 2; ++i)
      loops_.emplace_back([this] { proactor_.proactor_run_event_loop(); });
  }
  // The loops are joined and the proactor closed before any member is destroyed, so no loop thread
  // can call into a connection that is already gone.
  ~Proactor_Echo_Server() override {
    proactor_.proactor_end_event_loop();
    for (std::thread &loop : loops_)
      loop.join();
    proactor_.close();
  }
  bool serve(int fd) override {
    connections_.emplace_back(new Proactor_Connection(fd));
    return connections_.back()->start(proactor_);
  }
  bool drained() override {
    // One limit of 60 seconds covers all the connections together, not each of them.
    const auto limit =
        std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (auto &c : connections_)
      while (!c->ended())
        if (std::chrono::steady_clock::now() > limit)
          return false;
        else
          std::this_thread::yield();
    for (auto &c : connections_)
      if (c->failed())
        return false;
    return true;
  }

private:
  QEL_Proactor proactor_;
  // Connections outlive the loops: declared first, destroyed last.
  std::vector<std::thread> loops_;

public:
  std::vector<std::unique_ptr<Proactor_Connection>> connections_;
};

// What a reactor user writes: read what came, send it all back.
class Reactor_Connection : public QEL_Event_Handler {
public:
  explicit Reactor_Connection(int fd) : fd_(fd) {}
  ~Reactor_Connection() override { ::close(fd_); }
  int get_handle() const override { return fd_; }
  // The send loop blocks until the whole piece is back on its way, so this thread reads nothing
  // more meanwhile; the client has to keep reading while it sends. End of stream and a receive
  // error both count as the client's end.
  int handle_input(int) override {
    char buffer[CHUNK];
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n <= 0) {
      ended_ = true;
      return -1;
    }
    for (ssize_t sent = 0; sent < n;) {
      const ssize_t s = ::send(fd_, buffer + sent, n - sent, MSG_NOSIGNAL);
      if (s <= 0)
        return -1;
      sent += s;
    }
    return 0;
  }
  // Nothing is deleted here: connections_ owns the object, and its descriptor stays open until the
  // destructor.
  int handle_close(int, unsigned long) override { return 0; }
  std::atomic<bool> ended_{false};

private:
  const int fd_;
};

class Reactor_Echo_Server : public Echo_Server {
public:
  Reactor_Echo_Server() {
    for (int i = 0; i < 2; ++i)
      loops_.emplace_back([this] {
        // A thread leaves only on a negative result, which the destructor's deactivate() has to
        // bring about before it joins.
        while (reactor_.handle_events() >= 0) {
        }
      });
  }
  ~Reactor_Echo_Server() override {
    reactor_.deactivate(1);
    for (std::thread &loop : loops_)
      loop.join();
    reactor_.close();
  }
  bool serve(int fd) override {
    connections_.emplace_back(new Reactor_Connection(fd));
    return reactor_.register_handler(connections_.back().get(),
                                     QEL_Event_Handler::READ_MASK) == 0;
  }
  bool drained() override {
    const auto limit =
        std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (auto &c : connections_)
      while (!c->ended_.load())
        if (std::chrono::steady_clock::now() > limit)
          return false;
        else
          std::this_thread::yield();
    return true;
  }

private:
  // Declared before the reactor and therefore destroyed after it, so the handlers registered there
  // outlive it.
  std::vector<std::unique_ptr<Reactor_Connection>> connections_;
  QEL_Dev_Poll_Reactor reactor_;
  std::vector<std::thread> loops_;
};

// ---------------------------------------------------------- transports

// A connected pair: the client's end first, then the server's.
typedef std::function<std::pair<int, int>()> Transport;

inline std::pair<int, int> socket_pair() {
  int s[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, s) != 0)
    return {-1, -1};
  return {s[0], s[1]};
}

// The bind to port 0 lets the system choose a port, and getsockname writes it into `address` for
// the connect. Connecting before accepting works in one thread because the listen backlog
// completes the connection. On failure at least one end is -1.
inline std::pair<int, int> tcp_loopback() {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int client = -1, server = -1;
  if (listener != -1 &&
      ::bind(listener, reinterpret_cast<sockaddr *>(&address), length) == 0 &&
      ::listen(listener, 1) == 0 &&
      ::getsockname(listener, reinterpret_cast<sockaddr *>(&address),
                    &length) == 0) {
    client = ::socket(AF_INET, SOCK_STREAM, 0);
    if (::connect(client, reinterpret_cast<sockaddr *>(&address), length) == 0)
      server = ::accept(listener, nullptr, nullptr);
  }
  ::close(listener);
  return {client, server};
}

// -------------------------------------------------------------- client

// Sends each message while reading its echo; false with the reason on the
// first difference, stall or failure.
inline bool run_script(int fd, unsigned seed, std::string &why) {
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  // 65537 is one byte more than CHUNK, so it cannot pass through one block or buffer; the last
  // size is 16 chunks.
  const size_t sizes[] = {1, 2, 100, 4096, 65537, 1 << 20};
  for (size_t size : sizes) {
    std::string message(size, '\0');
    // The pattern depends on position, connection and size, so bytes that are shifted, or come
    // from another connection or message, show up. With seed 3 and size 4096 it starts 21, 152,
    // 27.
    for (size_t i = 0; i < size; ++i)
      message[i] = static_cast<char>((i * 131 + seed * 7 + size) & 0xff);
    std::string echo;
    size_t sent = 0;
    while (echo.size() < size) {
      // POLLOUT is asked for only while something is unsent; afterwards a writable socket would
      // make poll return at once, again and again. Reading between the sends keeps a large message
      // from filling the buffers in both directions and stalling both sides.
      pollfd ready = {
          fd, static_cast<short>(POLLIN | (sent < size ? POLLOUT : 0)), 0};
      if (::poll(&ready, 1, 60000) != 1) {
        why = "stalled at " + std::to_string(echo.size()) + " of " +
              std::to_string(size);
        return false;
      }
      if (sent < size && (ready.revents & POLLOUT) != 0) {
        const ssize_t n = ::send(fd, message.data() + sent,
                                 std::min(size - sent, CHUNK), MSG_NOSIGNAL);
        if (n > 0)
          sent += static_cast<size_t>(n);
      }
      if ((ready.revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
        char buffer[CHUNK];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n == 0 || (n < 0 && errno != EAGAIN)) {
          why = "connection ended";
          return false;
        }
        if (n > 0)
          echo.append(buffer, static_cast<size_t>(n));
      }
    }
    if (echo != message) {
      why = "echo of " + std::to_string(size) + " bytes differs";
      return false;
    }
  }
  return true;
}

inline void echo_with(Echo_Server &server, const Transport &transport) {
  const int connections = 4;
  std::vector<int> clients;
  for (int i = 0; i < connections; ++i) {
    const std::pair<int, int> ends = transport();
    ASSERT_NE(-1, ends.first);
    ASSERT_NE(-1, ends.second);
    clients.push_back(ends.first);
    ASSERT_TRUE(server.serve(ends.second));
  }
  std::vector<std::string> why(connections);
  // Ints rather than bools: vector<bool> packs its elements into shared words, which the script
  // threads could not write independently.
  std::vector<int> ok(connections, 0);
  std::vector<std::thread> scripts;
  for (int i = 0; i < connections; ++i)
    scripts.emplace_back([&, i] {
      // The half-close follows a failed script too, so the server still sees this client's end.
      ok[i] = run_script(clients[i], static_cast<unsigned>(i), why[i]);
      ::shutdown(clients[i], SHUT_WR);
    });
  for (std::thread &script : scripts)
    script.join();
  for (int i = 0; i < connections; ++i)
    EXPECT_TRUE(ok[i]) << "connection " << i << ": " << why[i];
  EXPECT_TRUE(server.drained());
  for (int fd : clients)
    ::close(fd);
}

const struct {
  const char *name;
  Transport transport;
} transports[] = {{"TCP loopback", tcp_loopback}, {"socket pair", socket_pair}};

} // namespace qel_test

#endif // QEL_TEST_SUPPORT_ECHO_SERVERS_H
