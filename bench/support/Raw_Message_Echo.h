#ifndef QEL_BENCH_RAW_MESSAGE_ECHO_H
#define QEL_BENCH_RAW_MESSAGE_ECHO_H

// The raw TCP baselines the ORBs' large calls are set beside: a connected
// loopback pair, whole-buffer send and receive, and a store-and-forward
// echo peer of one message size, timed with the page faults per call.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "support/Page_Faults.h"

namespace qel_bench {

// Two connected TCP sockets on 127.0.0.1, Nagle off as the ORBs have it;
// both -1 when the pair could not be made.
struct Loopback_Pair {
  int near = -1;
  int far = -1;
  Loopback_Pair() {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    near = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::bind(listener, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
        ::listen(listener, 1) == 0 &&
        ::getsockname(listener, reinterpret_cast<sockaddr *>(&a), &len) == 0 &&
        ::connect(near, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0)
      far = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ::close(listener);
    if (far == -1) {
      ::close(near);
      near = -1;
      return;
    }
    const int one = 1;
    for (int fd : {near, far})
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  ~Loopback_Pair() {
    for (int fd : {near, far})
      if (fd != -1)
        ::close(fd);
  }
  Loopback_Pair(const Loopback_Pair &) = delete;
  Loopback_Pair &operator=(const Loopback_Pair &) = delete;
};

inline bool send_all(int fd, const char *out, size_t n) {
  for (size_t sent = 0; sent < n;) {
    const ssize_t s = ::send(fd, out + sent, n - sent, MSG_NOSIGNAL);
    if (s <= 0)
      return false;
    sent += static_cast<size_t>(s);
  }
  return true;
}

inline bool recv_all(int fd, char *in, size_t n) {
  for (size_t got = 0; got < n;) {
    const ssize_t r = ::recv(fd, in + got, n - got, 0);
    if (r <= 0)
      return false;
    got += static_cast<size_t>(r);
  }
  return true;
}

// The raw echo of a large message: the far end reads the whole message,
// then sends it back, as a request and its reply go. (A peer that echoes
// bytes as they arrive overlaps both directions, which no call can.) Both
// ends keep the kernel's socket buffer tuning.
struct Raw_Message_Peer {
  Loopback_Pair pair;
  std::thread thread;
  bool ready = false;
  explicit Raw_Message_Peer(size_t n) {
    if (pair.far == -1)
      return;
    ready = true;
    thread = std::thread([this, n] {
      std::vector<char> message(n);
      while (recv_all(pair.far, message.data(), n) &&
             send_all(pair.far, message.data(), n)) {
      }
    });
  }
  ~Raw_Message_Peer() {
    if (thread.joinable()) {
      ::shutdown(pair.near, SHUT_RDWR);
      thread.join();
    }
  }
  Raw_Message_Peer(const Raw_Message_Peer &) = delete;
  Raw_Message_Peer &operator=(const Raw_Message_Peer &) = delete;
  bool round_trip(const char *out, char *in, size_t n) {
    return send_all(pair.near, out, n) && recv_all(pair.near, in, n);
  }
};

// Round trips of `bytes` through `peer`, with bytes/s and faults per call.
template <class Peer>
void raw_echo(benchmark::State &state, Peer &peer, size_t bytes) {
  if (!peer.ready) {
    state.SkipWithError("no raw echo peer");
    return;
  }
  std::vector<char> out(bytes, 'r'), in(bytes);
  const Fault_Counter faults(state);
  for (auto _ : state)
    if (!peer.round_trip(out.data(), in.data(), bytes)) {
      state.SkipWithError("raw echo failed");
      return;
    }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

inline void raw_message_echo(benchmark::State &state, size_t bytes) {
  Raw_Message_Peer peer(bytes);
  raw_echo(state, peer, bytes);
}

} // namespace qel_bench

#endif // QEL_BENCH_RAW_MESSAGE_ECHO_H
