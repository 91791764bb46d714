#include "qel/Log_Msg_IPC.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "qel/Log_Record.h"
#include "support/Loopback_Listener.h"

namespace {

using qel_test::Loopback_Listener;

// The frame of an "abc" record of type LM_ERROR (0x80), pid 4242 (0x1092),
// time 1000000000.123456, little-endian as this host.
const unsigned char abc_frame[] = {
    0x01, 0x00, 0x00, 0x00,                         // byte order, fill
    0x1c, 0x00, 0x00, 0x00,                         // payload length 28
    0x80, 0x00, 0x00, 0x00,                         // type
    0x92, 0x10, 0x00, 0x00,                         // pid
    0x00, 0xca, 0x9a, 0x3b, 0x00, 0x00, 0x00, 0x00, // seconds, 64-bit
    0x40, 0xe2, 0x01, 0x00,                         // microseconds
    0x04, 0x00, 0x00, 0x00,                         // text length with NUL
    'a',  'b',  'c',  0x00,
};

TEST(QEL_Log_Msg_IPC, SendsOneFrameByteForByte) {
  Loopback_Listener listener;
  ASSERT_NE(0, listener.port());
  QEL_Log_Msg_IPC ipc;
  ASSERT_EQ(0, ipc.open(listener.key().c_str()));
  ASSERT_TRUE(listener.accept());

  QEL_Log_Record record(LM_ERROR, QEL_Time_Value(1000000000, 123456), 4242);
  ASSERT_EQ(0, record.msg_data("abc"));
  EXPECT_EQ(36, ipc.log(record));
  const std::vector<unsigned char> frame = listener.read(sizeof abc_frame);
  EXPECT_EQ(std::vector<unsigned char>(abc_frame, abc_frame + sizeof abc_frame),
            frame);
  EXPECT_TRUE(listener.drained());
  EXPECT_EQ(0, ipc.close());
}

TEST(QEL_Log_Msg_IPC, APortAloneConnectsToThisHost) {
  Loopback_Listener listener;
  ASSERT_NE(0, listener.port());
  QEL_Log_Msg_IPC ipc;
  ASSERT_EQ(0, ipc.open(std::to_string(listener.port()).c_str()));
  ASSERT_TRUE(listener.accept());

  QEL_Log_Record record(LM_ERROR, QEL_Time_Value(1000000000, 123456), 4242);
  record.msg_data("abc");
  EXPECT_EQ(36, ipc.log(record));
  EXPECT_EQ(sizeof abc_frame, listener.read(sizeof abc_frame).size());
}

TEST(QEL_Log_Msg_IPC, SecondsTravelSignExtendedTo64Bits) {
  Loopback_Listener listener;
  QEL_Log_Msg_IPC ipc;
  ASSERT_EQ(0, ipc.open(listener.key().c_str()));
  ASSERT_TRUE(listener.accept());

  // -2.75 s: normalised to -2 s and -750000 us.
  QEL_Log_Record record(LM_DEBUG, QEL_Time_Value(-2, -750000), 1);
  record.msg_data("");
  EXPECT_EQ(33, ipc.log(record));
  const std::vector<unsigned char> frame = listener.read(33);
  ASSERT_EQ(33u, frame.size());
  const std::vector<unsigned char> seconds(frame.begin() + 16,
                                           frame.begin() + 24);
  EXPECT_EQ(std::vector<unsigned char>(
                {0xfe, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}),
            seconds);
  int32_t usec;
  std::memcpy(&usec, &frame[24], 4);
  EXPECT_EQ(-750000, usec);
  EXPECT_EQ(1, frame[28]); // text length: the NUL alone
  EXPECT_EQ(0, frame[32]);
}

// A text far larger than the socket buffers: the send goes on until every
// byte is out while the reader drains the other end.
TEST(QEL_Log_Msg_IPC, SendsALargeRecordWhole) {
  Loopback_Listener listener;
  QEL_Log_Msg_IPC ipc;
  ASSERT_EQ(0, ipc.open(listener.key().c_str()));
  ASSERT_TRUE(listener.accept());

  std::string text(4u << 20, 'z');
  text.back() = '!';
  QEL_Log_Record record(LM_INFO, time_t(0), 1);
  ASSERT_EQ(0, record.msg_data(text.c_str()));
  const size_t total = 8 + 24 + text.size() + 1;

  std::vector<unsigned char> frame;
  std::thread reader([&] { frame = listener.read(total); });
  const int sent = ipc.log(record);
  reader.join();
  EXPECT_EQ(static_cast<int>(total), sent);
  ASSERT_EQ(total, frame.size());
  uint32_t length;
  std::memcpy(&length, &frame[4], 4);
  EXPECT_EQ(total - 8, length);
  EXPECT_EQ('!', frame[total - 2]);
  EXPECT_EQ(0, frame[total - 1]);
}

// A server that went away makes the send fail with an error, not a signal
// that ends the process.
TEST(QEL_Log_Msg_IPC, LogToAClosedPeerFailsWithoutSigpipe) {
  Loopback_Listener listener;
  QEL_Log_Msg_IPC ipc;
  ASSERT_EQ(0, ipc.open(listener.key().c_str()));
  ASSERT_TRUE(listener.accept());
  listener.close_peer();

  QEL_Log_Record record(LM_ERROR, time_t(0), 1);
  record.msg_data("abc");
  // The first send may still be taken before the peer's reset arrives.
  int result = 0;
  for (int i = 0; i < 100 && result != -1; ++i)
    result = ipc.log(record);
  EXPECT_EQ(-1, result);
  EXPECT_TRUE(errno == EPIPE || errno == ECONNRESET) << errno;
}

TEST(QEL_Log_Msg_IPC, LogWithoutConnectionFails) {
  QEL_Log_Msg_IPC ipc;
  QEL_Log_Record record(LM_ERROR, time_t(0), 1);
  record.msg_data("abc");
  errno = 0;
  EXPECT_EQ(-1, ipc.log(record));
  EXPECT_EQ(ENOTCONN, errno);

  Loopback_Listener listener;
  ASSERT_EQ(0, ipc.open(listener.key().c_str()));
  ASSERT_TRUE(listener.accept());
  EXPECT_EQ(0, ipc.reset());
  EXPECT_EQ(-1, ipc.log(record));
  EXPECT_EQ(0, ipc.reset()); // nothing left to close
  EXPECT_EQ(0, ipc.close());
}

TEST(QEL_Log_Msg_IPC, OpenAgainReplacesTheConnection) {
  Loopback_Listener first;
  Loopback_Listener second;
  QEL_Log_Msg_IPC ipc;
  ASSERT_EQ(0, ipc.open(first.key().c_str()));
  ASSERT_TRUE(first.accept());
  ASSERT_EQ(0, ipc.open(second.key().c_str()));
  ASSERT_TRUE(second.accept());
  // The first connection was closed: its reader sees the end.
  EXPECT_TRUE(first.read(1).empty());

  QEL_Log_Record record(LM_ERROR, QEL_Time_Value(1000000000, 123456), 4242);
  record.msg_data("abc");
  EXPECT_EQ(36, ipc.log(record));
  EXPECT_EQ(sizeof abc_frame, second.read(sizeof abc_frame).size());
}

TEST(QEL_Log_Msg_IPC, BadKeysFailToOpen) {
  // A port nobody listens on: bound, then given up.
  int free_port;
  {
    Loopback_Listener gone;
    free_port = gone.port();
  }
  const std::string refused = "127.0.0.1:" + std::to_string(free_port);
  const char *const keys[] = {
      refused.c_str(),
      "127.0.0.1:65536",
      "70000",
      "127.0.0.1:no-such-service-name",
  };
  for (const char *key : keys) {
    SCOPED_TRACE(key);
    QEL_Log_Msg_IPC ipc;
    errno = 0;
    EXPECT_EQ(-1, ipc.open(key));
    EXPECT_NE(0, errno);
    QEL_Log_Record record(LM_ERROR, time_t(0), 1);
    EXPECT_EQ(-1, ipc.log(record));
  }
  QEL_Log_Msg_IPC ipc;
  errno = 0;
  EXPECT_EQ(-1, ipc.open(nullptr));
  EXPECT_EQ(EINVAL, errno);
}

TEST(QEL_Log_Msg_IPC, ConnectionIsClosedOnExec) {
  Loopback_Listener listener;
  QEL_Log_Msg_IPC ipc;
  ASSERT_EQ(0, ipc.open(listener.key().c_str()));
  ASSERT_TRUE(listener.accept());
  // Find the client's descriptor: the one whose peer is the listener.
  bool found = false;
  for (int fd = 3; fd < 1024 && !found; ++fd) {
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &length) == 0 &&
        ntohs(peer.sin_port) == listener.port()) {
      found = true;
      EXPECT_NE(0, ::fcntl(fd, F_GETFD) & FD_CLOEXEC);
    }
  }
  EXPECT_TRUE(found);
}

} // namespace
