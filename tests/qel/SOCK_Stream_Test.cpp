/*
 * Tests the stream wrapper and the handle properties beneath it: switching flags, options, opening
 * and closing, and data transfers of several shapes. The fixture moves the two handles of a
 * connected local socket pair into a_ and b_, so what one sends the other receives without a
 * listener. Time-limited receives are checked for ETIME when nothing arrives. Work that could end
 * or block the test process, namely signal-driven I/O and a send larger than the socket buffer,
 * runs in a forked child.
 */
#include "qel/SOCK_Stream.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "qel/IO_SAP.h"
#include "qel/Time_Value.h"
#include "support/Child_Process.h"
#include "support/Socket_Pair.h"

namespace {

bool has_status_flag(int handle, int flag) {
  return (::fcntl(handle, F_GETFL) & flag) != 0;
}

bool is_open(int handle) {
  return ::fcntl(handle, F_GETFD) != -1;
}

// A connected pair of local stream sockets as two streams.
class Stream_Pair : public ::testing::Test {
protected:
  void SetUp() override {
    qel_test::Socket_Pair pair;
    ASSERT_TRUE(pair.ok());
    a_.set_handle(pair.release(0));
    b_.set_handle(pair.release(1));
  }
  void TearDown() override {
    a_.close();
    b_.close();
  }
  QEL_SOCK_Stream a_;
  QEL_SOCK_Stream b_;
};

// Puts an ordinary handle into a QEL_IO_SAP so that enable and disable can be tried on a pipe; the
// test closes both pipe ends itself.
class File_SAP : public QEL_IO_SAP {
public:
  explicit File_SAP(int handle) { set_handle(handle); }
};

TEST_F(Stream_Pair, EnableAndDisableHandleProperties) {
  EXPECT_EQ(0, a_.enable(QEL_IPC_SAP::CLOSE_ON_EXEC));
  EXPECT_EQ(FD_CLOEXEC, ::fcntl(a_.get_handle(), F_GETFD) & FD_CLOEXEC);
  EXPECT_EQ(0, a_.disable(QEL_IPC_SAP::CLOSE_ON_EXEC));
  EXPECT_EQ(0, ::fcntl(a_.get_handle(), F_GETFD) & FD_CLOEXEC);

  EXPECT_EQ(0, a_.enable(2048));
  EXPECT_TRUE(has_status_flag(a_.get_handle(), O_NONBLOCK));
  EXPECT_EQ(0, a_.disable(2048));
  EXPECT_FALSE(has_status_flag(a_.get_handle(), O_NONBLOCK));

  // Both codes stand for the same property: enabling makes this process the owner of the socket's
  // signals, and disabling sets the owner back to 0.
  for (int code : {-2, SIGURG}) {
    EXPECT_EQ(0, a_.enable(code));
    EXPECT_EQ(::getpid(), ::fcntl(a_.get_handle(), F_GETOWN));
    EXPECT_EQ(0, a_.disable(code));
    EXPECT_EQ(0, ::fcntl(a_.get_handle(), F_GETOWN));
  }
}

TEST_F(Stream_Pair, UnknownCodeFailsWithErrnoUntouched) {
  // errno is preset to a value the calls would not produce, so finding it unchanged shows that an
  // unknown code is refused without reporting a system error.
  for (int code : {0, -4, 1, 4096}) {
    errno = 1234;
    EXPECT_EQ(-1, a_.enable(code));
    EXPECT_EQ(-1, a_.disable(code));
    EXPECT_EQ(1234, errno);
  }
}

TEST(IPC_SAP, ClosedHandleFailsWithTheSystemError) {
  QEL_SOCK_Stream closed;
  // These codes are known ones, so the call reaches the system, which reports the closed handle
  // with EBADF.
  for (int code : {-1, -2, -3, 2048}) {
    errno = 0;
    EXPECT_EQ(-1, closed.enable(code));
    EXPECT_EQ(EBADF, errno);
  }
}

// Signal-driven I/O would end the test process on the first SIGIO, so it
// is switched on in a child. The parent names itself owner first: the child
// must still name itself, not the parent.
TEST(IPC_SAP, SignalDrivenIoSetsOwnerAndAsyncFlag) {
  qel_test::Socket_Pair own;
  ASSERT_TRUE(own.ok());
  QEL_SOCK_Stream parent_side(own[0]);
  ASSERT_EQ(0, parent_side.enable(SIGURG));
  const pid_t child = qel_test::spawn([] {
    qel_test::Socket_Pair pair;
    if (!pair.ok())
      return 1;
    ::signal(SIGIO, SIG_IGN);
    QEL_SOCK_Stream s(pair[0]);
    // Ownership is compared with the child's own pid. Exit code 2 means that enabling went wrong,
    // 3 that disabling did.
    for (int code : {-1, SIGIO}) {
      if (s.enable(code) != 0 || ::fcntl(pair[0], F_GETOWN) != ::getpid() ||
          !has_status_flag(pair[0], O_ASYNC))
        return 2;
      if (s.disable(code) != 0 || ::fcntl(pair[0], F_GETOWN) != 0 ||
          has_status_flag(pair[0], O_ASYNC))
        return 3;
    }
    return 0;
  });
  ASSERT_NE(-1, child);
  EXPECT_EQ(0, qel_test::wait_child(child));
}

TEST(IO_SAP, RefusesCloseOnExecButTakesTheOtherCodes) {
  int fds[2];
  ASSERT_EQ(0, ::pipe(fds));
  File_SAP file(fds[0]);
  // The code -3 asks for close-on-exec, which this class refuses; the flag read afterwards must
  // still be clear.
  EXPECT_EQ(-1, file.enable(-3));
  EXPECT_EQ(-1, file.disable(-3));
  EXPECT_EQ(0, ::fcntl(fds[0], F_GETFD) & FD_CLOEXEC);
  EXPECT_EQ(0, file.enable(O_NONBLOCK));
  EXPECT_TRUE(has_status_flag(fds[0], O_NONBLOCK));
  EXPECT_EQ(0, file.disable(O_NONBLOCK));
  EXPECT_FALSE(has_status_flag(fds[0], O_NONBLOCK));
  EXPECT_EQ(0, file.enable(SIGURG));
  EXPECT_EQ(::getpid(), ::fcntl(fds[0], F_GETOWN));
  EXPECT_EQ(0, file.disable(SIGURG));
  ::close(fds[0]);
  ::close(fds[1]);
}

TEST(SOCK, OpenSetsReuseAddressExceptOnLocalSockets) {
  QEL_SOCK_Stream inet;
  // The last argument asks for address reuse. It takes effect on the IPv4 socket, but this form of
  // open leaves it out for AF_UNIX, where the option reads back as 0.
  ASSERT_EQ(0, inet.open(SOCK_STREAM, AF_INET, 0, 1));
  int value = 0;
  int len = sizeof value;
  ASSERT_EQ(0, inet.get_option(SOL_SOCKET, SO_REUSEADDR, &value, &len));
  EXPECT_EQ(1, value);
  EXPECT_EQ(static_cast<int>(sizeof value), len);

  QEL_SOCK_Stream local;
  ASSERT_EQ(0, local.open(SOCK_STREAM, AF_UNIX, 0, 1));
  len = sizeof value;
  ASSERT_EQ(0, local.get_option(SOL_SOCKET, SO_REUSEADDR, &value, &len));
  EXPECT_EQ(0, value);

  // The quality-of-service form asks for it on local sockets too.
  QEL_SOCK_Stream qos;
  ASSERT_EQ(0, qos.open(SOCK_STREAM, AF_UNIX, 0, nullptr, 0, 0, 1));
  len = sizeof value;
  ASSERT_EQ(0, qos.get_option(SOL_SOCKET, SO_REUSEADDR, &value, &len));
  EXPECT_EQ(1, value);

  EXPECT_EQ(0, inet.close());
  EXPECT_EQ(0, local.close());
  EXPECT_EQ(0, qos.close());
}

TEST(SOCK, FailedOpenLeavesNoHandle) {
  QEL_SOCK_Stream s;
  errno = 0;
  EXPECT_EQ(-1, s.open(SOCK_STREAM, 12345, 0, 0));
  EXPECT_NE(0, errno);
  EXPECT_EQ(-1, s.get_handle());
}

TEST_F(Stream_Pair, RefusedOptionIsNotSupported) {
  int value = 1;
  errno = 0;
  EXPECT_EQ(-1, a_.set_option(SOL_SOCKET, 99999, &value, sizeof value));
  EXPECT_EQ(ENOTSUP, errno);
  int len = -1;
  EXPECT_EQ(-1, a_.get_option(SOL_SOCKET, SO_TYPE, &value, &len));
  EXPECT_EQ(EINVAL, errno);
}

TEST_F(Stream_Pair, CloseOnlyByCloseNotByCopiesOrDestruction) {
  const int handle = a_.get_handle();
  {
    // A copy shares the handle number without owning it, so the handle must survive the end of the
    // block.
    QEL_SOCK_Stream copy = a_;
    EXPECT_EQ(handle, copy.get_handle());
  }
  EXPECT_TRUE(is_open(handle));
  EXPECT_EQ(0, a_.close());
  EXPECT_EQ(-1, a_.get_handle());
  EXPECT_FALSE(is_open(handle));
  EXPECT_EQ(0, a_.close());
}

TEST_F(Stream_Pair, ExactLengthTransfersMoveEverything) {
  std::string big(200000, 'x');
  // The repeating alphabet makes lost, doubled or shifted bytes show up in the final comparison,
  // which a run of equal characters would hide.
  for (size_t i = 0; i < big.size(); ++i)
    big[i] = static_cast<char>('a' + i % 26);
  std::string got(big.size(), '\0');
  size_t sent = 0;
  size_t received = 0;
  // The peer's buffer is smaller than the message: send from a child.
  const pid_t child = qel_test::spawn([&] {
    // After the fork the child has its own copy of sent, so only its exit code tells the parent
    // whether all 200000 bytes went out.
    return a_.send_n(big.data(), big.size(), nullptr, &sent) ==
                   static_cast<ssize_t>(big.size())
               ? 0
               : 1;
  });
  ASSERT_NE(-1, child);
  const QEL_Time_Value limit(60);
  EXPECT_EQ(static_cast<ssize_t>(big.size()),
            b_.recv_n(&got[0], got.size(), &limit, &received));
  EXPECT_EQ(big.size(), received);
  EXPECT_EQ(big, got);
  EXPECT_EQ(0, qel_test::wait_child(child));
}

TEST_F(Stream_Pair, VectorTransfers) {
  char h[] = "head", t[] = "tail";
  iovec out[2] = {{h, 4}, {t, 4}};
  EXPECT_EQ(8, a_.sendv_n(out, 2));
  char x[3], y[5];
  // A stream does not keep the sender's vector boundaries: "headtail" is dealt out again as 3 + 5
  // bytes, "hea" and "dtail".
  iovec in[2] = {{x, 3}, {y, 5}};
  EXPECT_EQ(8, b_.recvv_n(in, 2));
  EXPECT_EQ("hea", std::string(x, 3));
  EXPECT_EQ("dtail", std::string(y, 5));

  iovec once[1] = {{h, 4}};
  EXPECT_EQ(4, a_.sendv(once, 1));
  char z[8];
  iovec got[1] = {{z, sizeof z}};
  EXPECT_EQ(4, b_.recvv(got, 1));
}

TEST_F(Stream_Pair, GatherAndScatterOfPairs) {
  const char *p = "abc";
  const char *q = "de";
  // The odd last argument is dropped.
  EXPECT_EQ(5, a_.send(5, p, size_t{3}, q, size_t{2}, "ignored"));
  char x[2], y[3];
  // The count covers the arguments that follow it: two pairs make 4 here, and the 5 in the send
  // above also amounts to two whole pairs.
  EXPECT_EQ(5, b_.recv(4, x, sizeof x, y, sizeof y));
  EXPECT_EQ("ab", std::string(x, 2));
  EXPECT_EQ("cde", std::string(y, 3));
}

TEST_F(Stream_Pair, SingleTransfersWithTimeOut) {
  const QEL_Time_Value short_wait(0, 20000);
  char c;
  errno = 0;
  EXPECT_EQ(-1, b_.recv(&c, 1, &short_wait));
  EXPECT_EQ(ETIME, errno);
  EXPECT_FALSE(has_status_flag(b_.get_handle(), O_NONBLOCK));
  EXPECT_EQ(1, a_.send("q", 1, &short_wait));
  EXPECT_EQ(1, b_.recv(&c, 1, 0, &short_wait));
  EXPECT_EQ('q', c);
  EXPECT_EQ(1, a_.send("r", 1, MSG_NOSIGNAL));
  EXPECT_EQ(1, b_.recv(&c, 1));
  EXPECT_EQ('r', c);
}

TEST_F(Stream_Pair, ReceiveIntoAllocatedBuffer) {
  ASSERT_EQ(6, a_.send("pieces", 6));
  // iov_base starts as a non-null dummy, so the checks show that recvv really replaces it: with a
  // buffer of its own on success, and with null at end of file.
  iovec io = {reinterpret_cast<void *>(1), 0};
  const QEL_Time_Value limit(60);
  ASSERT_EQ(6, b_.recvv(&io, &limit));
  ASSERT_NE(nullptr, io.iov_base);
  EXPECT_EQ(6u, io.iov_len);
  EXPECT_EQ("pieces", std::string(static_cast<char *>(io.iov_base), 6));
  delete[] static_cast<char *>(io.iov_base);

  // Readable with nothing pending: the peer closed.
  a_.close();
  io.iov_base = reinterpret_cast<void *>(1);
  EXPECT_EQ(0, b_.recvv(&io, &limit));
  EXPECT_EQ(nullptr, io.iov_base);
}

TEST_F(Stream_Pair, ReceiveIntoAllocatedBufferTimesOut) {
  iovec io = {reinterpret_cast<void *>(1), 0};
  const QEL_Time_Value short_wait(0, 20000);
  errno = 0;
  EXPECT_EQ(-1, b_.recvv(&io, &short_wait));
  EXPECT_EQ(ETIME, errno);
  EXPECT_EQ(nullptr, io.iov_base);
  // No vector to describe the buffer: refused, as by the datagram form.
  errno = 0;
  EXPECT_EQ(-1, b_.recvv(nullptr, &short_wait));
  EXPECT_EQ(EINVAL, errno);
}

} // namespace
