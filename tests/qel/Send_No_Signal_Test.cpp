/*
 * Checks that sending to a closed peer reports EPIPE instead of raising a SIGPIPE that ends the
 * process. A table wraps the different send calls in one signature, and the tests run its entries
 * with and without a time-out: on a socket whose peer is gone, inside a forked child, and on a
 * pipe for the entries that accept one. The last test calls the vector helper directly with counts
 * out of range.
 */
#include "qel/Send_No_Signal.h"

#include <cerrno>
#include <csignal>
#include <functional>
#include <string>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "qel/Message_Block.h"
#include "qel/Pipe.h"
#include "qel/QEL.h"
#include "qel/SOCK_Stream.h"
#include "qel/Time_Value.h"
#include "support/Child_Process.h"

namespace {

const QEL_Time_Value long_wait(30);

typedef const QEL_Time_Value *Wait;

// One send form of the framework, given the handle to send one byte on and
// a time-out (null: none) for the forms that take one.
struct Send_Form {
  const char *name;
  std::function<ssize_t(int handle, Wait timeout)> send;
  // Whether it also writes to a handle that is no socket.
  bool any_handle;
};

// Not const, because iov_base in an iovec is a plain void pointer.
char byte[1] = {'x'};

iovec one_byte() {
  return {byte, sizeof byte};
}

QEL_SOCK_Stream stream_on(int handle) {
  return QEL_SOCK_Stream(handle);
}

// Every send the framework offers on a socket or a stream.
const Send_Form send_forms[] = {
    {"QEL::send flags",
     [](int h, Wait t) { return QEL::send(h, byte, 1, 0, t); }, false},
    {"QEL::send", [](int h, Wait t) { return QEL::send(h, byte, 1, t); }, true},
    {"QEL::sendmsg",
     [](int h, Wait t) {
       iovec v = one_byte();
       // Zeroed so that no address or control data goes along with the byte.
       msghdr m{};
       m.msg_iov = &v;
       m.msg_iovlen = 1;
       return QEL::sendmsg(h, &m, 0, t);
     },
     false},
    {"QEL::sendto",
     [](int h, Wait t) { return QEL::sendto(h, byte, 1, 0, nullptr, 0, t); },
     false},
    {"QEL::sendv",
     [](int h, Wait t) {
       iovec v = one_byte();
       return QEL::sendv(h, &v, 1, t);
     },
     true},
    {"QEL::send pairs",
     [](int h, Wait) { return QEL::send(h, 2, byte, sizeof byte); }, true},
    {"QEL::send_n flags",
     [](int h, Wait t) { return QEL::send_n(h, byte, 1, 0, t); }, false},
    {"QEL::send_n", [](int h, Wait t) { return QEL::send_n(h, byte, 1, t); },
     true},
    {"QEL::sendv_n",
     [](int h, Wait t) {
       iovec v = one_byte();
       return QEL::sendv_n(h, &v, 1, t);
     },
     true},
    {"QEL::send_n chain",
     [](int h, Wait t) {
       QEL_Message_Block block(byte, sizeof byte);
       // Moving the write pointer past the byte makes it count as content; the block would
       // otherwise have a length of 0 and nothing to send.
       block.wr_ptr(sizeof byte);
       return QEL::send_n(h, &block, t);
     },
     true},
    {"QEL_SOCK_IO::send flags",
     [](int h, Wait t) { return stream_on(h).send(byte, 1, 0, t); }, false},
    {"QEL_SOCK_IO::send",
     [](int h, Wait t) { return stream_on(h).send(byte, 1, t); }, false},
    {"QEL_SOCK_IO::sendv",
     [](int h, Wait t) {
       iovec v = one_byte();
       return stream_on(h).sendv(&v, 1, t);
     },
     false},
    {"QEL_SOCK_IO::send pairs",
     [](int h, Wait) { return stream_on(h).send(2, byte, sizeof byte); },
     false},
    {"QEL_SOCK_Stream::send_n flags",
     [](int h, Wait t) { return stream_on(h).send_n(byte, 1, 0, t); }, false},
    {"QEL_SOCK_Stream::send_n",
     [](int h, Wait t) { return stream_on(h).send_n(byte, 1, t); }, false},
    {"QEL_SOCK_Stream::sendv_n",
     [](int h, Wait t) {
       iovec v = one_byte();
       return stream_on(h).sendv_n(&v, 1, t);
     },
     false},
    {"QEL_Pipe::send",
     [](int h, Wait) { return QEL_Pipe(-1, h).send(2, byte, sizeof byte); },
     true},
};

// Each form untimed and timed.
const Wait waits[] = {nullptr, &long_wait};

// A send to a peer that closed its end fails with EPIPE; the process, with
// SIGPIPE at its default (ending) disposition, lives on.
TEST(Send_No_Signal, PeerThatClosedGivesEpipeInsteadOfEndingTheProcess) {
  for (const Send_Form &form : send_forms)
    for (Wait wait : waits) {
      SCOPED_TRACE(std::string(form.name) + (wait != nullptr ? " timed" : ""));
      qel_test::Channel error;
      // Each combination gets its own child, so a SIGPIPE would end that child and show up in its
      // exit status while the test run goes on.
      const pid_t pid = qel_test::spawn([&] {
        ::signal(SIGPIPE, SIG_DFL);
        int pair[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0)
          return 2;
        ::close(pair[1]);
        errno = 0;
        const ssize_t result = form.send(pair[0], wait);
        // A send that wrongly succeeds is reported as 0, which cannot match EPIPE.
        error.put(result == -1 ? errno : 0);
        return 0;
      });
      ASSERT_NE(-1, pid);
      error.close_write();
      EXPECT_EQ(EPIPE, error.get());
      EXPECT_EQ(0, qel_test::wait_child(pid)) << "128 + 13: ended by SIGPIPE";
    }
}

// The forms without flags still write to a handle that is no socket.
TEST(Send_No_Signal, FormsWithoutFlagsStillWriteToAPipe) {
  for (const Send_Form &form : send_forms)
    for (Wait wait : waits) {
      // The table's flag decides, not the form's name: the QEL_SOCK_IO and QEL_SOCK_Stream forms
      // without flags are skipped too.
      if (!form.any_handle)
        continue;
      SCOPED_TRACE(std::string(form.name) + (wait != nullptr ? " timed" : ""));
      int p[2];
      ASSERT_EQ(0, ::pipe(p));
      // The read end is still open and the new pipe is empty, so one byte fits without waiting.
      EXPECT_EQ(1, form.send(p[1], wait));
      char got = 0;
      EXPECT_EQ(1, ::read(p[0], &got, 1));
      EXPECT_EQ('x', got);
      ::close(p[0]);
      ::close(p[1]);
    }
}

TEST(Send_No_Signal, VectorCountsOutsideWhatOneCallTakesFailWithEinval) {
  iovec v = one_byte();
  int p[2];
  ASSERT_EQ(0, ::pipe(p));
  // These lie just outside the range 0 to IOV_MAX. Only one iovec exists behind &v, so the larger
  // count has to be refused before the entries are read.
  for (int count : {-1, IOV_MAX + 1}) {
    errno = 0;
    EXPECT_EQ(-1, qel_sendv_no_signal(p[1], &v, count));
    EXPECT_EQ(EINVAL, errno);
  }
  ::close(p[0]);
  ::close(p[1]);
}

} // namespace
