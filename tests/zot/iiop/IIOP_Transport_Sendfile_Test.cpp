// Messages built in the memory-mapped output allocator
// ("-ORBOutputCDRAllocator" "mmap") and sent with sendfile: replies of
// 64 KiB to 16 MiB to a reader that stalls (so that the server meets short
// writes and a full socket) arrive exactly as the plain write path sends
// them; requests of a client so configured reach a plain server intact;
// and a peer that goes away mid-reply gives the server EPIPE, never a
// SIGPIPE that ends it. The servers answer on the std::thread of their
// harness, so the suite runs under ThreadSanitizer too.

#include <atomic>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <netinet/in.h>
#include <sched.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "qel/INET_Addr.h"
#include "support/Child_Process.h"
#include "Echo_Stub.h"
#include "support/Echo_Test_Server.h"
#include "support/Eventually.h"
#include "support/GIOP_Stream.h"
#include "support/Loopback_Ports.h"
#include "zot/transport/MMAP_Allocator.h"
#include "zot/transport/Sendfile_Writer.h"
#include "zot/orb/ORB.h"

namespace {

using qel_test::Bytes;
using qel_test::eventually;

const size_t KiB = 1024;
const size_t MiB = 1024 * KiB;

// Small socket buffers on the server: a reply of 64 KiB already cannot
// go out in one write while the reader waits.
const std::vector<std::string> small_buffers = {"-ORBSndSock", "4096"};
const std::vector<std::string> mmap_allocator = {"-ORBOutputCDRAllocator",
                                                 "mmap"};

// The text echoed: `size` octets, no zero among them.
std::string text_of(size_t size) {
  std::string s(size, ' ');
  for (size_t i = 0; i < size; ++i)
    s[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
  return s;
}

// A 1.2 little-endian Request for echo_string(text) on "echo", then a
// oneway ping: the server reads the ping only once the upcall of the
// first is over, that is once its reply went or was queued.
Bytes echo_then_ping(const std::string &text) {
  const qel_test::Giop_Writer w{2, true};
  auto request = [&](uint32_t id, uint8_t flags, const char *op,
                     const std::string *arg) {
    Bytes body(12);
    w.ulong(body, id);
    body.insert(body.end(), {flags, 0, 0, 0, 0, 0});
    w.ulong(body, 4);
    body.insert(body.end(), {'e', 'c', 'h', 'o'});
    w.ulong(body, static_cast<uint32_t>(std::strlen(op) + 1));
    body.insert(body.end(), op, op + std::strlen(op) + 1);
    w.ulong(body, 0); // no service contexts
    if (arg != nullptr) {
      while (body.size() % 8 != 0)
        body.push_back(0);
      w.ulong(body, static_cast<uint32_t>(arg->size() + 1));
      body.insert(body.end(), arg->begin(), arg->end());
      body.push_back(0);
    }
    return w.message(qel_test::giop_request,
                     Bytes(body.begin() + 12, body.end()));
  };
  Bytes both = request(7, 3, "echo_string", &text);
  qel_test::append(both, request(8, 0, "ping", nullptr));
  return both;
}

bool send_all(int fd, const Bytes &b) {
  for (size_t done = 0; done < b.size();) {
    const ssize_t n =
        ::send(fd, b.data() + done, b.size() - done, MSG_NOSIGNAL);
    if (n <= 0)
      return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Reads `n` octets in pieces of at most `piece`, yielding between them.
bool read_slowly(int fd, unsigned char *to, size_t n, size_t piece) {
  for (size_t done = 0; done < n;) {
    const size_t want = std::min(piece, n - done);
    const ssize_t got = ::recv(fd, to + done, want, 0);
    if (got <= 0)
      return false;
    done += static_cast<size_t>(got);
    sched_yield();
  }
  return true;
}

// One whole message taken in small reads; empty on failure.
Bytes read_message_slowly(int fd) {
  Bytes message(12);
  if (!read_slowly(fd, message.data(), 12, 12))
    return Bytes();
  uint32_t size = 0;
  std::memcpy(&size, message.data() + 8, 4);
  message.resize(12 + size_t(size));
  if (!read_slowly(fd, message.data() + 12, size, 1500))
    return Bytes();
  return message;
}

// Whether `reply` ends with the echo of `text` (and its zero).
bool echoes(const Bytes &reply, const std::string &text) {
  return reply.size() > text.size() &&
         std::memcmp(reply.data() + reply.size() - text.size() - 1, text.data(),
                     text.size()) == 0;
}

// A client socket to `server` with a small receive buffer.
int small_client(zot_test::Echo_Test_Server &server) {
  return qel_test::connect_loopback(QEL_INET_Addr(server.port(), "127.0.0.1"),
                                    4096);
}

// Sends `requests` (with `count` pings among them) and waits until the
// server took the pings: past the upcalls before them, whose replies went
// or wait in the queue while the reader stalls.
bool send_and_stall(zot_test::Echo_Test_Server &server, int fd,
                    const Bytes &requests, int count = 1) {
  const int pings = server.servant().pings.load();
  return send_all(fd, requests) &&
         eventually(
             [&] { return server.servant().pings.load() >= pings + count; },
             std::chrono::seconds(120));
}

// A client that asks for the echo of `text`, reads nothing until the
// server is past the reply's upcall, and then takes the reply in small
// reads. The whole Reply message; empty on failure.
Bytes reply_to_slow_reader(zot_test::Echo_Test_Server &server,
                           const std::string &text) {
  const int fd = small_client(server);
  if (fd == -1)
    return Bytes();
  Bytes reply;
  if (send_and_stall(server, fd, echo_then_ping(text)))
    reply = read_message_slowly(fd);
  ::close(fd);
  return reply;
}

// The octets the process took from files, sendfile's source included
// (socket reads and writes do not count); -1 when the kernel does not
// tell.
long long bytes_read_from_files() {
  std::ifstream io("/proc/self/io");
  std::string key;
  long long value = -1;
  while (io >> key >> value)
    if (key == "rchar:")
      return value;
  return -1;
}

class IIOP_Transport_Sendfile : public ::testing::Test {
protected:
  zot_test::Echo_Test_Server plain{0, {}, small_buffers};
  zot_test::Echo_Test_Server mapped{0, mmap_allocator, small_buffers};
};

TEST_F(IIOP_Transport_Sendfile, RepliesToAStallingReaderMatchThePlainPath) {
  ASSERT_TRUE(plain.opened());
  ASSERT_TRUE(mapped.opened());
  ZOT_MMAP_Allocator *const pool =
      mapped.core().lane_resources()->output_cdr_mmap_allocator();
  ASSERT_NE(pool, nullptr);
  EXPECT_EQ(plain.core().lane_resources()->output_cdr_mmap_allocator(),
            nullptr);
  // Around the block sizes the stream grows by, and odd ones.
  const size_t sizes[] = {64 * KiB, 64 * KiB + 3, 1 * MiB - 5, 4 * MiB + 1,
                          16 * MiB};
  for (size_t size : sizes) {
    SCOPED_TRACE("reply of " + std::to_string(size) + " octets of text");
    const std::string text = text_of(size);
    const Bytes expected = reply_to_slow_reader(plain, text);
    ASSERT_GT(expected.size(), size);
    EXPECT_TRUE(echoes(expected, text));
    const long long before = bytes_read_from_files();
    const Bytes got = reply_to_slow_reader(mapped, text);
    const long long after = bytes_read_from_files();
    ASSERT_EQ(expected.size(), got.size());
    EXPECT_TRUE(expected == got);
    // The reply went out from the pool's file.
    if (before != -1) {
      EXPECT_GE(after - before, static_cast<long long>(size));
    }
  }
}

TEST_F(IIOP_Transport_Sendfile, AMappedClientsRequestsArriveIntact) {
  ASSERT_TRUE(plain.opened());
  std::vector<std::string> args = {
      "sendfile_client",
      "-ORBid",
      "sendfile_client",
      "-ORBGestalt",
      "LOCAL",
      "-ORBSvcConfDirective",
      "static Resource_Factory \"-ORBOutputCDRAllocator mmap\""};
  std::vector<char *> argv;
  for (std::string &a : args)
    argv.push_back(&a[0]);
  argv.push_back(nullptr);
  int argc = static_cast<int>(args.size());
  CORBA::ORB_ptr orb = CORBA::ORB_init(argc, argv.data());
  ASSERT_NE(orb, nullptr);
  {
    CORBA::Object_var obj = orb->string_to_object(plain.corbaloc().c_str());
    Demo::Echo_var echo = Demo::Echo::_unchecked_narrow(obj.in());
    for (size_t size : {size_t(1), 64 * KiB + 1, 3 * MiB + 7}) {
      SCOPED_TRACE(size);
      const std::string text = text_of(size);
      const long long before = bytes_read_from_files();
      CORBA::String_var back = echo->echo_string(text.c_str());
      const long long after = bytes_read_from_files();
      EXPECT_TRUE(text == back.in());
      if (before != -1) {
        EXPECT_GE(after - before, static_cast<long long>(size));
      }
    }
  }
  orb->destroy();
  CORBA::release(orb);
}

// The allocator alone: a buffer sent with sendfile and freed before the
// peer read it, and a new one made at the same place and written.
TEST(IIOP_Transport_Sendfile_Pool, ABufferMadeWhereASentOneLayLeavesItAlone) {
  ZOT_MMAP_Allocator pool;
  QEL_INET_Addr address;
  const int listener = qel_test::listen_loopback(address);
  ASSERT_NE(listener, -1);
  const int sender = qel_test::connect_loopback(address);
  const int receiver = ::accept(listener, nullptr, nullptr);
  ::close(listener);
  ASSERT_NE(sender, -1);
  ASSERT_NE(receiver, -1);
  const size_t size = 64 * KiB; // taken by the sockets' buffers at once
  char *const first = static_cast<char *>(pool.malloc(size));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(first) %
                    static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE)));
  std::memset(first, 'a', size);
  iovec v = {first, size};
  size_t sent = 0;
  ASSERT_EQ(ssize_t(size),
            ZOT::sendfile_vector(sender, pool, &v, 1, sent, nullptr));
  pool.free(first);
  char *const second = static_cast<char *>(pool.malloc(size));
  ASSERT_EQ(first, second) << "the pool put the new buffer elsewhere";
  std::memset(second, 'b', size);
  std::string got(size, ' ');
  ASSERT_TRUE(read_slowly(receiver, reinterpret_cast<unsigned char *>(&got[0]),
                          size, size));
  EXPECT_TRUE(got == std::string(size, 'a'));
  pool.free(second);
  ::close(sender);
  ::close(receiver);
}

// The socket still holds the pages of a sent reply while the next is
// built where the first was: both replies must arrive as they were made.
TEST_F(IIOP_Transport_Sendfile, PipelinedRepliesStayApart) {
  const int fd = small_client(mapped);
  ASSERT_NE(fd, -1);
  const std::string first = text_of(256 * KiB);
  std::string second = first;
  for (char &c : second)
    c = static_cast<char>(c - 'a' + 'A');
  Bytes requests = echo_then_ping(first);
  qel_test::append(requests, echo_then_ping(second));
  ASSERT_TRUE(send_and_stall(mapped, fd, requests, 2));
  EXPECT_TRUE(echoes(read_message_slowly(fd), first));
  EXPECT_TRUE(echoes(read_message_slowly(fd), second));
  ::close(fd);
}

// In a child: sendfile takes no MSG_NOSIGNAL, and the process's SIGPIPE
// is back to its default (ending the process). A client that closed
// before its reply makes the server's socket take a reset after the
// peer's end of stream, which the next write meets as EPIPE; one that
// leaves mid-reply resets the connection while the reply waits.
TEST(IIOP_Transport_Sendfile_Peer, AClientThatLeavesCostsOnlyItsConnection) {
  for (const bool read_some : {false, true}) {
    SCOPED_TRACE(read_some ? "left mid-reply" : "left before the reply");
    const int status = qel_test::run_in_child([read_some] {
      zot_test::Echo_Test_Server server{0, mmap_allocator, small_buffers};
      QEL_CHILD_CHECK(server.opened());
      ::signal(SIGPIPE, SIG_DFL);
      const int fd = small_client(server);
      QEL_CHILD_CHECK(fd != -1);
      const Bytes request = echo_then_ping(text_of(8 * MiB));
      if (!read_some) {
        QEL_CHILD_CHECK(send_all(fd, request));
      } else {
        QEL_CHILD_CHECK(send_and_stall(server, fd, request));
        unsigned char some[4096];
        QEL_CHILD_CHECK(::recv(fd, some, sizeof some, 0) > 0);
      }
      ::close(fd);
      // The server lives on and answers the next client.
      const std::string text = text_of(100 * KiB);
      QEL_CHILD_CHECK(echoes(reply_to_slow_reader(server, text), text));
      return 0;
    });
    EXPECT_EQ(0, status);
  }
}

} // namespace
