// Datagram reads and writes on a connected loopback UDP pair: payloads,
// how much a read asks for, the sender address a read cannot know, the
// refusals, and a send with no peer.

#include <arpa/inet.h>
#include <cerrno>
#include <cstdint>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "qel/Asynch_IO.h"
#include "qel/INET_Addr.h"
#include "qel/Message_Block.h"
#include "qel/POSIX_AIOCB_Proactor.h"
#include "qel/POSIX_Asynch_Dgram.h"
#include "qel/Proactor.h"
#include "qel/UNIX_Addr.h"
#include "support/Completion_Log.h"
#include "support/Log_Capture.h"
#include "support/Proactor_Harness.h"
#include "support/Thread_AIO.h"
#include "support/Udp_Pair.h"

namespace {

// Copy of what one completion reported, taken inside the handler call so a test can check it
// later. For a write, remote_inet and remote_other stay at -2, which cannot be mistaken for the 0
// or -1 that remote_address gives.
struct Dgram_Completion {
  bool read = false;
  size_t bytes_transferred = 0;
  size_t bytes_requested = 0;
  int success = -1;
  unsigned long error = 0;
  int flags = 0;
  int handle = -1;
  const void *act = nullptr;
  QEL_Message_Block *block = nullptr;
  int remote_inet = -2;  // remote_address into an IPv4 address
  int remote_other = -2; // remote_address into an address of another family
  QEL_INET_Addr remote;
};

class Dgram_Recorder : public QEL_Handler,
                       public qel_test::Completion_Log<Dgram_Completion> {
public:
  void handle_read_dgram(const QEL_Asynch_Read_Dgram::Result &r) override {
    Dgram_Completion c = common(r);
    c.read = true;
    c.bytes_requested = r.bytes_to_read();
    c.flags = r.flags();
    c.handle = r.handle();
    c.block = r.message_block();
    // Preset to a recognisable address: the test expects the default address afterwards, so a call
    // that left its argument untouched would show up as port 4711.
    c.remote.set(static_cast<unsigned short>(4711), "127.0.0.1");
    c.remote_inet = r.remote_address(c.remote);
    QEL_UNIX_Addr other;
    c.remote_other = r.remote_address(other);
    push(c);
  }
  void handle_write_dgram(const QEL_Asynch_Write_Dgram::Result &r) override {
    Dgram_Completion c = common(r);
    c.bytes_requested = r.bytes_to_write();
    c.flags = r.flags();
    c.handle = r.handle();
    c.block = r.message_block();
    push(c);
  }

private:
  // Takes the base result, so both overrides share it; each of them adds the handle, flags, block
  // and byte count from its own result type.
  static Dgram_Completion common(const QEL_Asynch_Result &r) {
    Dgram_Completion c;
    c.bytes_transferred = r.bytes_transferred();
    c.success = r.success();
    c.error = r.error();
    c.act = r.act();
    return c;
  }
};

class Dgram_Test : public ::testing::Test {
protected:
  // Runs the event loop until at least n completions are recorded. n is a running total for the
  // test, so a second wait asks for 2, not for 1 more.
  bool completions(size_t n) {
    return qel_test::run_until(*impl, [&] { return handler.count() >= n; });
  }

  // Must be declared before proactor, whose initialiser uses it. The fixture never deletes it
  // itself.
  QEL_POSIX_AIOCB_Proactor *impl =
      new QEL_POSIX_AIOCB_Proactor(16, qel_test::aio_calls());
  QEL_Proactor proactor{impl, true};
  Dgram_Recorder handler;
  qel_test::Udp_Pair pair;
};

TEST_F(Dgram_Test, send_and_recv_carry_the_payload) {
  QEL_Asynch_Write_Dgram send;
  QEL_Asynch_Read_Dgram recv;
  ASSERT_EQ(0, send.open(handler, pair.fd[0], nullptr, &proactor));
  ASSERT_EQ(0, recv.open(handler, pair.fd[1], nullptr, &proactor));
  QEL_Message_Block out(64), in(1024 + 10);
  out.copy("datagram", 8);
  // The block has 1034 bytes, so the read must ask for 1034 - 10 = 1024 and place its data at
  // offset 10.
  in.wr_ptr(10); // 1024 bytes free
  // 99 is a marker: byte counts arrive in the completion, and the start calls leave these
  // variables alone.
  size_t sent = 99, received = 99;
  // The pair is connected, so the payload reaches fd[1] whatever address is passed here.
  const QEL_INET_Addr ignored(static_cast<unsigned short>(9), "127.0.0.1");
  const int send_act = 1, recv_act = 2;
  ASSERT_EQ(0, send.send(&out, sent, 5, ignored, &send_act));
  // Waiting for the send before starting the read fixes the order: seen[0] is the write and
  // seen[1] the read.
  ASSERT_TRUE(completions(1));
  ASSERT_EQ(0, recv.recv(&in, received, 6, AF_INET, &recv_act));
  ASSERT_TRUE(completions(2));
  EXPECT_EQ(99u, sent); // never written
  EXPECT_EQ(99u, received);

  const std::vector<Dgram_Completion> seen = handler.seen();
  const Dgram_Completion &w = seen[0], &r = seen[1];
  EXPECT_FALSE(w.read);
  EXPECT_EQ(1, w.success);
  EXPECT_EQ(8u, w.bytes_transferred);
  EXPECT_EQ(8u, w.bytes_requested);
  EXPECT_EQ(5, w.flags);
  EXPECT_EQ(pair.fd[0], w.handle);
  EXPECT_EQ(&send_act, w.act);
  EXPECT_EQ(&out, w.block);
  EXPECT_EQ(0u, out.length());

  EXPECT_TRUE(r.read);
  EXPECT_EQ(1, r.success);
  EXPECT_EQ(8u, r.bytes_transferred);
  EXPECT_EQ(1024u, r.bytes_requested);
  EXPECT_EQ(6, r.flags);
  EXPECT_EQ(pair.fd[1], r.handle);
  EXPECT_EQ(&recv_act, r.act);
  EXPECT_EQ(&in, r.block);
  // The length is now 10 + 8 = 18; the payload follows the 10 bytes skipped at the start.
  EXPECT_EQ("datagram", std::string(in.rd_ptr() + 10, in.length() - 10));
  // The sender is not known: the default address, and -1 for another
  // family.
  EXPECT_EQ(0, r.remote_inet);
  EXPECT_TRUE(r.remote == QEL_INET_Addr());
  EXPECT_EQ(-1, r.remote_other);
}

TEST_F(Dgram_Test, recv_into_a_full_block_asks_for_nothing) {
  QEL_Asynch_Read_Dgram recv;
  ASSERT_EQ(0, recv.open(handler, pair.fd[1], nullptr, &proactor));
  // Data is already waiting, so a count of 0 comes from the missing room in the block and not from
  // a silent peer.
  ASSERT_EQ(4, ::send(pair.fd[0], "lost", 4, 0));
  QEL_Message_Block full(4);
  full.wr_ptr(4);
  size_t received = 0;
  // Accepted and completed with 0 bytes, unlike a stream read into a full block, which is refused
  // at the start.
  ASSERT_EQ(0, recv.recv(&full, received, 0));
  ASSERT_TRUE(completions(1));
  EXPECT_EQ(0u, handler.seen()[0].bytes_requested);
  EXPECT_EQ(0u, handler.seen()[0].bytes_transferred);
  EXPECT_EQ(4u, full.length());
}

// Two ways to fail: an empty block is refused by the call itself with -1, while a send that the
// system rejects starts with 0 and brings its error to the handler.
TEST_F(Dgram_Test, refusals_and_system_errors) {
  QEL_Asynch_Write_Dgram send;
  ASSERT_EQ(0, send.open(handler, pair.fd[0], nullptr, &proactor));
  QEL_Message_Block empty(8);
  size_t sent = 0;
  const QEL_INET_Addr to;
  {
    qel_test::Quiet_Log log;
    // Cleared first, because the check below is that the refusal leaves errno at 0.
    errno = 0;
    EXPECT_EQ(-1, send.send(&empty, sent, 0, to));
    EXPECT_EQ(0, errno);
    EXPECT_EQ("QEL_POSIX_Asynch_Write_Stream::write:Attempt to write 0 bytes\n",
              log.text());
  }

  const int unconnected = qel_test::udp_socket();
  ASSERT_NE(-1, unconnected);
  QEL_Asynch_Write_Dgram lost;
  // The socket has no peer and the address given to send does not supply one, hence EDESTADDRREQ.
  ASSERT_EQ(0, lost.open(handler, unconnected, nullptr, &proactor));
  QEL_Message_Block out(8);
  out.copy("x", 1);
  ASSERT_EQ(0, lost.send(&out, sent, 0, to));
  ASSERT_TRUE(completions(1));
  EXPECT_EQ(0, handler.seen()[0].success);
  EXPECT_EQ(static_cast<unsigned long>(EDESTADDRREQ), handler.seen()[0].error);
  // A failed write leaves the read pointer where it was, so the byte is still there to send again.
  EXPECT_EQ(1u, out.length());
  ::close(unconnected);
}

TEST(POSIX_Asynch_Read_Dgram_Result, completion_moves_the_write_pointer) {
  Dgram_Recorder handler;
  QEL_Message_Block block(1024);
  // Built and completed by hand, without a proactor. The request takes its address and its size of
  // 1024 from the block as it stands now.
  auto *result = new QEL_POSIX_Asynch_Read_Dgram_Result(
      handler.proxy(), 5, &block, block.space(), 0, AF_INET, nullptr, -1, 0, 0);
  // The address object is an allocation of its own, so it is checked before saddr is used.
  ASSERT_TRUE(result->remote_address_ready());
  EXPECT_EQ(static_cast<void *>(block.wr_ptr()),
            const_cast<void *>(result->aio_buf));
  // 100 bytes, success, no completion key, error 0. This moves the write pointer and calls the
  // handler but does not free the result, so the test deletes it.
  result->complete(100, 1, nullptr, 0);
  EXPECT_NE(nullptr, result->saddr());
  delete result;
  EXPECT_EQ(100u, block.length());
  ASSERT_EQ(1u, handler.count());
  EXPECT_EQ(1024u, handler.seen()[0].bytes_requested);
}

} // namespace
