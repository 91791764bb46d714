// POSIX stream and file operations and their results: how much a request
// asks for, the zero-length cases, positioned transfers (beyond 4 GiB
// too), what a completion does to the block, and the results' accessors.

#include <aio.h>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <functional>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "qel/Asynch_IO.h"
#include "qel/Message_Block.h"
#include "qel/POSIX_AIOCB_Proactor.h"
#include "qel/Proactor.h"
#include "support/Log_Capture.h"
#include "support/Proactor_Harness.h"
#include "support/Socket_Pair.h"
#include "support/Thread_AIO.h"
#include "support/Temp_Dir.h"

namespace {

using qel_test::Completion;
using qel_test::Recording_Handler;
using qel_test::Socket_Pair;

class POSIX_Asynch_IO_Test : public ::testing::Test {
protected:
  // Waits for a running total of n completions, not for n new ones.
  bool completions(size_t n) {
    return qel_test::run_until(*impl, [&] { return handler.count() >= n; });
  }

  // Declared before proactor because members initialise in declaration order and proactor is built
  // from it.
  QEL_POSIX_AIOCB_Proactor *impl =
      new QEL_POSIX_AIOCB_Proactor(16, qel_test::aio_calls());
  QEL_Proactor proactor{impl, true};
  Recording_Handler handler;
};

TEST_F(POSIX_Asynch_IO_Test, read_asks_for_no_more_than_the_free_space) {
  Socket_Pair pair;
  QEL_Asynch_Read_Stream read;
  ASSERT_EQ(0, read.open(handler, pair[0], nullptr, &proactor));
  QEL_Message_Block block(16);
  block.wr_ptr(6); // 10 bytes free
  // More data than the block can hold, so the limit seen below comes from the block and not from
  // the socket.
  pair.put(100, 'r');
  // Asks for 100 but has room for 16 - 6 = 10, so 10 is requested and 90 bytes stay in the socket.
  // The block's address doubles as the act, to be found again in the completion.
  ASSERT_EQ(0, read.read(block, 100, &block));
  ASSERT_TRUE(completions(1));
  const Completion c = handler.seen()[0];
  EXPECT_EQ(10u, c.bytes_requested);
  EXPECT_EQ(10u, c.bytes_transferred);
  EXPECT_EQ(1, c.success);
  EXPECT_EQ(0u, c.error);
  EXPECT_EQ(nullptr, c.completion_key);
  EXPECT_EQ(&block, c.act);
  EXPECT_EQ(16u, block.length());
  EXPECT_EQ(0u, block.space());
}

// Each case is refused at the start with -1. The two stream reads set ENOSPC and log nothing; the
// four others leave errno alone and log a record.
TEST_F(POSIX_Asynch_IO_Test, zero_length_requests) {
  Socket_Pair pair;
  QEL_Asynch_Read_Stream read;
  QEL_Asynch_Write_Stream write;
  QEL_Asynch_Read_File read_file;
  QEL_Asynch_Write_File write_file;
  ASSERT_EQ(0, read.open(handler, pair[0], nullptr, &proactor));
  ASSERT_EQ(0, write.open(handler, pair[0], nullptr, &proactor));
  // A socket will do for the file operations too, since their cases are refused before any
  // transfer starts.
  ASSERT_EQ(0, read_file.open(handler, pair[0], nullptr, &proactor));
  ASSERT_EQ(0, write_file.open(handler, pair[0], nullptr, &proactor));
  // full has 4 bytes of data and no space, empty the reverse. So write(full, 0) fails on its count
  // and write(empty, 4) on its missing data.
  QEL_Message_Block full(4), empty(4);
  full.wr_ptr(4);
  const struct {
    const char *name;
    std::function<int()> start;
    int error;       // errno afterwards
    const char *log; // the record written, or ""
  } cases[] = {
      {"read into a full block", [&] { return read.read(full, 4); }, ENOSPC,
       ""},
      {"read of 0 bytes", [&] { return read.read(empty, 0); }, ENOSPC, ""},
      {"write of 0 bytes", [&] { return write.write(full, 0); }, 0,
       "QEL_POSIX_Asynch_Write_Stream::write:Attempt to write 0 bytes\n"},
      {"write from an empty block", [&] { return write.write(empty, 4); }, 0,
       "QEL_POSIX_Asynch_Write_Stream::write:Attempt to write 0 bytes\n"},
      {"file read into a full block",
       [&] { return read_file.read(full, 4, 0); }, 0,
       "QEL_POSIX_Asynch_Read_File::read:Attempt to read 0 bytes or no space "
       "in the message block\n"},
      {"file write from an empty block",
       [&] { return write_file.write(empty, 4, 0); }, 0,
       "QEL_POSIX_Asynch_Write_File::write:Attempt to write 0 bytes\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    qel_test::Quiet_Log log;
    // Four cases expect errno to be 0, so a value left by the case before would spoil them.
    errno = 0;
    EXPECT_EQ(-1, c.start());
    EXPECT_EQ(c.error, errno);
    EXPECT_EQ(c.log, log.text());
  }
}

TEST_F(POSIX_Asynch_IO_Test, positioned_transfers_at_4096_and_beyond_4_gib) {
  qel_test::TempDir dir;
  const std::string path = dir.file("sparse");
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_NE(-1, fd);
  QEL_Asynch_Write_File write;
  QEL_Asynch_Read_File read;
  ASSERT_EQ(0, write.open(handler, fd, nullptr, &proactor));
  ASSERT_EQ(0, read.open(handler, fd, nullptr, &proactor));
  // The second offset is 5368709137, which does not fit in 32 bits; cut to 32 bits it would become
  // 1073741841, and the pread below would not find the text.
  const uint64_t offsets[] = {4096, (5ULL << 30) + 17};
  size_t seen = 0;
  for (uint64_t offset : offsets) {
    SCOPED_TRACE(offset);
    // The text names its own offset, so data from the other position cannot pass for it.
    const std::string text = "at " + std::to_string(offset);
    QEL_Message_Block out(64), in(64);
    out.copy(text.data(), text.size());
    ASSERT_EQ(0, write.write(out, text.size(), offset));
    // Each pass adds two completions, the write and then the read: totals 1 and 2 for the first
    // offset, 3 and 4 for the second.
    ASSERT_TRUE(completions(++seen));
    EXPECT_EQ(Completion::WRITE_FILE, handler.seen().back().kind);
    EXPECT_EQ(text.size(), handler.seen().back().bytes_transferred);
    EXPECT_EQ(offset, handler.seen().back().offset);
    EXPECT_EQ(0u, out.length());

    char direct[64] = {};
    // Read back without the library: a write and a read that were both wrong by the same amount
    // would otherwise agree with each other.
    ASSERT_EQ(static_cast<ssize_t>(text.size()),
              ::pread(fd, direct, text.size(), static_cast<off_t>(offset)));
    EXPECT_EQ(text, std::string(direct, text.size()));

    ASSERT_EQ(0, read.read(in, text.size(), offset));
    ASSERT_TRUE(completions(++seen));
    EXPECT_EQ(Completion::READ_FILE, handler.seen().back().kind);
    EXPECT_EQ(text, std::string(in.rd_ptr(), in.length()));
  }
  ::close(fd);
}

TEST_F(POSIX_Asynch_IO_Test, write_to_a_closed_peer_fails_without_a_signal) {
  Socket_Pair pair;
  // Closed before the write starts, so the write has no reader left and gives EPIPE.
  pair.close(1);
  QEL_Asynch_Write_Stream write;
  ASSERT_EQ(0, write.open(handler, pair[0], nullptr, &proactor));
  QEL_Message_Block block(8);
  block.copy("gone", 4);
  // glibc's helper threads block every signal: no SIGPIPE ends the
  // process, the write fails.
  ASSERT_EQ(0, write.write(block, 4));
  ASSERT_TRUE(completions(1));
  // The start returned 0; the failure is seen in the completion alone, and the block keeps its 4
  // bytes.
  EXPECT_EQ(0, handler.seen()[0].success);
  EXPECT_EQ(static_cast<unsigned long>(EPIPE), handler.seen()[0].error);
  EXPECT_EQ(4u, block.length());
}

// A write result completed by hand with fewer bytes than it asked for.
TEST(POSIX_Asynch_Result, short_write_consumes_only_the_bytes_sent) {
  Recording_Handler handler;
  QEL_Message_Block block(32);
  block.copy("0123456789", 10);
  // Descriptor 5 is just a number here: no transfer is started, so nothing is read from or written
  // to it.
  auto *result = new QEL_POSIX_Asynch_Write_Stream_Result(
      handler.proxy(), 5, block, 10, nullptr, -1, 0, 0);
  // Reports 4 of the 10 bytes as sent. The read pointer moves by 4, leaving the 6 bytes "456789",
  // while bytes_requested stays 10. The result is not freed by this call.
  result->complete(4, 1, nullptr, 0);
  delete result;
  EXPECT_EQ("456789", std::string(block.rd_ptr(), block.length()));
  ASSERT_EQ(1u, handler.count());
  EXPECT_EQ(4u, handler.seen()[0].bytes_transferred);
  EXPECT_EQ(10u, handler.seen()[0].bytes_requested);
}

// A result can be reached from the aiocb pointer that the system works with, because the request
// is part of the result itself; of() makes that step back.
TEST(POSIX_Asynch_Result, is_its_control_block) {
  Recording_Handler handler;
  QEL_Message_Block block(8);
  // Moves the write pointer off the start of the block, so aio_buf is shown to follow the write
  // pointer and not the base; 8 - 3 = 5 bytes remain, the size requested.
  block.wr_ptr(3);
  QEL_POSIX_Asynch_Read_File_Result result(handler.proxy(), 9, block, 5,
                                           nullptr, 6ULL << 30, 7, -1, 2, 11);
  aiocb *const request = result.control_block();
  EXPECT_EQ(&result, QEL_POSIX_Asynch_Result::of(request));
  EXPECT_EQ(9, request->aio_fildes);
  EXPECT_EQ(block.wr_ptr(), request->aio_buf);
  EXPECT_EQ(5u, request->aio_nbytes);
  // 6 GiB needs more than 32 bits and must arrive in the request whole.
  EXPECT_EQ(static_cast<off_t>(6LL << 30), request->aio_offset);
  EXPECT_EQ(2, request->aio_reqprio);
  EXPECT_EQ(11, request->aio_sigevent.sigev_signo);
  EXPECT_EQ(0, request->aio_lio_opcode); // value-initialised
  EXPECT_EQ(0, request->aio_sigevent.sigev_notify);

  EXPECT_EQ(-1, result.event());
  errno = 0;
  // Not supported: the return value 0 alone looks like a valid answer, so errno carries the
  // refusal. offset() gives the full 64-bit value instead.
  EXPECT_EQ(0u, result.offset_high());
  EXPECT_EQ(EOPNOTSUPP, errno);
  EXPECT_EQ(6ULL << 30, result.offset());
  EXPECT_EQ(5u, result.bytes_to_read());
  EXPECT_EQ(9, result.handle());
}

TEST(POSIX_Asynch_Result, post_to_no_posix_proactor_is_refused) {
  Recording_Handler handler;
  // A local object, so the refused post must leave it with the caller; its scope destroys it.
  QEL_POSIX_Asynch_Timer timer(handler.proxy(), nullptr, QEL_Time_Value(1));
  qel_test::Quiet_Log log;
  EXPECT_EQ(-1, timer.post_completion(nullptr));
  EXPECT_EQ("Dynamic cast to POSIX Proactor failed\n", log.text());
}

// Calls the proactor's dispatch step directly, with no transfer behind it, to check how it turns
// an error number into success and what it does without a handler.
TEST(POSIX_Proactor_Dispatch,
     success_follows_the_error_and_gone_handlers_get_nothing) {
  QEL_POSIX_AIOCB_Proactor impl(8);
  const struct {
    unsigned long error;
    // Derived from the error alone: 0 gives 1, anything else gives 0, even though 2 bytes are
    // reported each time.
    int success;
  } cases[] = {{0, 1}, {5, 0}, {125, 0}};
  for (const auto &c : cases) {
    Recording_Handler handler;
    QEL_Message_Block block(8);
    // Allocated with new and not deleted here: dispatch frees the result, unlike a bare call to
    // complete.
    auto *result = new QEL_POSIX_Asynch_Read_Stream_Result(
        handler.proxy(), 3, block, 8, nullptr, -1, 0, 0);
    impl.application_specific_code(result, 2, &handler, c.error);
    ASSERT_EQ(1u, handler.count());
    EXPECT_EQ(c.success, handler.seen()[0].success);
    EXPECT_EQ(c.error, handler.seen()[0].error);
    EXPECT_EQ(nullptr, handler.seen()[0].completion_key);
  }
  // A timer whose handler is gone is freed without a call.
  QEL_Asynch_Result_Impl *timer = nullptr;
  {
    // Ends with this block while the timer still holds its proxy, so the dispatch below finds no
    // handler to call.
    Recording_Handler gone;
    timer = impl.create_asynch_timer(gone.proxy(), nullptr, QEL_Time_Value(1),
                                     -1, 0, 0);
  }
  ASSERT_NE(nullptr, timer);
  impl.application_specific_code(dynamic_cast<QEL_POSIX_Asynch_Result *>(timer),
                                 0, nullptr, 0);

  errno = 0;
  // Unsupported as well: 0 with EOPNOTSUPP in errno.
  EXPECT_EQ(0u, impl.number_of_threads());
  EXPECT_EQ(EOPNOTSUPP, errno);
}

} // namespace
