// Operation facades and completion handlers: unopened facades, the choice
// of proactor, the handle an open falls back on, re-opening, a handler
// destroyed before its completion, header and trailer buffers.

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "qel/Asynch_IO.h"
#include "qel/INET_Addr.h"
#include "qel/Message_Block.h"
#include "qel/POSIX_AIOCB_Proactor.h"
#include "qel/Proactor.h"
#include "qel/Service_Handler.h"
#include "support/Child_Process.h"
#include "support/Proactor_Harness.h"
#include "support/Socket_Pair.h"
#include "support/Thread_AIO.h"

namespace {

using qel_test::Completion;
using qel_test::Recording_Handler;
using qel_test::Socket_Pair;

// The start call of each facade on a facade that was never opened.
TEST(Asynch_Facade, unopened_facades_fail_with_efault) {
  // These arguments only satisfy the signatures; each start call has to fail before it makes use
  // of them.
  QEL_Message_Block block(16);
  size_t bytes = 0;
  QEL_INET_Addr address;
  QEL_Asynch_Read_Stream read_stream;
  QEL_Asynch_Write_Stream write_stream;
  QEL_Asynch_Read_File read_file;
  QEL_Asynch_Write_File write_file;
  QEL_Asynch_Accept accept;
  QEL_Asynch_Connect connect;
  QEL_Asynch_Transmit_File transmit;
  QEL_Asynch_Read_Dgram read_dgram;
  QEL_Asynch_Write_Dgram write_dgram;
  // The start calls differ in their parameters, so each is wrapped in a function without any. The
  // base pointer reaches the calls the facades share: implementation, cancel and proactor.
  const struct {
    const char *name;
    QEL_Asynch_Operation *facade;
    std::function<int()> start;
  } cases[] = {
      {"read stream", &read_stream, [&] { return read_stream.read(block, 1); }},
      {"write stream", &write_stream,
       [&] { return write_stream.write(block, 1); }},
      {"read file", &read_file, [&] { return read_file.read(block, 1, 0); }},
      {"write file", &write_file,
       [&] { return write_file.write(block, 1, 0); }},
      {"accept", &accept, [&] { return accept.accept(block, 0); }},
      {"connect", &connect,
       [&] { return connect.connect(-1, address, address, 0); }},
      {"transmit file", &transmit, [&] { return transmit.transmit_file(0); }},
      {"read dgram", &read_dgram,
       [&] { return read_dgram.recv(&block, bytes, 0); }},
      {"write dgram", &write_dgram,
       [&] { return write_dgram.send(&block, bytes, 0, address); }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(nullptr, c.facade->implementation());
    // errno is cleared before each call, so that an EFAULT left by the previous one cannot pass
    // for a new one.
    errno = 0;
    EXPECT_EQ(-1, c.start());
    EXPECT_EQ(EFAULT, errno);
    errno = 0;
    EXPECT_EQ(-1, c.facade->cancel());
    EXPECT_EQ(EFAULT, errno);
    errno = 0;
    EXPECT_EQ(nullptr, c.facade->proactor());
    EXPECT_EQ(EFAULT, errno);
  }
}

class Asynch_Open_Test : public ::testing::Test {
protected:
  // Two separate proactors let a test tell which one an open chose. Members are destroyed in
  // reverse order, so the socket pair and the handler go while both proactors still exist.
  QEL_Proactor given{new QEL_POSIX_AIOCB_Proactor(8, qel_test::aio_calls()),
                     true};
  QEL_Proactor own{new QEL_POSIX_AIOCB_Proactor(8, qel_test::aio_calls()),
                   true};
  Recording_Handler handler;
  Socket_Pair pair;
};

TEST_F(Asynch_Open_Test, given_proactor_before_the_handlers) {
  // The handler names one proactor and the first open names another: the argument wins. The second
  // open passes none, so the handler's own is used.
  handler.proactor(&own);
  QEL_Asynch_Read_Stream stream;
  ASSERT_EQ(0, stream.open(handler, pair[0], nullptr, &given));
  EXPECT_EQ(&given, stream.proactor());
  QEL_Asynch_Read_Stream other;
  ASSERT_EQ(0, other.open(handler, pair[0]));
  EXPECT_EQ(&own, other.proactor());
}

TEST_F(Asynch_Open_Test, invalid_handle_falls_back_on_the_handlers) {
  QEL_Asynch_Read_Stream stream;
  // Neither the argument nor the handler supplies a valid handle at this point, so the open has
  // nothing to fall back on.
  EXPECT_EQ(-1, stream.open(handler, -1, nullptr, &given));
  // The implementation made for the failed open stays.
  EXPECT_NE(nullptr, stream.implementation());

  handler.handle(pair[0]);
  // The same facade is opened again after its failure; -1 now makes it take the handle from the
  // handler.
  ASSERT_EQ(0, stream.open(handler, -1, nullptr, &given));
  QEL_Message_Block block(4);
  ASSERT_EQ(0, stream.read(block, 4));
  // Two bytes are enough to finish a read of up to four: it completes with what has arrived
  // instead of waiting for the rest.
  pair.put(2);
  ASSERT_TRUE(qel_test::run_until(*given.implementation(),
                                  [&] { return handler.count() == 1; }));
  // The result carries the handle actually used, not the -1 passed to open.
  EXPECT_EQ(pair[0], handler.seen()[0].handle);
  EXPECT_EQ(2u, handler.seen()[0].bytes_transferred);
}

TEST_F(Asynch_Open_Test, opening_again_replaces_the_implementation) {
  QEL_Asynch_Write_Stream stream;
  ASSERT_EQ(0, stream.open(handler, pair[0], nullptr, &given));
  // Kept for comparison only; it must not be dereferenced after the second open.
  const QEL_Asynch_Operation_Impl *const first = stream.implementation();
  ASSERT_EQ(0, stream.open(handler, pair[0], nullptr, &own));
  EXPECT_NE(first, stream.implementation()); // the first one is gone
  EXPECT_EQ(&own, stream.proactor());
}

// Every kind has its POSIX operation; an accept takes the socket it is
// opened on and closes it when it goes.
TEST_F(Asynch_Open_Test, an_accept_opens_and_owns_its_socket) {
  // The duplicate gives the accept a descriptor of its own to close, so pair[0] stays open for the
  // pair. The test only opens the accept and starts no operation on it.
  const int listen = ::dup(pair[0]);
  ASSERT_NE(-1, listen);
  {
    QEL_Asynch_Accept accept;
    ASSERT_EQ(0, accept.open(handler, listen, nullptr, &given));
    EXPECT_NE(nullptr, accept.implementation());
  }
  // fcntl fails on a descriptor that is no longer open, which shows that the end of the scope
  // closed it.
  EXPECT_EQ(-1, ::fcntl(listen, F_GETFD));
}

TEST(Asynch_Open, without_any_proactor_the_process_wide_one) {
  // The default proactor is shared by the whole process, so the check runs in a child and leaves
  // the state of the other tests alone.
  EXPECT_EQ(0, qel_test::run_in_child([] {
              Socket_Pair pair;
              Recording_Handler handler;
              QEL_Asynch_Read_Stream stream;
              QEL_CHILD_CHECK(stream.open(handler, pair[0]) == 0);
              QEL_CHILD_CHECK(stream.proactor() == QEL_Proactor::instance());
              return 0;
            }));
}

// A handler that reports its calls to a record that outlives it.
class Watched_Handler : public QEL_Handler {
public:
  explicit Watched_Handler(int &calls) : calls_(calls) {}
  void handle_read_stream(const QEL_Asynch_Read_Stream::Result &) override {
    ++calls_;
  }

private:
  int &calls_;
};

TEST(Asynch_Handler, destroyed_before_its_completion_is_not_called) {
  QEL_Proactor proactor(new QEL_POSIX_AIOCB_Proactor(8, qel_test::aio_calls()),
                        true);
  Socket_Pair pair;
  int calls = 0;
  // The block is declared outside the handler's scope because the pending read still fills it
  // after the handler is gone.
  QEL_Message_Block block(8);
  QEL_Asynch_Read_Stream stream;
  {
    Watched_Handler handler(calls);
    ASSERT_EQ(0, stream.open(handler, pair[0], nullptr, &proactor));
    ASSERT_EQ(0, stream.read(block, 8));
  }
  // Data is sent only after the handler's destruction, so the read cannot complete while the
  // handler still exists.
  pair.put(3);
  // The completion is dispatched (its result freed: the leak checker
  // watches) and reaches nobody.
  int dispatched = 0;
  ASSERT_TRUE(qel_test::run_until(*proactor.implementation(), [&] {
    // The handler can no longer signal anything, so the wait watches the block instead: its length
    // reaches 3 once the completion has been processed.
    return block.length() == 3 && ++dispatched > 0;
  }));
  EXPECT_EQ(0, calls);
}

TEST(Asynch_Handler, service_handler_hooks_change_nothing) {
  struct Reader : QEL_Service_Handler {
    size_t got = 0;
    void handle_read_stream(const QEL_Asynch_Read_Stream::Result &r) override {
      got = r.bytes_transferred();
    }
  } reader;
  QEL_Message_Block block(8);
  QEL_INET_Addr address;
  // The 3 is just an argument to the hook. The checks below show that it is not adopted as the
  // handler's handle, which stays -1, and that no proactor gets set either.
  reader.open(3, block);
  reader.addresses(address, address);
  reader.act(&reader);
  EXPECT_EQ(-1, reader.handle());
  EXPECT_EQ(nullptr, reader.proactor());

  QEL_Proactor proactor(new QEL_POSIX_AIOCB_Proactor(8, qel_test::aio_calls()),
                        true);
  Socket_Pair pair;
  QEL_Asynch_Read_Stream stream;
  // The reader has neither a handle nor a proactor of its own, so both must be passed here.
  ASSERT_EQ(0, stream.open(reader, pair[0], nullptr, &proactor));
  // This is the block that was handed to the open hook, and it still has room for the read.
  ASSERT_EQ(0, stream.read(block, 8));
  pair.put(5);
  ASSERT_TRUE(qel_test::run_until(*proactor.implementation(),
                                  [&] { return reader.got == 5; }));
}

TEST(Asynch_Transmit_File, header_and_trailer_buffers) {
  QEL_Message_Block header(16), trailer(16);
  // Copying advances the write pointer, so the four bytes start at rd_ptr().
  header.copy("head", 4);
  trailer.copy("tail", 4);
  QEL_Asynch_Transmit_File::Header_And_Trailer none;
  EXPECT_EQ(nullptr, none.transmit_buffers());

  QEL_Asynch_Transmit_File::Header_And_Trailer only_header(&header, 4);
  auto *buffers = only_header.transmit_buffers();
  ASSERT_NE(nullptr, buffers);
  EXPECT_EQ(header.rd_ptr(), buffers->head);
  EXPECT_EQ(4u, buffers->head_length);
  // The side without a block is reported as a null pointer with length zero.
  EXPECT_EQ(nullptr, buffers->tail);
  EXPECT_EQ(0u, buffers->tail_length);

  // A null header comes with a count of 9, and the trailer offers 3 of the 4 bytes it holds. The
  // buffers must give length 0 for the missing header and the requested 3 for the trailer, not the
  // block's full length.
  only_header.header_and_trailer(nullptr, 9, &trailer, 3);
  buffers = only_header.transmit_buffers();
  ASSERT_NE(nullptr, buffers);
  EXPECT_EQ(nullptr, buffers->head);
  EXPECT_EQ(0u, buffers->head_length);
  EXPECT_EQ(trailer.rd_ptr(), buffers->tail);
  EXPECT_EQ(3u, buffers->tail_length);
  // The count given for the header is still reported as passed, although the buffers show no
  // header.
  EXPECT_EQ(9u, only_header.header_bytes());
}

} // namespace
