// Sending output vectors from the mapped allocator's file: byte-identical
// arrival at a slow reader whatever the vector's size and split, with the
// socket non-blocking (EAGAIN) or waited on per buffer; a short send ends
// the call with what was sent; which vectors must fall back to an ordinary
// send; and a closed peer giving EPIPE without killing the process.

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "qel/Time_Value.h"
#include "support/Child_Process.h"
#include "support/Iovec_Progress.h"
#include "support/Loopback_Ports.h"
#include "zot/transport/MMAP_Allocator.h"
#include "zot/transport/Sendfile_Writer.h"

namespace {

typedef std::vector<unsigned char> Bytes;

// A loopback TCP connection whose sender has a small buffer, so that a
// writer fills it quickly: `sender` writes, `receiver` reads. (The
// receiver's buffer stays as it is: one below the loopback segment size
// stops window updates and leaves the transfer to the persist timer.)
struct Connection {
  Connection() {
    QEL_INET_Addr address;
    const int listener = qel_test::listen_loopback(address);
    if (listener == -1)
      return;
    sender = qel_test::connect_loopback(address);
    receiver = ::accept(listener, nullptr, nullptr);
    ::close(listener);
    const int small = 65536;
    ::setsockopt(sender, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  }
  ~Connection() {
    for (int h : {sender, receiver})
      if (h != -1)
        ::close(h);
  }
  Connection(const Connection &) = delete;
  Connection &operator=(const Connection &) = delete;
  bool ok() const { return sender != -1 && receiver != -1; }
  void non_blocking() const {
    ::fcntl(sender, F_SETFL, ::fcntl(sender, F_GETFL) | O_NONBLOCK);
  }
  // Everything up to the sender's end of output.
  Bytes read_to_end() const {
    Bytes got;
    unsigned char chunk[65536];
    for (;;) {
      pollfd ready = {receiver, POLLIN, 0};
      if (::poll(&ready, 1, 30000) != 1)
        break;
      const ssize_t r = ::read(receiver, chunk, sizeof chunk);
      if (r <= 0)
        break;
      got.insert(got.end(), chunk, chunk + r);
    }
    return got;
  }
  int sender = -1;
  int receiver = -1;
};

// `parts` pool buffers holding `total` distinct bytes between them, and
// those bytes in order.
struct Pool_Vector {
  Pool_Vector(ZOT_MMAP_Allocator &a, size_t total, int parts) : pool(a) {
    unsigned int seed = static_cast<unsigned int>(total) + parts;
    for (int i = 0; i < parts; ++i) {
      const size_t size = total / parts + (i < int(total % parts) ? 1 : 0);
      unsigned char *p = static_cast<unsigned char *>(a.malloc(size));
      if (p == nullptr)
        return;
      for (size_t k = 0; k < size; ++k) {
        seed = seed * 1103515245u + 12345u;
        p[k] = static_cast<unsigned char>(seed >> 16);
      }
      iov.push_back({p, size});
      bytes.insert(bytes.end(), p, p + size);
    }
  }
  ~Pool_Vector() {
    for (const iovec &v : iov)
      pool.free(v.iov_base);
  }
  ZOT_MMAP_Allocator &pool;
  std::vector<iovec> iov;
  Bytes bytes;
};

struct Drive_Result {
  bool sent_all = false;
  int short_sends = 0;
  int blocked = 0; // -1 with EAGAIN or ETIME
};

// Sends the whole vector as a transport drains its queue: a partial result
// moves the vector on, a blocked one waits for the socket. `first_stall`
// runs at the first short or blocked result.
Drive_Result drive(int socket, ZOT_MMAP_Allocator &a, std::vector<iovec> iov,
                   const QEL_Time_Value *timeout,
                   const std::function<void()> &first_stall) {
  Drive_Result out;
  size_t next = 0;
  bool stalled = false;
  auto stall = [&] {
    if (!stalled)
      first_stall();
    stalled = true;
  };
  while (next < iov.size()) {
    size_t left = 0;
    for (size_t i = next; i < iov.size(); ++i)
      left += iov[i].iov_len;
    size_t sent = 0;
    const ssize_t n = ZOT::sendfile_vector(socket, a, iov.data() + next,
                                           static_cast<int>(iov.size() - next),
                                           sent, timeout);
    if (n == -1) {
      if (errno != EAGAIN && errno != ETIME) {
        ADD_FAILURE() << "sendfile_vector: " << std::strerror(errno);
        return out;
      }
      ++out.blocked;
      stall();
      pollfd ready = {socket, POLLOUT, 0};
      ::poll(&ready, 1, 30000);
      continue;
    }
    EXPECT_EQ(static_cast<size_t>(n), sent);
    if (sent < left) {
      ++out.short_sends;
      stall();
    }
    qel_test::advance(iov, next, sent);
  }
  out.sent_all = true;
  return out;
}

TEST(Sendfile_Writer, ASlowReaderGetsEveryByteInOrder) {
  ZOT_MMAP_Allocator pool;
  ASSERT_NE(-1, pool.handle());
  // Short enough that a writer waiting on the stalled reader gives up and
  // lets it start; a later expiry is only retried.
  const QEL_Time_Value wait(0, 50000);
  const struct {
    size_t total;
    int parts;
    bool timed; // blocking socket, each buffer waited on
  } cases[] = {
      {64 << 10, 1, false}, {64 << 10, 3, true},  {1 << 20, 7, false},
      {1 << 20, 2, true},   {16 << 20, 5, false}, {16 << 20, 3, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.total << " bytes in " << c.parts
                                    << (c.timed ? " timed" : " non-blocking"));
    Connection link;
    ASSERT_TRUE(link.ok());
    if (!c.timed)
      link.non_blocking();
    Pool_Vector vector(pool, c.total, c.parts);
    ASSERT_EQ(c.total, vector.bytes.size());
    // The reader stalls until the writer could not send everything.
    std::promise<void> go;
    std::future<Bytes> received =
        std::async(std::launch::async, [&, ready = go.get_future()]() mutable {
          ready.wait();
          return link.read_to_end();
        });
    const Drive_Result r =
        drive(link.sender, pool, vector.iov, c.timed ? &wait : nullptr,
              [&] { go.set_value(); });
    if (r.short_sends == 0 && r.blocked == 0)
      go.set_value();
    ::shutdown(link.sender, SHUT_WR);
    const Bytes got = received.get();
    EXPECT_TRUE(r.sent_all);
    // Beyond what the connection holds, the writer must have stalled.
    if (c.total >= (1 << 20)) {
      EXPECT_GT(r.short_sends + r.blocked, 0);
    }
    EXPECT_EQ(vector.bytes.size(), got.size());
    EXPECT_TRUE(got == vector.bytes);
    // A timed send puts the socket back in blocking mode.
    if (c.timed) {
      EXPECT_EQ(0, ::fcntl(link.sender, F_GETFL) & O_NONBLOCK);
    }
  }
}

TEST(Sendfile_Writer, AShortSendEndsTheCallWithWhatWasSent) {
  ZOT_MMAP_Allocator pool;
  Connection link;
  ASSERT_TRUE(link.ok());
  link.non_blocking();
  Pool_Vector vector(pool, 2 << 20, 2);
  ASSERT_EQ(2u, vector.iov.size());
  size_t sent = 0;
  const ssize_t n = ZOT::sendfile_vector(link.sender, pool, vector.iov.data(),
                                         2, sent, nullptr);
  // Far less than the first buffer fits; none of the second may follow.
  ASSERT_GT(n, 0);
  EXPECT_EQ(static_cast<size_t>(n), sent);
  EXPECT_LT(sent, vector.iov[0].iov_len);
  // A call that cannot send at all reports the block, not the earlier bytes.
  std::vector<iovec> rest = vector.iov;
  rest[0].iov_base = static_cast<char *>(rest[0].iov_base) + sent;
  rest[0].iov_len -= sent;
  size_t again = 1;
  if (ZOT::sendfile_vector(link.sender, pool, rest.data(), 2, again, nullptr) ==
      -1) {
    EXPECT_EQ(EAGAIN, errno);
    EXPECT_EQ(0u, again);
  } else {
    sent += again; // the reader's side took some meanwhile
  }
  ::shutdown(link.sender, SHUT_WR);
  const Bytes got = link.read_to_end();
  ASSERT_EQ(sent, got.size());
  EXPECT_TRUE(std::equal(got.begin(), got.end(), vector.bytes.begin()));
}

TEST(Sendfile_Writer, OnlyVectorsWhollyInThePoolAreSentFromIt) {
  ZOT_MMAP_Allocator pool;
  char *in = static_cast<char *>(pool.malloc(100));
  ASSERT_NE(nullptr, in);
  char on_heap[100];
  const void *base = pool.alloc().memory_pool().base_addr();
  const size_t mapped = pool.alloc().memory_pool().mmap().size();
  char *end = static_cast<char *>(const_cast<void *>(base)) + mapped;
  const struct {
    const char *what;
    std::vector<iovec> iov;
    bool covered;
  } cases[] = {
      {"pool buffers", {{in, 50}, {in + 50, 50}}, true},
      {"empty vector", {}, true},
      {"an empty buffer outside", {{in, 10}, {on_heap, 0}}, true},
      {"one buffer outside", {{in, 10}, {on_heap, 10}}, false},
      {"a buffer running past the mapping", {{end - 10, 11}}, false},
      {"a buffer ending at the mapping's end", {{end - 10, 10}}, true},
  };
  for (const auto &c : cases)
    EXPECT_EQ(c.covered,
              ZOT::sendfile_covers(&pool, c.iov.data(), int(c.iov.size())))
        << c.what;
  const iovec one = {in, 10};
  EXPECT_FALSE(ZOT::sendfile_covers(nullptr, &one, 1));
  pool.free(in);
}

TEST(Sendfile_Writer, AClosedPeerGivesEpipeNotSigpipe) {
  const int status = qel_test::run_in_child([] {
    ::signal(SIGPIPE, SIG_DFL);
    ZOT_MMAP_Allocator pool;
    Connection link;
    QEL_CHILD_CHECK(link.ok());
    Pool_Vector vector(pool, 256 << 10, 1);
    ::close(link.receiver);
    link.receiver = -1;
    ssize_t n = 0;
    // The first writes may still be taken before the reset comes back.
    for (int i = 0; i < 100 && n != -1; ++i) {
      size_t sent = 0;
      n = ZOT::sendfile_vector(link.sender, pool, vector.iov.data(), 1, sent,
                               nullptr);
    }
    QEL_CHILD_CHECK(n == -1);
    QEL_CHILD_CHECK(errno == EPIPE || errno == ECONNRESET);
    // Nothing left pending, and the thread's mask is as it was.
    sigset_t pending, mask;
    sigpending(&pending);
    ::pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    QEL_CHILD_CHECK(!sigismember(&pending, SIGPIPE));
    QEL_CHILD_CHECK(!sigismember(&mask, SIGPIPE));
    return 0;
  });
  EXPECT_EQ(0, status);
}

} // namespace
