// Datagram and transmit starts when memory runs out: each non-throwing
// allocation of the start call fails in turn, and every failure must leave
// the call at -1 with nothing started, nothing completed and nothing
// leaked; once none fails, the start works.
//
// Replaces the program's allocation functions (all of them, so that every
// allocation and release go through malloc and free alike).

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <netinet/in.h>
#include <new>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "qel/Asynch_IO.h"
#include "qel/INET_Addr.h"
#include "qel/Message_Block.h"
#include "qel/POSIX_AIOCB_Proactor.h"
#include "qel/Proactor.h"
#include "support/Log_Capture.h"
#include "support/Proactor_Harness.h"
#include "support/Temp_Dir.h"
#include "support/Thread_AIO.h"
#include "support/Udp_Pair.h"

namespace {
// Non-throwing allocations still to succeed before one fails; < 0: none
// fails. Only the test's own thread arms it.
thread_local long nothrow_budget = -1;

void *nothrow_allocate(size_t n) noexcept {
  if (nothrow_budget == 0)
    return nullptr;
  if (nothrow_budget > 0)
    --nothrow_budget;
  return std::malloc(n == 0 ? 1 : n);
}
void *allocate(size_t n) {
  void *p = std::malloc(n == 0 ? 1 : n);
  if (p == nullptr)
    throw std::bad_alloc();
  return p;
}
} // namespace

void *operator new(size_t n) {
  return allocate(n);
}
void *operator new[](size_t n) {
  return allocate(n);
}
void *operator new(size_t n, const std::nothrow_t &) noexcept {
  return nothrow_allocate(n);
}
void *operator new[](size_t n, const std::nothrow_t &) noexcept {
  return nothrow_allocate(n);
}
void operator delete(void *p) noexcept {
  std::free(p);
}
void operator delete[](void *p) noexcept {
  std::free(p);
}
void operator delete(void *p, size_t) noexcept {
  std::free(p);
}
void operator delete[](void *p, size_t) noexcept {
  std::free(p);
}
void operator delete(void *p, const std::nothrow_t &) noexcept {
  std::free(p);
}
void operator delete[](void *p, const std::nothrow_t &) noexcept {
  std::free(p);
}

namespace {

class Counting_Handler : public qel_test::Recording_Handler {
public:
  void handle_read_dgram(const QEL_Asynch_Read_Dgram::Result &) override {
    ++reads;
  }
  void
  handle_transmit_file(const QEL_Asynch_Transmit_File::Result &r) override {
    ++transmits;
    success = r.success();
  }
  int reads = 0;
  int transmits = 0;
  int success = 0;
};

class Out_Of_Memory_Test : public ::testing::Test {
protected:
  // Runs `start` with the k-th non-throwing allocation failing, k = 0, 1,
  // ...: each failure -1 with ENOMEM; the number of failures before it
  // succeeded.
  template <class START> int fail_each_allocation(START start) {
    for (long k = 0; k < 64; ++k) {
      qel_test::Quiet_Log log;
      errno = 0;
      nothrow_budget = k;
      const int r = start();
      const int error = errno;
      nothrow_budget = -1;
      if (r == 0)
        return static_cast<int>(k);
      EXPECT_EQ(-1, r) << k;
      EXPECT_EQ(ENOMEM, error) << k;
    }
    ADD_FAILURE() << "never started";
    return -1;
  }

  QEL_POSIX_AIOCB_Proactor *impl =
      new QEL_POSIX_AIOCB_Proactor(16, qel_test::aio_calls());
  QEL_Proactor proactor{impl, true};
  Counting_Handler handler;
};

TEST_F(Out_Of_Memory_Test, recv_fails_whole_when_its_result_cannot_be_made) {
  qel_test::Udp_Pair pair;
  QEL_Asynch_Read_Dgram recv;
  ASSERT_EQ(0, recv.open(handler, pair.fd[0], nullptr, &proactor));
  QEL_Message_Block block(64);
  size_t unused = 0;
  // The result and its address object are two allocations.
  EXPECT_GE(fail_each_allocation([&] { return recv.recv(&block, unused, 0); }),
            2);
  ASSERT_EQ(3, ::send(pair.fd[1], "one", 3, 0));
  ASSERT_TRUE(qel_test::run_until(*impl, [&] { return handler.reads >= 1; }));
  EXPECT_EQ(1, handler.reads);
  EXPECT_EQ(3u, block.length());
}

TEST_F(Out_Of_Memory_Test, transmit_fails_whole_when_memory_runs_out) {
  qel_test::TempDir dir;
  const std::string path = dir.file("data");
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_EQ(10, ::write(fd, "0123456789", 10));
  int sv[2];
  ASSERT_EQ(0, ::socketpair(AF_UNIX, SOCK_STREAM, 0, sv));
  QEL_Asynch_Transmit_File transmit;
  ASSERT_EQ(0, transmit.open(handler, sv[0], nullptr, &proactor));
  QEL_Message_Block head(8);
  head.copy("H", 1);
  QEL_Asynch_Transmit_File::Header_And_Trailer ht(&head, 1);
  EXPECT_GE(fail_each_allocation(
                [&] { return transmit.transmit_file(fd, &ht, 0, 0, 0, 4); }),
            2);
  ASSERT_TRUE(
      qel_test::run_until(*impl, [&] { return handler.transmits >= 1; }));
  EXPECT_EQ(1, handler.transmits);
  EXPECT_EQ(1, handler.success);
  char got[16] = {};
  EXPECT_EQ(11, ::recv(sv[1], got, sizeof got, MSG_WAITALL | MSG_DONTWAIT));
  EXPECT_EQ(std::string("H0123456789"), std::string(got, 11));
  ::close(sv[0]);
  ::close(sv[1]);
  ::close(fd);
}

} // namespace
