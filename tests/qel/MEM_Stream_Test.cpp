#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "qel/Log_Msg.h"
#include "qel/MEM_Acceptor.h"
#include "qel/MEM_Connector.h"
#include "qel/Message_Block.h"
#include "qel/QEL.h"
#include "qel/SOCK_Acceptor.h"
#include "qel/SOCK_Connector.h"
#include "qel/SOCK_Stream.h"
#include "qel/Time_Value.h"
#include "support/Cloexec_Pipe.h"
#include "support/Forked_Test.h"
#include "support/Log_Capture.h"

namespace {

// The offset of `node` in the stream's pool, as it travels.
uint32_t offset_of(QEL_MEM_Stream &stream, const void *node) {
  return static_cast<uint32_t>(
      static_cast<const char *>(node) -
      static_cast<char *>(
          stream.deliver_strategy()->shm_malloc()->memory_pool().base_addr()));
}

void send_offset(QEL_MEM_Stream &stream, uint32_t offset) {
  QEL::send(stream.get_handle(), &offset, sizeof offset);
}

// A node with `text` as its data.
QEL_MEM_SAP_Node *node_with(QEL_MEM_Stream &stream, const std::string &text) {
  QEL_MEM_SAP_Node *node =
      stream.deliver_strategy()->acquire_buffer(text.size());
  if (node != nullptr) {
    std::memcpy(node->data(), text.data(), text.size());
    node->size_ = static_cast<uint32_t>(text.size());
  }
  return node;
}

// Waits until exactly `bytes` wait to be read on `handle`.
bool wait_for_queued(int handle, int bytes) {
  const auto limit =
      std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < limit) {
    int queued = -1;
    if (::ioctl(handle, FIONREAD, &queued) == -1)
      return false;
    if (queued == bytes)
      return true;
    std::this_thread::yield();
  }
  return false;
}

// One receive as a reader reports it: "<n>:<bytes>", or "<n> <error>".
std::string outcome(ssize_t n, const char *data) {
  return n > 0 ? std::to_string(n) + ":" +
                     std::string(data, static_cast<size_t>(n))
               : std::to_string(n) + " " + std::strerror(errno);
}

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

// Takes a stream's pool (its file and semaphore set) out of the system when
// a case ends, whatever its peer did: a peer that died never gave its share
// back. Then closes the stream.
class Pool_Removal {
public:
  explicit Pool_Removal(QEL_MEM_Stream &stream) : stream_(stream) {}
  ~Pool_Removal() {
    if (QEL_MEM_SAP *sap = stream_.deliver_strategy())
      if (sap->shm_malloc() != nullptr)
        sap->shm_malloc()->remove();
    qel_test::Quiet_Log log;
    stream_.close();
  }
  Pool_Removal(const Pool_Removal &) = delete;
  Pool_Removal &operator=(const Pool_Removal &) = delete;

private:
  QEL_MEM_Stream &stream_;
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
          send_offset(stream, offset_of(stream, node));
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
          EXPECT_EQ(EBADMSG, errno) << i;
        }
        done.put(1);
        EXPECT_EQ(0, qel_test::wait_child(peer));
        stream.close();
      }));
}

// The peer shares the pool and may write any of it at any time: into a
// node the reader has started on, or a node (or offset) that lies from the
// start. The reader goes by what it checked when the node arrived; a lie it
// sees then is refused with EBADMSG, and the stream goes on with the next
// node. Each case's reader is a child of its own, so a crash is a finding.
struct Hostile_Peer {
  QEL_MEM_Stream &stream;
  QEL_MEM_SAP_Node *node; // "abcdefghijklmnop", below a node of 64 bytes

  uint32_t offset(const void *p) const { return offset_of(stream, p); }
  const QEL_Mem_Map &pool_file() const {
    return stream.deliver_strategy()->shm_malloc()->memory_pool().mmap();
  }
  // The allocator's size of the node's block, in units.
  uint32_t &block_units() const {
    return (reinterpret_cast<QEL_MEM_SAP::MALLOC_TYPE::MALLOC_HEADER *>(node) -
            1)
        ->size_;
  }
};

struct Hostile_Case {
  const char *what;
  // What goes out instead of the node's own offset (null: that offset).
  uint32_t (*lie)(Hostile_Peer &);
  // Done to the node once the reader has taken its first four bytes.
  void (*tamper)(Hostile_Peer &);
  bool refused; // the reader's first receive fails
};

TEST_F(MEM_Stream_Test, AReaderSurvivesAPeerThatRewritesThePool) {
  const Hostile_Case cases[] = {
      {"nothing changed: the node is read in two pieces", nullptr, nullptr,
       false},
      {"size grown to 0xfffffff0 while it is read", nullptr,
       [](Hostile_Peer &p) { p.node->size_ = 0xfffffff0u; }, false},
      {"size shrunk below what was read", nullptr,
       [](Hostile_Peer &p) { p.node->size_ = 2; }, false},
      {"block grown while it is read (seen when it is given back)", nullptr,
       [](Hostile_Peer &p) { p.block_units() = 0x7fffffffu; }, false},
      {"offset past the pool", [](Hostile_Peer &) { return 0xfffffff0u; },
       nullptr, true},
      {"node header across the pool's end",
       [](Hostile_Peer &p) {
         return static_cast<uint32_t>(p.pool_file().size() - 8);
       },
       nullptr, true},
      {"offset not on a block's boundary, at a plausible header",
       [](Hostile_Peer &p) {
         const uint32_t fake[2] = {8, 4}; // capacity, size
         std::memcpy(reinterpret_cast<char *>(p.node) + 4, fake, sizeof fake);
         return p.offset(p.node) + 4;
       },
       nullptr, true},
      {"offset into a pool file grown past what can be mapped",
       [](Hostile_Peer &p) {
         const off_t too_large = off_t{3} << 30;
         EXPECT_EQ(0, ::ftruncate(p.pool_file().handle(), too_large));
         return uint32_t{1} << 28;
       },
       nullptr, true},
      {"size beyond the node's capacity",
       [](Hostile_Peer &p) {
         p.node->size_ = 17;
         return p.offset(p.node);
       },
       nullptr, true},
      {"capacity and size beyond the node's block",
       [](Hostile_Peer &p) {
         p.node->capacity_ = p.node->size_ = 48;
         return p.offset(p.node);
       },
       nullptr, true},
      {"block header as large as the node claims, past the pool",
       [](Hostile_Peer &p) {
         p.node->capacity_ = p.node->size_ = 48;
         p.block_units() = 0x7fffffffu;
         return p.offset(p.node);
       },
       nullptr, true},
      {"block header too small for a node",
       [](Hostile_Peer &p) {
         p.block_units() = 1;
         return p.offset(p.node);
       },
       nullptr, true},
  };
  EXPECT_EQ(
      0, in_child([&] {
        QEL_MEM_Acceptor acceptor;
        const uint16_t port = listen(acceptor);
        ASSERT_NE(0, port);
        for (const Hostile_Case &c : cases) {
          SCOPED_TRACE(c.what);
          qel_test::Channel started, go;
          qel_test::Cloexec_Pipe report;
          const pid_t reader = qel_test::spawn([&] {
            QEL_MEM_Stream stream;
            if (QEL_MEM_Connector().connect(stream, loopback(port)) == -1)
              return 1;
            started.put(1); // the pool is mapped
            char first[4];
            std::string said = outcome(stream.recv(first, sizeof first), first);
            started.put(2);
            go.get();
            // Room for far more than the pool holds.
            std::vector<char> room(1 << 20);
            for (int i = 0; i < 2; ++i)
              said += " " + outcome(stream.recv(room.data(), room.size()),
                                    room.data());
            // Takes a node from the pool's free list.
            said += " " + std::to_string(stream.send("hello", 5));
            return ::write(report.write_end(), said.data(), said.size()) ==
                           static_cast<ssize_t>(said.size())
                       ? 0
                       : 2;
          });
          started.close_write();
          report.close_write();
          QEL_MEM_Stream stream;
          ASSERT_EQ(0, acceptor.accept(stream));
          Pool_Removal removal(stream);
          QEL_MEM_SAP_Node *const above =
              node_with(stream, std::string(64, '.'));
          Hostile_Peer peer{stream, node_with(stream, "abcdefghijklmnop")};
          QEL_MEM_SAP_Node *const next = node_with(stream, "next");
          QEL_MEM_SAP_Node *const more = node_with(stream, "more");
          ASSERT_TRUE(above && peer.node && next && more);
          // 1: the reader mapped the pool; 2: it took its first bytes.
          if (started.get() == 1) {
            send_offset(stream, c.lie != nullptr ? c.lie(peer)
                                                 : peer.offset(peer.node));
            if (started.get() == 2) {
              if (c.tamper != nullptr)
                c.tamper(peer);
              go.put(1);
              send_offset(stream, peer.offset(next));
              send_offset(stream, peer.offset(more));
            }
          }
          const std::string said = report.drain();
          EXPECT_EQ(0, qel_test::wait_child(reader))
              << "128 + the signal that ended it";
          EXPECT_EQ(c.refused ? "-1 " + std::string(std::strerror(EBADMSG)) +
                                    " 4:next 4:more 5"
                              : "4:abcd 12:efghijklmnop 4:next 5",
                    said);
        }
      }));
}

// The four octets of an offset may come in pieces; a peer that goes in the
// middle of them has reset the stream.
TEST_F(MEM_Stream_Test, AnOffsetComesWholeOrTheStreamWasReset) {
  const struct {
    size_t first; // octets of the offset that come at once
    bool rest;    // whether the others follow (or the peer closes)
  } cases[] = {{1, false}, {2, false}, {3, false}, {2, true}};
  EXPECT_EQ(
      0, in_child([&] {
        QEL_MEM_Acceptor acceptor;
        const uint16_t port = listen(acceptor);
        ASSERT_NE(0, port);
        for (const auto &c : cases) {
          SCOPED_TRACE(std::to_string(c.first) +
                       (c.rest ? " then the rest" : " then a close"));
          // A peer that does the handshake by hand and never maps the pool.
          QEL_SOCK_Stream peer;
          std::thread handshake([&] {
            QEL_SOCK_Connector().connect(peer, loopback(port));
            int16_t strategy = 0;
            QEL::recv_n(peer.get_handle(), &strategy, sizeof strategy);
            QEL::send_n(peer.get_handle(), &strategy, sizeof strategy);
            int16_t len = 0;
            QEL::recv_n(peer.get_handle(), &len, sizeof len);
            std::vector<char> name(static_cast<size_t>(len > 0 ? len : 0));
            QEL::recv_n(peer.get_handle(), name.data(), name.size());
          });
          QEL_MEM_Stream stream;
          const int accepted = acceptor.accept(stream);
          handshake.join();
          ASSERT_EQ(0, accepted);
          QEL_MEM_SAP *sap = stream.deliver_strategy();
          QEL_MEM_SAP_Node *const sent = node_with(stream, "hi");
          const uint32_t offset = offset_of(stream, sent);
          const char *octets = reinterpret_cast<const char *>(&offset);
          QEL::send_n(peer.get_handle(), octets, c.first);
          // Queued before the receive looks: it gets these alone.
          ASSERT_TRUE(
              wait_for_queued(stream.get_handle(), static_cast<int>(c.first)));
          std::thread rest;
          if (c.rest)
            rest = std::thread([&] {
              if (wait_for_queued(stream.get_handle(), 0))
                QEL::send_n(peer.get_handle(), octets + c.first,
                            sizeof offset - c.first);
            });
          else
            peer.close();
          QEL_MEM_SAP_Node *node = nullptr;
          errno = 0;
          const ssize_t got = sap->recv_buf(node, 0, nullptr);
          const int error = errno;
          if (c.rest) {
            rest.join();
            EXPECT_EQ(2, got);
            EXPECT_EQ(sent, node);
          } else {
            EXPECT_EQ(-1, got);
            EXPECT_EQ(ECONNRESET, error) << std::strerror(error);
            EXPECT_EQ(nullptr, node);
            sap->release_buffer(sent);
          }
          if (node != nullptr)
            sap->release_buffer(node);
          peer.close();
          qel_test::Quiet_Log log;
          stream.close(); // the only user: the pool goes
        }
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
