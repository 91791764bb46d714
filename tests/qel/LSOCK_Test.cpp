/*
 * Exercises passing open file descriptors between UNIX-domain sockets, over a socket pair, between
 * two processes, through a listening path and with datagrams. The fixture supplies a temporary
 * file and a connected pair, and a test sends the file's descriptor from one end and receives it
 * at the other. Success is judged from outside the classes: matching inodes show that the same
 * file arrived, and descriptor counts show that nothing leaked. In the return values checked here,
 * sending a handle yields 2, and receiving yields 1 for a handle, 0 for ordinary data and -1 for a
 * refused message.
 */
#include "qel/LSOCK.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <typeinfo>
#include <unistd.h>

#include <gtest/gtest.h>

#include "qel/INET_Addr.h"
#include "qel/LSOCK_Acceptor.h"
#include "qel/LSOCK_CODgram.h"
#include "qel/LSOCK_Connector.h"
#include "qel/LSOCK_Dgram.h"
#include "qel/LSOCK_Stream.h"
#include "qel/UNIX_Addr.h"
#include "support/Child_Process.h"
#include "support/Temp_Dir.h"

namespace {

// The number of descriptors the process has open.
int open_descriptors() {
  // The count includes the entries "." and ".." and the descriptor that opendir itself holds, so
  // only the difference between two calls means anything.
  int n = 0;
  if (DIR *dir = ::opendir("/proc/self/fd")) {
    while (readdir(dir) != nullptr)
      ++n;
    ::closedir(dir);
  }
  return n;
}

ino_t inode_of(int handle) {
  struct stat st;
  // Returning 0 on failure makes a bad handle compare unequal to the inode of a valid file.
  return ::fstat(handle, &st) == 0 ? st.st_ino : 0;
}

// Two connected UNIX-domain stream sockets as descriptor-passing streams.
struct Stream_Pair {
  Stream_Pair() {
    int fd[2];
    // If this fails, neither stream is given a handle, and the first asserted send of a test
    // reports it.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fd) == 0) {
      a.set_handle(fd[0]);
      b.set_handle(fd[1]);
    }
  }
  ~Stream_Pair() {
    a.close();
    b.close();
  }
  QEL_LSOCK_Stream a, b;
};

class LSOCK_Test : public ::testing::Test {
protected:
  void SetUp() override {
    file = ::open(dir.file("passed").c_str(), O_RDWR | O_CREAT, 0600);
    // A fatal failure here skips the test body, but TearDown still runs and then closes -1, which
    // merely fails with EBADF.
    ASSERT_NE(-1, file);
  }
  void TearDown() override { ::close(file); }
  qel_test::TempDir dir;
  int file = -1;
  Stream_Pair pair;
};

TEST_F(LSOCK_Test, PassedHandleIsANewDescriptorOfTheSameFile) {
  ASSERT_EQ(2, pair.a.send_handle(file));
  int received = -1;
  ASSERT_EQ(1, pair.b.recv_handle(received));
  ASSERT_NE(-1, received);
  EXPECT_NE(file, received);
  EXPECT_EQ(inode_of(file), inode_of(received));
  // One open file: the offset moves for both.
  ASSERT_EQ(3, ::write(received, "abc", 3));
  EXPECT_EQ(3, ::lseek(file, 0, SEEK_CUR));
  ::close(received);
}

TEST_F(LSOCK_Test, OrdinaryDataIsPeekedAndLeftInPlace) {
  ASSERT_EQ(10, pair.a.send("0123456789", 10));
  const int before = open_descriptors();
  char buffer[64];
  // The length works both ways: it goes in as the capacity, 64, and comes back as the number of
  // bytes peeked, 10.
  ssize_t length = sizeof buffer;
  // The value -7 is neither a descriptor nor the usual -1, so finding it afterwards proves that
  // the variable was not written.
  int received = -7;
  EXPECT_EQ(0, pair.b.recv_handle(received, buffer, &length));
  EXPECT_EQ(10, length);
  EXPECT_EQ(-7, received);
  EXPECT_EQ(before, open_descriptors());
  char again[16];
  EXPECT_EQ(10, pair.b.recv(again, sizeof again));
  EXPECT_EQ(0, std::memcmp(again, "0123456789", 10));
}

TEST_F(LSOCK_Test, ThePeekLeavesNoDescriptorBehind) {
  ASSERT_EQ(2, pair.a.send_handle(file));
  // Counted while the descriptor is in flight, when it has no entry in the process's table. On
  // Linux, peeking at such a message already installs a copy, so a copy left open would make the
  // difference 2.
  const int before = open_descriptors();
  int received = -1;
  ASSERT_EQ(1, pair.b.recv_handle(received));
  // Exactly one more: the received one.
  EXPECT_EQ(before + 1, open_descriptors());
  ::close(received);
}

TEST_F(LSOCK_Test, MarkerWithoutADescriptorIsRefused) {
  // These two bytes alone look like the data part of a passed handle, but no descriptor
  // accompanies them.
  const unsigned char marker[2] = {0xAB, 0xCD};
  ASSERT_EQ(2, pair.a.send(marker, 2));
  int received = -1;
  errno = 0;
  EXPECT_EQ(-1, pair.b.recv_handle(received));
  EXPECT_EQ(EBADMSG, errno);
  EXPECT_EQ(-1, received);
}

TEST_F(LSOCK_Test, MessagesCarryTheirDescriptorOrNone) {
  char out[] = "hello";
  // The length of 5 omits the terminating null; the zero-filled receive buffer supplies it for the
  // string comparison.
  iovec send_iov = {out, 5};
  ASSERT_EQ(5, pair.a.send_msg(&send_iov, 1, file));
  char in[16] = {};
  iovec recv_iov = {in, sizeof in};
  int received = -1;
  ASSERT_EQ(5, pair.b.recv_msg(&recv_iov, 1, received));
  EXPECT_STREQ("hello", in);
  EXPECT_EQ(inode_of(file), inode_of(received));
  ::close(received);

  ASSERT_EQ(5, pair.a.send(out, 5));
  // Starting from 99 shows that recv_msg itself stores -1 when no descriptor came, whereas
  // recv_handle leaves the variable alone on ordinary data.
  received = 99;
  ASSERT_EQ(5, pair.b.recv_msg(&recv_iov, 1, received));
  EXPECT_EQ(-1, received);
}

TEST_F(LSOCK_Test, ExtraDescriptorsOfAMessageAreClosed) {
  // A peer may send more than one: only the first is kept.
  int both[2] = {file, file};
  char control[CMSG_SPACE(sizeof both)] = {};
  char byte = 'x';
  // On a Linux stream socket, control data needs at least one byte of ordinary data to travel
  // with.
  iovec iov = {&byte, 1};
  msghdr message{};
  message.msg_iov = &iov;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  cmsghdr *header = CMSG_FIRSTHDR(&message);
  header->cmsg_level = SOL_SOCKET;
  header->cmsg_type = SCM_RIGHTS;
  // CMSG_LEN leaves out the trailing padding that CMSG_SPACE includes. On 64-bit Linux one int
  // gives 20 against 24, while the two ints here give 24 for both.
  header->cmsg_len = CMSG_LEN(sizeof both);
  std::memcpy(CMSG_DATA(header), both, sizeof both);
  ASSERT_EQ(1, ::sendmsg(pair.a.get_handle(), &message, 0));
  const int before = open_descriptors();
  char in;
  iovec recv_iov = {&in, 1};
  int received = -1;
  ASSERT_EQ(1, pair.b.recv_msg(&recv_iov, 1, received));
  EXPECT_EQ(before + 1, open_descriptors());
  ::close(received);
}

TEST_F(LSOCK_Test, PassingToAClosedPeerFailsWithoutASignal) {
  pair.b.close();
  errno = 0;
  // An unsuppressed SIGPIPE would by default end the test process here, before the checks could
  // run.
  EXPECT_EQ(-1, pair.a.send_handle(file));
  EXPECT_EQ(EPIPE, errno);
}

TEST(LSOCK_Processes, HandlePassesAcrossFork) {
  qel_test::TempDir dir;
  const std::string path = dir.file("child-file");
  Stream_Pair pair;
  // The pair exists before the child starts, so both processes hold both ends.
  const pid_t pid = qel_test::spawn([&] {
    // The child opens the file and hands it over.
    const int h = ::open(path.c_str(), O_RDWR | O_CREAT, 0600);
    return h != -1 && pair.b.send_handle(h) == 2 ? 0 : 1;
  });
  int received = -1;
  // Blocks until the child's message arrives. The descriptor stays usable after the child exits,
  // because the message holds its own reference to the open file.
  ASSERT_EQ(1, pair.a.recv_handle(received));
  EXPECT_EQ(0, qel_test::wait_child(pid));
  struct stat st;
  ASSERT_EQ(0, ::stat(path.c_str(), &st));
  EXPECT_EQ(st.st_ino, inode_of(received));
  ::close(received);
}

// ----------------------------------------------- acceptor and connector

TEST(LSOCK_Rendezvous, ConnectAcceptPassAndRemove) {
  qel_test::TempDir dir;
  const std::string path = dir.file("rendezvous");
  const QEL_UNIX_Addr addr(path.c_str());
  QEL_LSOCK_Acceptor acceptor;
  ASSERT_EQ(0, acceptor.open(addr));
  EXPECT_TRUE(qel_test::exists(path));

  QEL_LSOCK_Stream client, server;
  // Connecting before accept works in a single thread because the listening socket queues the
  // connection.
  QEL_LSOCK_Connector connector(client, addr);
  ASSERT_NE(-1, client.get_handle());
  QEL_UNIX_Addr remote;
  ASSERT_EQ(0, acceptor.accept(server, &remote));
  // The stream has two bases that each report a handle, one for data and one for passing
  // descriptors, and accept must set both.
  EXPECT_EQ(server.QEL_SOCK_Stream::get_handle(),
            server.QEL_LSOCK::get_handle());
  EXPECT_EQ(client.QEL_SOCK_Stream::get_handle(),
            client.QEL_LSOCK::get_handle());

  // Both copies of the handle work: pass the client's own socket over.
  ASSERT_EQ(2, client.send_handle(client.get_handle()));
  int received = -1;
  ASSERT_EQ(1, server.recv_handle(received));
  EXPECT_EQ(inode_of(client.get_handle()), inode_of(received));
  ::close(received);

  // The client's peer is the rendezvous path; the acceptor knows it too.
  QEL_UNIX_Addr peer, listened;
  ASSERT_EQ(0, client.get_remote_addr(peer));
  char text[128];
  peer.addr_to_string(text, sizeof text);
  EXPECT_EQ(path, text);
  ASSERT_EQ(0, acceptor.get_local_addr(listened));
  listened.addr_to_string(text, sizeof text);
  EXPECT_EQ(path, text);
  QEL_INET_Addr inet;
  // An address of the wrong type is reported in two ways: the stream returns -1, the acceptor
  // throws.
  EXPECT_EQ(-1, client.get_local_addr(inet));
  EXPECT_THROW(acceptor.get_local_addr(inet), std::bad_cast);

  client.close();
  server.close();
  // Closing a UNIX-domain socket leaves its path in the file system, so the path has to be removed
  // explicitly.
  EXPECT_EQ(0, acceptor.remove());
  EXPECT_FALSE(qel_test::exists(path));
}

TEST(LSOCK_Rendezvous, ConnectorReportsAMissingPath) {
  qel_test::TempDir dir;
  QEL_LSOCK_Stream client;
  QEL_LSOCK_Connector connector;
  errno = 0;
  EXPECT_EQ(-1,
            connector.connect(client, QEL_UNIX_Addr(dir.file("none").c_str())));
  EXPECT_EQ(ENOENT, errno);
  EXPECT_EQ(-1, client.get_handle());
}

TEST(LSOCK_Datagrams, ConnectedDatagramsPassHandlesToABoundSocket) {
  qel_test::TempDir dir;
  const QEL_UNIX_Addr server_addr(dir.file("server").c_str());
  QEL_LSOCK_Dgram server;
  ASSERT_EQ(0, server.open(server_addr));
  EXPECT_EQ(server.QEL_SOCK_Dgram::get_handle(),
            server.QEL_LSOCK::get_handle());
  QEL_LSOCK_CODgram client;
  ASSERT_EQ(0, client.open(server_addr));
  EXPECT_EQ(client.QEL_SOCK_CODgram::get_handle(),
            client.QEL_LSOCK::get_handle());

  // No address is given, since open already fixed the server as the destination.
  ASSERT_EQ(4, client.send("ping", 4));
  char in[8] = {};
  QEL_UNIX_Addr from;
  EXPECT_EQ(4, server.recv(in, sizeof in, from));
  EXPECT_STREQ("ping", in);

  const int file = ::open(dir.file("passed").c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_EQ(2, client.send_handle(file));
  int received = -1;
  ASSERT_EQ(1, server.recv_handle(received));
  EXPECT_EQ(inode_of(file), inode_of(received));
  ::close(received);
  ::close(file);
  client.close();
  server.close();
}

} // namespace
