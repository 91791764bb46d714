/*
 * Drives message pipes without a connected peer, then the connector and acceptor that would join
 * two of them. Looped_Pipe pushes a module whose writer turns each message around, so what is sent
 * goes down the stream, comes back up and waits at the head for recv. Open_Pipe lacks that module
 * and shows what happens when messages reach the tail instead. Counting allocators reveal whether
 * message buffers are given back, and a deadline in the past makes a receive on an empty pipe fail
 * with EAGAIN rather than block.
 */
#include "qel/UPIPE_Stream.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "qel/IO_Cntl_Msg.h"
#include "qel/Message_Block.h"
#include "qel/Stream_Modules.h"
#include "qel/Time_Value.h"
#include "qel/UPIPE_Acceptor.h"
#include "qel/UPIPE_Connector.h"
#include "support/Counting_Allocator.h"
#include "support/Log_Capture.h"
#include "support/Temp_Dir.h"

namespace {

typedef QEL_Module<QEL_MT_SYNCH> Module;

// The writer of the bottom module: every message turns back up, as a
// linked peer's stream would deliver it.
class Turn_Task : public QEL_Thru_Task<QEL_MT_SYNCH> {
public:
  // sibling() is the other task of the same module, so the message changes from the downward to
  // the upward side. The result of that put is returned, which lets a failure further up reach the
  // sender.
  int put(QEL_Message_Block *mb, QEL_Time_Value *timeout) override {
    return sibling()->put(mb, timeout);
  }
};

// A message pipe that receives what it sends.
class Looped_Pipe : public QEL_UPIPE_Stream {
public:
  // A constructor cannot return the result of push, so it is kept in a member that the tests check
  // before they rely on the loop.
  Looped_Pipe() { pushed = stream().push(new Module("turn", new Turn_Task)); }
  using QEL_UPIPE_Stream::stream;
  int pushed;
};

// A plain pipe with a view of its stream.
class Open_Pipe : public QEL_UPIPE_Stream {
public:
  using QEL_UPIPE_Stream::stream;
};

// A deadline long past: a wait that polls.
QEL_Time_Value past() {
  return QEL_Time_Value(QEL_Time_Value::zero);
}

// One message of blocks holding `parts`, their buffers from `allocator`.
QEL_Message_Block *message(const std::vector<std::string> &parts,
                           QEL_Allocator *allocator) {
  QEL_Message_Block *chain = nullptr;
  // Built from the last part to the first, because each new block takes the chain made so far as
  // its continuation. For {"012", "3456789"} the block "3456789" is made first and "012" is put in
  // front of it. No parts at all give a null chain.
  for (auto part = parts.rbegin(); part != parts.rend(); ++part) {
    chain = new QEL_Message_Block(part->size(), QEL_Message_Block::MSG_DATA,
                                  chain, nullptr, allocator);
    chain->copy(part->data(), part->size());
  }
  return chain;
}

// One message and how it should come out: the contents of its blocks, the buffer size offered to
// each recv, and the byte counts those calls return. With blocks "012" and "3456789" and room 4,
// the first call takes three bytes from the first block and one from the second, the next takes
// four, and the last gets the remaining two.
struct Partial_Case {
  std::vector<std::string> parts;
  size_t room;
  std::vector<ssize_t> counts;
};

class UPIPE_Partial_Test : public ::testing::TestWithParam<Partial_Case> {};

TEST_P(UPIPE_Partial_Test, AMessageComesInPiecesOfTheRoomGiven) {
  const Partial_Case &c = GetParam();
  qel_test::Counting_Allocator allocator;
  Looped_Pipe pipe;
  ASSERT_EQ(0, pipe.pushed);
  ASSERT_EQ(0, pipe.send(message(c.parts, &allocator)));

  std::string whole, sent;
  for (const std::string &part : c.parts)
    sent += part;
  std::vector<ssize_t> counts;
  QEL_Time_Value deadline = past();
  for (;;) {
    std::vector<char> buffer(c.room);
    // Once the message is used up, the expired deadline makes this return -1, which is the only
    // way out of the loop.
    const ssize_t n = pipe.recv(buffer.data(), c.room, &deadline);
    if (n == -1)
      break;
    counts.push_back(n);
    whole.append(buffer.data(), static_cast<size_t>(n));
  }
  EXPECT_EQ(EAGAIN, errno);
  EXPECT_EQ(c.counts, counts);
  EXPECT_EQ(sent, whole);
  // The message went once its last byte was taken.
  EXPECT_EQ(0u, allocator.outstanding());
}

// The cases cover a single block, a read across a block boundary, an empty block in the middle
// that must not end the read, an exact fit that must not be followed by a count of 0, and a buffer
// larger than the message, which is not waited on to fill.
INSTANTIATE_TEST_SUITE_P(
    Cases, UPIPE_Partial_Test,
    ::testing::Values(Partial_Case{{"0123456789"}, 4, {4, 4, 2}},
                      Partial_Case{{"012", "3456789"}, 4, {4, 4, 2}},
                      Partial_Case{{"0123", "", "4567"}, 3, {3, 3, 2}},
                      Partial_Case{{"abcd"}, 4, {4}},
                      Partial_Case{{"abc"}, 10, {3}}));

TEST(UPIPE_Stream, BytesOfTwoMessagesNeverMeetInOneCall) {
  Looped_Pipe pipe;
  ASSERT_EQ(0, pipe.pushed);
  // The empty text is sent as a message of its own and counts as a success with 0 bytes; the
  // recv_n checks below depend on it being in the queue.
  for (const char *text : {"abc", "defgh", "ij", "", "kl"})
    ASSERT_EQ(static_cast<ssize_t>(std::strlen(text)),
              pipe.send(text, std::strlen(text)));

  char buffer[16];
  ASSERT_EQ(3, pipe.recv(buffer, sizeof buffer));
  EXPECT_EQ("abc", std::string(buffer, 3));
  ASSERT_EQ(5, pipe.recv(buffer, sizeof buffer));
  EXPECT_EQ("defgh", std::string(buffer, 5));
  // recv_n gathers across messages and stops at an empty one.
  ASSERT_EQ(2, pipe.recv_n(buffer, 4));
  // Four bytes were asked for, but the empty message after "ij" ends the call at two. It is used
  // up in doing so, and the next recv_n starts at "kl".
  EXPECT_EQ("ij", std::string(buffer, 2));
  ASSERT_EQ(2, pipe.recv_n(buffer, 2));
  EXPECT_EQ("kl", std::string(buffer, 2));

  ASSERT_EQ(7, pipe.send_n("mnopqrs", 7));
  // Takes "mnop" and leaves the message partly read, with "qrs" still to come.
  ASSERT_EQ(4, pipe.recv(buffer, 4));
  // A whole-message receive gives the rest of the one begun first.
  QEL_Message_Block *rest = nullptr;
  ASSERT_EQ(0, pipe.recv(rest));
  EXPECT_EQ("qrs", std::string(rest->rd_ptr(), rest->length()));
  // A message received whole belongs to the caller, who has to release it.
  rest->release();
}

TEST(UPIPE_Stream, AReceiverWaitsForMessagesSentFromAnotherThread) {
  Looped_Pipe pipe;
  ASSERT_EQ(0, pipe.pushed);
  std::string sent;
  // Lengths run through 1 to 13 and letters through 'a' to 'z', so a lost, repeated or reordered
  // message would change the text.
  for (int i = 0; i < 500; ++i)
    sent += std::string(static_cast<size_t>(i % 13 + 1), char('a' + i % 26));

  std::string received(sent.size(), '\0');
  // Neither a byte count nor the error value -1, so a result that was never stored would be
  // noticed.
  ssize_t got = -2;
  // Started before the first send and given no deadline, so it may find the pipe empty and has to
  // sleep until messages arrive.
  std::thread receiver(
      [&] { got = pipe.recv_n(&received[0], received.size()); });
  size_t offset = 0;
  for (int i = 0; i < 500; ++i) {
    const size_t n = static_cast<size_t>(i % 13 + 1);
    ASSERT_EQ(static_cast<ssize_t>(n), pipe.send(sent.data() + offset, n));
    offset += n;
  }
  // got and received belong to the receiver thread until this join; reading them earlier would be
  // a data race.
  receiver.join();
  EXPECT_EQ(static_cast<ssize_t>(sent.size()), got);
  EXPECT_EQ(sent, received);
}

TEST(UPIPE_Stream, WholeMessagesAndRefusedOnes) {
  Looped_Pipe pipe;
  ASSERT_EQ(0, pipe.pushed);
  QEL_Message_Block *mb = new QEL_Message_Block(8);
  ASSERT_EQ(0, pipe.send(mb));
  QEL_Message_Block *back = nullptr;
  ASSERT_EQ(0, pipe.recv(back));
  // The same block comes back: a whole message passes through by pointer, without a copy.
  EXPECT_EQ(mb, back);

  // A message the stream cannot take stays the caller's (ASan sees a
  // double release).
  pipe.stream().head()->reader()->msg_queue()->deactivate();
  errno = 0;
  // The message still travels down and is turned around; the deactivated queue at the head refuses
  // it, and the error comes back through the chain of put calls.
  EXPECT_EQ(-1, pipe.send(back));
  EXPECT_EQ(ESHUTDOWN, errno);
  back->release();
  // Here the pipe makes the message itself, so the caller has nothing to release after the
  // failure.
  EXPECT_EQ(-1, pipe.send("xy", 2));
  EXPECT_EQ(ESHUTDOWN, errno);
}

TEST(UPIPE_Stream, EmptyPipeTimesOutAndBadCallsAreRefused) {
  Looped_Pipe pipe;
  QEL_Time_Value deadline = past();
  char buffer[4];
  errno = 0;
  EXPECT_EQ(-1, pipe.recv(buffer, sizeof buffer, &deadline));
  EXPECT_EQ(EAGAIN, errno);
  QEL_Message_Block *mb = nullptr;
  errno = 0;
  EXPECT_EQ(-1, pipe.recv(mb, &deadline));
  EXPECT_EQ(EAGAIN, errno);
  errno = 0;
  EXPECT_EQ(-1, pipe.recv_n(buffer, sizeof buffer, &deadline));
  EXPECT_EQ(EAGAIN, errno);

  errno = 0;
  EXPECT_EQ(-1, pipe.send(nullptr, 3));
  EXPECT_EQ(EINVAL, errno);
  errno = 0;
  EXPECT_EQ(-1, pipe.recv(nullptr, 3));
  EXPECT_EQ(EINVAL, errno);

  qel_test::Counting_Allocator allocator;
  // From here on the first allocation asked of this allocator fails.
  allocator.fail_after(0);
  qel_test::Quiet_Log log;
  {
    // Makes the failing allocator the default just for this block. The pipe was built before it,
    // so only the messages made by the calls below are affected.
    qel_test::Default_Allocator_Scope scope(&allocator);
    errno = 0;
    EXPECT_EQ(-1, pipe.send("abc", 3));
    EXPECT_EQ(ENOMEM, errno);
    errno = 0;
    EXPECT_EQ(-1, pipe.send_n("abc", 3));
    EXPECT_EQ(ENOMEM, errno);
    uint32_t mark = 64;
    errno = 0;
    EXPECT_EQ(-1, pipe.control(QEL_IO_Cntl_Msg::SET_HIGH_WATER_MARK, &mark));
    EXPECT_EQ(ENOMEM, errno);
  }
  // None of the refused sends left anything in the queue.
  EXPECT_EQ(-1, pipe.recv(buffer, sizeof buffer, &deadline));
}

TEST(UPIPE_Stream, WithoutAPeerDataEndsAtTheTailAndControlIsAnswered) {
  Open_Pipe pipe;
  EXPECT_EQ(-1, pipe.get_handle());
  // The full count is returned although nobody will receive the data.
  EXPECT_EQ(5, pipe.send("hello", 5));
  uint32_t mark = 4096;
  EXPECT_EQ(0, pipe.control(QEL_IO_Cntl_Msg::SET_HIGH_WATER_MARK, &mark));
  // The request passed the whole stream: the mark was changed in the queue at the head as well as
  // in the one at the tail.
  EXPECT_EQ(4096u,
            pipe.stream().head()->reader()->msg_queue()->high_water_mark());
  EXPECT_EQ(4096u,
            pipe.stream().tail()->writer()->msg_queue()->high_water_mark());
  // Neither the data nor the reply is left for a receiver.
  QEL_Time_Value deadline = past();
  char buffer[8];
  EXPECT_EQ(-1, pipe.recv(buffer, sizeof buffer, &deadline));
  EXPECT_EQ(EAGAIN, errno);

  QEL_SPIPE_Addr remote;
  ASSERT_EQ(0, pipe.get_remote_addr(remote));
  // Asking for the peer's address succeeds without a peer and gives an empty path.
  EXPECT_STREQ("", remote.get_path_name());
}

TEST(UPIPE_Stream, CloseKeepsThePipeAndItsEndReleasesAHeldMessage) {
  qel_test::Counting_Allocator allocator;
  {
    Looped_Pipe pipe;
    ASSERT_EQ(0, pipe.pushed);
    // Nothing holds a reference: closing leaves the pipe working.
    EXPECT_EQ(0, pipe.close());
    EXPECT_EQ(0, pipe.close());
    ASSERT_EQ(0, pipe.send(message({"0123456789"}, &allocator)));
    char buffer[4];
    // Six of the ten bytes stay behind, so the pipe itself has to hold on to the message between
    // calls.
    ASSERT_EQ(4, pipe.recv(buffer, sizeof buffer));
    EXPECT_EQ(1u, allocator.outstanding());
  }
  // Checked after the inner block, because it is the pipe's destructor that gives the held message
  // back.
  EXPECT_EQ(0u, allocator.outstanding());
}

// The lowest descriptor number that is free: where the next open lands.
int lowest_free_handle() {
  // POSIX hands out the lowest unused descriptor, so equal results before and after an operation
  // show that it left no descriptor open at or below that number.
  const int handle = ::open("/dev/null", O_RDONLY);
  ::close(handle);
  return handle;
}

class UPIPE_Rendezvous_Test : public ::testing::Test {
protected:
  // The connector needs a real FIFO to open, otherwise it would fail before reaching the refusal
  // under test.
  void SetUp() override { ASSERT_EQ(0, ::mkfifo(path.c_str(), 0600)); }
  // Must stay declared before path, whose initializer calls dir.file(); members are constructed in
  // the order of declaration.
  qel_test::TempDir dir;
  const std::string path = dir.file("rendezvous");
  QEL_UPIPE_Connector connector;
  Looped_Pipe pipe;
};

TEST_F(UPIPE_Rendezvous_Test, ConnectOpensTheRendezvousThenRefuses) {
  const int free_before = lowest_free_handle();
  errno = 0;
  EXPECT_EQ(-1, connector.connect(pipe, QEL_SPIPE_Addr(path.c_str())));
  EXPECT_EQ(EOPNOTSUPP, errno);
  // The handle opened on the way is not left behind.
  EXPECT_EQ(free_before, lowest_free_handle());
  EXPECT_EQ(-1, pipe.get_handle());

  // Failures of the open itself come through.
  errno = 0;
  EXPECT_EQ(
      -1, connector.connect(pipe, QEL_SPIPE_Addr(dir.file("missing").c_str())));
  EXPECT_EQ(ENOENT, errno);
  QEL_Time_Value zero(QEL_Time_Value::zero);
  errno = 0;
  // Opening a FIFO for writing only, without waiting, fails with ENXIO while no reader has it
  // open.
  EXPECT_EQ(-1, connector.connect(pipe, QEL_SPIPE_Addr(path.c_str()), &zero,
                                  QEL_Addr::sap_any, 0, O_WRONLY));
  EXPECT_EQ(ENXIO, errno);

  // The pipe is as it was.
  ASSERT_EQ(2, pipe.send("ok", 2));
  char buffer[2];
  EXPECT_EQ(2, pipe.recv(buffer, sizeof buffer));
}

TEST_F(UPIPE_Rendezvous_Test, AcceptingIsNotAvailable) {
  const QEL_SPIPE_Addr addr(path.c_str());
  qel_test::Quiet_Log log;
  QEL_UPIPE_Acceptor acceptor(addr);
  // The constructor has no return value, so its failure shows in the log and in the handle of -1.
  // The address is recorded all the same.
  EXPECT_NE(std::string::npos, log.text().find("QEL_UPIPE_Acceptor"));
  EXPECT_EQ(-1, acceptor.get_handle());
  QEL_SPIPE_Addr local;
  ASSERT_EQ(0, acceptor.get_local_addr(local));
  EXPECT_EQ(path, local.get_path_name());

  errno = 0;
  EXPECT_EQ(-1, acceptor.open(addr));
  EXPECT_EQ(EOPNOTSUPP, errno);
  QEL_SPIPE_Addr remote;
  errno = 0;
  EXPECT_EQ(-1, acceptor.accept(pipe, &remote));
  EXPECT_EQ(EOPNOTSUPP, errno);
  EXPECT_EQ(0, acceptor.close());
  // Closing the acceptor leaves the FIFO in the file system.
  EXPECT_TRUE(qel_test::exists(path));
}

} // namespace
