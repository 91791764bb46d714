#include <cerrno>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <cstdint>
#include <cstring>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "qel/Log_Msg.h"
#include "qel/MEM_Acceptor.h"
#include "qel/MEM_Connector.h"
#include "qel/Message_Block.h"
#include "qel/QEL.h"
#include "qel/SOCK_Acceptor.h"
#include "qel/SOCK_Stream.h"
#include "qel/Time_Value.h"
#include "support/Cloexec_Pipe.h"
#include "support/Forked_Test.h"
#include "support/Log_Capture.h"

namespace {

class MEM_Stream_Test : public qel_test::Forked_Test {
protected:
  // An acceptor on a free loopback port; its port.
  static uint16_t listen(QEL_MEM_Acceptor &acceptor) {
    if (acceptor.open(QEL_MEM_Addr(static_cast<uint16_t>(0))) == -1)
      return 0;
    QEL_INET_Addr local;
    acceptor.get_local_addr(local);
    return local.get_port_number();
  }
  static QEL_INET_Addr loopback(uint16_t port) {
    return QEL_INET_Addr(port, static_cast<uint32_t>(INADDR_LOOPBACK));
  }
  // A child that plays an acceptor on `listener`: it takes one connection,
  // does the strategy handshake and names `pool`, then waits until the
  // peer goes.
  static pid_t spawn_pool_namer(QEL_SOCK_Acceptor &listener,
                                const std::string &pool) {
    return qel_test::spawn([&] {
      QEL_SOCK_Stream s;
      if (listener.accept(s) == -1)
        return 1;
      int16_t strategy = 0;
      QEL::send(s.get_handle(), &strategy, sizeof strategy);
      QEL::recv(s.get_handle(), &strategy, sizeof strategy);
      const int16_t len = static_cast<int16_t>(pool.size());
      QEL::send(s.get_handle(), &len, sizeof len);
      QEL::send(s.get_handle(), pool.data(), pool.size());
      char c;
      QEL::recv(s.get_handle(), &c, 1);
      return 0;
    });
  }
};

TEST_F(MEM_Stream_Test, TwoProcessesExchangeMessagesAndTheEndNode) {
  EXPECT_EQ(
      0, in_child([&] {
        QEL_MEM_Acceptor acceptor;
        const uint16_t port = listen(acceptor);
        ASSERT_NE(0, port);
        const pid_t peer = qel_test::spawn([&] {
          QEL_MEM_Stream stream;
          QEL_MEM_Connector connector;
          if (connector.connect(stream, loopback(port)) == -1)
            return 1;
          char buf[64] = {};
          if (stream.recv(buf, sizeof buf) != 5 ||
              std::strcmp(buf, "hello") != 0)
            return 2;
          // Larger than the pool's first page: the pool grows.
          std::string big(100000, 'x');
          big[99999] = 'y';
          if (stream.send(big.data(), big.size()) != 100000)
            return 3;
          return stream.close() == 0 ? 0 : 4;
        });
        QEL_MEM_Stream stream;
        QEL_MEM_Addr remote;
        ASSERT_EQ(0, acceptor.accept(stream, &remote));
        const std::string pool = stream.deliver_strategy()
                                     ->shm_malloc()
                                     ->memory_pool()
                                     .backing_store_name();
        const std::string expected =
            dir() + "/MEM_Acceptor_" + std::to_string(port) + "_";
        EXPECT_EQ(0, pool.compare(0, expected.size(), expected)) << pool;

        QEL_Message_Block first(3);
        QEL_Message_Block second(2);
        first.copy("hel", 3);
        second.copy("lo", 2);
        first.cont(&second);
        EXPECT_EQ(5, stream.send(&first));
        first.cont(nullptr);
        QEL_Message_Block empty(8);
        EXPECT_EQ(0, stream.send(&empty)) << "nothing to send";

        // The big message, then the peer's end node.
        QEL_MEM_SAP_Node *node = nullptr;
        ASSERT_EQ(100000,
                  stream.deliver_strategy()->recv_buf(node, 0, nullptr));
        ASSERT_NE(nullptr, node);
        EXPECT_EQ('x', node->data()[0]);
        EXPECT_EQ('y', node->data()[99999]);
        stream.deliver_strategy()->release_buffer(node);
        ASSERT_EQ(0, stream.deliver_strategy()->recv_buf(node, 0, nullptr));
        ASSERT_NE(nullptr, node) << "the end node, not a closed connection";
        EXPECT_EQ(0u, node->size_);
        stream.deliver_strategy()->release_buffer(node);

        EXPECT_EQ(0, qel_test::wait_child(peer));
        EXPECT_EQ(0, stream.close());
        EXPECT_FALSE(qel_test::exists(pool))
            << "the last side removes the pool";
      }));
}

// The peer may read a node, give it back and take it for its answer as soon
// as the node's offset has gone out; what a send reports must not depend on
// that. Both processes share one CPU, so the peer's answer often runs
// between the sender's write of the offset and its return.
TEST_F(MEM_Stream_Test, ASendReportsItsLengthHoweverFastThePeerAnswers) {
  EXPECT_EQ(0, in_child([&] {
              cpu_set_t one;
              CPU_ZERO(&one);
              CPU_SET(sched_getcpu() < 0 ? 0 : sched_getcpu(), &one);
              ::sched_setaffinity(0, sizeof one, &one);
              QEL_MEM_Acceptor acceptor;
              const uint16_t port = listen(acceptor);
              ASSERT_NE(0, port);
              constexpr int rounds = 1000;
              const pid_t peer = qel_test::spawn([&] {
                QEL_MEM_Stream stream;
                if (QEL_MEM_Connector().connect(stream, loopback(port)) == -1)
                  return 1;
                int wrong = 0;
                char buf[16];
                for (int i = 0; i < rounds; ++i) {
                  if (stream.recv(buf, sizeof buf) != 4)
                    return 2;
                  if (stream.send("pong!", 5) != 5)
                    ++wrong;
                }
                if (stream.close() != 0)
                  return 3;
                return wrong == 0 ? 0 : 4;
              });
              QEL_MEM_Stream stream;
              ASSERT_EQ(0, acceptor.accept(stream));
              int wrong = 0;
              char buf[16];
              for (int i = 0; i < rounds; ++i) {
                if (stream.send("ping", 4) != 4)
                  ++wrong;
                ASSERT_EQ(5, stream.recv(buf, sizeof buf)) << "round " << i;
              }
              EXPECT_EQ(0, wrong)
                  << "sends of " << rounds << " reported another size";
              EXPECT_EQ(0, qel_test::wait_child(peer)) << "4: the peer's did";
              stream.close();
            }));
}

// Each process keeps its own marks of the pool's freed blocks while both
// share the memory: a node the peer makes where this side freed one must
// read as the peer wrote it (under AddressSanitizer, not as a use after
// free).
TEST_F(MEM_Stream_Test, ANodeThePeerMakesWhereThisSideFreedOneIsRead) {
  EXPECT_EQ(0, in_child([&] {
              QEL_MEM_Acceptor acceptor;
              const uint16_t port = listen(acceptor);
              ASSERT_NE(0, port);
              qel_test::Cloexec_Pipe freed;
              const pid_t peer = qel_test::spawn([&] {
                QEL_MEM_Stream stream;
                if (QEL_MEM_Connector().connect(stream, loopback(port)) == -1)
                  return 1;
                const std::string big(4096, 'x');
                if (stream.send(big.data(), big.size()) != 4096)
                  return 2;
                // The end node comes once the other side freed the big one.
                char c;
                if (::read(freed.read_end(), &c, 1) != 1)
                  return 3;
                return stream.close() == 0 ? 0 : 4;
              });
              QEL_MEM_Stream stream;
              ASSERT_EQ(0, acceptor.accept(stream));
              QEL_MEM_SAP *sap = stream.deliver_strategy();
              QEL_MEM_SAP_Node *node = nullptr;
              ASSERT_EQ(4096, sap->recv_buf(node, 0, nullptr));
              const char *const begin = reinterpret_cast<char *>(node);
              const char *const end = node->data() + node->capacity_;
              sap->release_buffer(node);
              ASSERT_EQ(1, ::write(freed.write_end(), "f", 1));

              ASSERT_EQ(0, sap->recv_buf(node, 0, nullptr));
              ASSERT_NE(nullptr, node);
              EXPECT_TRUE(reinterpret_cast<char *>(node) < end &&
                          node->data() > begin)
                  << "the end node lies in the freed node's room";
              EXPECT_EQ(0u, node->size_);
              sap->release_buffer(node);
              EXPECT_EQ(0, qel_test::wait_child(peer));
              EXPECT_EQ(0, stream.close());
            }));
}

TEST_F(MEM_Stream_Test, APeerThatClosesGivesZeroAndNoNode) {
  EXPECT_EQ(0, in_child([&] {
              QEL_MEM_Acceptor acceptor;
              const uint16_t port = listen(acceptor);
              const pid_t peer = qel_test::spawn([&] {
                QEL_MEM_Stream stream;
                if (QEL_MEM_Connector().connect(stream, loopback(port)) == -1)
                  return 1;
                stream.fini();
                return stream.QEL_SOCK::close(); // no end node
              });
              QEL_MEM_Stream stream;
              ASSERT_EQ(0, acceptor.accept(stream));
              QEL_MEM_SAP_Node dummy{};
              QEL_MEM_SAP_Node *node = &dummy;
              EXPECT_EQ(0,
                        stream.deliver_strategy()->recv_buf(node, 0, nullptr));
              EXPECT_EQ(nullptr, node);
              EXPECT_EQ(0, qel_test::wait_child(peer));
              stream.close();
            }));
}

// Both sides build the start of the pool name from the same prefix; a
// connector that was not told the acceptor's prefix refuses its pool.
TEST_F(MEM_Stream_Test, APrefixedPoolNeedsThePrefixOnBothSides) {
  EXPECT_EQ(
      0, in_child([&] {
        const std::string prefix = dir() + "/streams";
        QEL_MEM_Acceptor acceptor;
        ASSERT_EQ(0, acceptor.mmap_prefix(prefix.c_str()));
        EXPECT_EQ(prefix, acceptor.mmap_prefix());
        const uint16_t port = listen(acceptor);
        ASSERT_NE(0, port);
        const pid_t peer = qel_test::spawn([&] {
          QEL_MEM_Stream stream;
          QEL_MEM_Connector connector;
          if (connector.mmap_prefix(prefix.c_str()) == -1 ||
              connector.connect(stream, loopback(port)) == -1)
            return 1;
          char buf[8] = {};
          if (stream.recv(buf, sizeof buf) != 3 || std::strcmp(buf, "hi") != 0)
            return 2;
          return stream.close() == 0 ? 0 : 3;
        });
        QEL_MEM_Stream stream;
        ASSERT_EQ(0, acceptor.accept(stream));
        const std::string pool = stream.deliver_strategy()
                                     ->shm_malloc()
                                     ->memory_pool()
                                     .backing_store_name();
        const std::string start = prefix + "_" + std::to_string(port) + "_";
        EXPECT_EQ(0, pool.compare(0, start.size(), start)) << pool;
        EXPECT_EQ(3, stream.send("hi", 3));
        EXPECT_EQ(0, qel_test::wait_child(peer));
        stream.close();

        const pid_t stranger = qel_test::spawn([&] {
          qel_test::Quiet_Log log;
          QEL_MEM_Stream refused;
          errno = 0;
          const int result =
              QEL_MEM_Connector().connect(refused, loopback(port));
          return result == -1 && errno == EACCES ? 0 : 1;
        });
        qel_test::Quiet_Log log;
        QEL_MEM_Stream unused;
        acceptor.accept(unused);
        EXPECT_EQ(0, qel_test::wait_child(stranger));
        unused.close();
      }));
}

TEST_F(MEM_Stream_Test, OffsetsOutsideThePoolAreRefused) {
  EXPECT_EQ(
      0, in_child([&] {
        QEL_MEM_Acceptor acceptor;
        const uint16_t port = listen(acceptor);
        qel_test::Channel done;
        const pid_t peer = qel_test::spawn([&] {
          QEL_MEM_Stream stream;
          if (QEL_MEM_Connector().connect(stream, loopback(port)) == -1)
            return 1;
          // Offsets written by hand: past the end, inside the control block,
          // and a node whose claimed size runs past the end.
          const uint32_t bad[] = {0xfffffff0u, 8u};
          for (uint32_t offset : bad)
            QEL::send(stream.get_handle(), &offset, sizeof offset);
          QEL_MEM_SAP_Node *node = stream.deliver_strategy()->acquire_buffer(8);
          node->size_ = 8;
          node->capacity_ = 0x7fffffff;
          const uint32_t offset = static_cast<uint32_t>(
              reinterpret_cast<char *>(node) -
              static_cast<char *>(stream.deliver_strategy()
                                      ->shm_malloc()
                                      ->memory_pool()
                                      .base_addr()));
          QEL::send(stream.get_handle(), &offset, sizeof offset);
          done.get();
          stream.close();
          return 0;
        });
        QEL_MEM_Stream stream;
        ASSERT_EQ(0, acceptor.accept(stream));
        for (int i = 0; i < 3; ++i) {
          QEL_MEM_SAP_Node *node = nullptr;
          errno = 0;
          EXPECT_EQ(-1, stream.deliver_strategy()->recv_buf(node, 0, nullptr))
              << i;
          EXPECT_EQ(nullptr, node) << i;
          EXPECT_EQ(EINVAL, errno) << i;
        }
        done.put(1);
        EXPECT_EQ(0, qel_test::wait_child(peer));
        stream.close();
      }));
}

TEST_F(MEM_Stream_Test, ANonLocalAddressIsRefusedWithoutConnecting) {
  qel_test::Quiet_Log log;
  QEL_MEM_Stream stream;
  QEL_MEM_Connector connector;
  EXPECT_EQ(-1, connector.connect(stream, QEL_INET_Addr("192.0.2.1:9")));
  EXPECT_EQ(-1, stream.get_handle());
  EXPECT_NE(std::string::npos, log.text().find("not a local endpoint"));
}

// A listener that is not a MEM acceptor names a pool file of its choice.
TEST_F(MEM_Stream_Test, APoolNameOfAnotherPatternIsRefused) {
  EXPECT_EQ(0, in_child([&] {
              const std::string victim = file("victim");
              const std::string names[] = {victim, dir() + "/MEM_Acceptor_1_x",
                                           "../MEM_Acceptor_1_x"};
              for (const std::string &name : names) {
                QEL_SOCK_Acceptor listener(
                    QEL_INET_Addr(static_cast<uint16_t>(0), INADDR_LOOPBACK));
                QEL_INET_Addr local;
                listener.get_local_addr(local);
                const pid_t fake = spawn_pool_namer(listener, name);
                qel_test::Quiet_Log log;
                QEL_MEM_Stream stream;
                errno = 0;
                EXPECT_EQ(-1, QEL_MEM_Connector().connect(
                                  stream, loopback(local.get_port_number())))
                    << name;
                EXPECT_EQ(EACCES, errno) << name;
                stream.QEL_SOCK::close();
                EXPECT_EQ(0, qel_test::wait_child(fake));
                EXPECT_FALSE(qel_test::exists(victim)) << "nothing made there";
                listener.close();
              }
            }));
}

// A pool file of the right name that others may write is not mapped, and
// the connector, which did not make it, leaves it where it is.
TEST_F(MEM_Stream_Test, AnUnsafePoolFileIsNeitherUsedNorRemoved) {
  EXPECT_EQ(0, in_child([&] {
              QEL_SOCK_Acceptor listener(
                  QEL_INET_Addr(static_cast<uint16_t>(0), INADDR_LOOPBACK));
              QEL_INET_Addr local;
              listener.get_local_addr(local);
              const std::string name = dir() + "/MEM_Acceptor_" +
                                       std::to_string(local.get_port_number()) +
                                       "_x1";
              const int fd = ::open(name.c_str(), O_CREAT | O_RDWR, 0600);
              ASSERT_NE(-1, fd);
              ASSERT_EQ(0, ::ftruncate(fd, 8192));
              ASSERT_EQ(0, ::fchmod(fd, 0666));
              ::close(fd);
              const pid_t fake = spawn_pool_namer(listener, name);
              qel_test::Quiet_Log log;
              QEL_MEM_Stream stream;
              EXPECT_EQ(-1, QEL_MEM_Connector().connect(
                                stream, loopback(local.get_port_number())));
              stream.QEL_SOCK::close();
              EXPECT_EQ(0, qel_test::wait_child(fake));
              EXPECT_TRUE(qel_test::exists(name));
            }));
}

TEST(MEM_Addr, SameHostIsLoopbackOrOurOwnAddress) {
  QEL_MEM_Addr addr(static_cast<uint16_t>(4000));
  EXPECT_EQ(4000, addr.get_port_number());
  EXPECT_TRUE(addr.get_local_addr().is_loopback_net());
  EXPECT_EQ(1, addr.same_host(QEL_INET_Addr("127.0.0.5:1")));
  EXPECT_EQ(1, addr.same_host(addr.get_remote_addr()));
  EXPECT_EQ(0, addr.same_host(QEL_INET_Addr("192.0.2.1:4000")));
  EXPECT_EQ(0, addr.string_to_addr("4100"));
  EXPECT_EQ(4100, addr.get_port_number());
  EXPECT_EQ(4100, addr.get_local_addr().get_port_number());
  EXPECT_EQ(4200, QEL_MEM_Addr("4200").get_port_number());
}

} // namespace
