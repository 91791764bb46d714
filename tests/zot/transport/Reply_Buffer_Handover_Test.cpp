// A large reply's way from the socket to its caller, through the real
// messaging object, mux strategy and synchronous reply dispatcher: the
// caller is handed the very buffer the connection read the reply into (no
// copy), and once the caller lets go of it, on its own thread, the
// connection reads its next large reply into that buffer again. Two
// replies held at once on one connection each keep their own buffer: a
// buffer is read into again only when nothing refers to it any more. A
// keeper used by several threads at once never hands one buffer to two.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <cerrno>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "qel/Lock_Adapter_T.h"
#include "qel/Reactor.h"
#include "qel/Service_Gestalt.h"
#include "qel/TP_Reactor.h"
#include "support/Broker_CDR.h"
#include "support/GIOP_Stream.h"
#include "support/Input_Transport.h"
#include "support/Messaging_Parts.h"
#include "support/Socket_Pair.h"
#include "support/Synch_Call.h"
#include "zot/giop/GIOP_Message_Base.h"
#include "zot/invocation/Synch_Reply_Dispatcher.h"
#include "zot/orb/ORB_Core.h"
#include "zot/requests/Pluggable_Reply_Params.h"
#include "zot/transport/Input_Buffer_Keeper.h"
#include "zot/transport/Leader_Follower.h"
#include "zot/transport/Muxed_TMS.h"

// Named: the folder's tests are compiled in batches.
namespace reply_handover_test {

using qel_test::Bytes;

// A client connection reading one end of a socket pair with the real
// messaging object: replies go to its mux strategy.
qel_test::Reading_Transport::Reader reader_of(int handle) {
  return [handle](char *buffer, size_t length) {
    return qel_test::socket_read(handle, buffer, length);
  };
}

// One call's dispatcher, bound to its request id.
using Call = qel_test::Synch_Call;

class Reply_Handover : public ::testing::Test {
protected:
  Reply_Handover()
      : core_("handover", new QEL_Service_Gestalt), reactor_(&tp_),
        lf_(nullptr, nullptr, lf_parts()),
        transport_(reader_of(sockets_[0]), parts(), &core_) {}

  ZOT_Leader_Follower::Parts lf_parts() {
    ZOT_Leader_Follower::Parts p;
    p.get_reactor = [this] { return &reactor_; };
    return p;
  }
  ZOT_Transport::Parts parts() {
    ZOT_Transport::Parts p;
    p.leader_follower = &lf_;
    p.make_mux_strategy = [](ZOT_Transport *t) -> ZOT_Transport_Mux_Strategy * {
      return new ZOT_Muxed_TMS(t, new QEL_Lock_Adapter<QEL_Thread_Mutex>, 16);
    };
    return p;
  }

  // A GIOP 1.2 Reply to `id` whose body is the string `s`, as a server
  // writes it.
  Bytes reply(CORBA::ULong id, const std::string &s) {
    ZOT_OutputCDR cdr(size_t{0}, QEL_CDR::BYTE_ORDER_NATIVE, nullptr, nullptr,
                      nullptr, QEL_DEFAULT_CDR_MEMCPY_TRADEOFF, 1, 2);
    ZOT_Pluggable_Reply_Params_Base params;
    params.request_id_ = id;
    params.reply_status_ = GIOP::NO_EXCEPTION;
    EXPECT_EQ(
        0, transport_.messaging_object()->generate_reply_header(cdr, params));
    EXPECT_TRUE(cdr << s.c_str());
    EXPECT_EQ(0, transport_.messaging_object()->format_message(cdr, nullptr,
                                                               nullptr));
    return qel_test::written(cdr);
  }

  // Writes `message` in pieces the socket takes, running the input path
  // after each.
  void deliver(const Bytes &message) {
    for (size_t at = 0; at < message.size();) {
      const size_t n = std::min<size_t>(64 * 1024, message.size() - at);
      ASSERT_EQ(static_cast<ssize_t>(n),
                ::write(sockets_[1], message.data() + at, n));
      at += n;
      ASSERT_EQ(0, qel_test::drain_input(transport_, sockets_[0]));
    }
  }

  void bind(CORBA::ULong id, Call &call) {
    ASSERT_EQ(0, transport_.tms()->bind_dispatcher(id, call.held));
  }

  // The string the call's reply holds; whether its stream reads from a
  // buffer of the connection's keeper (the block handed over, not a copy).
  static std::string body(Call &call, bool &from_keeper,
                          const ZOT_Input_Buffer_Keeper *keeper) {
    ZOT_InputCDR &in = call.rd->reply_cdr();
    const QEL_Data_Block *const db = in.start()->data_block();
    from_keeper = db != nullptr && db->allocator_strategy() == keeper;
    CORBA::String_var s;
    if (!(in >> s.out()))
      return "(unreadable)";
    return s.in();
  }

  const ZOT_Input_Buffer_Keeper &keeper() const {
    return *transport_.input_buffers();
  }

  ZOT_ORB_Core core_;
  qel_test::Socket_Pair sockets_;
  QEL_TP_Reactor tp_;
  QEL_Reactor reactor_;
  ZOT_Leader_Follower lf_;
  qel_test::Reading_Transport transport_;
};

std::string text(size_t length, int seed) {
  std::string s(length, 'a');
  for (size_t i = 0; i < length; ++i)
    s[i] = static_cast<char>('a' + (i * 5 + static_cast<size_t>(seed)) % 26);
  return s;
}

TEST_F(Reply_Handover, TheCallerGetsTheBufferAndGivesItBackFromItsThread) {
  ASSERT_NE(nullptr, transport_.input_buffers());
  const size_t length = 1 << 20;
  size_t fresh_after_first = 0;
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    Call *const call = new Call(lf_);
    bind(static_cast<CORBA::ULong>(10 + i), *call);
    const std::string sent = text(length, i);
    deliver(reply(static_cast<CORBA::ULong>(10 + i), sent));
    ASSERT_EQ(1, call->rd->successful());
    bool from_keeper = false;
    EXPECT_EQ(sent, body(*call, from_keeper, &keeper()));
    EXPECT_TRUE(from_keeper);
    // The caller lets go on its own thread.
    std::thread caller([call] { delete call; });
    caller.join();
    EXPECT_GE(keeper().kept_capacity(), length);
    if (i == 0)
      fresh_after_first = keeper().fresh_large_buffers();
    else
      EXPECT_EQ(fresh_after_first, keeper().fresh_large_buffers());
  }
}

TEST_F(Reply_Handover, TwoRepliesHeldAtOnceKeepTheirOwnBuffers) {
  const size_t length = 600 * 1024;
  Call first(lf_), second(lf_);
  bind(1, first);
  bind(2, second);
  const std::string one = text(length, 1), two = text(length + 8, 2);
  deliver(reply(1, one));
  const size_t fresh_for_one = keeper().fresh_large_buffers();
  deliver(reply(2, two));
  // The first caller's buffer was in use: the second reply had to be read
  // elsewhere, and the first is untouched.
  EXPECT_GT(keeper().fresh_large_buffers(), fresh_for_one);
  bool kept = false;
  EXPECT_EQ(two, body(second, kept, &keeper()));
  EXPECT_EQ(one, body(first, kept, &keeper()));
  EXPECT_NE(first.rd->reply_cdr().start()->base(),
            second.rd->reply_cdr().start()->base());
  // Both let go: the next large reply needs no fresh buffer.
  first.held.reset();
  second.held.reset();
  const size_t fresh = keeper().fresh_large_buffers();
  Call third(lf_);
  bind(3, third);
  const std::string three = text(length, 3);
  deliver(reply(3, three));
  EXPECT_EQ(three, body(third, kept, &keeper()));
  EXPECT_EQ(fresh, keeper().fresh_large_buffers());
}

TEST(Input_Buffer_Keeper_Threads, NoBufferIsEverHeldTwice) {
  // Threads take, fill, check and give back buffers of one keeper, some
  // grown on the way: a buffer handed to two threads at once would show
  // the other's octets.
  ZOT_Input_Buffer_Keeper *const keeper =
      ZOT_Input_Buffer_Keeper::make(size_t{8} << 20);
  ASSERT_NE(nullptr, keeper);
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([keeper, &wrong, t] {
      for (int i = 0; i < 150; ++i) {
        const size_t size = (size_t{64} << 10) << ((t + i) % 6);
        unsigned char *b = static_cast<unsigned char *>(keeper->malloc(size));
        if (b == nullptr) {
          ++wrong;
          return;
        }
        const unsigned char mark = static_cast<unsigned char>(t * 50 + i);
        std::memset(b, mark, size);
        if (i % 3 == 0) {
          b = static_cast<unsigned char *>(keeper->grow(b, size, 2 * size));
          if (b == nullptr) {
            ++wrong;
            return;
          }
          std::memset(b + size, mark, size);
        }
        std::this_thread::yield();
        const size_t filled = i % 3 == 0 ? 2 * size : size;
        for (size_t k = 0; k < filled; k += 4093)
          if (b[k] != mark)
            ++wrong;
        keeper->free(b);
      }
    });
  for (std::thread &t : threads)
    t.join();
  EXPECT_EQ(0, wrong.load());
  EXPECT_LE(keeper->kept_capacity(), keeper->keep_limit());
  keeper->close();
}

} // namespace reply_handover_test
