/*
 * Runs FIFO readers and writers against each other on a path in a fresh temporary directory. A
 * message travels as a four-byte length in native byte order followed by its bytes. Where a test
 * must see or break that framing, it calls the raw send or recv of the base class by its qualified
 * name. The persistent argument of the reader's open decides whether the departure of the last
 * writer looks like the end of the file.
 */
#include "qel/FIFO.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "qel/FIFO_Recv.h"
#include "qel/FIFO_Recv_Msg.h"
#include "qel/FIFO_Send.h"
#include "qel/FIFO_Send_Msg.h"
#include "support/Log_Capture.h"
#include "support/Temp_Dir.h"

namespace {

bool is_fifo(const std::string &path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

// A reader on a fresh FIFO path (made by opening it) and a writer on it.
class FIFO_Test : public ::testing::Test {
protected:
  // The reader goes first: its open creates the FIFO and does not wait for a writer, and the
  // writer then finds a reader in place, so neither open blocks this single thread.
  void open_both(int persistent) {
    ASSERT_EQ(0,
              reader.open(path.c_str(), O_CREAT | O_RDONLY, 0600, persistent));
    ASSERT_EQ(0, writer.open(path.c_str()));
  }
  void TearDown() override {
    writer.close();
    reader.close();
  }
  qel_test::TempDir dir;
  const std::string path = dir.file("fifo");
  QEL_FIFO_Recv_Msg reader;
  QEL_FIFO_Send_Msg writer;
};

TEST_F(FIFO_Test, ReaderMakesTheFifoWithoutWaitingForAWriter) {
  ASSERT_EQ(0, reader.open(path.c_str(), O_CREAT | O_RDONLY, 0600, 0));
  EXPECT_TRUE(is_fifo(path));
  // A blocking open for reading would wait for a writer. O_NONBLOCK avoids that, but left on the
  // handle it would also keep later reads from waiting, so it must not be set here.
  EXPECT_EQ(0, ::fcntl(reader.get_handle(), F_GETFL) & O_NONBLOCK);
}

TEST_F(FIFO_Test, MessageOfTenBytesTakesFourteen) {
  open_both(1);
  // The return value counts the payload alone, 10, although 4 + 10 = 14 bytes enter the FIFO.
  EXPECT_EQ(10, writer.send("0123456789", 10));
  char raw[14];
  ASSERT_EQ(14, reader.QEL_FIFO_Recv::recv_n(raw, sizeof raw));
  uint32_t length;
  std::memcpy(&length, raw, sizeof length);
  EXPECT_EQ(10u, length);
  EXPECT_EQ(0, std::memcmp(raw + 4, "0123456789", 10));
}

TEST_F(FIFO_Test, MessagesComeBackWholeOneACall) {
  open_both(1);
  ASSERT_EQ(5, writer.send("hello", 5));
  ASSERT_EQ(0, writer.send("", 0));
  char text[] = "world!";
  QEL_Str_Buf out(text, 6, sizeof text);
  ASSERT_EQ(6, writer.send(out));

  char buffer[16];
  QEL_Str_Buf in(buffer, 0, sizeof buffer);
  ASSERT_EQ(5, reader.recv(in));
  EXPECT_EQ(5, in.len);
  EXPECT_EQ(0, std::memcmp(buffer, "hello", 5));
  // An empty message gives 0 with len 0. The end of the file also gives 0 but with len -1, so
  // callers must look at len to tell the two apart.
  ASSERT_EQ(0, reader.recv(in));
  EXPECT_EQ(0, in.len);
  ASSERT_EQ(6, reader.recv(buffer, sizeof buffer));
  EXPECT_EQ(0, std::memcmp(buffer, "world!", 6));
}

TEST_F(FIFO_Test, TooLongAMessageIsDroppedAndTheNextOneIsIntact) {
  open_both(1);
  // Reader and writer share one thread, so the message must fit in the pipe's buffer or send would
  // block. On Linux that buffer normally holds 64 KiB.
  const std::string big(5000, 'b');
  ASSERT_EQ(5000, writer.send(big.data(), big.size()));
  ASSERT_EQ(3, writer.send("end", 3));
  char small[8];
  QEL_Str_Buf in(small, 0, sizeof small);
  errno = 0;
  EXPECT_EQ(-1, reader.recv(in));
  EXPECT_EQ(EMSGSIZE, errno);
  // len reports the length the sender announced, 5000, not the 8 bytes there was room for. The
  // rest of the message has to be drained, or the next recv would take payload bytes for a length.
  EXPECT_EQ(5000, in.len);
  ASSERT_EQ(3, reader.recv(in));
  EXPECT_EQ(0, std::memcmp(small, "end", 3));
}

TEST_F(FIFO_Test, AMessageCutShortAndTheEndOfTheFileAreTold) {
  open_both(0);
  // A length that promises more than ever comes.
  const uint32_t promised = 100;
  ASSERT_EQ(4, writer.QEL_FIFO_Send::send(&promised, sizeof promised));
  ASSERT_EQ(3, writer.QEL_FIFO_Send::send("abc", 3));
  writer.close();
  char buffer[128];
  QEL_Str_Buf in(buffer, 0, sizeof buffer);
  errno = 0;
  // The header announced 100 bytes, but 3 came before the writer closed. The reader was opened
  // with persistent 0, so it meets the end of the file here instead of waiting for the other 97.
  EXPECT_EQ(-1, reader.recv(in));
  EXPECT_EQ(EBADMSG, errno);
  EXPECT_EQ(0, reader.recv(in));
  EXPECT_EQ(-1, in.len);
}

TEST_F(FIFO_Test, PersistentReaderWaitsWhenTheLastWriterHasGone) {
  open_both(1);
  ASSERT_EQ(1, writer.QEL_FIFO_Send::send("a", 1));
  writer.close();
  char c = 0;
  ASSERT_EQ(1, reader.QEL_FIFO_Recv::recv(&c, 1));
  // No outside writer now: the read must wait for the next one's data,
  // not report the end of the file.
  std::future<ssize_t> read = std::async(
      std::launch::async, [&] { return reader.QEL_FIFO_Recv::recv(&c, 1); });
  QEL_FIFO_Send later;
  ASSERT_EQ(0, later.open(path.c_str()));
  ASSERT_EQ(1, later.send("b", 1));
  // get() waits for the reading thread to finish, so c may be looked at only after it.
  EXPECT_EQ(1, read.get());
  EXPECT_EQ('b', c);
  later.close();
}

TEST_F(FIFO_Test, PlainReaderSeesTheEndWhenTheWriterGoes) {
  open_both(0);
  writer.close();
  char c;
  EXPECT_EQ(0, reader.QEL_FIFO_Recv::recv(&c, 1));
}

TEST_F(FIFO_Test, WriterWithoutAReaderIsRefusedWhenItMayNotWait) {
  // The FIFO is made by hand so that it exists with no reader on it; POSIX then answers a
  // non-blocking open for writing with ENXIO.
  ASSERT_EQ(0, ::mkfifo(path.c_str(), 0600));
  QEL_FIFO_Send lonely;
  errno = 0;
  EXPECT_EQ(-1, lonely.open(path.c_str(), O_WRONLY | O_NONBLOCK));
  EXPECT_EQ(ENXIO, errno);
  EXPECT_EQ(-1, lonely.get_handle());
}

TEST(FIFO_Construction, FailuresAreLoggedAndLeaveNoHandle) {
  qel_test::TempDir dir;
  const std::string nowhere = dir.file("missing/fifo");
  qel_test::Quiet_Log log;
  // A constructor has no status to return, so a failed open shows as handle -1 and a log line. The
  // parent directory does not exist, so no FIFO can be made there.
  QEL_FIFO_Recv reader(nowhere.c_str());
  EXPECT_EQ(-1, reader.get_handle());
  QEL_FIFO_Recv_Msg message_reader(nowhere.c_str());
  EXPECT_EQ(-1, message_reader.get_handle());
  EXPECT_NE(std::string::npos, log.text().find("QEL_FIFO_Recv"));
  EXPECT_NE(std::string::npos, log.text().find("QEL_FIFO_Recv_Msg"));
}

} // namespace
