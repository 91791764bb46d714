/*
 * Exercises the QEL transfer, readiness and connection calls against real socket pairs, pipes and
 * loopback TCP sockets. Tables of lambdas give overloads of different shape one signature, so a
 * test can loop over them and name the failing one through SCOPED_TRACE. The checks look at the
 * return value, errno, the count of bytes moved and whether O_NONBLOCK is as it was before the
 * call. errno is cleared before a call whose error is checked, so that a stale value cannot pass.
 */
#include "qel/QEL.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <functional>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/socket.h>
#include <sys/uio.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "qel/Message_Block.h"
#include "qel/Time_Value.h"
#include "support/Socket_Pair.h"

namespace {

const QEL_Time_Value zero = QEL_Time_Value::zero;
const QEL_Time_Value short_wait(0, 50000); // for waits meant to expire
const QEL_Time_Value long_wait(30);        // for waits meant to succeed

using qel_test::Socket_Pair;

// The handle must be open: a failing fcntl gives -1, which has every bit set and would read as
// non-blocking.
bool is_non_blocking(int handle) {
  return (::fcntl(handle, F_GETFL) & O_NONBLOCK) != 0;
}

void set_non_blocking(int handle, bool on) {
  // Starts from the current flags so that only O_NONBLOCK changes.
  const int flags = ::fcntl(handle, F_GETFL);
  ::fcntl(handle, F_SETFL, on ? flags | O_NONBLOCK : flags & ~O_NONBLOCK);
}

// Writes into `handle` until a write would block, leaving its mode as it
// was; gives the number of bytes written.
size_t fill(int handle) {
  const bool was = is_non_blocking(handle);
  // Nobody reads the other end meanwhile, so on a blocking handle the last write would never
  // return.
  set_non_blocking(handle, true);
  const std::string chunk(4096, 'f');
  size_t total = 0;
  for (;;) {
    const ssize_t n = ::write(handle, chunk.data(), chunk.size());
    // A partial write is counted and the loop goes on; only a write that moves nothing ends it.
    if (n <= 0)
      break;
    total += static_cast<size_t>(n);
  }
  set_non_blocking(handle, was);
  return total;
}

// Reads until end of file or an error, so on a blocking handle the writing end must be closed
// first.
std::string read_all(int handle) {
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(handle, buf, sizeof buf)) > 0)
    out.append(buf, static_cast<size_t>(n));
  return out;
}

// The i / 26 term shifts each run of 26 letters by one: index 0 gives 'a' but index 26 gives (182
// + 1) % 26 = 1, 'b'. The text thus repeats only after 676 bytes, and a piece that lands 26 or
// 4096 bytes off shows up in a comparison.
std::string pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i)
    s[i] = static_cast<char>('a' + (i * 7 + i / 26) % 26);
  return s;
}

// ---- Readiness and blocking mode -------------------------------------

TEST(QEL_IO_Handle_Ready, ZeroTimeOutOnIdleHandleExpiresWithEtime) {
  Socket_Pair sp;
  errno = 0;
  EXPECT_EQ(-1, QEL::handle_ready(sp[0], &zero, 1, 0, 0));
  EXPECT_EQ(ETIME, errno);
}

// A time-out already used up (as a countdown can leave it) polls instead
// of becoming poll's "no limit".
TEST(QEL_IO_Handle_Ready, NegativeTimeOutPollsInsteadOfWaitingForEver) {
  Socket_Pair sp;
  const QEL_Time_Value past(-1);
  errno = 0;
  EXPECT_EQ(-1, QEL::handle_ready(sp[0], &past, 1, 0, 0));
  EXPECT_EQ(ETIME, errno);
  char buf[4];
  errno = 0;
  EXPECT_EQ(-1, QEL::recv_n(sp[0], buf, sizeof buf, &past));
  EXPECT_EQ(ETIME, errno);
}

TEST(QEL_IO_Handle_Ready, ReportsReadabilityWritabilityAndHangUp) {
  Socket_Pair sp;
  // A new pair has an empty send buffer, so it is writable without any wait.
  EXPECT_EQ(1, QEL::handle_ready(sp[0], &zero, 0, 1, 0));
  ASSERT_EQ(1, ::write(sp[1], "x", 1));
  EXPECT_EQ(1, QEL::handle_ready(sp[0], &long_wait, 1, 0, 0));
  Socket_Pair closed;
  closed.close(1);
  // There is no time limit here; the call returns because a closed peer makes the handle readable.
  EXPECT_EQ(1, QEL::handle_ready(closed[0], nullptr, 1, 0, 0));
}

TEST(QEL_IO_Handle_Ready, InvalidHandleFailsInsteadOfWaitingForEver) {
  errno = 0;
  // poll skips negative descriptors, so without a check up front this call with no limit would
  // never return.
  EXPECT_EQ(-1, QEL::handle_ready(-1, nullptr, 1, 0, 0));
  EXPECT_EQ(EINVAL, errno);
}

TEST(QEL_IO_Blocking_Mode, RecordAndRestoreGiveBackTheOriginalMode) {
  for (bool start_non_blocking : {false, true}) {
    SCOPED_TRACE(start_non_blocking ? "non-blocking" : "blocking");
    Socket_Pair sp;
    set_non_blocking(sp[0], start_non_blocking);
    int saved = 0;
    const int r = QEL::record_and_set_non_blocking_mode(sp[0], saved);
    EXPECT_EQ(start_non_blocking, (saved & O_NONBLOCK) != 0);
    // Success does not mean zero: a handle that was already non-blocking gives back its recorded
    // flags, and only a handle that had to be switched gives 0.
    EXPECT_EQ(start_non_blocking ? saved : 0, r);
    EXPECT_TRUE(is_non_blocking(sp[0]));
    // A restore follows a transfer whose error the caller still has to read, so a successful
    // restore must leave errno alone too.
    errno = EMSGSIZE;
    QEL::restore_non_blocking_mode(sp[0], saved);
    EXPECT_EQ(EMSGSIZE, errno);
    EXPECT_EQ(start_non_blocking, is_non_blocking(sp[0]));
  }
}

TEST(QEL_IO_Blocking_Mode, FailedRestoreKeepsErrno) {
  // fcntl on -1 fails and sets errno itself; the earlier value has to survive that.
  errno = E2BIG;
  QEL::restore_non_blocking_mode(-1, 0);
  EXPECT_EQ(E2BIG, errno);
}

// ---- Single transfers ------------------------------------------------

using Transfer =
    std::function<ssize_t(int, char *, size_t, const QEL_Time_Value *)>;
// One entry point under the common signature; the name appears in the trace of a failed check.
struct Named_Transfer {
  const char *name;
  Transfer call;
};

// Receives that make one transfer and may return fewer bytes than asked for. They all run with the
// same buffer, length and time-out, so each lambda builds what its own overload needs.
const Named_Transfer single_receives[] = {
    {"recv", [](int h, char *b, size_t n,
                const QEL_Time_Value *t) { return QEL::recv(h, b, n, 0, t); }},
    {"read", [](int h, char *b, size_t n,
                const QEL_Time_Value *t) { return QEL::recv(h, b, n, t); }},
    {"recvmsg",
     [](int h, char *b, size_t n, const QEL_Time_Value *t) {
       iovec iov = {b, n};
       msghdr m{};
       m.msg_iov = &iov;
       m.msg_iovlen = 1;
       return QEL::recvmsg(h, &m, 0, t);
     }},
    {"recvfrom",
     [](int h, char *b, size_t n, const QEL_Time_Value *t) {
       sockaddr_storage from{};
       int len = sizeof from;
       return QEL::recvfrom(h, b, n, 0, reinterpret_cast<sockaddr *>(&from),
                            &len, t);
     }},
    {"recvv",
     [](int h, char *b, size_t n, const QEL_Time_Value *t) {
       // The first byte gets an entry of its own so that even short data spans two entries. n must
       // be at least 1, or n - 1 wraps round.
       iovec iov[2] = {{b, 1}, {b + 1, n - 1}};
       return QEL::recvv(h, iov, 2, t);
     }},
};

// Sending counterparts of the table above; the buffer is char * only to fit the shared Transfer
// type.
const Named_Transfer single_sends[] = {
    {"send", [](int h, char *b, size_t n,
                const QEL_Time_Value *t) { return QEL::send(h, b, n, 0, t); }},
    {"write", [](int h, char *b, size_t n,
                 const QEL_Time_Value *t) { return QEL::send(h, b, n, t); }},
    {"sendmsg",
     [](int h, char *b, size_t n, const QEL_Time_Value *t) {
       iovec iov = {b, n};
       msghdr m{};
       m.msg_iov = &iov;
       m.msg_iovlen = 1;
       return QEL::sendmsg(h, &m, 0, t);
     }},
    {"sendto",
     [](int h, char *b, size_t n, const QEL_Time_Value *t) {
       // The pair is already connected, so no destination address is given.
       return QEL::sendto(h, b, n, 0, nullptr, 0, t);
     }},
    {"sendv",
     [](int h, char *b, size_t n, const QEL_Time_Value *t) {
       const iovec iov[2] = {{b, 1}, {b + 1, n - 1}};
       return QEL::sendv(h, iov, 2, t);
     }},
};

TEST(QEL_IO_Single, TimedReceiveMovesDataAndRestoresTheMode) {
  for (const Named_Transfer &t : single_receives) {
    SCOPED_TRACE(t.name);
    Socket_Pair sp;
    ASSERT_EQ(3, ::write(sp[1], "abc", 3));
    char buf[8] = {};
    // Three bytes satisfy a request for eight: a single receive returns what is there and does not
    // wait for the rest. The zeroed buffer supplies the terminator for the string check.
    EXPECT_EQ(3, t.call(sp[0], buf, sizeof buf, &long_wait));
    EXPECT_STREQ("abc", buf);
    EXPECT_FALSE(is_non_blocking(sp[0]));
  }
}

TEST(QEL_IO_Single, TimedReceiveExpiresWithEtimeAndModeUnchanged) {
  for (const Named_Transfer &t : single_receives) {
    SCOPED_TRACE(t.name);
    Socket_Pair sp;
    char buf[8];
    errno = 0;
    // The handle is blocking and idle, so a receive made without first checking readiness would
    // hang here.
    EXPECT_EQ(-1, t.call(sp[0], buf, sizeof buf, &zero));
    EXPECT_EQ(ETIME, errno);
    EXPECT_FALSE(is_non_blocking(sp[0]));
  }
}

TEST(QEL_IO_Single, UntimedCallIsMadeAtOnceInTheHandlesMode) {
  for (const Named_Transfer &t : single_receives) {
    SCOPED_TRACE(t.name);
    Socket_Pair sp;
    set_non_blocking(sp[0], true);
    char buf[8];
    errno = 0;
    // Without a time-out there is no readiness wait, so the error is the system call's own EAGAIN
    // and not ETIME.
    EXPECT_EQ(-1, t.call(sp[0], buf, sizeof buf, nullptr));
    EXPECT_EQ(EAGAIN, errno);
    EXPECT_TRUE(is_non_blocking(sp[0]));
  }
}

TEST(QEL_IO_Single, TimedSendMovesDataAndRestoresTheMode) {
  for (const Named_Transfer &t : single_sends) {
    SCOPED_TRACE(t.name);
    Socket_Pair sp;
    char text[] = "hello";
    EXPECT_EQ(5, t.call(sp[0], text, 5, &long_wait));
    EXPECT_FALSE(is_non_blocking(sp[0]));
    char buf[8] = {};
    EXPECT_EQ(5, ::read(sp[1], buf, sizeof buf));
    EXPECT_STREQ("hello", buf);
  }
}

TEST(QEL_IO_Single, TimedSendIntoFullBufferExpiresWithEtime) {
  for (const Named_Transfer &t : single_sends) {
    SCOPED_TRACE(t.name);
    Socket_Pair sp;
    // fill puts the blocking mode back, so the mode check below really tests the send.
    fill(sp[0]);
    char text[] = "hello";
    errno = 0;
    EXPECT_EQ(-1, t.call(sp[0], text, 5, &short_wait));
    EXPECT_EQ(ETIME, errno);
    EXPECT_FALSE(is_non_blocking(sp[0]));
  }
}

TEST(QEL_IO_Single, VariadicFormsGatherAndScatterInOneCall) {
  Socket_Pair sp(SOCK_SEQPACKET); // one record per call shows one writev
  // Lengths travel as size_t.
  EXPECT_EQ(5, QEL::send(sp[0], 4, "ab", size_t{2}, "cde", size_t{3}));
  char first[2] = {}, second[4] = {};
  EXPECT_EQ(5, QEL::recv(sp[1], 4, first, size_t{2}, second, size_t{3}));
  EXPECT_EQ(0, std::memcmp(first, "ab", 2));
  EXPECT_STREQ("cde", second);

  errno = 0;
  // 2050 arguments would be 1025 vectors, one more than the 1024 used per batch elsewhere. Only
  // one pair is really passed, so the count has to be refused before the arguments are read.
  EXPECT_EQ(-1, QEL::send(sp[0], 2050, "x", size_t{1}));
  EXPECT_EQ(EINVAL, errno);
}

// ---- Exact-length transfers ------------------------------------------

// An exact-length receive of `n` bytes into `b` by one of the entry points.
using Receive_N = std::function<ssize_t(int, char *, size_t,
                                        const QEL_Time_Value *, size_t *)>;
// The last parameter of the call receives the bytes moved, which the return value cannot tell when
// the transfer ends early.
struct Named_Receive_N {
  const char *name;
  Receive_N call;
};

// The order matters: the large-transfer test pairs entry i here with entry i of sends_n, so both
// tables need at least three entries.
const Named_Receive_N receives_n[] = {
    {"recv_n read", [](int h, char *b, size_t n, const QEL_Time_Value *t,
                       size_t *bt) { return QEL::recv_n(h, b, n, t, bt); }},
    {"recv_n recv", [](int h, char *b, size_t n, const QEL_Time_Value *t,
                       size_t *bt) { return QEL::recv_n(h, b, n, 0, t, bt); }},
    {"recvv_n",
     [](int h, char *b, size_t n, const QEL_Time_Value *t, size_t *bt) {
       // For n = 10 the entries hold 2, 3 and 5 bytes, so the 4 bytes sent by the tests below end
       // in the middle of the second entry. n must be at least 5.
       iovec iov[3] = {{b, 2}, {b + 2, 3}, {b + 5, n - 5}};
       return QEL::recvv_n(h, iov, 3, t, bt);
     }},
};

using Send_N = std::function<ssize_t(int, const char *, size_t,
                                     const QEL_Time_Value *, size_t *)>;
struct Named_Send_N {
  const char *name;
  Send_N call;
};

const Named_Send_N sends_n[] = {
    {"send_n write", [](int h, const char *b, size_t n, const QEL_Time_Value *t,
                        size_t *bt) { return QEL::send_n(h, b, n, t, bt); }},
    {"send_n send", [](int h, const char *b, size_t n, const QEL_Time_Value *t,
                       size_t *bt) { return QEL::send_n(h, b, n, 0, t, bt); }},
    {"sendv_n",
     [](int h, const char *b, size_t n, const QEL_Time_Value *t, size_t *bt) {
       // iovec has no const form, hence the cast; the data is only to be read.
       char *p = const_cast<char *>(b);
       // For n = 100 the entries hold 1, 50 and 49 bytes. The uneven split makes partial sends end
       // inside entries as well as between them.
       iovec iov[3] = {{p, 1}, {p + 1, n / 2}, {p + 1 + n / 2, n - 1 - n / 2}};
       return QEL::sendv_n(h, iov, 3, t, bt);
     }},
};

// The peer sends 4 bytes and closes while the receiver waits for 10: the
// receive reports the close (0) with the 4 bytes moved, whatever the mode
// it started in and whether it was timed.
TEST(QEL_IO_Recv_N, PeerClosingEarlyGivesZeroWithTheBytesMoved) {
  for (const Named_Receive_N &r : receives_n) {
    for (bool timed : {false, true}) {
      for (bool start_non_blocking : {false, true}) {
        SCOPED_TRACE(std::string(r.name) + (timed ? " timed" : " untimed") +
                     (start_non_blocking ? " non-blocking" : " blocking"));
        Socket_Pair sp;
        set_non_blocking(sp[0], start_non_blocking);
        // The write and the close run beside the receive, so it may meet no data, the 4 bytes or
        // the end of file first; the result must be the same.
        std::thread peer([&sp] {
          ssize_t n = ::write(sp[1], "four", 4);
          (void)n;
          sp.close(1);
        });
        char buf[10] = {};
        // A value no correct run produces, so the check below also proves that the count was
        // stored.
        size_t moved = 99;
        EXPECT_EQ(0, r.call(sp[0], buf, sizeof buf,
                            timed ? &long_wait : nullptr, &moved));
        // The thread uses sp by reference, so it must end before sp goes out of scope.
        peer.join();
        EXPECT_EQ(4u, moved);
        EXPECT_EQ(0, std::memcmp(buf, "four", 4));
        EXPECT_EQ(start_non_blocking, is_non_blocking(sp[0]));
      }
    }
  }
}

TEST(QEL_IO_Recv_N, TimedReceiveExpiresWithEtimeKeepingTheCount) {
  for (const Named_Receive_N &r : receives_n) {
    SCOPED_TRACE(r.name);
    Socket_Pair sp;
    ASSERT_EQ(4, ::write(sp[1], "four", 4));
    char buf[10];
    size_t moved = 0;
    errno = 0;
    EXPECT_EQ(-1, r.call(sp[0], buf, sizeof buf, &short_wait, &moved));
    EXPECT_EQ(ETIME, errno);
    // The 4 bytes have already left the socket, so this count is the caller's only way to know
    // that the buffer holds them.
    EXPECT_EQ(4u, moved);
    EXPECT_FALSE(is_non_blocking(sp[0]));
  }
}

// Large transfers through a small socket buffer make every loop go round
// many times, waiting for room on a non-blocking handle.
TEST(QEL_IO_Send_N, LargeTransfersArriveWholeThroughASmallBuffer) {
  const std::string data = pattern(1 << 20);
  for (size_t i = 0; i < 3; ++i) {
    for (bool timed : {false, true}) {
      for (bool start_non_blocking : {false, true}) {
        SCOPED_TRACE(std::string(sends_n[i].name) + " / " + receives_n[i].name +
                     (timed ? " timed" : " untimed") +
                     (start_non_blocking ? " non-blocking" : " blocking"));
        Socket_Pair sp;
        // Far less than the 1048576 bytes to be sent, so the sender has to wait for the reader
        // again and again.
        const int small = 4096;
        ::setsockopt(sp[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
        set_non_blocking(sp[0], start_non_blocking);
        set_non_blocking(sp[1], start_non_blocking);
        const QEL_Time_Value *t = timed ? &long_wait : nullptr;
        std::string got(data.size(), '\0');
        size_t received = 0;
        ssize_t recv_result = 0;
        // The reader needs its own thread because the send cannot finish until somebody drains the
        // socket. Its two results are looked at only after join.
        std::thread reader([&] {
          recv_result =
              receives_n[i].call(sp[1], &got[0], got.size(), t, &received);
        });
        size_t sent = 0;
        EXPECT_EQ(static_cast<ssize_t>(data.size()),
                  sends_n[i].call(sp[0], data.data(), data.size(), t, &sent));
        reader.join();
        EXPECT_EQ(data.size(), sent);
        EXPECT_EQ(static_cast<ssize_t>(data.size()), recv_result);
        EXPECT_EQ(data.size(), received);
        // Compared as a bool so that a failure does not print two strings of 1 MiB each.
        EXPECT_TRUE(got == data);
        EXPECT_EQ(start_non_blocking, is_non_blocking(sp[0]));
        EXPECT_EQ(start_non_blocking, is_non_blocking(sp[1]));
      }
    }
  }
}

TEST(QEL_IO_Send_N, TimedSendIntoFullBufferExpiresWithEtime) {
  for (const Named_Send_N &s : sends_n) {
    SCOPED_TRACE(s.name);
    Socket_Pair sp;
    fill(sp[0]);
    const std::string data = pattern(100);
    size_t moved = 99;
    errno = 0;
    EXPECT_EQ(-1, s.call(sp[0], data.data(), data.size(), &short_wait, &moved));
    EXPECT_EQ(ETIME, errno);
    // Nothing fitted into the full buffer, so the 99 must have been replaced by 0.
    EXPECT_EQ(0u, moved);
    EXPECT_FALSE(is_non_blocking(sp[0]));
  }
}

TEST(QEL_IO_Send_N, ErrorsOtherThanWouldBlockEndTheLoop) {
  // Socket calls on a pipe fail at once, timed or not.
  int p[2];
  ASSERT_EQ(0, ::pipe(p));
  // With data in the pipe its read end is ready at once, so the timed receive gets past the wait
  // and meets the error in the socket call itself.
  ASSERT_EQ(4, ::write(p[1], "data", 4));
  char buf[4] = {};
  // The cast gives the list a single element type, as nullptr and &long_wait alone would not agree
  // on one.
  for (const QEL_Time_Value *t :
       {static_cast<const QEL_Time_Value *>(nullptr), &long_wait}) {
    size_t moved = 99;
    errno = 0;
    EXPECT_EQ(-1, QEL::send_n(p[1], buf, sizeof buf, 0, t, &moved));
    EXPECT_EQ(ENOTSOCK, errno);
    EXPECT_EQ(0u, moved);
    errno = 0;
    EXPECT_EQ(-1, QEL::recv_n(p[0], buf, sizeof buf, 0, t, &moved));
    EXPECT_EQ(ENOTSOCK, errno);
    EXPECT_FALSE(is_non_blocking(p[0]));
    EXPECT_FALSE(is_non_blocking(p[1]));
  }
  ::close(p[0]);
  ::close(p[1]);
}

TEST(QEL_IO_Send_N, ZeroLengthMovesNothing) {
  Socket_Pair sp;
  size_t moved = 99;
  EXPECT_EQ(0, QEL::send_n(sp[0], "", 0, &zero, &moved));
  EXPECT_EQ(0u, moved);
  // The socket is blocking and empty and there is no time-out, so any wait for data would hang;
  // the null buffer must not be touched either.
  EXPECT_EQ(0, QEL::recv_n(sp[1], nullptr, 0, nullptr, &moved));
  EXPECT_EQ(0u, moved);
}

// ---- Vectors ---------------------------------------------------------

TEST(QEL_IO_Vector, ReceiveAdvancesTheCallersEntriesPastTheDataReceived) {
  Socket_Pair sp;
  ASSERT_EQ(6, ::write(sp[1], "abcdef", 6));
  sp.close(1);
  char a[4], b[4], c[4];
  iovec iov[3] = {{a, 4}, {b, 4}, {c, 4}};
  size_t moved = 0;
  EXPECT_EQ(0, QEL::recvv_n(sp[0], iov, 3, &long_wait, &moved));
  EXPECT_EQ(6u, moved);
  EXPECT_EQ(0, std::memcmp(a, "abcd", 4));
  EXPECT_EQ(0, std::memcmp(b, "ef", 2));
  // Of the 6 bytes 4 fill a and 2 go into b, so the second entry now describes the 2 bytes still
  // free and the third is unchanged. A caller can go on with the same array, but must not expect
  // it to keep its original layout.
  EXPECT_EQ(b + 2, iov[1].iov_base);
  EXPECT_EQ(2u, iov[1].iov_len);
  EXPECT_EQ(c, iov[2].iov_base);
  EXPECT_EQ(4u, iov[2].iov_len);
}

TEST(QEL_IO_Vector, EmptyEntriesArePassedOver) {
  Socket_Pair sp;
  char text[] = "hello";
  // Empty entries stand first, between and last; the filled ones give 2 + 3 = 5 bytes.
  iovec out[5] = {
      {text, 0}, {text, 2}, {text + 2, 0}, {text + 2, 3}, {text, 0}};
  EXPECT_EQ(5, QEL::sendv_n(sp[0], out, 5));
  // With no bytes in the whole vector the result is 0, and the null base must do no harm.
  iovec none[2] = {{text, 0}, {nullptr, 0}};
  EXPECT_EQ(0, QEL::sendv_n(sp[0], none, 2));
  char buf[8] = {};
  EXPECT_EQ(5, QEL::recv_n(sp[1], buf, 5));
  EXPECT_STREQ("hello", buf);
}

TEST(QEL_IO_Vector, ReadvNAndWritevNNeverWait) {
  int p[2];
  ASSERT_EQ(0, ::pipe(p));
  char text[] = "abcdef";
  iovec out[2] = {{text, 3}, {text + 3, 3}};
  EXPECT_EQ(6, QEL::writev_n(p[1], out, 2));

  set_non_blocking(p[0], true);
  char in[8] = {};
  iovec iov[2] = {{in, 4}, {in + 4, 4}};
  size_t moved = 0;
  errno = 0;
  // Eight bytes are wanted and six are there. Where recvv_n would wait on EAGAIN, readv_n hands it
  // to the caller together with the count so far.
  EXPECT_EQ(-1, QEL::readv_n(p[0], iov, 2, &moved));
  EXPECT_EQ(EAGAIN, errno);
  EXPECT_EQ(6u, moved);
  ::close(p[1]);
  char more[4];
  iovec rest[1] = {{more, 4}};
  // With the writing end closed the same kind of call reports end of file as 0, and the count
  // starts again from 0 and does not add to the earlier 6.
  EXPECT_EQ(0, QEL::readv_n(p[0], rest, 1, &moved));
  EXPECT_EQ(0u, moved);
  ::close(p[0]);
}

TEST(QEL_IO_Vector, BadVectorsFailWithEinval) {
  Socket_Pair sp;
  iovec one = {nullptr, 0};
  // Each call gets first a null array with a positive count, then a real array with a negative
  // count.
  const std::function<ssize_t(iovec *, int)> calls[] = {
      [&](iovec *v, int n) { return QEL::recvv_n(sp[0], v, n); },
      [&](iovec *v, int n) { return QEL::sendv_n(sp[0], v, n, &zero); },
      [&](iovec *v, int n) { return QEL::readv_n(sp[0], v, n); },
      [&](iovec *v, int n) { return QEL::writev_n(sp[0], v, n); },
  };
  for (const auto &call : calls) {
    errno = 0;
    EXPECT_EQ(-1, call(nullptr, 2));
    EXPECT_EQ(EINVAL, errno);
    errno = 0;
    EXPECT_EQ(-1, call(&one, -1));
    EXPECT_EQ(EINVAL, errno);
  }
  EXPECT_FALSE(is_non_blocking(sp[0]));
}

// ---- Message-block chains --------------------------------------------

// A chain of blocks over bytes the chain keeps: block i has lengths[i]
// readable bytes (0: an empty block); every `per_message` blocks a new
// message starts (next link), the others are continuations.
class Chain {
public:
  // The lengths must not add up to more than bytes.size(), as the blocks are laid end to end over
  // the copied string.
  Chain(const std::vector<size_t> &lengths, size_t per_message,
        const std::string &bytes)
      : bytes_(bytes) {
    size_t offset = 0;
    QEL_Message_Block *prev = nullptr;
    for (size_t i = 0; i < lengths.size(); ++i) {
      // Blocks point into bytes_, which must therefore never be resized. An empty block at the
      // very end takes the address of bytes_[size()], which std::string allows.
      blocks_.emplace_back(&bytes_[offset], lengths[i]);
      QEL_Message_Block &b = blocks_.back();
      // Moves the write position so that length() equals lengths[i]; in a chain meant for
      // receiving, this is what marks the room to be filled.
      b.wr_ptr(lengths[i]);
      offset += lengths[i];
      // A new message is linked from the first block of the message before it. With 520 per
      // message, block 0 gets block 520 as next and block 520 gets block 1040; all other blocks
      // hang on their predecessor by cont.
      if (prev != nullptr && i % per_message == 0)
        blocks_[i - per_message].next(&b);
      else if (prev != nullptr)
        prev->cont(&b);
      prev = &b;
    }
  }
  QEL_Message_Block *head() { return blocks_.empty() ? nullptr : &blocks_[0]; }
  const std::string &bytes() const { return bytes_; }
  // The blocks' positions are as laid out.
  bool untouched(const std::vector<size_t> &lengths) const {
    size_t offset = 0;
    for (size_t i = 0; i < lengths.size(); ++i) {
      if (blocks_[i].rd_ptr() != &bytes_[offset] ||
          blocks_[i].length() != lengths[i])
        return false;
      offset += lengths[i];
    }
    return true;
  }

private:
  // Declared before blocks_ so that it is destroyed after the blocks that point into it.
  std::string bytes_;
  // A deque, because the links hold block addresses and emplace_back on a deque does not move
  // existing elements, as a growing vector would.
  std::deque<QEL_Message_Block> blocks_;
};

// 1500 non-empty blocks of 1 to 7 bytes in three messages, with an empty
// block after every 100th.
std::vector<size_t> chain_lengths() {
  // The result has 1515 entries adding up to 5995 bytes: 214 full rounds of 1 to 7 make 5992, and
  // the last two blocks add 1 + 2.
  std::vector<size_t> lengths;
  for (size_t i = 0; i < 1500; ++i) {
    lengths.push_back(1 + i % 7);
    if (i % 100 == 99)
      lengths.push_back(0);
  }
  return lengths;
}

// Adds the entries from first up to but not including last.
size_t sum(const std::vector<size_t> &v, size_t first, size_t last) {
  size_t s = 0;
  for (size_t i = first; i < last; ++i)
    s += v[i];
  return s;
}

// The length of the first 1024 non-empty blocks.
size_t first_batch(const std::vector<size_t> &lengths) {
  // For chain_lengths this is 4091: 146 full rounds of 28 bytes and then 1 + 2. Empty blocks are
  // skipped because they take up no vector.
  size_t s = 0;
  for (size_t i = 0, n = 0; i < lengths.size() && n < 1024; ++i)
    if (lengths[i] != 0) {
      s += lengths[i];
      ++n;
    }
  return s;
}

TEST(QEL_IO_Chain, SendGoesOutInTwoBatchesOf1024And476Vectors) {
  const std::vector<size_t> lengths = chain_lengths();
  const size_t total = sum(lengths, 0, lengths.size());
  // The first batch covers blocks 0 to 1033, ten of them empty, so it crosses the message boundary
  // at 520 and ends inside the second message: batches do not follow message boundaries.
  Chain chain(lengths, 520, pattern(total));
  // Each vector send is one record on a sequenced-packet socket.
  Socket_Pair sp(SOCK_SEQPACKET);
  size_t moved = 0;
  EXPECT_EQ(static_cast<ssize_t>(total),
            QEL::send_n(sp[0], chain.head(), nullptr, &moved));
  EXPECT_EQ(total, moved);
  EXPECT_TRUE(chain.untouched(lengths));

  std::string got(total + 1, '\0');
  const ssize_t first = ::recv(sp[1], &got[0], got.size(), 0);
  // Stops the test on a mismatch, since first is used as an index just below. The expected records
  // are 4091 and 1904 bytes.
  ASSERT_EQ(static_cast<ssize_t>(first_batch(lengths)), first);
  const ssize_t second = ::recv(sp[1], &got[first], got.size() - first, 0);
  EXPECT_EQ(static_cast<ssize_t>(total) - first, second);
  got.resize(total);
  EXPECT_TRUE(got == chain.bytes());
}

TEST(QEL_IO_Chain, ChainArrivesIntactIntoALaidOutChain) {
  const std::vector<size_t> lengths = chain_lengths();
  const size_t total = sum(lengths, 0, lengths.size());
  for (bool timed : {false, true}) {
    SCOPED_TRACE(timed ? "timed" : "untimed");
    const QEL_Time_Value *t = timed ? &long_wait : nullptr;
    Chain out(lengths, 520, pattern(total));
    // The messages are cut at 300 here and at 520 in the sender, because a stream carries only
    // bytes and no message boundaries.
    Chain in(lengths, 300, std::string(total, '\0'));
    Socket_Pair sp;
    size_t sent = 0, received = 0;
    // Sending and receiving take turns on one thread, which works because the 5995 bytes fit into
    // the socket's buffer.
    EXPECT_EQ(static_cast<ssize_t>(total),
              QEL::send_n(sp[0], out.head(), t, &sent));
    EXPECT_EQ(static_cast<ssize_t>(total),
              QEL::recv_n(sp[1], in.head(), t, &received));
    EXPECT_EQ(total, sent);
    EXPECT_EQ(total, received);
    EXPECT_TRUE(in.bytes() == out.bytes());
    EXPECT_TRUE(in.untouched(lengths));
    EXPECT_FALSE(is_non_blocking(sp[0]));
    EXPECT_FALSE(is_non_blocking(sp[1]));
  }
}

TEST(QEL_IO_Chain, WriteNGathersTheChainIntoAPipe) {
  // The first message is "abc" plus an empty block, the second "defg" and "hijkl", so the order
  // shows that continuations go out before the next message.
  const std::vector<size_t> lengths = {3, 0, 4, 5};
  Chain chain(lengths, 2, "abcdefghijkl");
  int p[2];
  ASSERT_EQ(0, ::pipe(p));
  EXPECT_EQ(12, QEL::write_n(p[1], chain.head()));
  ::close(p[1]);
  // The writing end had to be closed first, or read_all would wait for more.
  EXPECT_EQ("abcdefghijkl", read_all(p[0]));
  ::close(p[0]);
}

TEST(QEL_IO_Chain, EndOfFileAndTimeOutInTheSecondBatchKeepTheCount) {
  const std::vector<size_t> lengths = chain_lengths();
  const size_t total = sum(lengths, 0, lengths.size());
  // 4091 + 10 = 4101 bytes: the first batch is filled completely and the second stops early, so
  // the count must add up across batches.
  const size_t part = first_batch(lengths) + 10;
  const std::string data = pattern(part);
  for (bool close_peer : {true, false}) {
    SCOPED_TRACE(close_peer ? "peer closes" : "peer stays");
    Chain in(lengths, 1500, std::string(total, '\0'));
    Socket_Pair sp;
    ASSERT_EQ(static_cast<ssize_t>(part), ::write(sp[1], data.data(), part));
    if (close_peer)
      sp.close(1);
    size_t moved = 0;
    errno = 0;
    // The same shortfall has two outcomes: a closed peer gives 0 with errno untouched, and a
    // silent one gives -1 with ETIME once short_wait is over.
    EXPECT_EQ(close_peer ? 0 : -1,
              QEL::recv_n(sp[0], in.head(), &short_wait, &moved));
    EXPECT_EQ(close_peer ? 0 : ETIME, errno);
    EXPECT_EQ(part, moved);
    EXPECT_EQ(0, in.bytes().compare(0, part, data));
    EXPECT_FALSE(is_non_blocking(sp[0]));
  }
}

TEST(QEL_IO_Chain, EmptyChainMovesNothing) {
  Socket_Pair sp;
  size_t moved = 99;
  // The cast picks the message-block overload, which a bare nullptr would not do.
  EXPECT_EQ(0, QEL::send_n(sp[0], static_cast<QEL_Message_Block *>(nullptr),
                           nullptr, &moved));
  EXPECT_EQ(0u, moved);
  // Two empty blocks, each a message of its own, so the walk along the next links also finds
  // nothing to write.
  Chain empty({0, 0}, 1, "");
  EXPECT_EQ(0, QEL::write_n(sp[0], empty.head(), &moved));
  EXPECT_EQ(0u, moved);
}

// ---- Connect and accept completion on 127.0.0.1 -----------------------

class Tcp_Socket {
public:
  explicit Tcp_Socket(int flags = 0)
      : fd_(::socket(AF_INET, SOCK_STREAM | flags, 0)) {}
  ~Tcp_Socket() {
    if (fd_ != -1)
      ::close(fd_);
  }
  Tcp_Socket(const Tcp_Socket &) = delete;
  Tcp_Socket &operator=(const Tcp_Socket &) = delete;
  int fd() const { return fd_; }

  // Bound to 127.0.0.1 on a port of the system's choice.
  sockaddr_in bind_loopback() {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr *>(&a), &len) != 0)
      a.sin_port = 0;
    return a;
  }
  int connect(const sockaddr_in &a) {
    return ::connect(fd_, reinterpret_cast<const sockaddr *>(&a), sizeof a);
  }
  // Gives the kernel's own view of the connection, or -1 if it cannot be had, so a test can tell a
  // pending connect from a finished one.
  int tcp_state() const {
    tcp_info info{};
    socklen_t len = sizeof info;
    if (::getsockopt(fd_, IPPROTO_TCP, TCP_INFO, &info, &len) != 0)
      return -1;
    return info.tcpi_state;
  }

private:
  int fd_;
};

// A connect that really is pending: the listener's accept queue holds one
// connection and is full, so the second client's SYN is dropped. It stays
// pending until room is made, and then completes on the SYN's retry.
TEST(QEL_IO_Connect, PendingConnectTimesOutThenCompletes) {
  Tcp_Socket listener;
  const sockaddr_in addr = listener.bind_loopback();
  ASSERT_NE(0, addr.sin_port);
  // On Linux a backlog of 0 still leaves room for one finished connection.
  ASSERT_EQ(0, ::listen(listener.fd(), 0));

  Tcp_Socket first;
  ASSERT_EQ(0, first.connect(addr));
  // Waits until the first connection sits in the queue but does not accept it, so the queue is
  // full before the second client tries.
  ASSERT_EQ(0, QEL::handle_timed_accept(listener.fd(), &long_wait, false));

  Tcp_Socket second(SOCK_NONBLOCK);
  errno = 0;
  ASSERT_EQ(-1, second.connect(addr));
  ASSERT_EQ(EINPROGRESS, errno);
  EXPECT_EQ(TCP_SYN_SENT, second.tcp_state());

  for (const QEL_Time_Value *t : {&zero, &short_wait}) {
    errno = 0;
    EXPECT_EQ(-1, QEL::handle_timed_complete(second.fd(), t));
    EXPECT_EQ(ETIME, errno);
  }
  // An expired wait must not disturb the connect, or the later completion could not happen.
  EXPECT_EQ(TCP_SYN_SENT, second.tcp_state());

  // Taking the first connection out makes the room the second is waiting for.
  const int accepted = ::accept(listener.fd(), nullptr, nullptr);
  ASSERT_NE(-1, accepted);
  ::close(accepted);
  // Success returns the handle itself and not 0. The limit has to outlast the pause before the SYN
  // is sent again.
  EXPECT_EQ(second.fd(), QEL::handle_timed_complete(second.fd(), &long_wait));
  EXPECT_EQ(TCP_ESTABLISHED, second.tcp_state());
}

TEST(QEL_IO_Connect, RefusedConnectReportsTheConnectsError) {
  // Stays bound for the whole test, so that no other process can listen on the port and accept the
  // client.
  Tcp_Socket not_listening;
  const sockaddr_in addr = not_listening.bind_loopback();
  ASSERT_NE(0, addr.sin_port);
  Tcp_Socket client(SOCK_NONBLOCK);
  const int r = client.connect(addr);
  // Loopback may answer so fast that connect itself reports the refusal; there is then nothing
  // pending to complete, and the test is skipped.
  ASSERT_TRUE(r == -1 && (errno == EINPROGRESS || errno == ECONNREFUSED));
  if (errno == ECONNREFUSED)
    GTEST_SKIP() << "the refusal came with the connect itself";
  errno = 0;
  EXPECT_EQ(-1, QEL::handle_timed_complete(client.fd(), &long_wait));
  EXPECT_EQ(ECONNREFUSED, errno);
}

TEST(QEL_IO_Connect, ConnectedAndInvalidHandles) {
  Socket_Pair sp;
  EXPECT_EQ(sp[0], QEL::handle_timed_complete(sp[0], &zero));
  EXPECT_EQ(sp[0], QEL::handle_timed_complete(sp[0], nullptr, 1));
  // Readable but not writable: the tli form asks for the pending error.
  fill(sp[1]);
  ASSERT_EQ(1, ::write(sp[0], "x", 1));
  EXPECT_EQ(sp[1], QEL::handle_timed_complete(sp[1], &zero, 1));

  // Gives a number that was valid a moment ago and is now closed, which must fail with EBADF,
  // while -1 is refused as an argument with EINVAL.
  const int closed = ::dup(sp[0]);
  ::close(closed);
  errno = 0;
  EXPECT_EQ(-1, QEL::handle_timed_complete(closed, nullptr));
  EXPECT_EQ(EBADF, errno);
  errno = 0;
  EXPECT_EQ(-1, QEL::handle_timed_complete(-1, nullptr));
  EXPECT_EQ(EINVAL, errno);
}

TEST(QEL_IO_Accept, WaitsForAConnectionOrExpires) {
  Tcp_Socket listener;
  const sockaddr_in addr = listener.bind_loopback();
  ASSERT_NE(0, addr.sin_port);
  ASSERT_EQ(0, ::listen(listener.fd(), 4));

  errno = 0;
  EXPECT_EQ(-1, QEL::handle_timed_accept(listener.fd(), &zero, false));
  // Accept waits have their own errors: EAGAIN for a zero time-out and ETIMEDOUT for one that ran
  // out, not the ETIME of the other calls.
  EXPECT_EQ(EAGAIN, errno);
  errno = 0;
  EXPECT_EQ(-1, QEL::handle_timed_accept(listener.fd(), &short_wait, true));
  EXPECT_EQ(ETIMEDOUT, errno);

  Tcp_Socket client;
  ASSERT_EQ(0, client.connect(addr));
  EXPECT_EQ(0, QEL::handle_timed_accept(listener.fd(), &long_wait, true));
  // The wait does not accept, so the connection is still queued and even a call with no limit
  // returns at once.
  EXPECT_EQ(0, QEL::handle_timed_accept(listener.fd(), nullptr, false));

  EXPECT_EQ(-1, QEL::handle_timed_accept(-1, &zero, false));
}

} // namespace
