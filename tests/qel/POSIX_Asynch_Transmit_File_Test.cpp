// File transmission over a loopback TCP connection: what the peer receives
// for header, file range and trailer, what the single completion reports,
// the refusals, short socket writes, and a peer that goes away.

#include <aio.h>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "qel/Asynch_IO.h"
#include "qel/Message_Block.h"
#include "qel/POSIX_AIOCB_Proactor.h"
#include "qel/Proactor.h"
#include "support/Completion_Log.h"
#include "support/Log_Capture.h"
#include "support/Loopback_Listener.h"
#include "support/Proactor_Harness.h"
#include "support/Temp_Dir.h"
#include "support/Thread_AIO.h"

namespace {

using Header_And_Trailer = QEL_Asynch_Transmit_File::Header_And_Trailer;

// Copy of one transmission's result, taken during the handler call. success starts at -1 so that
// it differs from both real outcomes, 0 and 1.
struct Transmitted {
  size_t bytes_transferred = 0;
  size_t bytes_to_write = 0;
  size_t bytes_per_send = 0;
  int success = -1;
  unsigned long error = 0;
  const void *act = nullptr;
  uint64_t offset = 0;
  int socket = -1;
  int file = -1;
  Header_And_Trailer *header_and_trailer = nullptr;
};

class Transmit_Recorder : public QEL_Handler,
                          public qel_test::Completion_Log<Transmitted> {
public:
  void
  handle_transmit_file(const QEL_Asynch_Transmit_File::Result &r) override {
    Transmitted t;
    t.bytes_transferred = r.bytes_transferred();
    t.bytes_to_write = r.bytes_to_write();
    t.bytes_per_send = r.bytes_per_send();
    t.success = r.success();
    t.error = r.error();
    t.act = r.act();
    t.offset = r.offset();
    t.socket = r.socket();
    t.file = r.file();
    t.header_and_trailer = r.header_and_trailer();
    push(t);
  }
};

// A client socket connected to a loopback listener, and the listener's
// accepted end.
struct Connection {
  // Connecting before accepting works in a single thread, because the kernel completes the
  // connection while it waits in the listener's queue. Failures are added with ADD_FAILURE, as
  // gtest's ASSERT macros cannot be used in a constructor.
  Connection() {
    client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(listener.port()));
    if (client == -1 ||
        ::connect(client, reinterpret_cast<sockaddr *>(&address),
                  sizeof address) != 0 ||
        !listener.accept())
      ADD_FAILURE() << "no loopback connection";
  }
  // Closes the client end alone; the accepted end is the listener's.
  ~Connection() {
    if (client != -1)
      ::close(client);
  }
  std::string received(size_t n) {
    const std::vector<unsigned char> bytes = listener.read(n);
    return std::string(bytes.begin(), bytes.end());
  }

  qel_test::Loopback_Listener listener;
  int client = -1;
};

class Transmit_File_Test : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_EQ(0, transmit.open(handler, connection.client, nullptr, &proactor));
  }
  // Every call truncates and rewrites the same path, so an earlier descriptor sees the new
  // contents too; call it again only when the earlier transfer is done. The descriptor is left
  // positioned at the end, which does not matter because transmission starts from the offset it is
  // given.
  int file_with(const std::string &contents) {
    const std::string path = dir.file("data");
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    EXPECT_NE(-1, fd);
    EXPECT_EQ(static_cast<ssize_t>(contents.size()),
              ::write(fd, contents.data(), contents.size()));
    files.push_back(fd);
    return fd;
  }
  // Enough for tests that start a single transmission; a test with several needs its own recorder
  // or a higher count.
  bool completed() {
    return qel_test::run_until(*impl, [&] { return handler.count() >= 1; });
  }
  void TearDown() override {
    // Closed after the test body, not after the start call: the file is still being read from the
    // event loop once transmit_file has returned.
    for (int fd : files)
      ::close(fd);
  }

  // Declared ahead of proactor, which is built from it.
  QEL_POSIX_AIOCB_Proactor *impl =
      new QEL_POSIX_AIOCB_Proactor(16, qel_test::aio_calls());
  QEL_Proactor proactor{impl, true};
  Transmit_Recorder handler;
  Connection connection;
  QEL_Asynch_Transmit_File transmit;
  qel_test::TempDir dir;
  std::vector<int> files;
};

struct Block_Text {
  // After the copy the block's length is the size of the text, without a terminating zero.
  explicit Block_Text(const std::string &text) : block(text.size() + 1) {
    block.copy(text.data(), text.size());
  }
  QEL_Message_Block block;
};

TEST_F(Transmit_File_Test, sends_header_file_range_and_trailer) {
  // The peer gets header, file from offset to end, and trailer. bytes_transferred counts all
  // three, while the reported bytes_to_write concerns the file alone: with 0 given, it is the size
  // minus the offset.
  const struct {
    const char *name;
    uint64_t offset;
    // Does not shorten the transfer. With offset 0 and 5 given, all 10 file bytes are sent and 5
    // is reported; with offset 3 and 100 given, the value is replaced by 10 - 3 = 7.
    size_t bytes_to_write;
    // Largest piece of the file sent at once: 4 splits the 10 bytes into 4, 4 and 2; 0 sends them
    // in one piece.
    size_t bytes_per_send;
    bool header, trailer;
    // 0 leaves the trailer out even when a block is given. An empty header is treated differently:
    // it makes the start fail, as the refusals test shows.
    size_t trailer_bytes;
    const char *peer_reads;
    size_t reported_bytes_to_write;
  } cases[] = {
      {"chunks of 4", 0, 0, 4, true, true, 4, "HEAD0123456789TAIL", 10},
      {"one chunk", 0, 0, 0, true, true, 4, "HEAD0123456789TAIL", 10},
      {"offset at the end", 10, 0, 4, true, true, 4, "HEADTAIL", 0},
      {"offset overrides bytes to write", 3, 100, 2, true, true, 4,
       "HEAD3456789TAIL", 7},
      {"bytes to write only reported", 0, 5, 0, true, true, 4,
       "HEAD0123456789TAIL", 5},
      {"no header", 0, 0, 3, false, true, 4, "0123456789TAIL", 10},
      {"no trailer", 0, 0, 3, true, false, 4, "HEAD0123456789", 10},
      {"empty trailer", 0, 0, 3, true, true, 0, "HEAD0123456789", 10},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Own recorder and connection for each case, so the count starts at 0 and no bytes from an
    // earlier case are left to read.
    Transmit_Recorder recorder;
    Connection link;
    QEL_Asynch_Transmit_File op;
    ASSERT_EQ(0, op.open(recorder, link.client, nullptr, &proactor));
    const int fd = file_with("0123456789");
    Block_Text head("HEAD"), tail("TAIL");
    // Passed by address and handed back as the same pointer, so it and both blocks have to outlive
    // the transfer; the wait below ends before they go out of scope.
    Header_And_Trailer ht(c.header ? &head.block : nullptr, 4,
                          c.trailer ? &tail.block : nullptr, c.trailer_bytes);
    const int act = 7;
    ASSERT_EQ(0, op.transmit_file(fd, &ht, c.bytes_to_write, c.offset, 0,
                                  c.bytes_per_send, 0, &act));
    ASSERT_TRUE(
        qel_test::run_until(*impl, [&] { return recorder.count() >= 1; }));
    const std::string expected = c.peer_reads;
    EXPECT_EQ(expected, link.received(expected.size()));
    const Transmitted t = recorder.seen()[0];
    EXPECT_EQ(1, t.success);
    EXPECT_EQ(0u, t.error);
    EXPECT_EQ(expected.size(), t.bytes_transferred);
    EXPECT_EQ(c.reported_bytes_to_write, t.bytes_to_write);
    EXPECT_EQ(&act, t.act);
    EXPECT_EQ(c.offset, t.offset);
    EXPECT_EQ(link.client, t.socket);
    EXPECT_EQ(fd, t.file);
    EXPECT_EQ(&ht, t.header_and_trailer);
    // The separate reads and writes behind one transfer stay internal: the handler hears a single
    // completion.
    EXPECT_EQ(1u, recorder.count());
  }
}

TEST_F(Transmit_File_Test, nothing_to_send_still_completes_once_later) {
  const int fd = file_with("");
  // No file bytes, no header and no trailer. The handler is still called, so a caller can count on
  // one completion for every start that returned 0.
  ASSERT_EQ(0, transmit.transmit_file(fd));
  EXPECT_EQ(0u, handler.count()); // never inside the call
  ASSERT_TRUE(completed());
  EXPECT_EQ(1, handler.seen()[0].success);
  EXPECT_EQ(0u, handler.seen()[0].bytes_transferred);
}

TEST_F(Transmit_File_Test, refusals) {
  const int fd = file_with("0123456789");
  Block_Text head("HEAD");
  QEL_Message_Block empty(4);
  // The block is given but holds nothing, so the very first write, that of the header, is refused
  // and the start fails with it.
  Header_And_Trailer empty_header(&empty, 0, nullptr, 0);
  const struct {
    const char *name;
    int file;
    Header_And_Trailer *ht;
    // 11 is past the 10-byte file. An offset of exactly 10 is accepted and sends no file bytes.
    uint64_t offset;
    const char *log; // contained in the record
  } cases[] = {
      {"offset one beyond the end", fd, nullptr, 11,
       "Error:Asynch_Transmit_File:File size is less than offset"},
      {"no file", -1, nullptr, 0, "POSIX_Asynch_Transmit_File:filesize failed"},
      {"empty header", fd, &empty_header, 0,
       "QEL_POSIX_Asynch_Write_Stream::write:Attempt to write 0 bytes\n"
       "Asynch_Transmit_Handler:transmitting header:write_stream failed\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    qel_test::Quiet_Log log;
    EXPECT_EQ(-1, transmit.transmit_file(c.file, c.ht, 0, c.offset));
    EXPECT_NE(std::string::npos, log.text().find(c.log)) << log.text();
  }
  QEL_Time_Value round(0, 100000);
  // One more round of the event loop, to catch a completion that a refused start might deliver
  // late.
  impl->handle_events(round);
  EXPECT_EQ(0u, handler.count());
}

TEST_F(Transmit_File_Test, large_files_use_64_bit_offsets_and_32_bit_counts) {
  const int fd = file_with("");
  const off_t five_gib = off_t(5) << 30;
  // Grows the file without writing 5 GiB; the part never written reads as zeros.
  ASSERT_EQ(0, ::ftruncate(fd, five_gib));
  ASSERT_EQ(0, ::pwrite(fd, "end", 3, five_gib - 3) == 3 ? 0 : -1);
  errno = 0;
  // The number of bytes to send is what must fit in 32 bits. 5 GiB from offset 0 does not, and
  // neither does one byte less from offset 1.
  EXPECT_EQ(-1, transmit.transmit_file(fd));
  EXPECT_EQ(EFBIG, errno);
  EXPECT_EQ(-1, transmit.transmit_file(fd, nullptr, 0, 1));
  EXPECT_EQ(EFBIG, errno);

  // The offset, 5368709115, is beyond 32 bits but leaves 5 bytes to send, so this start succeeds.
  ASSERT_EQ(0, transmit.transmit_file(fd, nullptr, 0,
                                      static_cast<uint64_t>(five_gib - 5)));
  ASSERT_TRUE(completed());
  // Two unwritten zeros and then "end". The length is given explicitly because the text begins
  // with zero bytes.
  EXPECT_EQ(std::string("\0\0end", 5), connection.received(5));
  EXPECT_EQ(1, handler.seen()[0].success);
  EXPECT_EQ(5u, handler.seen()[0].bytes_transferred);
  EXPECT_EQ(5u, handler.seen()[0].bytes_to_write);
}

TEST_F(Transmit_File_Test, five_mib_in_64_kib_chunks_arrive_whole) {
  std::string contents(5 << 20, '\0');
  // A fixed seed makes the contents repeatable yet irregular, so a lost, doubled or swapped chunk
  // shows.
  uint32_t x = 12345;
  for (char &c : contents) {
    x = x * 1103515245u + 12345u;
    // The top byte is used because the low byte of such a generator repeats every 256 steps: all
    // 80 chunks of 64 KiB would then be alike, and swapping two would go unnoticed.
    c = static_cast<char>(x >> 24);
  }
  const int fd = file_with(contents);
  Block_Text head("<<"), tail(">>");
  Header_And_Trailer ht(&head.block, 2, &tail.block, 2);
  std::string got;
  // Reads while the transfer runs. 5 MiB can exceed what the socket buffers hold, and with nobody
  // reading the writes would stall.
  std::thread reader([&] { got = connection.received(contents.size() + 4); });
  ASSERT_EQ(0, transmit.transmit_file(fd, &ht, 0, 0, 0, 64 << 10));
  const bool done = completed();
  // Joined before the assertion: a failing ASSERT returns from the test, and destroying a thread
  // that is still joinable ends the process.
  reader.join();
  ASSERT_TRUE(done);
  // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of data.
  EXPECT_TRUE(got == "<<" + contents + ">>");
  EXPECT_EQ(1, handler.seen()[0].success);
  EXPECT_EQ(contents.size() + 4, handler.seen()[0].bytes_transferred);
}

TEST_F(Transmit_File_Test, peer_closing_mid_transfer_fails_with_the_error) {
  const int fd = file_with(std::string(4 << 20, 'z'));
  // The peer is gone before the start, yet the first writes may still succeed locally. At 64
  // chunks there are plenty of later writes to meet the reset.
  connection.listener.close_peer();
  ASSERT_EQ(0, transmit.transmit_file(fd, nullptr, 0, 0, 0, 64 << 10));
  ASSERT_TRUE(completed());
  const Transmitted t = handler.seen()[0];
  EXPECT_EQ(0, t.success);
  // Which of the two is reported depends on whether the reset was already noted when the write
  // ran.
  EXPECT_TRUE(t.error == EPIPE || t.error == ECONNRESET) << t.error;
  EXPECT_LT(t.bytes_transferred, size_t(4) << 20);
}

TEST_F(Transmit_File_Test, failed_file_read_reports_its_own_error) {
  // A directory opens but cannot be read: EISDIR.
  const int fd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_NE(-1, fd);
  files.push_back(fd);
  struct stat status;
  ASSERT_EQ(0, ::fstat(fd, &status));
  // With size 0 there would be nothing to read, and the transfer would succeed like that of an
  // empty file.
  if (status.st_size == 0)
    GTEST_SKIP() << "the directory reports no size";
  // The start needs just the size and returns 0; the failing read is reported through the
  // completion.
  ASSERT_EQ(0, transmit.transmit_file(fd));
  ASSERT_TRUE(completed());
  EXPECT_EQ(0, handler.seen()[0].success);
  EXPECT_EQ(static_cast<unsigned long>(EISDIR), handler.seen()[0].error);
}

TEST_F(Transmit_File_Test, file_shrinking_under_the_transfer_fails_it) {
  // The first chunk is read only once the header is sent, from the event
  // loop: truncating before running it makes that read return nothing.
  const int fd = file_with("0123456789");
  Block_Text head("HEAD");
  Header_And_Trailer ht(&head.block, 4);
  ASSERT_EQ(0, transmit.transmit_file(fd, &ht, 0, 0, 0, 4));
  ASSERT_EQ(0, ::ftruncate(fd, 0));
  ASSERT_TRUE(completed());
  EXPECT_EQ(0, handler.seen()[0].success);
  // A read that returns nothing sets no system error, so the transfer reports EIO for the missing
  // bytes. The 4 bytes counted are the header's.
  EXPECT_EQ(static_cast<unsigned long>(EIO), handler.seen()[0].error);
  EXPECT_EQ(4u, handler.seen()[0].bytes_transferred);
  EXPECT_EQ("HEAD", connection.received(4));
}

// The platform's AIO, except that a write sends at most three bytes and
// finishes before it returns: every longer write comes back short.
int short_write(aiocb *cb) {
  const size_t n = cb->aio_nbytes < 3 ? cb->aio_nbytes : 3;
  const ssize_t sent =
      ::write(cb->aio_fildes, const_cast<const void *>(cb->aio_buf), n);
  // glibc's aio_error and aio_return read these two fields, so the request looks finished as soon
  // as the proactor asks. A failed write is reported through them too, while the start itself
  // returns 0.
  cb->__error_code = sent == -1 ? errno : 0;
  cb->__return_value = sent;
  return 0;
}

TEST(Transmit_File_Short_Writes, every_rest_is_sent_from_a_duplicate) {
  QEL_SKIP_REAL_AIO_UNDER_TSAN();
  QEL_POSIX_AIO_Calls calls = QEL_POSIX_AIO_Calls::platform();
  // Replaces writes alone; file reads still go through the platform's AIO.
  calls.write = short_write;
  QEL_POSIX_AIOCB_Proactor *impl = new QEL_POSIX_AIOCB_Proactor(16, calls);
  QEL_Proactor proactor(impl, true);
  Transmit_Recorder handler;
  Connection connection;
  QEL_Asynch_Transmit_File transmit;
  ASSERT_EQ(0, transmit.open(handler, connection.client, nullptr, &proactor));
  qel_test::TempDir dir;
  const std::string path = dir.file("data");
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_EQ(10, ::write(fd, "0123456789", 10));
  // At three bytes a write, the header takes 3 + 3, the file chunks of 4, 4 and 2 take 3 + 1, 3 +
  // 1 and 2, and the trailer 3 + 3 + 1.
  Block_Text head("HEADER"), tail("TRAILER");
  Header_And_Trailer ht(&head.block, 6, &tail.block, 7);
  {
    qel_test::Quiet_Log log; // the partial-write records
    ASSERT_EQ(0, transmit.transmit_file(fd, &ht, 0, 0, 0, 4));
    ASSERT_TRUE(
        qel_test::run_until(*impl, [&] { return handler.count() >= 1; }));
    // Shows that the path for short writes really ran; the bytes received would be the same
    // without it.
    EXPECT_NE(std::string::npos,
              log.text().find("Partial write to socket: Asynch_write called "
                              "again\n"));
  }
  EXPECT_EQ("HEADER0123456789TRAILER", connection.received(23));
  EXPECT_EQ(1, handler.seen()[0].success);
  // 6 + 10 + 7: the total adds up every partial write, not just the last one of each piece.
  EXPECT_EQ(23u, handler.seen()[0].bytes_transferred);
  ::close(fd);
}

} // namespace
