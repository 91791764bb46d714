// What the transport's send path allocates: nothing for a message the
// socket takes at once; and what happens when a copy it needs cannot be
// made. Replaces the program's operator new, so the counts are exact.

#include <cerrno>
#include <cstdlib>
#include <new>
#include <string>

#include <gtest/gtest.h>

#include "support/Reactor_Harness.h"
#include "support/Socket_Pair.h"
#include "support/Socket_Transport.h"

#include "qel/Message_Block.h"

namespace {
// Counted on the thread that sets `counting`; `refuse` makes the
// non-throwing forms fail there.
thread_local bool counting = false;
thread_local bool refuse = false;
thread_local long allocations = 0;

void *allocate(std::size_t size) {
  if (counting)
    ++allocations;
  return std::malloc(size == 0 ? 1 : size);
}
void *allocate_nothrow(std::size_t size) {
  if (refuse)
    return nullptr;
  return allocate(size);
}
} // namespace

[[gnu::noinline]] void *operator new(std::size_t size) {
  if (void *p = allocate(size))
    return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void *operator new[](std::size_t size) {
  if (void *p = allocate(size))
    return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void *operator new(std::size_t size,
                                     const std::nothrow_t &) noexcept {
  return allocate_nothrow(size);
}
[[gnu::noinline]] void *operator new[](std::size_t size,
                                       const std::nothrow_t &) noexcept {
  return allocate_nothrow(size);
}
[[gnu::noinline]] void operator delete(void *p) noexcept {
  std::free(p);
}
[[gnu::noinline]] void operator delete[](void *p) noexcept {
  std::free(p);
}
[[gnu::noinline]] void operator delete(void *p, std::size_t) noexcept {
  std::free(p);
}
[[gnu::noinline]] void operator delete[](void *p, std::size_t) noexcept {
  std::free(p);
}

namespace {

using qel_test::Block_Flushing_Double;
using qel_test::Socket_Transport;

struct Scope {
  Scope(bool count, bool fail) {
    allocations = 0;
    counting = count;
    refuse = fail;
  }
  ~Scope() { counting = refuse = false; }
};

QEL_Message_Block *message(size_t n) {
  auto *mb = new QEL_Message_Block(n);
  mb->wr_ptr(n);
  std::memset(mb->rd_ptr(), 'm', n);
  return mb;
}

ZOT_Transport::Parts parts(ZOT_Flushing_Strategy *flushing) {
  ZOT_Transport::Parts p;
  p.flushing_strategy = flushing;
  p.make_wait_strategy = [](ZOT_Transport *) {
    return new qel_test::Recording_Wait_Strategy;
  };
  return p;
}

TEST(Transport_Allocation, TwowayThatFitsAllocatesNothingAndNeverFlushes) {
  Block_Flushing_Double flushing;
  qel_test::Socket_Pair sockets;
  Socket_Transport t(sockets[0], parts(&flushing));
  QEL_Message_Block *mb = message(64);
  char got[64];
  for (int i = 0; i < 3; ++i) {
    mb->rd_ptr(mb->base());
    int result = 0;
    {
      Scope scope(true, false);
      result = t.send_message_shared(
          nullptr, ZOT_Message_Semantics(ZOT_Message_Semantics::SEND_TWOWAY),
          mb, nullptr);
    }
    EXPECT_EQ(1, result);
    EXPECT_EQ(0, allocations);
    EXPECT_EQ(0u, mb->length()); // the caller's block was consumed
    EXPECT_TRUE(qel_test::read_all(sockets[1], got, sizeof got));
  }
  EXPECT_EQ(0, flushing.calls.load());
  QEL_Message_Block::release(mb);
}

// A reply not written at once must be copied; without the copy it would
// be lost while the client waits on an open connection: the send fails,
// and the connection closes.
TEST(Transport_Allocation, CopiesThatCannotBeMadeFailTheSend) {
  for (auto type : {ZOT_Message_Semantics::SEND_REPLY,
                    ZOT_Message_Semantics::SEND_ONEWAY}) {
    Block_Flushing_Double flushing;
    qel_test::Socket_Pair sockets;
    Socket_Transport t(sockets[0], parts(&flushing));
    qel_test::fill_send_buffer(sockets[0]);
    QEL_Message_Block *mb = message(3000);
    int result = 0;
    int error = 0;
    {
      Scope scope(false, true);
      result = t.send_message_shared(nullptr, ZOT_Message_Semantics(type), mb,
                                     nullptr);
      error = errno;
    }
    EXPECT_EQ(-1, result) << type;
    EXPECT_EQ(ENOMEM, error) << type;
    EXPECT_EQ(1, t.closed.load()) << type;
    EXPECT_TRUE(t.queue_is_empty()) << type; // never a null node
    QEL_Message_Block::release(mb);
  }
}

} // namespace
